// The lines the module writes to Qel.log, read back: qelsim's run summary and
// `--explain` both take a log apart with these, by the module's table of lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line_table.h"

namespace qel::sim {

// The row of the module's table that `text` is, among the rows standing at
// `place`; null when it is none of them. A line after the click is given without
// the click; for the click itself `text` need only begin with it.
const log_line::Row* FindRow(std::string_view text, log_line::Place place);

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

// "Time: FS clock = %02d:%02d:%02d " as the text after the click; `clock` gets
// "hh:mm:ss" and `seconds`, when given, the seconds since midnight it names.
bool ParseClockLine(std::string_view text, std::string* clock, int* seconds = nullptr);

// A port's first INIT line: its number and the fields' texts as the module split them.
struct PortFieldsLine {
  int number = 0;
  std::vector<std::string> fields;
};
bool ParsePortFieldsLine(std::string_view line, PortFieldsLine* port);

// A port's second INIT line: latitude, longitude, threshold and range.
bool ParsePortPlaceLine(std::string_view line, double values[4]);

// A failure the module logs (a row whose kind is a failure), wherever it stands, the
// click taken off: returns the line's text, or empty when it is none.
std::string_view FailureText(std::string_view text);

// The row of a failure line, or null.
const log_line::Row* FailureRow(std::string_view text);

// What the failure line `text` of `row` gives as its reason (the text of a result
// code); empty for a failure without one.
std::string_view FailureReason(const log_line::Row& row, std::string_view text);

// A cycle's decision of the light bit as a log tells it: its last LIGHTS line.
enum class Decision {
  kFirst,         // the log's first: the bit before it is not in the log
  kSwitch,        // unlike the decision before it
  kAfterUnknown,  // the first after a failed lights request left the bit unknown
};

// The light bit from cycle to cycle, as the log alone shows it. The dry run's
// summary and --explain both count switches with it, so that for one log they
// say the same. A failure after a cycle's last LIGHTS line may have kept that
// word from being written, so the bit is unknown until the next decision.
class LightBitHistory {
 public:
  // One cycle: its last LIGHTS line (null when it had none) and whether a failure
  // followed that line. Returns the cycle's decision when it is a first, a switch
  // or the first after an unknown bit; nothing for a cycle that left the bit as it was.
  std::optional<Decision> Cycle(const LightsLine* last, bool failed_after);

 private:
  std::optional<bool> known_;
  bool decided_ = false;
};

// The line that heads the decisions in the summary and in --explain alike, saying
// what it counts: `switches` of `decisions` told, over cycles of which
// `cycles_in_range` found a port in range.
std::string SwitchesHeadline(std::size_t switches, std::size_t decisions,
                             std::size_t cycles_in_range);

// Click, the prefix of every cycle's first line.
constexpr std::string_view kClick = log_line::RowOf(log_line::Kind::kClick).format;

// The sscanf format that reads what the module's LogPrintf `format` wrote, up to
// the line's end, with a closing %n for the count of characters it took.
std::string ScanFormat(std::string_view format);

}  // namespace qel::sim
