// A port record as the module holds it, made in one call.
#pragma once

#include <algorithm>
#include <cstring>

#include "config/port_table.h"

namespace qel::test {

// Up to four characters of `label` go into the zero-filled field, as the module
// keeps them.
inline PortRecord MakePort(double latitude, double longitude, float threshold, float range,
                           const char* label) {
  PortRecord port{};
  port.latitude = latitude;
  port.longitude = longitude;
  port.threshold = threshold;
  port.range = range;
  std::memcpy(port.label, label, std::min<std::size_t>(std::strlen(label), 4));
  return port;
}

}  // namespace qel::test
