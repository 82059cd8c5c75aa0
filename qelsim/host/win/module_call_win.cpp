// Calls into the module on Windows. On 32-bit Windows the module's entries and
// handlers are __stdcall: they remove their own arguments from the stack. A
// module built with another convention would leave them there, and the host's
// stack would be off by their size after every call, a crash some time later in
// a simulator. The call is made in assembly, so that the stack pointer can be
// measured and put back whatever the module did.
#include <cstring>

#include "qelsim/host/module_call.h"

namespace qel::sim {

#if defined(__i386__)
std::intptr_t CallMeasuringStack(const void* function, const HostWord* args, std::size_t count) {
  std::intptr_t moved;
  // esi holds the stack pointer across the call (callee-saved in every convention);
  // the arguments go on right to left, the first last.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "call *%%edx\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%esi, %%eax\n\t"
      "movl %%esi, %%esp"
      : "=a"(moved), "+c"(count), "+d"(function)
      : "D"(args)
      : "esi", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return moved;
}
#else
std::intptr_t CallMeasuringStack(const void* function, const HostWord* args, std::size_t count) {
  CallPlainly(function, args, count);
  return 0;
}
#endif

}  // namespace qel::sim
