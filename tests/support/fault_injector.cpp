// The seam's fault wrappers: each counts its call, asks whether this one fails,
// and either passes it on or fails it as Windows would.
#include "support/fault_injector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "os/os_calls.h"
#include "support/os_override.h"

namespace qel::test {

namespace {

// The failure lists FailuresOf hands out. Being namespace-scope constants, they live for the whole
// program, so the spans returned never dangle.
constexpr Failure kRefuseOnly[] = {Failure::kRefuse};
constexpr Failure kActOnly[] = {Failure::kActThenFail};
constexpr Failure kMappingFailures[] = {Failure::kRefuse, Failure::kAlreadyExists};
constexpr Failure kSendFailures[] = {Failure::kRefuse, Failure::kActThenFail};
constexpr Failure kLastErrorFailures[] = {Failure::kStaleError};
constexpr Failure kFileFailures[] = {Failure::kRefuse, Failure::kIoErrors};

// Everything the injector keeps. The wrappers are free functions and reach it through g_state, so
// they may only run while a FaultInjector exists.
struct State {
  // A copy of the seam table taken before the wrappers replace its entries. Every wrapper passes
  // its call on through this copy rather than back into itself.
  os::OsCalls real;
  std::vector<std::shared_ptr<void>> overrides;  // each puts its entry back when dropped
  // Indexed by the OsFunction value. Only calls that are neither paused nor made inside the server
  // are counted.
  std::array<std::uint32_t, kOsFunctionCount> calls{};
  // At most one countdown fault; Arm replaces any earlier one.
  std::optional<Fault> armed;
  std::function<std::optional<Failure>(OsFunction)> chance;
  bool paused = false;
  int in_server = 0;  // inside a message the module sent: the server's own calls
  // Counts every failure Next returns, whether it came from the armed fault or from chance.
  std::uint32_t injected = 0;
  bool quick_time_outs = false;
  // The module's objects: atoms with their reference counts, mapping handles, views.
  std::map<os::Atom, int> atoms;
  std::set<os::Handle> mappings;
  std::set<const void*> views;
  std::vector<std::string> released_unheld;
  std::vector<FaultInjector::HeldAtom> atoms_given;
  std::vector<std::string> mapping_names;
};
State* g_state = nullptr;

// Counts the call and tells how it is to fail, if at all.
std::optional<Failure> Next(OsFunction function) {
  // A paused or server-side call returns before the counter moves, so it never shifts a countdown.
  // For example, with nth 3 and times 2, calls 3 and 4 fail and call 5 passes, since 5 - 3 = 2 is
  // not below 2. The n >= nth test comes first, so the unsigned subtraction cannot wrap. With
  // kForever, every call from the n-th on fails.
  State& s = *g_state;
  if (s.paused || s.in_server > 0) return std::nullopt;
  const std::uint32_t n = ++s.calls[static_cast<std::size_t>(function)];
  std::optional<Failure> failure;
  if (s.armed && s.armed->function == function && n >= s.armed->nth &&
      n - s.armed->nth < s.armed->times) {
    failure = s.armed->failure;
  } else if (s.chance) {
    failure = s.chance(function);
  }
  if (failure) ++s.injected;
  return failure;
}

// Goes through the real table, so setting the error is neither counted nor failed.
void SetError(os::Dword error) {
  g_state->real.SetLastError(error);
}

// Paused calls are still tracked; only calls made while the server answers a message are not.
bool Tracked() {
  return g_state->in_server == 0;
}

// snprintf cuts the message to 63 characters.
void ReleasedUnheld(const char* what, const void* object) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %p released but not held", what, object);
  g_state->released_unheld.push_back(text);
}

// A failed open leaves no record. A null name is stored as "", so there is one name per successful
// open. Opening the same name twice stores it twice, while the set keeps distinct handles.
void MappingOpened(os::Handle handle, const char* name) {
  if (handle == nullptr || !Tracked()) return;
  g_state->mappings.insert(handle);
  g_state->mapping_names.push_back(name != nullptr ? name : "");
}

os::Hwnd FindWindowExA(os::Hwnd parent, os::Hwnd after, const char* class_name, const char* title) {
  // The refusal looks like an ordinary miss: no window, with a success error code.
  if (Next(OsFunction::FindWindowExA)) {
    SetError(os::kErrorSuccess);
    return nullptr;
  }
  return g_state->real.FindWindowExA(parent, after, class_name, title);
}

os::Uint RegisterWindowMessageA(const char* name) {
  if (Next(OsFunction::RegisterWindowMessageA)) {
    SetError(os::kErrorNotEnoughMemory);
    return 0;
  }
  return g_state->real.RegisterWindowMessageA(name);
}

int WsprintfA(char* buffer, const char* format, os::Dword first, os::Dword second) {
  if (Next(OsFunction::wsprintfA)) return 0;  // the buffer is left as the caller had it
  return g_state->real.wsprintfA(buffer, format, first, second);
}

// Counted so that it shows in Calls, but any failure Next names is dropped; the real call always
// runs.
os::Dword GetCurrentProcessId() {
  Next(OsFunction::GetCurrentProcessId);
  return g_state->real.GetCurrentProcessId();
}

os::Atom GlobalAddAtomA(const char* name) {
  if (Next(OsFunction::GlobalAddAtomA)) {
    SetError(os::kErrorNotEnoughMemory);
    return 0;
  }
  const os::Atom atom = g_state->real.GlobalAddAtomA(name);
  // Each add raises the atom's count. Adding the same name twice returns the same atom with a
  // count of 2, so it needs two deletes before it leaves the record. atoms_given gets one entry
  // per add.
  if (atom != 0 && Tracked()) {
    ++g_state->atoms[atom];
    g_state->atoms_given.push_back({atom, name != nullptr ? name : ""});
  }
  return atom;
}

os::Atom GlobalDeleteAtom(os::Atom atom) {
  // Next is asked first, but the real delete always runs. Even a failing call releases the atom,
  // and the record follows what really happened.
  const bool fail = Next(OsFunction::GlobalDeleteAtom).has_value();
  const os::Atom left = g_state->real.GlobalDeleteAtom(atom);
  // A zero result means the real delete succeeded. An atom not in the map, because the server
  // added it or it was already fully released, is logged as released but not held.
  if (left == 0 && Tracked()) {
    auto held = g_state->atoms.find(atom);
    if (held == g_state->atoms.end()) {
      ReleasedUnheld("atom", reinterpret_cast<const void*>(std::uintptr_t{atom}));
    } else if (--held->second == 0) {
      g_state->atoms.erase(held);
    }
  }
  if (!fail) return left;
  SetError(os::kErrorInvalidHandle);
  return atom;  // Windows' way of saying the atom was not deleted
}

os::Handle CreateFileMappingA(os::Handle file, void* security, os::Dword protect, os::Dword high,
                              os::Dword low, const char* name) {
  const std::optional<Failure> failure = Next(OsFunction::CreateFileMappingA);
  // A refusal never reaches the real call, so no mapping is created or tracked.
  if (failure == Failure::kRefuse) {
    SetError(os::kErrorNotEnoughMemory);
    return nullptr;
  }
  os::Handle handle = g_state->real.CreateFileMappingA(file, security, protect, high, low, name);
  // The real call's error is saved and set again after the bookkeeping, so the caller reads
  // exactly what the real call left, ERROR_ALREADY_EXISTS included.
  const os::Dword error = g_state->real.GetLastError();
  MappingOpened(handle, name);
  SetError(error);
  // The mapping is real and tracked; only the error claims the name was taken. The error is
  // changed only when a handle came back, so a real failure keeps its own error.
  if (failure == Failure::kAlreadyExists && handle != nullptr) SetError(os::kErrorAlreadyExists);
  return handle;
}

os::Handle OpenFileMappingA(os::Dword access, os::Bool inherit, const char* name) {
  // Never passed to Next: not counted and never failed, though its mapping is tracked like one
  // from CreateFileMappingA.
  os::Handle handle = g_state->real.OpenFileMappingA(access, inherit, name);
  const os::Dword error = g_state->real.GetLastError();
  MappingOpened(handle, name);
  SetError(error);
  return handle;
}

void* MapViewOfFile(os::Handle mapping, os::Dword access, os::Dword high, os::Dword low,
                    std::size_t bytes) {
  if (Next(OsFunction::MapViewOfFile)) {
    SetError(os::kErrorNotEnoughMemory);
    return nullptr;
  }
  void* view = g_state->real.MapViewOfFile(mapping, access, high, low, bytes);
  if (view != nullptr && Tracked()) g_state->views.insert(view);
  return view;
}

os::Bool UnmapViewOfFile(const void* view) {
  const bool fail = Next(OsFunction::UnmapViewOfFile).has_value();
  const os::Bool done = g_state->real.UnmapViewOfFile(view);
  // A view leaves the record only when the real unmap succeeded. Unmapping a view the record does
  // not hold is logged.
  if (done != 0 && Tracked() && g_state->views.erase(view) == 0) ReleasedUnheld("view", view);
  if (!fail) return done;
  SetError(os::kErrorInvalidAddress);
  return 0;
}

os::Bool CloseHandle(os::Handle handle) {
  const bool fail = Next(OsFunction::CloseHandle).has_value();
  const os::Bool done = g_state->real.CloseHandle(handle);
  // Only mapping handles are tracked. Successfully closing any other handle is logged as released
  // but not held.
  if (done != 0 && Tracked() && g_state->mappings.erase(handle) == 0) {
    ReleasedUnheld("handle", handle);
  }
  if (!fail) return done;
  SetError(os::kErrorInvalidHandle);
  return 0;
}

os::LResult SendMessageTimeoutA(os::Hwnd window, os::Uint message, os::WParam wparam,
                                os::LParam lparam, os::Uint flags, os::Uint timeout_ms,
                                os::DwordPtr* result) {
  const std::optional<Failure> failure = Next(OsFunction::SendMessageTimeoutA);
  // The message is never delivered, so the server sees nothing of it.
  if (failure == Failure::kRefuse) {
    // A window that never answers: the whole time-out passes.
    if (!g_state->quick_time_outs) g_state->real.Sleep(timeout_ms);
    if (result != nullptr) *result = 0;
    SetError(os::kErrorTimeout);
    return 0;
  }
  // A counter rather than a flag, so nested sends unwind correctly. While it is raised, the
  // server's own seam calls are neither counted, failed nor tracked.
  ++g_state->in_server;
  const os::LResult sent =
      g_state->real.SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout_ms, result);
  --g_state->in_server;
  // kActThenFail lets the real send finish, then zeroes the result and returns 0 with a success
  // error code, as a sender that gave up would see.
  if (failure != Failure::kActThenFail) return sent;
  // The server did the work, but too late for the sender.
  if (result != nullptr) *result = 0;
  SetError(os::kErrorSuccess);
  return 0;
}

