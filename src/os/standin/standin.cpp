// The stand-in's state, virtual clock, per-thread last error and control API, and
// the table that puts its calls behind the seam on Linux.
#include "os/standin/standin.h"

#include <cctype>

#include "os/standin/standin_internal.h"

namespace qel::standin {
namespace detail {

State& TheState() {
  static State state;
  return state;
}

// Upper-cases a copy byte by byte; the cast to unsigned char keeps bytes above 127 inside
// toupper's defined range.
std::string Upper(const char* text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

namespace {
// Each thread starts at success and sees only the errors its own calls set.
thread_local os::Dword last_error = os::kErrorSuccess;
}  // namespace

os::Dword GetLastError() {
  return last_error;
}
void SetLastError(os::Dword error) {
  last_error = error;
}

// Advances the shared virtual clock instead of waiting, so every thread's next GetTickCount sees
// the jump.
void Sleep(os::Dword milliseconds) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.now_ms += milliseconds;
}

os::Dword GetTickCount() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  // With now_ms at 2^32 + 5 this returns 5.
  return static_cast<os::Dword>(state.now_ms);  // wraps as the real count does
}

}  // namespace detail

// The one lock covers the whole reset, so no call sees half-cleared state; the last error is
// cleared only on the calling thread.
void Reset() {
  detail::State& state = detail::TheState();
  std::lock_guard lock(state.mutex);
  detail::ResetUser(state);
  detail::ResetKernel(state);
  state.now_ms = 0;
  state.process_id = kDefaultProcessId;
  detail::SetLastError(os::kErrorSuccess);
}

std::uint64_t NowMs() {
  detail::State& state = detail::TheState();
  std::lock_guard lock(state.mutex);
  return state.now_ms;
}

void AdvanceMs(std::uint64_t milliseconds) {
  detail::State& state = detail::TheState();
  std::lock_guard lock(state.mutex);
  state.now_ms += milliseconds;
}

void SetProcessId(std::uint32_t id) {
  detail::State& state = detail::TheState();
  std::lock_guard lock(state.mutex);
  state.process_id = id;
}

// A mapping counts once however many handles and views reach it: two handles and a view of one
// mapping give mappings = 1.
LiveCounts Live() {
  detail::State& state = detail::TheState();
  std::lock_guard lock(state.mutex);
  std::vector<const detail::Mapping*> mappings;
  auto note = [&mappings](const detail::Mapping* mapping) {
    for (const detail::Mapping* seen : mappings) {
      if (seen == mapping) return;
    }
    mappings.push_back(mapping);
  };
  for (const auto& [handle, mapping] : state.handles) note(mapping.get());
  for (const detail::View& view : state.views) note(view.mapping.get());
  return LiveCounts{state.atoms.size(), state.handles.size(), state.views.size(), mappings.size(),
                    state.windows.size()};
}

}  // namespace qel::standin

namespace qel::os {

// The list expands to one designated initializer per call, in declaration order, each naming the
// detail function of the same name.
const OsCalls& DefaultOsCalls() {
  namespace d = standin::detail;
#define QEL_OS_ENTRY(result, name, parameters) .name = d::name,
  static const OsCalls table = {QEL_OS_CALLS(QEL_OS_ENTRY)};
#undef QEL_OS_ENTRY
  return table;
}

}  // namespace qel::os
