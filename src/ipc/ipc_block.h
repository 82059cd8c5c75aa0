// The request block's layout, shared by the client, the stand-in server and the
// tools that watch the exchange: every number is little-endian whatever the
// host's byte order, and a block is a run of records up to an end record.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ipc/ipc_client.h"

namespace qel::ipc {

// The low `bytes` bytes of `value`, least significant first.
inline void PutLe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t GetLe(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

inline void Put32(std::uint8_t* at, std::uint32_t value) {
  PutLe(at, value, 4);
}

inline std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(GetLe(at, 4));
}

// How a walk of a block ended.
enum class WalkEnd {
  kEndRecord,  // an end record
  kUnknown,    // a record of a type that is neither end, read nor write
  kOverrun,    // a record, or its type, would reach past the limit
};

// One read or write record as it lies in the block.
template <typename Byte>
struct BlockRecord {
  std::uint32_t type;
  std::uint32_t at;  // where the record begins in the block
  std::uint32_t offset;
  std::uint32_t size;
  Byte* data;  // the record's `size` bytes after its header
};

// Calls visit(record) for each read and write record of `block` in turn. Every
// length comes from the block, so each is checked against `limit` before it is
// trusted: a hostile block must not carry the walk past it. `stopped` is set to where
// the walk stopped.
template <typename Byte, typename Visit>
WalkEnd WalkBlock(Byte* block, std::uint32_t limit, Visit visit, std::uint32_t* stopped = nullptr) {
  static_assert(std::is_same_v<std::remove_const_t<Byte>, std::uint8_t>);
  std::uint64_t at = 0;
  WalkEnd end = WalkEnd::kOverrun;
  for (;;) {
    if (at + 4 > limit) break;
    const std::uint32_t type = Get32(block + at);
    if (type == kRecordEnd) {
      end = WalkEnd::kEndRecord;
      break;
    }
    if (type != kRecordRead && type != kRecordWrite) {
      end = WalkEnd::kUnknown;
      break;
    }
    const std::uint32_t header = type == kRecordRead ? kReadHeader : kWriteHeader;
    if (at + header > limit) break;
    const std::uint32_t offset = Get32(block + at + 4);
    const std::uint32_t size = Get32(block + at + 8);
    if (at + header + size > limit) break;
    visit(
        BlockRecord<Byte>{type, static_cast<std::uint32_t>(at), offset, size, block + at + header});
    at += header + size;
  }
  if (stopped != nullptr) *stopped = static_cast<std::uint32_t>(at);
  return end;
}

}  // namespace qel::ipc