void Sleep(os::Dword milliseconds) {
  // Counted only; Sleep cannot fail.
  Next(OsFunction::Sleep);
  g_state->real.Sleep(milliseconds);
}

os::Dword GetLastError() {
  // Any failure Next names here reports already-exists without asking the real call.
  if (Next(OsFunction::GetLastError)) return os::kErrorAlreadyExists;
  return g_state->real.GetLastError();
}

std::FILE* Fopen(const char* path, const char* mode) {
  const std::optional<Failure> failure = Next(OsFunction::fopen);
  if (failure == Failure::kRefuse) {
    // The caller's path is never touched, and errno is set the way a refused fopen would set it.
    errno = EACCES;
    return nullptr;
  }
  if (failure == Failure::kIoErrors) {
    // The caller's file is never opened; the stream is real and still needs fclose. For example,
    // "rb" counts as reading, while "r+b" and "wb" get the stream whose writes fail.
    const bool reading = std::strchr(mode, 'r') != nullptr && std::strchr(mode, '+') == nullptr;
#ifdef _WIN32
    // Windows opens no directory as a stream and has no /dev/full: the null device
    // opened the other way round fails every read, or every write.
    return std::fopen("NUL", reading ? "wb" : "rb");
#else
    // A directory opens for reading and fails every read; /dev/full takes a stream
    // for writing and fails every write.
    return reading ? std::fopen(".", "rb") : std::fopen("/dev/full", "wb");
#endif
  }
  return g_state->real.fopen(path, mode);
}

