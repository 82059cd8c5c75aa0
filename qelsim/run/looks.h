// Each look the module logged, read from what it wrote in one second: the
// visibility it saw, the ports in range with the aircraft's distance from each, the
// port that decided and the light bit after the look. The report's timeline draws it.
#pragma once

#include <optional>
#include <string_view>

#include "qelsim/run/dry_run.h"

namespace qel::sim {

// The look whose lines the module wrote in one second (none when it wrote no click
// line then), with the light bit after it.
std::optional<LoggedLook> ReadLook(int second, std::string_view written, bool light_on);

}  // namespace qel::sim
