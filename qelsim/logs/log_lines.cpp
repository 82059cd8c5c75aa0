// Parsing is strict: a line counts only when all of it is the module's format,
// so that a foreign or damaged line is never taken for one.
#include "qelsim/logs/log_lines.h"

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

std::string ScanFormat(std::string_view format) {
  format = log_line::Text(format);
  std::string scan;
  for (std::size_t i = 0; i < format.size(); ++i) {
    scan += format[i];
    if (format[i] != '%' || i + 1 >= format.size()) continue;
    if (format[i + 1] == '%') {
      scan += format[++i];
      continue;
    }
    // A width only pads what was written: the number reads the same without it.
    while (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') ++i;
    if (i + 1 < format.size() && format[i + 1] == 'f') scan += 'l';
  }
  return scan + "%n";
}

bool ParseLightsLine(std::string_view line, LightsLine* lights) {
  // The line is its lead, ON or OFF, ": " and the numbers.
  // Found at run time: GCC 12 under the sanitizers will not search a string in a
  // constant expression.
  const std::string_view format = log_line::kLights;
  const std::size_t word = format.find("%s");
  const std::string lead(format.substr(0, word));
  const std::string on = lead + log_line::kLightsOn + ": ";
  const std::string off = lead + log_line::kLightsOff + ": ";
  if (line.starts_with(on)) {
    lights->on = true;
    line.remove_prefix(on.size());
  } else if (line.starts_with(off)) {
    lights->on = false;
    line.remove_prefix(off.size());
  } else {
    return false;
  }
  return ScanAll(line, ScanFormat(format.substr(word + 4)).c_str(), &lights->port,
                 &lights->visibility_km, &lights->port_latitude, &lights->port_longitude,
                 &lights->latitude, &lights->longitude, &lights->distance_km);
}

bool ParseClockLine(std::string_view text, std::string* clock) {
  int h = 0, m = 0, s = 0;
  if (!ScanAll(text, ScanFormat(log_line::kClock).c_str(), &h, &m, &s) || !text.ends_with(' '))
    return false;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
  *clock = buffer;
  return true;
}

std::string_view FailureText(std::string_view text) {
  if (text == kNotOpened) return text;
  for (std::string_view format : {log_line::kTimeFailed, log_line::kVisibilityFailed,
                                  log_line::kPositionFailed, log_line::kLightsFailed}) {
    const std::string_view prefix = log_line::Lead(format);
    if (text.starts_with(prefix) && text.size() > prefix.size()) return text;
  }
  return {};
}

}  // namespace qel::sim
