// Calls into the module where the platform's one calling convention leaves
// nothing to check of the stack.

#include "qelsim/host/module_call.h"

namespace qel::sim {

std::intptr_t CallMeasuringStack(const void* function, const HostWord* args, std::size_t count) {
  CallPlainly(function, args, count);
  return 0;
}

}  // namespace qel::sim