void* Calloc(std::size_t count, std::size_t size) {
  // A refusal returns null without setting errno.
  if (Next(OsFunction::calloc)) return nullptr;
  return g_state->real.calloc(count, size);
}

}  // namespace

const char* Name(OsFunction function) {
#define QEL_OS_NAME(result, name, parameters) #name,
  // Built from the same list, in the same order, as the OsFunction enum, so indexing by the enum
  // value finds the matching name.
  constexpr const char* kNames[kOsFunctionCount] = {QEL_OS_CALLS(QEL_OS_NAME)};
#undef QEL_OS_NAME
  return kNames[static_cast<std::size_t>(function)];
}

const char* Name(Failure failure) {
  switch (failure) {
    case Failure::kRefuse:
      return "refuses";
    case Failure::kActThenFail:
      return "acts, then reports failure";
    case Failure::kStaleError:
      return "reports a stale error";
    case Failure::kAlreadyExists:
      return "finds the name taken";
    case Failure::kIoErrors:
      return "opens a stream that fails";
  }
  // Reached only for a value outside the enumerators above.
  return "?";
}

std::span<const Failure> FailuresOf(OsFunction function) {
  switch (function) {
    case OsFunction::FindWindowExA:
    case OsFunction::RegisterWindowMessageA:
    case OsFunction::wsprintfA:
    case OsFunction::GlobalAddAtomA:
    case OsFunction::MapViewOfFile:
    case OsFunction::calloc:
      return kRefuseOnly;
    case OsFunction::GlobalDeleteAtom:
    case OsFunction::UnmapViewOfFile:
    case OsFunction::CloseHandle:
      return kActOnly;
    case OsFunction::CreateFileMappingA:
      return kMappingFailures;
    case OsFunction::SendMessageTimeoutA:
      return kSendFailures;
    case OsFunction::GetLastError:
      return kLastErrorFailures;
    case OsFunction::fopen:
      return kFileFailures;
    // OpenFileMappingA ends up here too: wrapped and tracked, but never failed.
    default:  // GetCurrentProcessId and Sleep, and the calls not wrapped at all
      return {};
  }
}

