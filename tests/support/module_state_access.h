// The module's state as the tests and the benchmarks reach it: read, arranged
// and reset from outside the module.
#pragma once

#include "module/module_state.h"

namespace qel {

inline PortTable& ThePortTable() {
  return g_module.ports;
}

inline const IpcLink& IpcLinkState() {
  return g_module.ipc.link;
}

namespace test {

// Back to the state of a module just loaded. Whatever the old state held (a
// port table, a mapped block) is left to its owner to release.
inline void ResetModuleState() {
  g_module = ModuleState{};
}

// The tick count alone back to 0, as after loading, for a benchmark loop that
// must never reach a cycle.
inline void ResetTickCount() {
  g_module.idle_ticks = 0;
}

}  // namespace test
}  // namespace qel
