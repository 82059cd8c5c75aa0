// Everything the module keeps from one call of the host to the next, in one
// place. A value-initialised ModuleState is the state of a module just loaded.
#pragma once

#include <cstdint>

#include "config/port_table.h"
#include "ipc/ipc_client_state.h"

namespace qel {

struct ModuleState {
  PortTable ports;              // read at start, released at stop
  std::int32_t idle_ticks = 0;  // ticks since the last cycle
  ipc::ClientState ipc;
};

// One object, so that the idle tick reads the port count and the tick count
// straight from known addresses.
extern ModuleState g_module;

}  // namespace qel