// For example, CloseHandle with nth 3 and times 2 reads "CloseHandle call 3 and the 1 after it
// acts, then reports failure". With times 1, only "call 3" is written.
std::string Fault::Describe() const {
  std::string calls = " call " + std::to_string(nth);
  if (times == kForever) {
    calls += " and every later one";
  } else if (times > 1) {
    calls += " and the " + std::to_string(times - 1) + " after it";
  }
  return std::string(Name(function)) + calls + " " + Name(failure);
}

namespace {

// type_identity_t keeps the wrapper out of deduction, so Fn comes from the member pointer alone
// and a function name converts to it. Each OsOverride stays in effect while it is held in
// overrides.
template <typename Fn>
void Install(Fn os::OsCalls::*entry, std::type_identity_t<Fn> wrapper) {
  g_state->overrides.push_back(std::make_shared<OsOverride<Fn>>(entry, wrapper));
}

}  // namespace

FaultInjector::FaultInjector() {
  // Replaces any earlier g_state; the header allows one injector at a time.
  g_state = new State;
  // Must come before any Install; otherwise the copy would hold the wrappers, and each would call
  // itself.
  g_state->real = os::Os();
  Install(&os::OsCalls::FindWindowExA, FindWindowExA);
  Install(&os::OsCalls::RegisterWindowMessageA, RegisterWindowMessageA);
  Install(&os::OsCalls::wsprintfA, WsprintfA);
  Install(&os::OsCalls::GetCurrentProcessId, GetCurrentProcessId);
  Install(&os::OsCalls::GlobalAddAtomA, GlobalAddAtomA);
  Install(&os::OsCalls::GlobalDeleteAtom, GlobalDeleteAtom);
  Install(&os::OsCalls::CreateFileMappingA, CreateFileMappingA);
  Install(&os::OsCalls::OpenFileMappingA, OpenFileMappingA);
  Install(&os::OsCalls::MapViewOfFile, MapViewOfFile);
  Install(&os::OsCalls::UnmapViewOfFile, UnmapViewOfFile);
  Install(&os::OsCalls::CloseHandle, CloseHandle);
  Install(&os::OsCalls::SendMessageTimeoutA, SendMessageTimeoutA);
  Install(&os::OsCalls::Sleep, Sleep);
  Install(&os::OsCalls::GetLastError, GetLastError);
  Install(&os::OsCalls::fopen, Fopen);
  Install(&os::OsCalls::calloc, Calloc);
}

