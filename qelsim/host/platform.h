// What qelsim needs of its platform: loading the module library by path, where
// its own executable lies, and a stand-in IPC server to talk to (in-process on
// Linux, a process of its own on Windows).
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
