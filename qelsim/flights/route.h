// A planned flight from airport to airport for the dry run: along the great
// circles between them, at one ground speed, with the visibility stepping through
// a list of values evenly over the flight.
#pragma once

#include <string>
#include <vector>

#include "qelsim/airports/airports.h"

namespace qel::sim {

// The aircraft stands this long over the first airport before it moves and over the
// last after it arrives: two of the module's looks, at 16-second intervals, each way.
constexpr int kRouteStandSeconds = 32;
// A flight row every this many seconds while moving: at 250 knots about 0.5 km apart.
constexpr int kRouteRowSeconds = 4;
constexpr double kDefaultRouteSpeedKt = 250;
constexpr double kDefaultRouteVisibilitySm = 10;

struct RoutePlan {
  std::vector<const Airport*> airports;  // two or more, in flying order
  double speed_kt = kDefaultRouteSpeedKt;
  std::vector<double> visibility_sm = {kDefaultRouteVisibilitySm};
};

struct RouteFlight {
  std::string csv;  // time,lat,lon,vis_sm with CR LF lines, as --flight reads it
  double distance_km = 0;
  int moving_seconds = 0;  // from leaving the first airport to reaching the last
  int last_second = 0;     // the last row's time
};

// The flight: standing over the first airport from second 0 to kRouteStandSeconds,
// then straight on at the plan's ground speed (no acceleration: the speed jumps
// from 0 to the plan's and back), then standing over the last airport for
// kRouteStandSeconds. With n visibilities, the i-th holds through the i-th of n equal
// parts of the whole time. False with `error` when a leg joins two antipodal
// airports, which no single great circle connects.
bool MakeRouteFlight(const RoutePlan& plan, RouteFlight* flight, std::string* error);

}  // namespace qel::sim
