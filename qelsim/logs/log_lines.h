// The lines the module writes to Qel.log, read back: qelsim's run summary and
// `--explain` both take a log apart with these.
#pragma once

#include <string>
#include <string_view>

#include "common/log_lines.h"

namespace qel::sim {

// "LIGHTS ON: Port %d, Visibility - %f km: lat: %f, lon: %f, Aircraft lat: %f, lon: %f,
// Range:  %f km", or OFF.
struct LightsLine {
  bool on = false;
  int port = 0;
  double visibility_km = 0;
  double port_latitude = 0, port_longitude = 0;
  double latitude = 0, longitude = 0;
  double distance_km = 0;
};
bool ParseLightsLine(std::string_view line, LightsLine* lights);

// "Time: FS clock = %02d:%02d:%02d " as the text after the click; `clock` gets "hh:mm:ss".
bool ParseClockLine(std::string_view text, std::string* clock);

// A failure the cycle logs after its click: "QEL module IPC server not opened !" or
// "Request for <value> failed: <reason>". Returns the failure's text, or empty.
std::string_view FailureText(std::string_view text);

// Click, the prefix of every cycle's first line.
constexpr std::string_view kClick = log_line::kClick;
constexpr std::string_view kNotOpened = log_line::Text(log_line::kNotOpened);

// The sscanf format that reads what the module's LogPrintf `format` wrote, up to
// the line's end, with a closing %n for the count of characters it took.
std::string ScanFormat(std::string_view format);

}  // namespace qel::sim
