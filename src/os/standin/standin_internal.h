// The stand-in's shared state and the calls each of its files contributes to the
// seam's table. Private to standin/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/os_calls.h"
#include "os/standin/standin.h"

namespace qel::standin::detail {

struct Window {
  os::Hwnd hwnd;
  std::string class_name;
  os::WindowProc proc;
  void* context;
};

struct Mapping {
  std::string name;  // empty for an unnamed mapping
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

struct AtomEntry {
  std::string name;
  std::uint32_t references;
};

struct View {
  std::uint8_t* base;
  std::shared_ptr<Mapping> mapping;
};

struct State {
  std::mutex mutex;
  std::uint64_t now_ms = 0;
  std::uint32_t process_id = kDefaultProcessId;

  std::vector<Window> windows;  // newest first, as a fresh top-level window sits on top
  std::uintptr_t next_window = 0;
  std::map<std::string, os::Uint> messages;  // keyed by upper-cased name
  os::Uint next_message = 0;

  std::map<os::Atom, AtomEntry> atoms;
  os::Atom next_atom = 0;

  std::map<std::string, std::weak_ptr<Mapping>> named_mappings;  // keyed by exact name
  std::map<os::Handle, std::shared_ptr<Mapping>> handles;
  std::uintptr_t next_handle = 0;
  std::vector<View> views;
};

// The one instance; lock its mutex for every access.
State& TheState();

// Window names, class names, atom and message names compare without regard to case.
std::string Upper(const char* text);

// Forget the objects of each side; the caller holds the lock. Window and handle
// values are never given out twice, so an owner that outlived a reset cannot
// reach another's object through its stale value.
void ResetUser(State& state);
void ResetKernel(State& state);

// The seam's calls, each under its own name: the user side (windows, messages,
// wsprintfA) in standin_user.cpp, the rest in standin_kernel.cpp. The last error
// is per thread.
#define QEL_STANDIN_DECLARE(result, name, parameters) result name parameters;
QEL_OS_CALLS(QEL_STANDIN_DECLARE)
#undef QEL_STANDIN_DECLARE

}  // namespace qel::standin::detail
