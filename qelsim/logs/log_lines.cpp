// Parsing is strict: a line counts only when all of it is the module's format,
// so that a foreign or damaged line is never taken for one.
#include "qelsim/logs/log_lines.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qel::sim {

namespace {

using log_line::Kind;
using log_line::Row;

// sscanf with %n at the end: true only when the whole text was matched.
template <typename... Args>
bool ScanAll(std::string_view text, const char* format, Args... args) {
  std::string copy(text);
  if (copy.find('\0') != std::string::npos) return false;
  int used = -1;
  int fields = std::sscanf(copy.c_str(), format, args..., &used);
  return fields == static_cast<int>(sizeof...(Args)) && used == static_cast<int>(copy.size());
}

bool ScanLights(std::string_view format, std::string_view line, LightsLine* lights) {
  // The line is its lead, ON or OFF, ": " and the numbers.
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

bool ScanClock(std::string_view format, std::string_view text, std::string* clock, int* seconds) {
  int h = 0, m = 0, s = 0;
  // sscanf takes the format's closing space for any white space or none at all.
  if (!ScanAll(text, ScanFormat(format).c_str(), &h, &m, &s) ||
      !text.ends_with(log_line::Text(format).back())) {
    return false;
  }
  // The module prints each of the clock's bytes as a signed one: an edited line may
  // hold any number, which the module could not have written.
  for (int part : {h, m, s}) {
    if (part < -128 || part > 127) return false;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
  // Read back as printed: a number too long for an int reads as another.
  if (!text.substr(0, text.size() - 1).ends_with(buffer)) return false;
  *clock = buffer;
  if (seconds != nullptr) *seconds = (h * 60 + m) * 60 + s;
  return true;
}

bool ScanPlace(std::string_view format, std::string_view line, double values[4]) {
  return ScanAll(line, ScanFormat(format).c_str(), &values[0], &values[1], &values[2], &values[3]);
}

// A line of %d and %s conversions: each number as %d writes it, each text up to
// where the format's next fixed text begins (the last one to the line's end).
bool ScanFields(std::string_view format, std::string_view line, PortFieldsLine* port) {
  format = log_line::Text(format);
  port->fields.clear();
  bool numbered = false;
  while (!format.empty()) {
    const std::size_t conversion = format.find('%');
    const std::string_view fixed = format.substr(0, conversion);
    if (!line.starts_with(fixed)) return false;
    line.remove_prefix(fixed.size());
    if (conversion == std::string_view::npos) return line.empty();
    const char kind = conversion + 1 < format.size() ? format[conversion + 1] : '\0';
    format.remove_prefix(conversion + 2);
    if (kind == 'd') {
      std::size_t digits = line.starts_with('-') ? 1 : 0;
      const std::size_t first = digits;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      // As %d writes it: no sign but '-', no leading zero, and an int's worth.
      if (digits == first || digits - first > 9 || (line[first] == '0' && digits - first > 1) ||
          numbered) {
        return false;
      }
      port->number = std::stoi(std::string(line.substr(0, digits)));
      numbered = true;
      line.remove_prefix(digits);
    } else if (kind == 's') {
      const std::string_view next_fixed = format.substr(0, format.find('%'));
      const std::size_t end = next_fixed.empty() ? line.size() : line.find(next_fixed);
      if (end == std::string_view::npos) return false;
      port->fields.emplace_back(line.substr(0, end));
      line.remove_prefix(end);
    } else {
      return false;
    }
  }
  return line.empty();
}

bool IsInstance(const Row& row, std::string_view text) {
  const std::string_view format = row.format;
  // A line without conversions is its text alone.
  if (format.find('%') == std::string_view::npos) {
    return row.kind == Kind::kClick ? text.starts_with(format) : text == log_line::Text(format);
  }
  switch (row.kind) {
    case Kind::kPortFields: {
      PortFieldsLine port;
      return ScanFields(format, text, &port);
    }
    case Kind::kPortPlace: {
      double values[4];
      return ScanPlace(format, text, values);
    }
    case Kind::kClock: {
      std::string clock;
      return ScanClock(format, text, &clock, nullptr);
    }
    case Kind::kValueFailed: {
      const std::string_view lead = log_line::Lead(format);
      return text.starts_with(lead) && text.size() > lead.size();
    }
    case Kind::kLights: {
      LightsLine lights;
      return ScanLights(format, text, &lights);
    }
    default:
      return false;
  }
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

const Row* FindRow(std::string_view text, log_line::Place place) {
  for (const Row& row : log_line::kRows) {
    if (row.place == place && IsInstance(row, text)) return &row;
  }
  return nullptr;
}

bool ParseLightsLine(std::string_view line, LightsLine* lights) {
  return ScanLights(log_line::RowOf(Kind::kLights).format, line, lights);
}

bool ParseClockLine(std::string_view text, std::string* clock, int* seconds) {
  return ScanClock(log_line::RowOf(Kind::kClock).format, text, clock, seconds);
}

bool ParsePortFieldsLine(std::string_view line, PortFieldsLine* port) {
  return ScanFields(log_line::RowOf(Kind::kPortFields).format, line, port);
}

bool ParsePortPlaceLine(std::string_view line, double values[4]) {
  return ScanPlace(log_line::RowOf(Kind::kPortPlace).format, line, values);
}

const Row* FailureRow(std::string_view text) {
  for (const Row& row : log_line::kRows) {
    if (log_line::IsFailure(row.kind) && IsInstance(row, text)) return &row;
  }
  return nullptr;
}

std::string_view FailureText(std::string_view text) {
  return FailureRow(text) != nullptr ? text : std::string_view();
}

std::string_view FailureReason(const Row& row, std::string_view text) {
  const std::string_view format = row.format;
  if (format.find('%') == std::string_view::npos) return {};
  return text.substr(log_line::Lead(format).size());
}

std::optional<Decision> LightBitHistory::Cycle(const LightsLine* last, bool failed_after) {
  if (last == nullptr) return std::nullopt;
  if (failed_after) {
    known_.reset();
    return std::nullopt;
  }
  std::optional<Decision> told;
  if (!decided_) {
    told = Decision::kFirst;
  } else if (!known_) {
    told = Decision::kAfterUnknown;
  } else if (*known_ != last->on) {
    told = Decision::kSwitch;
  }
  decided_ = true;
  known_ = last->on;
  return told;
}

std::string SwitchesHeadline(std::size_t switches, std::size_t decisions,
                             std::size_t cycles_in_range) {
  if (cycles_in_range == 0) return "light switches: none: no cycle found a port in range";
  if (decisions == 0) {
    return "light switches: none known: a failed lights request followed every decision, "
           "which leaves the light unknown";
  }
  return "light switches: " + std::to_string(switches) +
         " after the first decision (a switch: a cycle's decision unlike the one before it)";
}

}  // namespace qel::sim
