// Quick tests that turn a port away before the full distance, each only where its
// bound is proven, so that they never change a decision of InRange(DistanceKm(...)).
// Inline: the cycle asks them once per port.
#pragma once

#include <cmath>
#include <numbers>

#include "config/port_table.h"
#include "light/evaluation.h"

namespace qel {

// The bounds below hold for latitudes on the sphere, [-90, 90], and longitudes of
// moderate size. Positions are taken as written, so a latitude beyond a pole or a
// longitude many turns out is still a place, but not one these bounds speak for:
// the meridian arc is no lower bound across a pole, and the double reading of a
// huge coordinate is off by far more than its margins. Those ports get the full test.
constexpr double kScreenedLatitude = 90.0;
constexpr double kScreenedLongitude = 720.0;

inline bool Screenable(double latitude, double longitude) {
  return std::fabs(latitude) <= kScreenedLatitude && std::fabs(longitude) <= kScreenedLongitude;
}

// The aircraft as the screens need it, worked out once per cycle.
struct ScreenedAircraft {
  double latitude;
  double longitude;
  double cos_latitude;  // in the precision the distance uses
  bool screenable;      // false: every port gets the full test
};

inline ScreenedAircraft ScreenAircraft(double latitude, double longitude) {
  return {latitude, longitude,
          static_cast<double>(std::cos(static_cast<long double>(latitude) * kPi / 180.0L)),
          Screenable(latitude, longitude)};
}

namespace screen {

// With both latitudes in [-90, 90] the great-circle distance is never below the
// meridian arc between them. The margin keeps rounding from ever rejecting a port
// in range.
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
inline bool ByLongitude(const PortRecord& port, const ScreenedAircraft& aircraft) {
  constexpr double kRadiansPerDegree = kPi / 180.0;
  double dlon = port.longitude - aircraft.longitude;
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
// radians, so each rounding costs at most a few 1e-15 rad and the reading stays
// within a micrometre of the full one; the margins are a millimetre and a part in
// 10^9. Ports this close to the edge of their range get the full reading.
inline bool ByDoubleDistance(const PortRecord& port, const ScreenedAircraft& aircraft) {
  const double distance =
      ScreeningDistanceKm(port.latitude, port.longitude, aircraft.latitude, aircraft.longitude);
  return distance * (1.0 - 1e-9) - 1e-6 >= static_cast<double>(port.range);
}

}  // namespace screen

// True only when the full test would find the port out of range as well; false
// leaves the decision to InRange(DistanceKm(...)). A not-a-number anywhere goes on
// to the full test, which rejects it.
inline bool SurelyOutOfRange(const PortRecord& port, const ScreenedAircraft& aircraft) {
  if (!aircraft.screenable || !Screenable(port.latitude, port.longitude)) return false;
  return screen::ByLatitude(port, aircraft) || screen::ByLongitude(port, aircraft) ||
         screen::ByDoubleDistance(port, aircraft);
}

}  // namespace qel
