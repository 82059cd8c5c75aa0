/*
 * Splits 0 to end_second into as many equal parts as there are values; changes_ holds each inner
 * boundary, rounded.
 */
#include "qelsim/flights/visibility.h"

#include <algorithm>
#include <cmath>

namespace qel::sim {

VisibilitySchedule::VisibilitySchedule(std::vector<double> visibility_sm, int end_second)
    : values_(std::move(visibility_sm)) {
  const std::size_t parts = values_.size();
  for (std::size_t k = 1; k < parts; ++k) {
    changes_.push_back(static_cast<int>(std::lround(
        static_cast<double>(end_second) * static_cast<double>(k) / static_cast<double>(parts))));
  }
}

double VisibilitySchedule::At(int second) const {
  // Counts boundaries at or before `second`: with values 10, 0.5, 10 over 96 s the changes are 32
  // and 64, and At(32) gives 0.5.
  auto part = std::upper_bound(changes_.begin(), changes_.end(), second) - changes_.begin();
  return values_[static_cast<std::size_t>(part)];
}

}  // namespace qel::sim
