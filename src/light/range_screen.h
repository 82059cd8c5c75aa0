// Quick tests that turn a port away before the full distance, each only where its
// bound is proven, so that they never change a decision of InRange(DistanceKm(...)).
// Inline: the cycle asks them once per port.
#pragma once

#include <cmath>
#include <limits>
#include <numbers>

#include "config/port_table.h"
#include "light/evaluation.h"

namespace qel {

// The bounds below hold for latitudes on the sphere, [-90, 90], and longitudes less
// than four turns apart. Positions are taken as written, so a latitude beyond a pole
// or a longitude many turns out is still a place, but not one these bounds speak for:
// the meridian arc is no lower bound across a pole, and the double reading of a huge
// angle is off by far more than its margins. Those ports get the full test. Only the
// longitudes' difference enters a screen: two huge longitudes close together differ
// exactly (their subtraction is exact), as they do in the full distance.
constexpr double kScreenedLatitude = 90.0;
constexpr double kScreenedLongitudeGap = 1440.0;

// The aircraft as the screens need it, worked out once per cycle. An aircraft off
// the sphere is held as not-a-number, which no screen ever turns a port away with:
// every port then gets the full test, at no cost per port.
struct ScreenedAircraft {
  double latitude;
  double longitude;
  double cos_latitude;  // in the precision the distance uses
};

inline ScreenedAircraft ScreenAircraft(double latitude, double longitude) {
  if (!(std::fabs(latitude) <= kScreenedLatitude)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  return {latitude, longitude,
          static_cast<double>(std::cos(static_cast<long double>(latitude) * kPi / 180.0L))};
}

namespace screen {

// With both latitudes in [-90, 90] (in radians within the poles, kPi being below pi)
// the great-circle distance is never below the meridian arc between them. The
// margin keeps rounding from ever rejecting a port in range.
inline bool ByLatitude(const PortRecord& port, const ScreenedAircraft& aircraft) {
  constexpr double kKmPerDegree = kEarthRadiusM / 1000.0 * kPi / 180.0;
  return std::fabs(port.latitude - aircraft.latitude) * kKmPerDegree * (1.0 - 1e-9) >=
         static_cast<double>(port.range);
}

// Nor when its longitude alone puts it out of range, which spares the full distance to
// ports on the aircraft's parallel. With dl reduced to at most 180 degrees,
//   1 - s = (1 - cos dphi) + cos p1 cos p2 (1 - cos dl) >= 2 cos p1 cos p2 sin^2(dl/2),
// cos p1 >= cos p2 - |dphi|, and sin x >= 2x/pi up to pi/2, so the angle is at least
// 2 sqrt(cos p1 cos p2) |dl| / pi. Near the poles it gives up and leaves the port to
// the full test; the margins cover rounding and the reduction's turn of 2 x kPi
// instead of 2 pi.
inline bool ByLongitude(const PortRecord& port, const ScreenedAircraft& aircraft, double dlon) {
  constexpr double kRadiansPerDegree = kPi / 180.0;
  if (std::fabs(dlon) > 180.0) dlon = std::remainder(dlon, 360.0);
  const double port_cos_at_least =
      aircraft.cos_latitude -
      std::fabs(port.latitude - aircraft.latitude) * kRadiansPerDegree * (1.0 + 1e-9);
  if (!(port_cos_at_least > 1e-6 && aircraft.cos_latitude > 1e-6)) return false;
  const double angle_at_least = 2.0 * std::sqrt(port_cos_at_least * aircraft.cos_latitude) *
                                std::fabs(dlon) * kRadiansPerDegree / std::numbers::pi;
  return angle_at_least * (kEarthRadiusM / 1000.0) * (1.0 - 1e-6) - 1e-6 >=
         static_cast<double>(port.range);
}

// Nor when the double-precision distance puts it out of range by more than that
// reading's error could be. Within the screened coordinates no angle passes 8 x pi
// radians (the latitudes' are below pi / 2, the longitudes' difference below four
// turns), so each rounding costs at most a few 1e-15 rad and the reading stays
// within a micrometre of the full one; the margins are a millimetre and a part in
// 10^9. Ports this close to the edge of their range get the full reading.
inline bool ByDoubleDistance(const PortRecord& port, const ScreenedAircraft& aircraft) {
  const double distance =
      ScreeningDistanceKm(port.latitude, port.longitude, aircraft.latitude, aircraft.longitude);
  return distance * (1.0 - 1e-9) - 1e-6 >= static_cast<double>(port.range);
}

}  // namespace screen

// True only when the full test would find the port out of range as well; false
// leaves the decision to InRange(DistanceKm(...)). A not-a-number anywhere, the
// aircraft held as one included, makes every screen's comparison false.
inline bool SurelyOutOfRange(const PortRecord& port, const ScreenedAircraft& aircraft) {
  // The port's latitude is held to the sphere after the latitude screen, which turns
  // most ports away and would be wrong only off it.
  const bool on_sphere = std::fabs(port.latitude) <= kScreenedLatitude;
  if (screen::ByLatitude(port, aircraft)) return on_sphere;
  if (!on_sphere) return false;
  const double dlon = port.longitude - aircraft.longitude;
  if (!(std::fabs(dlon) <= kScreenedLongitudeGap)) return false;
  return screen::ByLongitude(port, aircraft, dlon) || screen::ByDoubleDistance(port, aircraft);
}

}  // namespace qel
