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
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/host_abi.h"

namespace qel::sim {

// The state a host thread runs with.
enum class FpuMode {
  kWindows,  // x87 at 53-bit precision (0x027F), MXCSR 0x1F80: every new Windows thread
  kD3d,      // x87 at 24-bit precision (0x007F), as a Direct3D 9 device leaves its thread
  kHostile,  // 24-bit, invalid and divide-by-zero unmasked; flush-to-zero, denormals-are-zero
             // and rounding toward zero in MXCSR
  kClean,    // 64-bit precision (0x037F), MXCSR 0x1F80, as mingw-w64 and GCC programs start
};

struct FpuState {
  std::uint16_t x87_control = 0;
  std::uint16_t x87_flags = 0;  // exception flags of the status word
  std::uint32_t mxcsr = 0;
  bool operator==(const FpuState&) const = default;
};

std::optional<FpuMode> ParseFpuMode(std::string_view name);
const char* FpuModeName(FpuMode mode);
// Every mode's name, for help and error texts: "windows, d3d, hostile, clean".
std::string FpuModeNames();
FpuState HostFpuState(FpuMode mode);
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
