// The host's side of the floating-point and stack checks.
#include "qelsim/host/module_call.h"

#include <cstdio>
#include <cstring>

#include "module/fpu_guard.h"

namespace qel::sim {

namespace {

// The mode whose state every checked call loads; Checked and HostFpuMode read it and only
// SetHostFpuMode changes it, so it starts as kWindows.
FpuMode g_mode = FpuMode::kWindows;

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // "%0*X" pads to `digits` hex digits, so 0x27F with 4 gives "0x027F"; sixteen bytes hold "0x"
  // plus all eight digits of any 32-bit value.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

#if QEL_HAS_X86_FPU
FpuState ReadState() {
  // Only the exception-flag bits of the status word are kept, so any other status bit never counts
  // as a difference.
  return {fpu::X87Control(), static_cast<std::uint16_t>(fpu::X87Status() & fpu::kX87ExceptionFlags),
          fpu::Mxcsr()};
}

// Flags first: loading a control word that unmasks a pending exception would
// raise it at the next x87 instruction.
void LoadState(const FpuState& state) {
  fpu::ClearX87Exceptions();
  fpu::SetX87Control(state.x87_control);
  fpu::SetMxcsr(state.mxcsr);
}
#endif

// What differs between `found` and the host's `expected`, or "" when nothing does.
std::string Differences(const FpuState& found, const FpuState& expected) {
  std::string text;
  // Only fields that differ are added, joined by ", ": a control word of 0x037F against 0x027F
  // gives "x87 control word 0x037F instead of 0x027F".
  auto add = [&](const char* name, std::uint32_t have, std::uint32_t want, int digits) {
    if (have == want) return;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + Hex(have, digits) +
            " instead of " + Hex(want, digits);
  };
  add("x87 control word", found.x87_control, expected.x87_control, 4);
  add("x87 exception flags", found.x87_flags, expected.x87_flags, 2);
  add("MXCSR", found.mxcsr, expected.mxcsr, 4);
  return text;
}

// Runs `call` in the host's state and checks what it leaves; qelsim's own work
// between calls keeps qelsim's own state.
template <typename Call>
void Checked(const char* what, Call call) {
#if QEL_HAS_X86_FPU
  // qelsim's state is saved before the host's is loaded, so it can be put back once the call
  // returns.
  const FpuState own = ReadState();
  const FpuState host = HostFpuState(g_mode);
  LoadState(host);
  std::intptr_t moved = call();
  // Read before qelsim's state is restored, or the check would compare qelsim's own state;
  // restoring it before either check means a throw below still leaves qelsim in its own state.
  const FpuState after = ReadState();
  LoadState(own);
#else
  std::intptr_t moved = call();
#endif
  // The stack is checked first, so a call that breaks both rules is reported for the stack.
  if (moved != 0) {
    throw ModuleCallError(std::string(what) + " moved the stack pointer by " +
                          std::to_string(moved) +
                          " bytes: the module does not follow the host's calling convention "
                          "(__stdcall: the called function removes its arguments)");
  }
#if QEL_HAS_X86_FPU
  std::string changed = Differences(after, host);
  if (!changed.empty()) {
    throw ModuleCallError(std::string(what) +
                          " returned with the host's floating-point state (--fpu " +
                          FpuModeName(g_mode) + ") changed: " + changed);
  }
#endif
}

// The mode's row: the list holds every enumerator, in order.
const FpuModeInfo& Info(FpuMode mode) {
  // Indexing works because the enum and kFpuModes come from the same list, so enumerator k is row
  // k.
  return kFpuModes[static_cast<std::size_t>(mode)];
}

}  // namespace

// Exact, case-sensitive match against each name in list order; an unknown name gives nullopt.
std::optional<FpuMode> ParseFpuMode(std::string_view name) {
  for (const FpuModeInfo& info : FpuModes()) {
    if (name == info.name) return info.mode;
  }
  return std::nullopt;
}

const char* FpuModeName(FpuMode mode) {
  return Info(mode).name;
}

FpuState HostFpuState(FpuMode mode) {
  return Info(mode).state;
}

std::string FpuModeNames() {
  std::string names;
  for (const FpuModeInfo& info : FpuModes())
    names += (names.empty() ? "" : ", ") + std::string(info.name);
  return names;
}

std::string FpuModeHelp() {
  std::string help;
  const std::span<const FpuModeInfo> modes = FpuModes();
  for (std::size_t i = 0; i < modes.size(); ++i) {
    // No separator before the first, " or " before the last, ", " between: four modes read "a, b,
    // c or d".
    help += i == 0 ? "" : i + 1 == modes.size() ? " or " : ", ";
    help += std::string(modes[i].name) + " (" + modes[i].help + ")";
  }
  return help;
}

bool PlatformHasFpuState() {
  return QEL_HAS_X86_FPU != 0;
}

void SetHostFpuMode(FpuMode mode) {
  g_mode = mode;
}

FpuMode HostFpuMode() {
  return g_mode;
}

void CallModuleEntry(const char* what, ModuleEntry entry) {
  const void* function;
  // The pointer's bits are copied rather than cast, since a function pointer does not convert to
  // an object pointer in portable C++.
  std::memcpy(&function, &entry, sizeof function);
  Checked(what, [&] { return CallMeasuringStack(function, nullptr, 0); });
}

void CallModuleHandler(const char* what, HostEventHandler handler, HostWord a, HostWord b,
                       HostWord c, HostWord d) {
  const void* function;
  std::memcpy(&function, &handler, sizeof function);
  // The words stay in order; the platform's call pushes them so that `a` arrives first.
  const HostWord args[4] = {a, b, c, d};
  Checked(what, [&] { return CallMeasuringStack(function, args, 4); });
}

void RunAsHost(const char* what, const std::function<void()>& action) {
  Checked(what, [&] {
    action();
    // Host work has no stack to measure, so it reports no movement and only the floating-point
    // state is checked.
    return std::intptr_t{0};
  });
}

void CallPlainly(const void* function, const HostWord* args, std::size_t count) {
  // A count of 0 calls an entry; any other count calls a four-word handler that reads args[0] to
  // args[3], so `args` must hold four words.
  if (count == 0) {
    ModuleEntry entry;
    std::memcpy(&entry, &function, sizeof entry);
    entry();
  } else {
    HostEventHandler handler;
    std::memcpy(&handler, &function, sizeof handler);
    handler(args[0], args[1], args[2], args[3]);
  }
}

}  // namespace qel::sim
