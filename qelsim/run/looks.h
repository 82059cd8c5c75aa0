// What the module logged in each of its looks, second by second: the visibility it
// saw, the ports in range with the aircraft's distance from each, the port that
// decided and the light bit after the look. The report's timeline draws it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// A port the look found in range, and what it decided.
struct PortInRange {
  int port = 0;  // 1-based, as the log numbers it
  double distance_km = 0;
  bool on = false;
};

struct LoggedLook {
  int second = 0;     // the host event it ran in
  std::string clock;  // the simulator's, HH:MM:SS; empty when it was not read
  // The visibility the module saw; none when no port was in range, since the
  // module logs it only with a decision.
  std::optional<double> visibility_km;
  std::optional<double> latitude, longitude;  // the aircraft's, as logged with a decision
  std::vector<PortInRange> in_range;          // in file order: the last one decided
  bool failed = false;                        // a failure line ended or marred the look
  bool light_on = false;                      // the bit after the look
};

// The look whose lines the module wrote in one second (none when it wrote no click
// line then), with the light bit after it.
std::optional<LoggedLook> ReadLook(int second, std::string_view written, bool light_on);

}  // namespace qel::sim
