// Parsing is strict: a line counts only when all of it is the module's format,
// so that a foreign or damaged line is never taken for one.
#include "qelsim/log_lines.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qel::sim {

namespace {

// sscanf with %n at the end: true only when the whole text was matched.
template <typename... Args>
bool ScanAll(std::string_view text, const char* format, Args... args) {
  std::string copy(text);
  if (copy.find('\0') != std::string::npos) return false;
  int used = -1;
  int fields = std::sscanf(copy.c_str(), format, args..., &used);
  return fields == static_cast<int>(sizeof...(Args)) && used == static_cast<int>(copy.size());
}

}  // namespace

bool ParseLightsLine(std::string_view line, LightsLine* lights) {
  constexpr std::string_view kOn = "LIGHTS ON: ";
  constexpr std::string_view kOff = "LIGHTS OFF: ";
  if (line.starts_with(kOn)) {
    lights->on = true;
    line.remove_prefix(kOn.size());
  } else if (line.starts_with(kOff)) {
    lights->on = false;
    line.remove_prefix(kOff.size());
  } else {
    return false;
  }
  return ScanAll(line,
                 "Port %d, Visibility - %lf km: lat: %lf, lon: %lf, Aircraft lat: %lf, lon: "
                 "%lf, Range:  %lf km%n",
                 &lights->port, &lights->visibility_km, &lights->port_latitude,
                 &lights->port_longitude, &lights->latitude, &lights->longitude,
                 &lights->distance_km);
}

bool ParseClockLine(std::string_view text, std::string* clock) {
  int h = 0, m = 0, s = 0;
  if (!ScanAll(text, "Time: FS clock = %d:%d:%d %n", &h, &m, &s) || !text.ends_with(' '))
    return false;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
  *clock = buffer;
  return true;
}

std::string_view FailureText(std::string_view text) {
  if (text == kNotOpened) return text;
  for (std::string_view value : {"time", "visibility", "position", "lights"}) {
    std::string prefix = "Request for " + std::string(value) + " failed: ";
    if (text.starts_with(prefix) && text.size() > prefix.size()) return text;
  }
  return {};
}

}  // namespace qel::sim
