// What the airport table does for the pilot: port lines made from identifiers,
// and the part of `--check` that sets the ports beside the known airports.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelsim/airports/airports.h"
#include "qelsim/base/failure.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

// The defaults of --port, after README's advice: a threshold between the module's
// visibility steps of 4.827 and 6.436 km (the light on below 4 statute miles), and a
// range in the usual 20 to 30 km.
constexpr double kDefaultPortThresholdKm = 5.5;
constexpr double kDefaultPortRangeKm = 25.0;
// A port farther than this (or its range, whichever is more) from the airport its
// label names is warned of; so is one with no known airport within kLonelyKm that a
// swap or sign change would put within kLabelSlackKm of one.
constexpr double kLabelSlackKm = 5.0;
constexpr double kLonelyKm = 100.0;

// Splits a comma-separated list of identifiers, each trimmed of white space; false
// with `error` when one is empty or holds several identifiers split otherwise than
// by commas ("EGLL EGKK", "EGLL;EGKK").
bool SplitIdentifiers(std::string_view list, std::vector<std::string>* idents, std::string* error);

// The airports for the identifiers, in their order: four characters are an
// identifier, three an IATA code, taken when it names one airport of the table.
// False when any is unknown or names several airports, with `error` naming each on
// a line starting with `lead`, and for an unknown one the closest known codes below
// it, one per line.
bool ResolveAirports(const AirportTable& table, const std::vector<std::string>& idents,
                     std::string_view lead, std::vector<const Airport*>* airports,
                     std::string* error);

// The airports an option names ("--port", "EGLL,EGKK"), in their order; refused
// naming the option when an identifier is empty or unknown (each unknown one on a
// line of its own, as qelsim writes them, with the closest known ones below).
// With `each_once` (a port list, not a route that comes back), one airport named
// twice is refused too, as EachAirportOnce says.
Outcome<std::vector<const Airport*>> AirportsNamed(const AirportTable& table,
                                                   std::string_view option, std::string_view list,
                                                   bool each_once = false);

// False when `airports` (resolved from `idents`) hold one airport twice, as
// EGLL,EGLL or LHR,EGLL do, with `error` naming each such airport on a line starting
// with `lead`: a port list holds each airport once.
bool EachAirportOnce(const std::vector<std::string>& idents,
                     const std::vector<const Airport*>& airports, std::string_view lead,
                     std::string* error);

// One port line as Qel.ini holds it: six decimals, the identifier as the label.
std::string PortLine(const Airport& airport, double threshold_km, double range_km);

// What --check would warn of in a port line's threshold and range, as the module
// reads them back from the line; empty when nothing.
std::vector<std::string> PortLineWarnings(double threshold_km, double range_km);

// A number as short as it can be written with at least one decimal: 5.5, 25.0.
std::string Decimal(double value);

// What an airport finding means for the port list.
enum class AirportProblem {
  kNone,          // a note: worth knowing, nothing to fix
  kFarFromLabel,  // the label names a known airport farther away than the port's range
  kSwapOrSign,    // no known airport near, but a swap or sign change puts one within 5 km
};

// A finding of the airport section: the port, its line and what is said of it.
struct AirportFinding {
  int line;
  std::string text;
  std::size_t port = 0;  // 1-based
  AirportProblem problem = AirportProblem::kNone;
  // The airport the finding names first (the label's, the one a fix puts the port
  // on, the nearest); null when none. It points into the table examined.
  const Airport* airport = nullptr;
  bool warning() const { return problem != AirportProblem::kNone; }
};

// What the table says of the ports: the label that names an airport far from its
// port, a port far from every airport (with the swap or sign change that would put
// it on one), and where the decimal commas' reading puts a port. A label names an
// airport only as written, four characters, not as the module cut it; lines that
// look like comments or headers are left to the module's finding.
std::vector<AirportFinding> ExamineAirports(const PortListCheck& check, const AirportTable& table);

// The airport section of --check as a value: the nearest known airport of every
// port and the findings above, or, without a table, the reason why none is shown,
// and what it adds to the verdict: its warnings and notes, and the ports far from
// the airports their labels name or that a swap or sign change puts on one (a port
// the module's findings already call misplaced is not named again). Its airports
// point into `table`.
struct AirportSection {
  bool have_table = false;
  std::string table_error;           // without a table: why
  std::vector<NearAirport> nearest;  // one per port, in port order
  std::vector<AirportFinding> findings;
  CheckTally tally;
};
AirportSection ExamineAirportSection(const PortListCheck& check, const AirportTable* table,
                                     const std::string& table_error);
// The section as --check prints it, every line starting with `path`.
std::string AirportSectionText(const std::string& path, const PortListCheck& check,
                               const AirportSection& section);

// The section examined and printed; returns what it adds to the verdict.
CheckTally PrintAirports(const std::string& path, const PortListCheck& check,
                         const AirportTable* table, const std::string& table_error,
                         std::ostream& out);

// The whole of `qelsim --check FILE` as a value: the module's view of the file, the
// airport section when the file holds ports, and one verdict over both. The text
// and the report render it.
struct PortListReport {
  std::string path;
  std::string read_error;  // set when the file cannot be read: nothing else is then
  PortListCheck check;
  std::optional<AirportSection> airports;
  CheckVerdict verdict;
};
// Without a table (null) the section says why, with `table_error`, and the verdict
// is the module's alone.
PortListReport CheckPortListFile(const std::string& path, const AirportTable* table,
                                 const std::string& table_error);
// The report as --check prints it.
std::string PortListReportText(const PortListReport& report);

// `qelsim --check FILE`: the report printed; returns the exit status.
int CheckPortListBesideAirports(const std::string& path, const AirportTable* table,
                                const std::string& table_error, std::ostream& out);

}  // namespace qel::sim
