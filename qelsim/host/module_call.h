// Every call from qelsim's host into the module goes through here, as it would
// on a simulator's thread: the host's floating-point state is set before the
// call and must be the host's own again after it, and on 32-bit Windows the
// stack pointer must be where it was (the module removes its arguments). A call
// that breaks either throws ModuleCallError, which qelsim turns into exit 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/host_abi.h"

namespace qel::sim {

struct FpuState {
  std::uint16_t x87_control = 0;
  std::uint16_t x87_flags = 0;  // exception flags of the status word
  std::uint32_t mxcsr = 0;
  bool operator==(const FpuState&) const = default;
};

// The bits the modes below set apart from the defaults.
namespace fpu_bits {
constexpr std::uint16_t kX87InvalidMask = 0x0001;
constexpr std::uint16_t kX87ZeroDivideMask = 0x0004;
constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;
constexpr std::uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr std::uint32_t kMxcsrRoundTowardZero = 0x6000;
}  // namespace fpu_bits

// The states a host thread runs with, each listed once as X(mode, name, x87
// control word, x87 exception flags, MXCSR, help): the enum, the names, the states
// and the help of --fpu are all made from the list; the first is the default.
#define QEL_FPU_MODES(X)                                                                          \
  /* x87 at 53-bit precision: every new Windows thread */                                         \
  X(kWindows, "windows", 0x027F, 0, 0x1F80, "53-bit x87, the default")                            \
  /* x87 at 24-bit precision */                                                                   \
  X(kD3d, "d3d", 0x007F, 0, 0x1F80, "24-bit, as a Direct3D 9 device leaves it")                   \
  /* 24-bit, invalid and divide-by-zero unmasked; flush-to-zero, denormals-are-zero */            \
  /* and rounding toward zero in MXCSR */                                                         \
  X(kHostile, "hostile", 0x007F & ~(fpu_bits::kX87InvalidMask | fpu_bits::kX87ZeroDivideMask), 0, \
    0x1F80 | fpu_bits::kMxcsrFlushToZero | fpu_bits::kMxcsrDenormalsAreZero |                     \
        fpu_bits::kMxcsrRoundTowardZero,                                                          \
    "24-bit with exceptions unmasked, flush-to-zero, rounding toward zero")                       \
  /* 64-bit precision, as mingw-w64 and GCC programs start */                                     \
  X(kClean, "clean", 0x037F, 0, 0x1F80, "64-bit")

enum class FpuMode {
#define QEL_FPU_MODE_ENUM(mode, name, control, flags, mxcsr, help) mode,
  QEL_FPU_MODES(QEL_FPU_MODE_ENUM)
#undef QEL_FPU_MODE_ENUM
};

struct FpuModeInfo {
  FpuMode mode;
  const char* name;  // as --fpu takes it
  FpuState state;
  const char* help;  // a phrase for the usage text
};

inline constexpr FpuModeInfo kFpuModes[] = {
#define QEL_FPU_MODE_INFO(mode, name, control, flags, mxcsr, help) \
  {FpuMode::mode, name, {control, flags, mxcsr}, help},
    QEL_FPU_MODES(QEL_FPU_MODE_INFO)
#undef QEL_FPU_MODE_INFO
};

// The modes in the list's order, for the option table and the tests to walk.
constexpr std::span<const FpuModeInfo> FpuModes() {
  return kFpuModes;
}

std::optional<FpuMode> ParseFpuMode(std::string_view name);
const char* FpuModeName(FpuMode mode);
FpuState HostFpuState(FpuMode mode);
// "windows, d3d, hostile, clean": what --fpu takes, for an error that names them.
std::string FpuModeNames();
// "windows (53-bit x87, the default), d3d (...), ... or clean (64-bit)": each mode
// with its help, for the usage text.
std::string FpuModeHelp();
// False where the processor has no x87 or SSE state: the mode is then accepted and changes nothing.
bool PlatformHasFpuState();

// The state every following call is made in; kWindows until set.
void SetHostFpuMode(FpuMode mode);
FpuMode HostFpuMode();

class ModuleCallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `what` names the call in the error ("the start entry", ...).
void CallModuleEntry(const char* what, ModuleEntry entry);
void CallModuleHandler(const char* what, HostEventHandler handler, HostWord a, HostWord b,
                       HostWord c, HostWord d);
// Host work that reaches into the module's code without calling an entry (loading
// and unloading the library), under the host's state and checked the same way.
void RunAsHost(const char* what, const std::function<void()>& action);

// The platform's part: calls `function` with `count` words and returns how far the
// stack pointer moved over the call where that is measured (32-bit Windows), else 0.
std::intptr_t CallMeasuringStack(const void* function, const HostWord* args, std::size_t count);
// The call itself, with nothing measured: an entry when `count` is 0, else a handler of four words.
void CallPlainly(const void* function, const HostWord* args, std::size_t count);

}  // namespace qel::sim
