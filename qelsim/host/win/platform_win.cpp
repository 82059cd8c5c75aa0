// qelsim on Windows: LoadLibrary for the module, and the stand-in server as a
// process of its own (qelserver.exe beside qelsim.exe), so that the module's
// link crosses a real process boundary; what Explorer passes and opens, and the
// console it makes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ipc/ipc_client.h"
#include "qelsim/base/files.h"
#include "qelsim/host/platform.h"

namespace qel::sim {

const char* const kModuleFileName = "Qelmarin.dll";

bool LoadModuleLibrary(const std::string& path, ModuleLibrary* library, std::string* error) {
  HMODULE handle = ::LoadLibraryA(path.c_str());
  if (handle == nullptr) {
    *error = path + ": cannot load the module (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  library->handle = handle;
  library->import_table = reinterpret_cast<ImportPair*>(
      reinterpret_cast<void*>(::GetProcAddress(handle, "ImportTable")));
  library->linkage = reinterpret_cast<LinkageRecord*>(
      reinterpret_cast<void*>(::GetProcAddress(handle, "Linkage")));
  if (library->import_table == nullptr || library->linkage == nullptr) {
    *error = path + ": the module exports no ImportTable or no Linkage";
    UnloadModuleLibrary(library);
    return false;
  }
  return true;
}

void UnloadModuleLibrary(ModuleLibrary* library) {
  if (library->handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(library->handle));
  *library = ModuleLibrary{};
}

void KeepStdoutBytes() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

void UseTheSystemsFileNames() {
  // The character type alone: numbers keep their decimal point in every output.
  std::setlocale(LC_CTYPE, "");
}

namespace {

// `wide` in the ANSI code page; `lost` (when not null) set when a character has no
// place in it. Best fit (a look-alike) only where `lost` is not asked for, as the C
// runtime converts the command line.
std::string InCodePage(const wchar_t* wide, BOOL* lost) {
  const DWORD flags = lost != nullptr ? WC_NO_BEST_FIT_CHARS : 0;
  int size = ::WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, lost);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide, -1, narrow.data(), size, nullptr, lost);
  narrow.resize(static_cast<std::size_t>(size - 1));
  return narrow;
}

}  // namespace

std::string FileArgument(int index, const std::string& as_given) {
  std::error_code ec;
  // UTF-8 as the code page loses nothing (and takes no question about it).
  if (::GetACP() == CP_UTF8 || std::filesystem::exists(as_given, ec)) return as_given;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return as_given;
  std::string found = as_given;
  BOOL lost = FALSE;
  // The same argument as the C runtime's, and one that lost characters on the way.
  if (index < count && InCodePage(wide[index], nullptr) == as_given &&
      (InCodePage(wide[index], &lost), lost)) {
    DWORD size = ::GetShortPathNameW(wide[index], nullptr, 0);
    std::wstring short_name(size, L'\0');
    DWORD length = size == 0 ? 0 : ::GetShortPathNameW(wide[index], short_name.data(), size);
    if (length > 0 && length < size) {
      short_name.resize(length);
      BOOL short_lost = FALSE;
      std::string narrow = InCodePage(short_name.c_str(), &short_lost);
      if (!short_lost && !narrow.empty()) found = narrow;
    }
  }
  ::LocalFree(wide);
  return found;
}

std::string OpenInBrowser(const std::string& path) {
  std::error_code ec;
  std::string absolute = PathText(std::filesystem::absolute(path, ec));
  if (ec) absolute = path;
  HINSTANCE opened =
      ::ShellExecuteA(nullptr, "open", absolute.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const INT_PTR code = reinterpret_cast<INT_PTR>(opened);
  if (code > 32) return {};
  const char* why = code == SE_ERR_NOASSOC        ? "no program is set to open such files"
                    : code == SE_ERR_ACCESSDENIED ? "access was denied"
                                                  : "Windows could not open it";
  return std::string("it could not be opened: ") + why + " (ShellExecute error " +
         std::to_string(code) + "); open it in a browser";
}

bool ConsoleIsOwn() {
  if (const char* fake = std::getenv("QELSIM_TEST_OWN_CONSOLE")) return std::strcmp(fake, "1") == 0;
  // One process on the console: qelsim's, made for it; from a command prompt the
  // prompt is there too. Only a console's own input is waited on.
  DWORD processes[2];
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string ExecutableDir() {
  char path[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  std::size_t slash = dir.find_last_of("\\/");
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

namespace {

class ServerProcess : public ServerLink {
 public:
  ServerProcess(PROCESS_INFORMATION process, HWND window) : process_(process), window_(window) {}
  ~ServerProcess() override {
    if (window_ != nullptr) ::PostMessageA(window_, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
      ::TerminateProcess(process_.hProcess, 1);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  os::Hwnd window() const override { return window_; }

 private:
  PROCESS_INFORMATION process_;
  HWND window_;
};

class NoServer : public ServerLink {
 public:
  os::Hwnd window() const override { return nullptr; }
};

// Reads the server's first line from its standard output: "ready" once its window exists.
std::string ReadFirstLine(HANDLE pipe) {
  std::string line;
  char c;
  DWORD got = 0;
  while (::ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string ServerWindowInTheWay() {
  for (const char* window_class : {ipc::kServerClass, ipc::kNetworkClientClass}) {
    if (::FindWindowExA(nullptr, nullptr, window_class, nullptr) != nullptr) {
      return std::string("a window of class ") + window_class +
             " exists (a simulator or an IPC server is running); close it first, or use --check, "
             "which never starts the module";
    }
  }
  return {};
}

std::unique_ptr<ServerLink> StartServer(const ServerSettings& settings, std::string* error) {
  const char* window_class = server::WindowClassName(settings.kind);
  if (window_class == nullptr) return std::make_unique<NoServer>();
  char numbers[200];
  std::snprintf(numbers, sizeof numbers,
                " --class=%s --server-version=0x%08lX --sim-version=0x%08lX --ignore=%lu-%lu",
                window_class, static_cast<unsigned long>(settings.server_version),
                static_cast<unsigned long>(settings.sim_version),
                static_cast<unsigned long>(settings.ignore_from),
                static_cast<unsigned long>(settings.ignore_to));
  std::string program = ExecutableDir() + "\\qelserver.exe";
  std::string command = "\"" + program + "\"" + numbers;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    *error = "cannot create a pipe to the stand-in server";
    return nullptr;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    *error = program + ": cannot start the stand-in server (error " +
             std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  std::string line = ReadFirstLine(read_end);
  ::CloseHandle(read_end);
  HWND window =
      line == "ready" ? ::FindWindowExA(nullptr, nullptr, window_class, nullptr) : nullptr;
  auto link = std::make_unique<ServerProcess>(process, window);
  if (window == nullptr) {
    *error = "the stand-in server did not come up (it said '" + line + "')";
    return nullptr;
  }
  return link;
}

}  // namespace qel::sim
