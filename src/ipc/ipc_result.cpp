// The texts of the IPC result codes, by number, from their one list.
#include "ipc/ipc_result.h"

namespace qel {

const char* IpcResultText(std::uint32_t code) {
  return code < kIpcResultCount ? kIpcResults[code].text : "Unknown IPC result code";
}

}  // namespace qel
