// A second's log lines read by the module's table of lines.
#include "qelsim/run/looks.h"

#include "qelsim/base/text.h"
#include "qelsim/logs/log_lines.h"

namespace qel::sim {

// Each click line starts a fresh look, so only the lines from the last click onward make up the
// result.
std::optional<LoggedLook> ReadLook(int second, std::string_view written, bool light_on) {
  std::optional<LoggedLook> look;
  for (const TextLine& each : SplitLines(written)) {
    std::string_view line = each.text;
    if (line.starts_with(kClick)) {
      line.remove_prefix(kClick.size());
      look.emplace();
      look->second = second;
      look->light_on = light_on;
      // When the clock does not parse, the rest of the line is still tried as a lights or failure
      // line.
      if (ParseClockLine(line, &look->clock)) continue;
    }
    if (!look) continue;
    LightsLine lights;
    if (ParseLightsLine(line, &lights)) {
      look->visibility_km = lights.visibility_km;
      look->latitude = lights.latitude;
      look->longitude = lights.longitude;
      // Visibility and position keep the last lights line's values, while each lights line adds
      // one port.
      look->in_range.push_back({lights.port, lights.distance_km, lights.on});
    } else if (!FailureText(line).empty()) {
      look->failed = true;
    }
  }
  return look;
}

}  // namespace qel::sim
