// Route flights: positions by spherical interpolation between the airports, so the
// aircraft follows each great circle at an even pace; the visibility comes from
// its schedule.
#include "qelsim/flights/route.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "light/evaluation.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/visibility.h"

namespace qel::sim {

namespace {

// A knot is 1.852 km per hour, so this is km per knot-second; 250 kt gives about 0.1286 km/s.
constexpr double kKmPerKnotSecond = 1.852 / 3600.0;

// Legs in flying order; start_km accumulates, so a distance flown along the whole route finds its
// leg.
struct Leg {
  GreatCircleArc arc;
  double start_km;  // distance flown before the leg
  double km;
};

// Six decimals; a position that rounds to zero is written without a sign.
std::string Number(const char* format, double value) {
  std::string text = Printf(format, value);
  return text == "-0.000000" ? "0.000000" : text;
}

}  // namespace

// Builds the legs, derives the moving time from total distance and speed, gathers every row time,
// then writes one CSV row per time.
bool MakeRouteFlight(const RoutePlan& plan, RouteFlight* flight, std::string* error) {
  std::vector<Leg> legs;
  double total_km = 0;
  for (std::size_t i = 1; i < plan.airports.size(); ++i) {
    const Airport& a = *plan.airports[i - 1];
    const Airport& b = *plan.airports[i];
    Leg leg{GreatCircleArc({a.latitude, a.longitude}, {b.latitude, b.longitude}), total_km,
            GreatCircleKm(a.latitude, a.longitude, b.latitude, b.longitude)};
    if (!leg.arc.joined()) {
      *error = a.ident + " and " + b.ident +
               " lie at opposite ends of the earth: no single great circle joins them; add an "
               "airport between them";
      return false;
    }
    total_km += leg.km;
    legs.push_back(leg);
  }
  // The moving time is rounded and at least 1 s for any positive distance: 463 km at 250 kt gives
  // 3600 s. A zero-length route stays at 0, and then no time falls strictly between stand and
  // arrival, so the division by `moving` below never runs.
  const int moving = total_km > 0 ? std::max(1, static_cast<int>(std::lround(
                                                    total_km / (plan.speed_kt * kKmPerKnotSecond))))
                                  : 0;
  const int arrival = kRouteStandSeconds + moving;
  const int end = arrival + kRouteStandSeconds;

  // A set sorts the times and drops repeats, so stand, arrival, end, the 4-second grid and the
  // visibility changes merge without a duplicate time, which ParseFlight would refuse.
  std::set<int> times = {0, kRouteStandSeconds, arrival, end};
  for (int t = 0; t <= end; t += kRouteRowSeconds) times.insert(t);
  const VisibilitySchedule visibility(plan.visibility_sm, end);
  times.insert(visibility.changes().begin(), visibility.changes().end());

  const Airport& first = *plan.airports.front();
  const Airport& last = *plan.airports.back();
  std::string csv = "time,lat,lon,vis_sm\r\n";
  for (int t : times) {
    GeoPlace at{first.latitude, first.longitude};
    if (t >= arrival) {
      at = {last.latitude, last.longitude};
    } else if (t > kRouteStandSeconds) {
      // Distance grows in proportion to time across the whole route, not leg by leg.
      double flown = total_km * (t - kRouteStandSeconds) / moving;
      auto leg = std::find_if(legs.begin(), legs.end(),
                              [&](const Leg& l) { return flown < l.start_km + l.km; });
      // If rounding puts `flown` at or past the total, no leg matches and the last leg is used; a
      // zero-length leg takes fraction 0.
      if (leg == legs.end()) --leg;
      at = leg->arc.At(leg->km > 0 ? (flown - leg->start_km) / leg->km : 0);
    }
    csv += std::to_string(t) + "," + Number("%.6f", at.latitude) + "," +
           Number("%.6f", at.longitude) + "," + Number("%.2f", visibility.At(t)) + "\r\n";
  }
  flight->csv = std::move(csv);
  flight->distance_km = total_km;
  flight->moving_seconds = moving;
  flight->last_second = end;
  return true;
}

}  // namespace qel::sim
