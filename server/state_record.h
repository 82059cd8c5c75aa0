// The packed simulator-state record that travels in kWmCopyData from a host
// program to the server, little-endian whatever either side's build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/ipc_block.h"
#include "server/server.h"

namespace qel::server::detail {

// hour, minute, second, flags; visibility, light word; latitude; longitude.
constexpr std::size_t kStateRecordSize = 24;
constexpr std::uint8_t kHasLightWord = 0x01;
// Set in a light-word answer, so that a window that does not know the query
// (and answers 0) is not taken for a word of 0.
constexpr std::uint32_t kLightWordAnswered = 0x10000;

inline void EncodeState(const SimState& state, std::uint8_t* record) {
  record[0] = state.hour;
  record[1] = state.minute;
  record[2] = state.second;
  record[3] = state.light_word ? kHasLightWord : 0;
  ipc::PutLe(record + 4, state.visibility_raw, 2);
  ipc::PutLe(record + 6, state.light_word.value_or(0), 2);
  ipc::PutLe(record + 8, static_cast<std::uint64_t>(state.latitude_raw), 8);
  ipc::PutLe(record + 16, static_cast<std::uint64_t>(state.longitude_raw), 8);
}

inline SimState DecodeState(const std::uint8_t* record) {
  SimState state;
  state.hour = record[0];
  state.minute = record[1];
  state.second = record[2];
  state.visibility_raw = static_cast<std::uint16_t>(ipc::GetLe(record + 4, 2));
  if (record[3] & kHasLightWord)
    state.light_word = static_cast<std::uint16_t>(ipc::GetLe(record + 6, 2));
  state.latitude_raw = static_cast<std::int64_t>(ipc::GetLe(record + 8, 8));
  state.longitude_raw = static_cast<std::int64_t>(ipc::GetLe(record + 16, 8));
  return state;
}

}  // namespace qel::server::detail
