// The stand-in IPC server's window: request blocks carried out against the data
// space, the version words kept apart from it, and the private host messages.
#include "server/server.h"

#include <algorithm>
#include <cstring>

#include "ipc/ipc_block.h"
#include "ipc/ipc_client.h"
#include "server/state_record.h"

namespace qel::server {

std::optional<WindowClass> ServerKindNamed(std::string_view name) {
  // A kind is found by its exact name in kServerKinds; an unknown name gives nullopt.
  for (const ServerKind& kind : kServerKinds) {
    if (name == kind.name) return kind.window_class;
  }
  return std::nullopt;
}

std::optional<WindowClass> ServerKindOfClass(std::string_view class_name) {
  for (const ServerKind& kind : kServerKinds) {
    // Kinds with no class name never match by class.
    if (kind.class_name != nullptr && class_name == kind.class_name) return kind.window_class;
  }
  return std::nullopt;
}

// Joins the names with ", " in table order.
std::string ServerKindNames() {
  std::string names;
  for (const ServerKind& kind : kServerKinds) {
    if (!names.empty()) names += ", ";
    names += kind.name;
  }
  return names;
}

namespace {

// The version words: 0x3304..0x3307 the server's, 0x3308..0x330B the simulator's,
// whose high half the client writes its own version into.
constexpr std::uint32_t kVersionsBegin = offset::kServerVersion;
// One past the simulator word, so the range spans both version words.
constexpr std::uint32_t kVersionsEnd = offset::kSimVersion + 4;

std::uint8_t ByteOf(std::uint32_t word, std::uint64_t index) {
  // Bytes are taken low first, as the words are stored little-endian: 0x12345678 at index 1 gives
  // 0x56.
  return static_cast<std::uint8_t>(word >> (8 * index));
}

}  // namespace

// The data space starts all zero, so a field never set reads as 0.
Server::Server(ServerOptions options) : options_(std::move(options)), data_(kDataSpaceSize, 0) {
  const os::OsCalls& os = os::Os();
  request_message_ = os.RegisterWindowMessageA(ipc::kMessageName);
  light_word_message_ = os.RegisterWindowMessageA(kLightWordQueryName);
  const char* class_name = WindowClassName(options_.window_class);
  // A window class with no class name creates no window and leaves window_ null.
  if (class_name != nullptr) window_ = os.CreateWindowA(class_name, &Server::Proc, this);
}

Server::~Server() {
  if (window_ != nullptr) os::Os().DestroyWindow(window_);
}

void Server::Write(std::uint32_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Bytes past the data space's end are dropped, and Read gives 0 for them.
  for (std::size_t i = 0; i < size && offset + i < kDataSpaceSize; ++i)
    data_[offset + i] = bytes[i];
}

void Server::Read(std::uint32_t offset, void* data, std::size_t size) const {
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = offset + i < kDataSpaceSize ? data_[offset + i] : 0;
  }
}

void Server::SetState(const SimState& state) {
  const std::uint8_t clock[3] = {state.hour, state.minute, state.second};
  Write(offset::kClock, clock, sizeof clock);
  std::uint8_t raw[8];
  // Each field is stored little-endian at its offset; raw is reused and sized for the largest,
  // 8-byte field.
  ipc::PutLe(raw, state.visibility_raw, 2);
  Write(offset::kVisibility, raw, 2);
  // Signed raw positions are written as their two's-complement bits.
  ipc::PutLe(raw, static_cast<std::uint64_t>(state.latitude_raw), 8);
  Write(offset::kLatitude, raw, 8);
  ipc::PutLe(raw, static_cast<std::uint64_t>(state.longitude_raw), 8);
  Write(offset::kLongitude, raw, 8);
  // Without a light word, the word last stored, by a client write or an earlier state, stays as it
  // is.
  if (state.light_word) {
    ipc::PutLe(raw, *state.light_word, 2);
    Write(offset::kLightWord, raw, 2);
  }
}

std::uint16_t Server::LightWord() const {
  std::uint8_t raw[2];
  Read(offset::kLightWord, raw, 2);
  return static_cast<std::uint16_t>(ipc::GetLe(raw, 2));
}

