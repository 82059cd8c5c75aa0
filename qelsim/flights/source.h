// Where a dry run's flight comes from: a flight file (--flight) or a route between
// airports (--route), each giving the same value. A new source (a GPX track) is a
// file that makes a FlightSource and one row of kFlightSources.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qelsim/base/failure.h"
#include "qelsim/flights/flight.h"
#include "qelsim/run/dry_run.h"

namespace qel::sim {

// What the pilot asked for; each source reads its own part.
struct FlightRequest {
  std::optional<std::string> flight_path;            // --flight
  std::optional<std::string> route;                  // --route: identifiers, comma-separated
  std::optional<double> speed_kt;                    // --speed
  std::optional<std::vector<double>> visibility_sm;  // --vis-sm
  std::string airport_table;                         // --airports, or the table beside qelsim
  std::string example_flight;                        // the bundled flight, when no source is given
};

struct FlightSource {
  Flight flight;
  std::vector<AirportMark> marks;  // what the map draws beside the ports (a route's airports)
  std::string description;         // one line, without its newline
  bool announce = false;           // said before the run: the pilot wrote no file of it
  std::string csv;                 // the flight as a file --flight reads
};

struct FlightSourceKind {
  const char* option;                                // "--route"
  std::optional<std::string> FlightRequest::*given;  // set when the option was given
  Outcome<FlightSource> (*make)(const FlightRequest& request);
};

Outcome<FlightSource> FlightFromFile(const FlightRequest& request);
Outcome<FlightSource> FlightFromRoute(const FlightRequest& request);

inline constexpr FlightSourceKind kFlightSources[] = {
    {"--flight", &FlightRequest::flight_path, FlightFromFile},
    {"--route", &FlightRequest::route, FlightFromRoute},
};

// The flight of the one source given, or the bundled example's.
Outcome<FlightSource> MakeFlight(const FlightRequest& request);

}  // namespace qel::sim
