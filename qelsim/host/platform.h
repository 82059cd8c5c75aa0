// What qelsim needs of its platform: loading the module library by path, where
// its own executable lies, a stand-in IPC server to talk to (in-process on Linux,
// a process of its own on Windows), and what a pilot who never opens a terminal
// needs: file names as Explorer passes them, a page opened in the browser, and a
// console that stays until it has been read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module/linkage.h"
#include "os/os_calls.h"
#include "server/server.h"

namespace qel::sim {

struct ModuleLibrary {
  void* handle = nullptr;
  ImportPair* import_table = nullptr;
  LinkageRecord* linkage = nullptr;
};

// Loads the library and finds ImportTable and Linkage by name.
bool LoadModuleLibrary(const std::string& path, ModuleLibrary* library, std::string* error);
void UnloadModuleLibrary(ModuleLibrary* library);

std::string ExecutableDir();
// Standard output passes its bytes as written: on Windows no LF becomes CR LF, so
// that text already in CR LF form (port lines for Qel.ini) gets no second CR.
void KeepStdoutBytes();
// Whether the error stream is a terminal (progress lines are for a pilot watching).
bool StderrIsTerminal();
// The module library's file name on this platform.
extern const char* const kModuleFileName;

// Makes file names in the arguments mean what the system means by them: on Windows
// they come in the ANSI code page, which std::filesystem only follows once the C
// library's character type is the system's (else it reads bytes above 0x7F as
// Latin-1, and a name in Cyrillic, or with a "Ž", does not exist for it).
void UseTheSystemsFileNames();

// The file named by argument `index` as a narrow path that opens it. On Windows an
// argument holding characters outside the ANSI code page arrives with them lost
// ('?', or a look-alike); then its short (8.3) name is given, when the volume has
// one. Otherwise, and on Linux, `as_given`.
std::string FileArgument(int index, const std::string& as_given);

// Opens the file in the program the system has for it (a page: the browser).
// Empty when it was opened; otherwise why not (on Linux qelsim opens nothing).
std::string OpenInBrowser(const std::string& path);

// Whether the console is qelsim's own: Windows made it for qelsim alone, as when it
// is started from Explorer, and it closes with qelsim. Then the pilot must be given
// time to read it. From a command prompt (or on Linux) it is not.
// QELSIM_TEST_OWN_CONSOLE=1 or 0 in the environment says so instead, for tests.
bool ConsoleIsOwn();

struct ServerSettings {
  server::WindowClass kind = server::WindowClass::kIpcServer;
  std::uint32_t server_version = server::kSimulatorServerVersion;
  std::uint32_t sim_version = server::kSimulatorSimVersionWord;
  std::uint32_t ignore_from = 0;
  std::uint32_t ignore_to = 0;
};

class ServerLink {
 public:
  virtual ~ServerLink() = default;
  // The server's window, null when it presents none.
  virtual os::Hwnd window() const = 0;
};

std::unique_ptr<ServerLink> StartServer(const ServerSettings& settings, std::string* error);

// A dry run must never reach a simulator that is running: its module would find
// that simulator's IPC server by class and switch its lights. Says which server
// window is in the way, or nothing when none is.
std::string ServerWindowInTheWay();

}  // namespace qel::sim
