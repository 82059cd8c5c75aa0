// One call of the tick handler. Each exchange's failure ends the cycle with a
// line that names the value and the reason; only the clock's failure lets it go on.
#include "light/cycle.h"

#include "common/log_lines.h"
#include "common/log_stream.h"
#include "config/port_table.h"
#include "ipc/ipc_client.h"
#include "light/evaluation.h"
#include "light/range_screen.h"
#include "module/fpu_guard.h"
#include "module/module_state.h"

namespace qel {

namespace {

// Queues one read and exchanges it; false with `result` set when either fails, or
// when the reply left the read unanswered: a value never read is never used, and
// a light word never read is never written back with bits made up.
bool Fetch(std::uint32_t offset, std::uint32_t size, void* destination, std::uint32_t* result) {
  if (!IpcRead(offset, size, destination, result) || !IpcProcess(result)) return false;
  if (IpcAnswered(destination)) return true;
  *result = IpcBadReply;
  return false;
}

bool Store(std::uint32_t offset, std::uint32_t size, const void* source, std::uint32_t* result) {
  return IpcWrite(offset, size, source, result) && IpcProcess(result);
}

// The cycle's work on an open link.
void RunCycle(LogStream* log) {
  std::uint32_t result = IpcOk;
  std::uint8_t clock[3] = {0, 0, 0};
  if (Fetch(offset::kClock, sizeof clock, clock, &result)) {
    LogPrintf(log, log_line::kClock, static_cast<std::int8_t>(clock[0]),
              static_cast<std::int8_t>(clock[1]), static_cast<std::int8_t>(clock[2]));
  } else {
    LogPrintf(log, log_line::kTimeFailed, IpcResultText(result));
  }

  std::uint16_t raw_visibility = 0;
  if (!Fetch(offset::kVisibility, sizeof raw_visibility, &raw_visibility, &result)) {
    LogPrintf(log, log_line::kVisibilityFailed, IpcResultText(result));
    return;
  }
  std::int64_t raw_latitude = 0, raw_longitude = 0;
  if (!Fetch(offset::kLatitude, sizeof raw_latitude, &raw_latitude, &result) ||
      !Fetch(offset::kLongitude, sizeof raw_longitude, &raw_longitude, &result)) {
    LogPrintf(log, log_line::kPositionFailed, IpcResultText(result));
    return;
  }
  double visibility = VisibilityKm(raw_visibility);
  double latitude = LatitudeDeg(raw_latitude);
  double longitude = LongitudeDeg(raw_longitude);

  const ScreenedAircraft aircraft = ScreenAircraft(latitude, longitude);
  const PortTable& table = g_module.ports;
  for (std::int32_t i = 0; i < table.count; ++i) {
    const PortRecord& port = table.records[i];
    if (SurelyOutOfRange(port, aircraft)) continue;
    double distance = DistanceKm(port.latitude, port.longitude, latitude, longitude);
    if (!InRange(port, distance)) continue;

    std::uint16_t light_word = 0;
    if (!Fetch(offset::kLightWord, sizeof light_word, &light_word, &result)) {
      LogPrintf(log, log_line::kLightsFailed, IpcResultText(result));
      return;
    }
    bool on = LightsOn(port, visibility);
    light_word = on ? static_cast<std::uint16_t>(light_word | kLightBit)
                    : static_cast<std::uint16_t>(light_word & ~kLightBit);
    LogPrintf(log, log_line::kLights, on ? log_line::kLightsOn : log_line::kLightsOff, i + 1,
              visibility, port.latitude, port.longitude, latitude, longitude, distance);
    if (!Store(offset::kLightWord, sizeof light_word, &light_word, &result)) {
      LogPrintf(log, log_line::kLightsFailed, IpcResultText(result));
      return;
    }
  }
}

// The sixteenth tick's work; out of line, so that none of it can move across the
// guard and the idle ticks stay as they were.
[[gnu::noinline]] void Cycle() {
  LogStream log = LogOpen(false);
  LogPrintf(&log, log_line::kClick);
  std::uint32_t result = IpcOk;
  if (IpcOpen(0, &result)) {
    RunCycle(&log);
    IpcClose();
  } else {
    // A failed opening has left nothing of the link to release.
    LogPrintf(&log, log_line::kNotOpened);
  }
  LogClose(&log);
}

}  // namespace

// The idle ticks do no floating-point work and need no guard.
void QEL_ENTRYAPI TickHandler(HostWord, HostWord, HostWord, HostWord) {
  if (g_module.ports.count == 0) return;
  if (g_module.idle_ticks < kIdleTicksPerCycle) {
    ++g_module.idle_ticks;
    return;
  }
  g_module.idle_ticks = 0;
  fpu::FpuGuard guard;
  Cycle();
}

}  // namespace qel
