// The earth as the module measures it, for every tool that places or measures
// anything (the check, the map, the airports, the routes): the module's sphere
// and the module's own great-circle formula, so that what a tool says of a
// distance is what the module will find.
#pragma once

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

}  // namespace qel::sim
