// The light control cycle: on every sixteenth host tick, read the simulator's
// clock, visibility and position and set or clear the light bit for every port
// in range.
#pragma once

#include <cstdint>

#include "common/host_abi.h"

namespace qel {

// The cycle runs on the last of every kTicksPerCycle host ticks; the ticks before
// it are idle.
constexpr std::int32_t kTicksPerCycle = 16;
constexpr std::int32_t kIdleTicksPerCycle = kTicksPerCycle - 1;
constexpr std::uint16_t kLightBit = 0x8000;

void QEL_ENTRYAPI TickHandler(HostWord, HostWord, HostWord, HostWord);

}  // namespace qel
