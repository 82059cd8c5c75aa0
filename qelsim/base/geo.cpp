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
  const double cosine =
      std::sin(phi1) * std::sin(phi2) +
      std::cos(phi1) * std::cos(phi2) * std::cos((lon2 - lon1) * kRadiansPerDegree);
  return cosine >= 0 ? 0.0 : kPi * kEarthRadiusKm;
}

}  // namespace qel::sim
