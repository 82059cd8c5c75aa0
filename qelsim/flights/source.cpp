/*
 * Builds the dry run's FlightSource from the first source option given, or from the bundled
 * example file when none is. A file source keeps the text as read; a route source is generated by
 * MakeRouteFlight and then parsed by ParseFlight like any file. Both therefore end as a parsed
 * Flight with its CSV text and a one-line description, and a route source also gains airport marks
 * and is marked to be announced.
 */
#include "qelsim/flights/source.h"

#include <algorithm>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/route.h"

namespace qel::sim {

namespace {

Outcome<FlightSource> ReadFlightFile(const std::string& path) {
  FlightSource source;
  std::string error;
  if (!ReadWholeFile(path, &source.csv, &error) ||
      !ParseFlight(source.csv, path, &source.flight, &error))
    return Refused(error);
  // rows.back() exists because ParseFlight refuses a flight with no rows.
  source.description = "flight " + path + ": " + Count(source.flight.rows.size(), "row", "rows") +
                       ", " + std::to_string(source.flight.rows.back().time) + " s in all";
  return source;
}

}  // namespace

Outcome<FlightSource> FlightFromFile(const FlightRequest& request) {
  return ReadFlightFile(*request.flight_path);
}

Outcome<FlightSource> FlightFromRoute(const FlightRequest& request) {
  const std::string& list = *request.route;
  std::string error;
  // No comma means a single airport, which gives no leg.
  if (std::count(list.begin(), list.end(), ',') == 0)
    return Refused("--route " + list + ": a route needs two airports or more, separated by commas");
  AirportTable table;
  if (!table.Load(request.airport_table, &error)) return Refused("--route: " + error);
  Outcome<std::vector<const Airport*>> airports = AirportsNamed(table, "--route", list);
  if (!airports) return airports.failure();
  RoutePlan plan;
  plan.airports = *airports;
  if (request.speed_kt) plan.speed_kt = *request.speed_kt;
  if (request.visibility_sm) plan.visibility_sm = *request.visibility_sm;
  RouteFlight route;
  FlightSource source;
  // What the flight reader says of it names the lines of the file --write-flight writes.
  if (!MakeRouteFlight(plan, &route, &error) ||
      !ParseFlight(route.csv, "the route's flight", &source.flight, &error))
    return Refused("--route " + error);
  std::string names;
  for (const Airport* airport : plan.airports) {
    // Each airport becomes a map mark and joins the " - " list in flying order.
    source.marks.push_back({airport->ident, airport->name, airport->latitude, airport->longitude});
    if (!names.empty()) names += " - ";
    names += airport->ident;
  }
  source.description = "route " + names +
                       Printf(": %.1f km at %g kt, %d s moving, %d s in all", route.distance_km,
                              plan.speed_kt, route.moving_seconds, route.last_second);
  source.announce = true;
  source.csv = std::move(route.csv);
  return source;
}

Outcome<FlightSource> MakeFlight(const FlightRequest& request) {
  for (const FlightSourceKind& kind : kFlightSources) {
    // `request.*kind.given` reads the optional member the table row points to. Rows are tried in
    // table order and the first one set wins, so --flight is tried before --route.
    if (request.*kind.given) return kind.make(request);
  }
  return ReadFlightFile(request.example_flight);
}

}  // namespace qel::sim