FaultInjector::~FaultInjector() {
  // The overrides are dropped first, so the real entries are back in place before the state they
  // point into is deleted.
  g_state->overrides.clear();
  delete g_state;
  g_state = nullptr;
}

// nth counts from construction or the last ResetCounts, including calls made before arming.
void FaultInjector::Arm(const Fault& fault) {
  g_state->armed = fault;
}
void FaultInjector::Disarm() {
  g_state->armed.reset();
}
void FaultInjector::Pause(bool paused) {
  g_state->paused = paused;
}
// An empty function turns chance failures off.
void FaultInjector::SetChance(std::function<std::optional<Failure>(OsFunction)> chance) {
  g_state->chance = std::move(chance);
}
std::uint32_t FaultInjector::Calls(OsFunction function) const {
  return g_state->calls[static_cast<std::size_t>(function)];
}
void FaultInjector::SetQuickTimeOuts(bool quick) {
  g_state->quick_time_outs = quick;
}
// The armed fault, chance and pause are kept. Objects alive before the reset leave the record, so
// releasing them later is logged as released but not held.
void FaultInjector::ResetCounts() {
  State& s = *g_state;
  s.calls.fill(0);
  s.injected = 0;
  s.atoms.clear();
  s.mappings.clear();
  s.views.clear();
  s.released_unheld.clear();
  s.atoms_given.clear();
  s.mapping_names.clear();
}
std::uint32_t FaultInjector::injected() const {
  return g_state->injected;
}

std::string FaultInjector::Live() const {
  const State& s = *g_state;
  std::size_t atoms = 0;
  // Atoms are counted by references: an atom added twice and deleted once adds 1. The result looks
  // like "2 atoms 1 views ", with a trailing space, or "" when nothing is alive and nothing was
  // released unheld.
  for (const auto& [atom, references] : s.atoms) atoms += static_cast<std::size_t>(references);
  std::string text;
  auto note = [&text](std::size_t count, const char* what) {
    if (count != 0) text += std::to_string(count) + " " + what + " ";
  };
  note(atoms, "atoms");
  note(s.mappings.size(), "mappings");
  note(s.views.size(), "views");
  for (const std::string& unheld : s.released_unheld) text += unheld + " ";
  return text;
}

const std::vector<FaultInjector::HeldAtom>& FaultInjector::AtomsGiven() const {
  return g_state->atoms_given;
}

// Clears only the atom and name lists. The live atoms, mappings and views stay counted, so Live is
// unchanged.
void FaultInjector::ForgetConfirmedGone() {
  g_state->atoms_given.clear();
  g_state->mapping_names.clear();
}

const std::vector<std::string>& FaultInjector::MappingNames() const {
  return g_state->mapping_names;
}

}  // namespace qel::test
