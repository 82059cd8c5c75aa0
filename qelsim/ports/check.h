// The port list checker behind `qelsim --check`: reads a port list through the
// module's own reader and tells the pilot, line by line, what the module will make of it.
#pragma once

#include <functional>
#include <iosfwd>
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
};

struct CheckFinding {
  int line;      // 1-based; 0 for the file as a whole
  bool warning;  // a note (a harmless blank line) leaves the status alone
  std::string text;
};

struct PortListCheck {
  std::vector<CheckedPort> ports;
  std::vector<CheckFinding> findings;  // in line order
  // Port numbers whose position is not the one written: a latitude or longitude
  // that lost digits, holds no number, or lies outside the earth's bounds.
  std::vector<std::size_t> misplaced;
  int Status() const;
};

// Examines a port list given as the bytes on disk.
PortListCheck ExaminePortList(std::string_view bytes);

// Reads the file at `path`, writes the port table and every finding, each with
// the file name and line, to `out`, and returns one of the statuses above.
int CheckPortList(const std::string& path, std::ostream& out);
// The same, with `more` printing what else is known of the ports just before the
// verdict line (when the file holds ports); the status stays the module's verdict.
using CheckAddition = std::function<void(const PortListCheck& check, std::ostream& out)>;
int CheckPortList(const std::string& path, std::ostream& out, const CheckAddition& more);

// "port 3 \"EGLL\"": a port by its number (1-based) and quoted label.
std::string PortName(std::size_t number, const PortRecord& port);
// The port table as --check prints it: the first row names the columns, the third
// column (the label) reads from the left and the numbers line up on the right.
void PrintPortRows(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

// A stored label: its characters up to the zero fill.
std::string_view LabelOf(const PortRecord& port);

}  // namespace qel::sim
