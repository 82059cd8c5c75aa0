// Calls into the module where the platform's one calling convention leaves
// nothing to check of the stack.
#include <cstring>

#include "qelsim/module_call.h"

namespace qel::sim {

std::intptr_t CallMeasuringStack(const void* function, const HostWord* args, std::size_t count) {
  if (count == 0) {
    ModuleEntry entry;
    std::memcpy(&entry, &function, sizeof entry);
    entry();
  } else {
    HostEventHandler handler;
    std::memcpy(&handler, &function, sizeof handler);
    handler(args[0], args[1], args[2], args[3]);
  }
  return 0;
}

}  // namespace qel::sim
