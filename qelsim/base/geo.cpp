/*
 * Measures and walks great circles on the module's sphere. GreatCircleKm passes DistanceKm's
 * answer through and fills in only the NaN it gives at a place and itself or at an antipode.
 * GreatCircleArc turns both ends into unit vectors once. It takes their angle from the cross and
 * dot products, and At blends those vectors with spherical weights, turning the sum back into
 * degrees.
 */
#include "qelsim/base/geo.h"

#include <cmath>

namespace qel::sim {

double GreatCircleKm(double lat1, double lon1, double lat2, double lon2) {
  const double km = DistanceKm(lat1, lon1, lat2, lon2);
  if (!std::isnan(km)) return km;
  if (!std::isfinite(lat1) || !std::isfinite(lon1) || !std::isfinite(lat2) || !std::isfinite(lon2))
    return km;
  // The cosine's sign tells a place near itself from one near its antipode.
  const double phi1 = lat1 * kRadiansPerDegree, phi2 = lat2 * kRadiansPerDegree;
  // Only the sign matters here. For (0, 0) and (0, 180) it is -1, so half the circumference; for a
  // place and itself it is +1, so 0.
  const double cosine =
      std::sin(phi1) * std::sin(phi2) +
      std::cos(phi1) * std::cos(phi2) * std::cos((lon2 - lon1) * kRadiansPerDegree);
  return cosine >= 0 ? 0.0 : kPi * kEarthRadiusKm;
}

namespace {

// A unit vector: x points to (0, 0), y to (0, 90), z to the north pole.
std::array<double, 3> DirectionOf(GeoPlace place) {
  const double phi = place.latitude * kRadiansPerDegree;
  const double lambda = place.longitude * kRadiansPerDegree;
  return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

GeoPlace PlaceOf(const std::array<double, 3>& direction) {
  return {std::atan2(direction[2], std::hypot(direction[0], direction[1])) / kRadiansPerDegree,
          std::atan2(direction[1], direction[0]) / kRadiansPerDegree};
}

}  // namespace

GreatCircleArc::GreatCircleArc(GeoPlace from, GeoPlace to)
    : from_(DirectionOf(from)), to_(DirectionOf(to)) {
  const Direction& a = from_;
  const Direction& b = to_;
  const double cross =
      std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // The atan2 of the cross product's length and the dot product keeps its digits near 0 and near
  // pi alike.
  angle_ = std::atan2(cross, dot);
  // Only ends that are nearly opposite are unjoined; coinciding ends (dot positive) stay joined.
  joined_ = !(cross < 1e-9 && dot < 0);
}

GeoPlace GreatCircleArc::At(double fraction) const {
  // Below a nanoradian (6 mm) the weights are the fractions themselves, to the last bit.
  double a = 1 - fraction, b = fraction;
  if (angle_ >= 1e-9) {
    // At 90 degrees apart and fraction 0.5, each weight is sin 45 / sin 90, about 0.707, and the
    // blend stays a unit vector.
    a = std::sin((1 - fraction) * angle_) / std::sin(angle_);
    b = std::sin(fraction * angle_) / std::sin(angle_);
  }
  return PlaceOf({a * from_[0] + b * to_[0], a * from_[1] + b * to_[1], a * from_[2] + b * to_[2]});
}

}  // namespace qel::sim