os::LResult Server::Proc(void* context, os::Hwnd window, os::Uint message, os::WParam wparam,
                         os::LParam lparam) {
  auto* server = static_cast<Server*>(context);
  if (message == server->request_message_) return server->OnRequest(wparam);
  if (message == server->light_word_message_) {
    // The query is answered in the return value, as the answered flag ORed with the word.
    return static_cast<os::LResult>(detail::kLightWordAnswered | server->LightWord());
  }
  if (message == os::kWmCopyData) return server->OnCopyData(lparam);
  // Close destroys the window, and the destroy message then clears window_, so the destructor does
  // not destroy it again.
  if (message == os::kWmClose) {
    os::Os().DestroyWindow(window);
    return 0;
  }
  if (message == os::kWmDestroy) {
    server->window_ = nullptr;
    if (server->options_.on_destroyed) server->options_.on_destroyed();
  }
  return 0;
}

os::LResult Server::OnRequest(os::WParam atom) {
  const os::OsCalls& os = os::Os();
  ++requests_;
  // Requests are counted from 1; those numbered ignore_from to ignore_to are not carried out and
  // get a late reply of 0, and an ignore_from of 0 turns this off.
  if (options_.ignore_from != 0 && requests_ >= options_.ignore_from &&
      requests_ <= options_.ignore_to) {
    ++ignored_;
    // A request that finds the window idle starts a new run of attempts; one
    // that waited behind the last reply keeps to the run's schedule, so that
    // the lag never grows from one attempt to the next.
    const std::uint32_t now = os.GetTickCount();
    // The signed difference keeps the tick comparison right across the counter's wraparound; a gap
    // of more than half a period since the last reply counts as idle.
    if (ignore_run_ == 0 || static_cast<std::int32_t>(now - ignore_last_reply_ms_) >
                                std::int32_t{kAttemptPeriodMs / 2}) {
      ignore_anchor_ms_ = now;
      ignore_run_ = 0;
    }
    // With period P and hang_ms 300, the attempts of one run are answered at anchor+300,
    // anchor+P+300, anchor+2P+300, however late each one arrived.
    const std::uint32_t due = ignore_anchor_ms_ + ignore_run_ * kAttemptPeriodMs + options_.hang_ms;
    ++ignore_run_;
    // A reply already past due goes out at once.
    if (static_cast<std::int32_t>(due - now) > 0) os.Sleep(due - now);
    ignore_last_reply_ms_ = os.GetTickCount();
    return 0;
  }
  // wparam carries a global atom that names the mapping; atoms fit in 16 bits, so other values get
  // 0.
  if (atom == 0 || atom > 0xFFFF) return 0;
  char name[ipc::kMappingNameMax] = {};
  if (os.GlobalGetAtomNameA(static_cast<os::Atom>(atom), name, sizeof name) == 0) return 0;
  // The name is kept even when opening the mapping then fails.
  last_mapping_name_ = name;
  os::Handle mapping = os.OpenFileMappingA(os::kFileMapWrite, 0, name);
  if (mapping == nullptr) return 0;
  // Asking for the protocol's full size fails on a smaller mapping instead of
  // letting the walk run off its end.
  auto* block = static_cast<std::uint8_t*>(
      os.MapViewOfFile(mapping, os::kFileMapWrite, 0, 0, ipc::kMappingSize));
  if (block == nullptr) {
    os.CloseHandle(mapping);
    return 0;
  }
  CarryOut(block);
  // tamper sees the block after the server has filled it and before the client reads it back.
  if (options_.tamper) options_.tamper(block, ipc::kMappingSize);
  os.UnmapViewOfFile(block);
  os.CloseHandle(mapping);
  // A request that was carried out returns options_.answer, and every earlier exit returns 0.
  return options_.answer;
}

void Server::CarryOut(std::uint8_t* block) {
  // A walk that stops early has carried out what came before it, as a server
  // that reads its block in order does.
  bool handshake = false;
  // The first pass only looks for a read that overlaps the version words, which marks a handshake.
  ipc::WalkBlock(block, ipc::kMappingSize, [&handshake](const ipc::BlockRecord<std::uint8_t>& r) {
    const std::uint64_t end = std::uint64_t{r.offset} + r.size;
    if (r.type == ipc::kRecordRead && r.offset < kVersionsEnd && end > kVersionsBegin) {
      handshake = true;
    }
  });
  bool zero_versions = false;
  // Handshakes are counted from 1, and the first zero_versions_for of them read both version words
  // as zero.
  if (handshake) zero_versions = ++handshakes_ <= options_.zero_versions_for;
  // The second pass carries out the records in block order, so a read after a write in the same
  // block sees the written bytes.
  ipc::WalkBlock(block, ipc::kMappingSize,
                 [this, zero_versions](const ipc::BlockRecord<std::uint8_t>& r) {
                   if (r.type == ipc::kRecordRead) {
                     ReadSpace(r.offset, r.data, r.size, zero_versions);
                   } else {
                     WriteSpace(r.offset, r.data, r.size);
                   }
                 });
}

