// The IPC client's module-wide state, shared by the exchange and the link opening.
#pragma once

#include <cstdint>

#include "ipc/ipc_client.h"
#include "module/module_state.h"

namespace qel::ipc {

// The client's part of the module's state, by the names the exchange and the
// opening use.
inline constexpr IpcLink& link_state = g_module.ipc.link;
inline constexpr QueuedRead (&queued_reads)[kMaxQueuedReads] = g_module.ipc.queued_reads;
inline constexpr std::uint32_t& queued_read_count = g_module.ipc.queued_read_count;
inline constexpr std::uint32_t& delivered_reads = g_module.ipc.delivered_reads;

inline void SetResult(std::uint32_t* result, IpcResult code) {
  if (result != nullptr) *result = code;
}

}  // namespace qel::ipc
