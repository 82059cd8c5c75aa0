// The IPC result codes, each listed once with its name, its text and the
// operations that store it; the enum, the texts and what a caller asks of a code
// are all made from the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace qel {

// The operations that store a code, as bits. IpcClose stores none.
namespace ipc_op {
constexpr unsigned kOpen = 1u << 0;
constexpr unsigned kRead = 1u << 1;
constexpr unsigned kWrite = 1u << 2;
constexpr unsigned kProcess = 1u << 3;
constexpr unsigned kAll = kOpen | kRead | kWrite | kProcess;
// What one exchange of the cycle uses: queueing its request and processing it.
constexpr unsigned kExchange = kRead | kWrite | kProcess;
}  // namespace ipc_op

// Every code as X(code, name, text, stored by). IpcOpen stores the exchange's
// failures too when its handshake cannot be exchanged. Codes run from 0 without
// a gap: the text of a code is found by its number.
#define QEL_IPC_RESULTS(X)                                                                     \
  X(0, IpcOk, "Okay", ipc_op::kAll)                                                            \
  X(1, IpcAlreadyOpen, "Attempt to Open when already Open", ipc_op::kOpen)                     \
  X(2, IpcNoServer, "Cannot link to IPC server or network client", ipc_op::kOpen)              \
  X(3, IpcNoMessage, "Failed to Register common message with Windows", ipc_op::kOpen)          \
  X(4, IpcNoAtom, "Failed to create Atom for mapping filename", ipc_op::kOpen)                 \
  X(5, IpcNoMapping, "Failed to create a file mapping object", ipc_op::kOpen)                  \
  X(6, IpcNoView, "Failed to open a view to the file map", ipc_op::kOpen)                      \
  X(7, IpcBadVersion, "Incorrect version of IPC server, or not IPC server", ipc_op::kOpen)     \
  X(8, IpcWrongSim, "Sim is not version requested", ipc_op::kOpen)                             \
  X(9, IpcNotOpen, "Call cannot execute, link not Open", ipc_op::kExchange)                    \
  X(10, IpcNothingQueued, "Call cannot execute: no requests accumulated", ipc_op::kProcess)    \
  X(11, IpcTimedOut, "IPC timed out all retries", ipc_op::kProcess | ipc_op::kOpen)            \
  X(12, IpcSendFailed, "IPC sendmessage failed all retries", ipc_op::kProcess | ipc_op::kOpen) \
  X(13, IpcBadReply, "IPC request contains bad data", ipc_op::kProcess | ipc_op::kOpen)        \
  X(14, IpcServerNotRunning,                                                                   \
    "Maybe running on network client, but FS not running on Server, or wrong IPC server",      \
    ipc_op::kOpen)                                                                             \
  X(15, IpcBlockFull, "Read or Write request cannot be added, memory for Process is full",     \
    ipc_op::kRead | ipc_op::kWrite)

enum IpcResult : std::uint32_t {
#define QEL_IPC_RESULT_ENUM(code, name, text, stored_by) name = code,
  QEL_IPC_RESULTS(QEL_IPC_RESULT_ENUM)
#undef QEL_IPC_RESULT_ENUM
};

struct IpcResultInfo {
  IpcResult code;
  const char* name;
  const char* text;
  unsigned stored_by;  // ipc_op bits
};

inline constexpr IpcResultInfo kIpcResults[] = {
#define QEL_IPC_RESULT_INFO(code, name, text, stored_by) {name, #name, text, stored_by},
    QEL_IPC_RESULTS(QEL_IPC_RESULT_INFO)
#undef QEL_IPC_RESULT_INFO
};
inline constexpr std::size_t kIpcResultCount = std::size(kIpcResults);

namespace ipc_result_detail {
consteval bool NumberedInOrder() {
  for (std::size_t i = 0; i < kIpcResultCount; ++i) {
    if (kIpcResults[i].code != i) return false;
  }
  return true;
}
}  // namespace ipc_result_detail
static_assert(ipc_result_detail::NumberedInOrder(), "each code's row is its number");

// The fixed text of a result code; codes beyond the list give a text that says so.
const char* IpcResultText(std::uint32_t code);

// Whether `code` is a failure that one of `operations` (ipc_op bits) stores.
constexpr bool IpcFailureOf(std::uint32_t code, unsigned operations) {
  return code != IpcOk && code < kIpcResultCount && (kIpcResults[code].stored_by & operations) != 0;
}

// The code whose text `text` is, if any.
constexpr std::optional<IpcResult> IpcResultOfText(std::string_view text) {
  for (const IpcResultInfo& info : kIpcResults) {
    if (text == info.text) return info.code;
  }
  return std::nullopt;
}

}  // namespace qel
