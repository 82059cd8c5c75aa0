// qelserver: the stand-in IPC server as a real window in a process of its own,
// for end-to-end runs of the module under Windows or Wine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "server/server.h"

namespace {

constexpr const char* kUsage =
    "usage: qelserver [--class=UIPCMAIN|FS98MAIN] [--server-version=N] [--sim-version=N]\n"
    "                 [--ignore=FROM-TO] [--answer=N] [--zero-versions=N] [--hang-ms=N]\n"
    "Numbers may be decimal or 0x-prefixed hexadecimal. Prints \"ready\" once its window\n"
    "exists and runs until the window is closed.\n";

// A whole option value as an unsigned number: decimal, 0x-prefixed hexadecimal or 0-prefixed octal.
bool ParseUnsignedOption(const char* text, unsigned long long* value) {
  // strtoull with base 0 takes the base from the prefix: "0x19980005" is hexadecimal, "017" octal,
  // "3050" decimal. The value counts only if something was read (end moved) and nothing follows
  // it, so "" and "12ms" are both refused.
  char* end = nullptr;
  *value = std::strtoull(text, &end, 0);
  return end != text && *end == '\0';
}

// Fills `options` from "--name=value" arguments; false on anything it does not know.
bool ParseOptions(int argc, char** argv, qel::server::ServerOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::size_t equals = argument.find('=');
    // rfind("--", 0) tests only the prefix. An argument without "--" or without '=' is refused, so
    // "--ignore" or "class=FS98MAIN" ends the parse.
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return false;
    const std::string name = argument.substr(2, equals - 2);
    const std::string text = argument.substr(equals + 1);
    unsigned long long value = 0;
    if (name == "class") {
      std::optional<qel::server::WindowClass> kind = qel::server::ServerKindOfClass(text);
      if (!kind) return false;
      options->window_class = *kind;
    } else if (name == "ignore") {
      // The range splits at its first dash: "--ignore=3-5" gives from 3 and to 5, and "--ignore=7"
      // with no dash is refused.
      const std::size_t dash = text.find('-');
      unsigned long long from = 0;
      unsigned long long to = 0;
      if (dash == std::string::npos || !ParseUnsignedOption(text.substr(0, dash).c_str(), &from) ||
          !ParseUnsignedOption(text.substr(dash + 1).c_str(), &to)) {
        return false;
      }
      options->ignore_from = static_cast<std::uint32_t>(from);
      options->ignore_to = static_cast<std::uint32_t>(to);
    } else if (!ParseUnsignedOption(text.c_str(), &value)) {
      return false;
    } else if (name == "server-version") {
      options->server_version = static_cast<std::uint32_t>(value);
    } else if (name == "sim-version") {
      options->sim_version_word = static_cast<std::uint32_t>(value);
    } else if (name == "answer") {
      options->answer = static_cast<qel::os::LResult>(value);
    } else if (name == "zero-versions") {
      options->zero_versions_for = static_cast<std::uint32_t>(value);
    } else if (name == "hang-ms") {
      options->hang_ms = static_cast<std::uint32_t>(value);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qel::server::ServerOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    // Exit code 2 is a usage error and 1 is a window that could not be created, so a caller can
    // tell them apart.
    return 2;
  }
  // Posting the quit message makes GetMessageA return 0 once the window is destroyed, which ends
  // the loop below.
  options.on_destroyed = [] { ::PostQuitMessage(0); };
  qel::server::Server server(options);
  if (server.window() == nullptr) {
    std::fprintf(stderr, "qelserver: cannot create the server window (error %lu)\n",
                 ::GetLastError());
    return 1;
  }
  // The flush pushes "ready" out at once even when stdout is a buffered pipe. A parent process
  // waiting for it would otherwise block until exit.
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  // GetMessageA returns 0 for WM_QUIT and -1 on error. Testing for > 0 lets either one end the
  // loop.
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}
