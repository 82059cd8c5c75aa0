// The port list checker behind `qelsim --check`: reads a port list through the
// module's own reader and tells the pilot, line by line, what the module will make of it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/port_table.h"
#include "qelsim/base/text.h"

namespace qel::sim {

// Exit statuses. A file the module would read as no port at all is unusable: the
// module then never touches the light, which is never what the pilot wrote it for.
constexpr int kCheckClean = 0;     // usable, nothing to warn about
constexpr int kCheckWarnings = 1;  // usable, but the warnings say where it is not what it seems
constexpr int kCheckUnusable = 2;  // missing, unreadable, or without a single port

struct CheckedPort {
  PortRecord record;  // as the module holds it
  int line;           // where it came from, 1-based
  // Set when decimal commas alone misplace the port: where it would lie had every
  // comma been a point.
  bool comma_misplaced = false;
  double meant_latitude = 0;
  double meant_longitude = 0;
  // Set when the pilot wrote more than four characters (blanks at the end aside) and
  // the module cut them: a cut label names no airport, whatever it reads as.
  bool label_cut = false;
  // Set when the line looks like a comment or a header, which the module has not:
  // it reads such a line as a port like any other.
  bool comment = false;
};

// What a finding is about: how the module reads the file and what it then holds
// and does, a line it skips, or advice on the values chosen, which the module
// holds as written. A log shows the ports as read, so --explain repeats the first
// kind alone.
enum class FindingKind {
  kRead,
  kSkipped,  // a line that gives no port and takes no port number
  kAdvice,
};

struct CheckFinding {
  int line;      // 1-based; 0 for the file as a whole
  bool warning;  // a note (a harmless blank line) leaves the status alone
  std::string text;
  FindingKind kind = FindingKind::kRead;
};

struct PortListCheck {
  std::vector<CheckedPort> ports;
  std::vector<CheckFinding> findings;  // in line order
  // Port numbers whose position is not the one written: a latitude or longitude
  // that lost digits, holds no number, or lies outside the earth's bounds.
  std::vector<std::size_t> misplaced;
  // Port numbers of the lines that look like a comment or a header.
  std::vector<std::size_t> comments;
  // Set when the file is UTF-16: its one finding then stands for every other.
  std::optional<Utf16Form> utf16;
  int Status() const;
};

// Examines a port list given as the bytes on disk.
PortListCheck ExaminePortList(std::string_view bytes);

// Reads the file at `path`, writes the port table and every finding, each with
// the file name and line, to `out`, and returns one of the statuses above.
int CheckPortList(const std::string& path, std::ostream& out);

// What a part of the check adds to the verdict.
struct CheckTally {
  std::size_t warnings = 0;
  std::size_t notes = 0;
  // Named in the verdict, such as "port 2 is misplaced" or "2 ports far from the
  // airports their labels name".
  std::vector<std::string> problems;
};

// The module's own findings counted, and what of them the verdict names.
CheckTally ModuleTally(const PortListCheck& check);

// What --check concludes, in one sentence and an exit status.
struct CheckVerdict {
  bool unreadable = false;  // the file could not be read at all
  std::size_t ports = 0;
  CheckTally tally;  // the module's findings and every section's, added up
  int status = kCheckUnusable;
  // "5 ports, 1 warning: port 2 is misplaced: the module loads the list, but fix the
  // warnings before flying (exit status 1)": the verdict line without the file name.
  std::string Sentence() const;
};
// The verdict over the module's findings and, for a file that holds ports, the
// sections' tallies.
CheckVerdict DecideCheck(const PortListCheck& check, const std::vector<CheckTally>& sections);
// The verdict on a file that cannot be read: the module would hold no port.
CheckVerdict UnreadableVerdict();

// The module's part of --check as it is printed: the port table (or that there is
// none) and each finding, every line starting with `path`.
std::string PortListText(const std::string& path, const PortListCheck& check);
// A finding as printed: "<path>:<line>: warning: <text>" without its newline.
std::string FindingLine(const std::string& path, int line, bool warning, const std::string& text);

// The module sees visibility in whole statute miles of 1609 m, 0 to 655 of them.
constexpr int kMostMiles = 655;
// Under this an aircraft may cross a range between two of the module's looks, 16 s apart.
constexpr double kSmallRangeKm = 4.0;
// How many of the visibilities the module sees (0, 1, ... kMostMiles miles) put the
// light on under `threshold_km`: thresholds with the same count decide alike.
int MilesWithLightOn(float threshold_km);
// A threshold meant for --port or for Qel.ini, written as a pilot would: the
// midpoint between two of the module's visibility steps, to half a kilometre.
// `miles` from 1 to kMostMiles + 1: the light on below that many miles.
double ThresholdForMiles(int miles);
// The warning for a threshold within 1 m of a visibility step, where a hair decides
// whether the light is on at that step, naming the thresholds the pilot probably
// meant; empty for a threshold between steps.
std::string ThresholdOnStepWarning(float threshold_km);
// The warning for a range above 0 but under kSmallRangeKm; empty for any other.
std::string SmallRangeWarning(float range_km);

// A port's cells as the port tables show them: the quoted label, then latitude,
// longitude, threshold and range with six decimals.
std::vector<std::string> PortCells(const PortRecord& port);

// "port 3 \"EGLL\"": a port by its number (1-based) and quoted label.
std::string PortName(std::size_t number, const PortRecord& port);
// The port table as --check prints it: the first row names the columns, the third
// column (the label) reads from the left and the numbers line up on the right.
void PrintPortRows(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

// A stored label: its characters up to the zero fill.
std::string_view LabelOf(const PortRecord& port);

}  // namespace qel::sim
