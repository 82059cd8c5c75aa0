// What the IPC client keeps between calls: the link and the reads queued in its
// block. Its one instance is part of the module's state (module/module_state.h).
#pragma once

#include <cstdint>

#include "ipc/ipc_client.h"

namespace qel::ipc {

// The client's own record of a queued read: the answer is delivered from here,
// never from what the reply leaves in the shared block.
struct QueuedRead {
  std::uint32_t record_offset;  // where its record starts in the block
  std::uint32_t size;
  void* destination;
  bool answered;
};

// Each read takes at least 16 bytes of the usable block, so no more fit.
constexpr std::uint32_t kMaxQueuedReads = kUsableSize / kReadHeader;
static_assert(kMaxQueuedReads * kReadHeader + 4 > kUsableSize, "a full block has fewer reads");

struct ClientState {
  IpcLink link{};  // `view` non-null means the link is open
  QueuedRead queued_reads[kMaxQueuedReads]{};
  std::uint32_t queued_read_count = 0;
  // How many of queued_reads the last successful exchange walked and marked; 0 once
  // anything else has happened since.
  std::uint32_t delivered_reads = 0;
};

}  // namespace qel::ipc
