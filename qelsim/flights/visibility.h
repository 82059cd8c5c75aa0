// The visibility of a planned flight: a list of values, each holding for an
// equal part of the whole time ("10,0.5,10": clear, fog in the middle, clear).
#pragma once

#include <vector>

namespace qel::sim {

class VisibilitySchedule {
 public:
  // `visibility_sm` holds one value or more, in statute miles; the flight runs
  // from second 0 to `end_second`.
  VisibilitySchedule(std::vector<double> visibility_sm, int end_second);

  // The second each value after the first begins, in order.
  const std::vector<int>& changes() const { return changes_; }
  // The value that holds at `second`.
  double At(int second) const;

 private:
  std::vector<double> values_;
  std::vector<int> changes_;
};

}  // namespace qel::sim
