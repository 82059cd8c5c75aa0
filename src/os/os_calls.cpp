// The live call table, filled once from the platform's defaults.
#include "os/os_calls.h"

namespace qel::os {

OsCalls& Os() {
  static OsCalls table = DefaultOsCalls();
  return table;
}

}  // namespace qel::os
