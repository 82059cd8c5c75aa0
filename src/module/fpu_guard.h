// The floating-point state at the host boundary. The module runs on the host's
// thread and inherits whatever the host left there: 24-bit x87 precision after a
// Direct3D 9 device, 53-bit on any Windows thread, unmasked exceptions, flush to
// zero. Its long double arithmetic, and the runtime's number reading on 32-bit
// x86, are only right in the state set here; the host gets its own back exactly.
#pragma once

#include <cstdint>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define QEL_HAS_X86_FPU 1
#else
#define QEL_HAS_X86_FPU 0
#endif

namespace qel::fpu {

// Round to nearest, every exception masked, 64-bit significands.
constexpr std::uint16_t kModuleX87Control = 0x037F;
// The same for SSE, without flush-to-zero or denormals-are-zero.
constexpr std::uint32_t kModuleMxcsr = 0x1F80;
// The six exception flags of the x87 status word and of MXCSR.
constexpr std::uint16_t kX87ExceptionFlags = 0x003F;
constexpr std::uint32_t kMxcsrExceptionFlags = 0x003F;

#if QEL_HAS_X86_FPU
// The "memory" clobbers keep loads and stores of the values computed under one
// state from moving across a change of state.
inline std::uint16_t X87Control() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}
inline std::uint16_t X87Status() {
  std::uint16_t word;
  asm volatile("fnstsw %0" : "=m"(word) : : "memory");
  return word;
}
inline void SetX87Control(std::uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word) : "memory");
}
inline void ClearX87Exceptions() {
  asm volatile("fnclex" : : : "memory");
}
// Every x86 processor that runs a Windows of the last fifteen years has SSE.
inline std::uint32_t Mxcsr() {
  std::uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word) : : "memory");
  return word;
}
inline void SetMxcsr(std::uint32_t word) {
  asm volatile("ldmxcsr %0" : : "m"(word) : "memory");
}

// The x87 environment (control, status and tag words among others), 28 bytes in
// both 32-bit and 64-bit mode.
struct X87Environment {
  std::uint32_t words[7];
};
#endif

// QEL_NO_FPU_GUARD builds the module without it, for the test that shows qelsim
// catching such a module.
#if QEL_HAS_X86_FPU && !defined(QEL_NO_FPU_GUARD)
// Saves the caller's state and sets the module's; the destructor drops every
// flag the module's work raised and gives the caller its state back exactly,
// pending flags included.
class FpuGuard {
 public:
  FpuGuard() noexcept {
    // fnstenv also masks every x87 exception, so nothing the caller left pending fires here.
    asm volatile("fnstenv %0" : "=m"(caller_x87_) : : "memory");
    caller_mxcsr_ = Mxcsr();
    ClearX87Exceptions();
    SetX87Control(kModuleX87Control);
    SetMxcsr(kModuleMxcsr);
  }
  ~FpuGuard() {
    SetMxcsr(caller_mxcsr_);
    asm volatile("fldenv %0" : : "m"(caller_x87_) : "memory");
  }
  FpuGuard(const FpuGuard&) = delete;
  FpuGuard& operator=(const FpuGuard&) = delete;

 private:
  X87Environment caller_x87_;
  std::uint32_t caller_mxcsr_;
};
#else
// No x87 or SSE: nothing to save or set.
class FpuGuard {
 public:
  FpuGuard() noexcept {}
  FpuGuard(const FpuGuard&) = delete;
  FpuGuard& operator=(const FpuGuard&) = delete;
};
#endif

}  // namespace qel::fpu
