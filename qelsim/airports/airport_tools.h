// What the airport table does for the pilot: port lines made from identifiers,
// and the part of `--check` that sets the ports beside the known airports.
#pragma once

#include <iosfwd>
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
// label names is reported; so is one with no known airport within kLonelyKm.
constexpr double kLabelSlackKm = 5.0;
constexpr double kLonelyKm = 100.0;

// Splits a comma-separated list of identifiers; false with `error` when one is empty.
bool SplitIdentifiers(std::string_view list, std::vector<std::string>* idents, std::string* error);

// The airports for the identifiers, in their order. False when any is unknown, with
// `error` naming each unknown one, on a line starting with `lead`, and the closest
// known identifiers below it, one per line.
bool ResolveAirports(const AirportTable& table, const std::vector<std::string>& idents,
                     std::string_view lead, std::vector<const Airport*>* airports,
                     std::string* error);

// The airports an option names ("--port", "EGLL,EGKK"), in their order; refused
// naming the option when an identifier is empty or unknown (each unknown one on a
// line of its own, as qelsim writes them, with the closest known ones below).
Outcome<std::vector<const Airport*>> AirportsNamed(const AirportTable& table,
                                                   std::string_view option, std::string_view list);

// One port line as Qel.ini holds it: six decimals, the identifier as the label.
std::string PortLine(const Airport& airport, double threshold_km, double range_km);

// A number as short as it can be written with at least one decimal: 5.5, 25.0.
std::string Decimal(double value);

// A finding of the airport section: the port's line and what is said of it.
struct AirportFinding {
  int line;
  std::string text;
};

// What the table says of the ports: the label that names an airport far from its
// port, a port far from every airport (with the swap or sign change that would put
// it on one), and where the decimal commas' reading puts a port.
std::vector<AirportFinding> ExamineAirports(const PortListCheck& check, const AirportTable& table);

// The airport section of --check: the nearest known airport of every port and the
// findings above, or, without a table, the reason why none is shown.
void PrintAirportSection(const std::string& path, const PortListCheck& check,
                         const AirportTable* table, const std::string& table_error,
                         std::ostream& out);

}  // namespace qel::sim