void Server::ReadSpace(std::uint64_t offset, std::uint8_t* out, std::uint32_t size,
                       bool zero_versions) {
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint64_t at = offset + i;
    // Reads past the data space give zero rather than failing.
    if (at >= kDataSpaceSize) {
      out[i] = 0;
    } else if (at >= kVersionsBegin && at < kVersionsEnd) {
      // The simulator word always answers 0xFADE in its high half, whatever the
      // client wrote there, or the next opening would fail its version check.
      out[i] = zero_versions ? 0
               : at < offset::kSimVersion
                   ? ByteOf(options_.server_version, at - kVersionsBegin)
                   : ByteOf(options_.sim_version_word, at - offset::kSimVersion);
    } else {
      out[i] = data_[static_cast<std::size_t>(at)];
    }
  }
}

void Server::WriteSpace(std::uint64_t offset, const std::uint8_t* in, std::uint32_t size) {
  bool client_version_written = false;
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint64_t at = offset + i;
    // A write stops at the data space's end, and the rest of the record is dropped.
    if (at >= kDataSpaceSize) break;
    // Bytes from kClientVersion to the end of the version words are kept apart, so the words read
    // back as the server's.
    if (at >= offset::kClientVersion && at < kVersionsEnd) {
      client_version_bytes_[at - offset::kClientVersion] = in[i];
      client_version_written = true;
    } else if (at < kVersionsBegin || at >= kVersionsEnd) {
      data_[static_cast<std::size_t>(at)] = in[i];
    }  // the version words themselves are the server's and stay as they are
  }
  if (client_version_written) {
    // The first two stored bytes are read again after any write into that range.
    client_version_ = static_cast<std::uint16_t>(ipc::GetLe(client_version_bytes_, 2));
  }
}

os::LResult Server::OnCopyData(os::LParam lparam) {
  const auto* copy = reinterpret_cast<const os::CopyData*>(lparam);
  // Only a record with the state tag and exactly the record size is decoded; anything else answers
  // 0.
  if (copy == nullptr || copy->tag != kStateTag || copy->size != detail::kStateRecordSize ||
      copy->data == nullptr) {
    return 0;
  }
  SetState(detail::DecodeState(static_cast<const std::uint8_t*>(copy->data)));
  return 1;
}

bool ServerSendState(os::Hwnd server_window, const SimState& state) {
  std::uint8_t record[detail::kStateRecordSize];
  detail::EncodeState(state, record);
  os::CopyData copy{kStateTag, static_cast<os::Dword>(sizeof record), record};
  os::DwordPtr reply = 0;
  // Succeeds only when the message was delivered within the timeout and the server answered 1.
  return os::Os().SendMessageTimeoutA(server_window, os::kWmCopyData, 0,
                                      reinterpret_cast<os::LParam>(&copy), os::kSmtoBlock,
                                      ipc::kSendTimeoutMs, &reply) != 0 &&
         reply == 1;
}

std::optional<std::uint16_t> ServerQueryLightWord(os::Hwnd server_window) {
  const os::OsCalls& os = os::Os();
  // The query is registered by the same name the server registers, so both sides get the same
  // message id.
  const os::Uint message = os.RegisterWindowMessageA(kLightWordQueryName);
  if (message == 0) return std::nullopt;
  os::DwordPtr reply = 0;
  if (os.SendMessageTimeoutA(server_window, message, 0, 0, os::kSmtoBlock, ipc::kSendTimeoutMs,
                             &reply) == 0 ||
      (reply & detail::kLightWordAnswered) == 0) {
    return std::nullopt;
  }
  // The word is the reply's low 16 bits.
  return static_cast<std::uint16_t>(reply & 0xFFFF);
}

}  // namespace qel::server
