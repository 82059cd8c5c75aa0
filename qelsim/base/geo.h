// The earth as the module measures it, for every tool that places or measures
// anything (the check, the map, the airports, the routes): the module's sphere
// and the module's own great-circle formula, so that what a tool says of a
// distance is what the module will find.
#pragma once

#include <array>

#include "light/evaluation.h"

namespace qel::sim {

constexpr double kEarthRadiusKm = kEarthRadiusM / 1000.0;
constexpr double kRadiansPerDegree = kPi / 180.0;
// A degree of latitude, and of longitude on the equator.
constexpr double kKmPerDegree = kEarthRadiusKm * kRadiansPerDegree;

// The module's distance in km (DistanceKm), made total for the tools: where
// rounding carries the module's cosine just past 1 or -1 (a place and itself, or
// its antipode) and the module gets no number, this gives 0 or half the earth's
// circumference. Not a number only when a coordinate is not finite.
double GreatCircleKm(double lat1, double lon1, double lat2, double lon2);

// A place on the sphere, in degrees.
struct GeoPlace {
  double latitude;
  double longitude;
};

// The great circle from one place to another, walked at an even pace: a route's
// legs and the flight between two rows alike.
class GreatCircleArc {
 public:
  GreatCircleArc(GeoPlace from, GeoPlace to);

  // The central angle in radians, taken from the two ends' directions: exact near
  // 0, where the arccos of a distance loses its digits.
  double angle() const { return angle_; }
  // False when the ends lie at (all but) opposite ends of the earth, which no single
  // great circle joins.
  bool joined() const { return joined_; }
  // The place `fraction` (0 to 1) of the way along; the start itself at 0.
  GeoPlace At(double fraction) const;

 private:
  using Direction = std::array<double, 3>;
  Direction from_, to_;
  double angle_;
  bool joined_;
};

}  // namespace qel::sim
