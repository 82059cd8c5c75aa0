// Queueing into the request block: its layout, its capacity to the byte, the
// exchange of what was queued, closing, and the result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "ipc/ipc_client.h"
#include "server/server.h"
#include "support/ipc_link_fixture.h"
#include "support/module_state_access.h"
#include "support/standin_fixture.h"

namespace qel {
namespace {

class IpcBlockTest : public test::IpcLinkFixture {
 protected:
  // Fills the server's data space from `offset` on with a pattern that differs byte to byte.
  void SeedData(std::uint32_t offset, std::uint32_t size) {
    // The vector sizes the copy exactly, so `server_->Write` gets `size` bytes starting at
    // `offset` and nothing past them.
    std::vector<std::uint8_t> bytes(size);
    // Multiplying by the odd number 7 makes neighbouring bytes differ, and the pattern repeats
    // only every 256 bytes: i = 0 gives 3, i = 1 gives 10, and i = 37 wraps 262 to 6. A copy
    // shifted by one byte therefore fails the comparison.
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    server_->Write(offset, bytes.data(), size);
  }
  // Reads the server's bytes straight from its data space, bypassing the client's queue, so tests
  // can compare them with what an exchange delivered.
  std::vector<std::uint8_t> ServerBytes(std::uint32_t offset, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    server_->Read(offset, bytes.data(), size);
    return bytes;
  }
};

TEST_F(IpcBlockTest, RecordsArePackedLittleEndianWithoutGaps) {
  // The 0xEE fill sits in the destination. The expected data area below is zeros, so the queued
  // read must clear its own area and not take the caller's bytes.
  std::uint8_t clock[3] = {0xEE, 0xEE, 0xEE};
  const std::uint16_t word = 0x8001;
  // 99 is outside the codes 0 to 15. A call that never stores its result leaves 99 and fails the
  // comparison; every test here starts `result` this way.
  std::uint32_t result = 99;
  ASSERT_TRUE(IpcRead(offset::kClock, 3, clock, &result));
  EXPECT_EQ(result, IpcOk);
  ASSERT_TRUE(IpcWrite(offset::kLightWord, 2, &word, &result));
  EXPECT_EQ(result, IpcOk);
  // The read takes a 16-byte header (type, offset, size, destination) plus its 3 data bytes. The
  // write takes a 12-byte header plus its 2 data bytes, so 19 + 14 = 33.
  ASSERT_EQ(queued(), 19u + 14u);

  // The read record keeps only the low 32 bits of the destination pointer, so the expected bytes
  // are built from the same truncation.
  const auto destination = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(clock));
  const std::vector<std::uint8_t> expected = {
      1,
      0,
      0,
      0,
      0x38,
      0x02,
      0,
      0,
      3,
      0,
      0,
      0,  // read: type, offset, size
      static_cast<std::uint8_t>(destination),
      static_cast<std::uint8_t>(destination >> 8),
      static_cast<std::uint8_t>(destination >> 16),
      static_cast<std::uint8_t>(destination >> 24),
      0,
      0,
      0,  // its data area, cleared
      2,
      0,
      0,
      0,
      0xDE,
      0x0D,
      0,
      0,
      2,
      0,
      0,
      0,  // write: type, offset, size
      0x01,
      0x80,  // its data
  };
  // Only the first 33 bytes are compared. Whatever follows the last record before processing is
  // not checked here.
  EXPECT_EQ(std::vector<std::uint8_t>(view(), view() + expected.size()), expected);

  ASSERT_TRUE(IpcProcess(&result));
  // The end record is a zero type word at byte 33. Checking it after processing shows the exchange
  // placed it directly behind the write's two data bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(view() + 33, view() + 37), std::vector<std::uint8_t>(4, 0))
      << "the end record follows the last request";
  EXPECT_EQ(queued(), 0u);
}

// The usable space is 32512 bytes, and 4 of them must stay free for the end record. A lone read
// fills it at 32512 - 16 - 4 = 32492, and a lone write at 32512 - 12 - 4 = 32496. After a 100-byte
// write (112 bytes queued), the limits become 32512 - 112 - 20 and 32512 - 112 - 16. The wrap
// cases pick sizes where size + 20 or size + 16 reaches exactly 2^32, so a 32-bit sum would come
// out as 0.
TEST_F(IpcBlockTest, CapacityHoldsToTheByteWithoutOverflow) {
  constexpr std::uint32_t kFar = 0x8000;  // clear of the version words
  struct Case {
    const char* what;
    std::uint32_t queued_write;  // data bytes of a write queued first, 0 for none
    bool write;
    std::uint32_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"read filling the block", 0, false, 32492, true},
      {"read one byte over", 0, false, 32493, false},
      {"write filling the block", 0, true, 32496, true},
      {"write one byte over", 0, true, 32497, false},
      {"read after a write", 100, false, 32512 - 112 - 20, true},
      {"read after a write, one over", 100, false, 32512 - 112 - 19, false},
      {"write after a write", 100, true, 32512 - 112 - 16, true},
      {"write after a write, one over", 100, true, 32512 - 112 - 15, false},
      {"read whose size wraps the sum", 0, false, 0xFFFFFFEC, false},
      {"write whose size wraps the sum", 0, true, 0xFFFFFFF0, false},
      {"largest size", 0, false, 0xFFFFFFFF, false},
  };
  // The seeded region starts at kFar and runs 0x8000 bytes, enough for the largest accepted read
  // of 32496 bytes.
  SeedData(kFar, 0x8000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t result = 99;
    std::vector<std::uint8_t> first(c.queued_write, 0x11);
    if (c.queued_write != 0) {
      ASSERT_TRUE(IpcWrite(0x100, c.queued_write, first.data(), &result));
    }
    const std::uint32_t before = queued();
    // Refused cases get an empty buffer, so a refusal must happen before any byte is read from or
    // written to `data`.
    std::vector<std::uint8_t> data(c.accepted ? c.size : 0, 0x5A);
    const bool ok = c.write ? IpcWrite(kFar, c.size, data.data(), &result)
                            : IpcRead(kFar, c.size, data.data(), &result);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(result, c.accepted ? IpcOk : IpcBlockFull);
    if (!c.accepted) {
      EXPECT_EQ(queued(), before) << "a refused request queues nothing";
      // With nothing queued there is nothing to exchange, and IpcProcess would report
      // IpcNothingQueued instead of delivering.
      if (before == 0) continue;
    }
    // What was queued, up to the last byte, still goes through.
    ASSERT_TRUE(IpcProcess(&result));
    if (c.queued_write != 0) {
      // The earlier write still reaches the server even when the request after it was refused.
      EXPECT_EQ(ServerBytes(0x100, c.queued_write), first);
    }
    if (c.accepted && c.write) {
      EXPECT_EQ(ServerBytes(kFar, c.size), data);
      // The write just left 0x5A across the region, which is the same value a read buffer starts
      // with. Re-seeding keeps a later read that copied nothing from passing by accident.
      SeedData(kFar, 0x8000);
    } else if (c.accepted) {
      EXPECT_EQ(data, ServerBytes(kFar, c.size));
    }
  }
}

TEST_F(IpcBlockTest, AFullBlockOfSmallReadsDeliversEachToItsOwnVariable) {
  // 17 bytes a read: 1912 fill 32504 bytes, and the end record needs 4 more.
  constexpr std::uint32_t kReads = 1912;
  // Consecutive offsets hold different seeded bytes, so a value delivered to the wrong variable
  // shows up in the comparison.
  SeedData(0x9000, kReads);
  std::vector<std::uint8_t> values(kReads, 0);
  std::uint32_t result = 99;
  for (std::uint32_t i = 0; i < kReads; ++i) {
    ASSERT_TRUE(IpcRead(0x9000 + i, 1, &values[i], &result)) << i;
  }
  std::uint8_t refused = 0;
  // A 1913th read would need 32504 + 17 + 4 = 32525 bytes, which is more than the 32512 available.
  EXPECT_FALSE(IpcRead(0x9000, 1, &refused, &result));
  EXPECT_EQ(result, IpcBlockFull);
  ASSERT_TRUE(IpcProcess(&result));
  EXPECT_EQ(values, ServerBytes(0x9000, kReads));
}

// 2031 reads × 16 = 32496 bytes, and 32496 + 4 = 32500 fits. A 2032nd read would need 32512 + 4.
TEST_F(IpcBlockTest, TheMostReadsABlockHoldsAreAllAnswered) {
  // Reads of size 0 take 16 bytes each: 2031 fit, with room for the end record.
  constexpr std::uint32_t kReads = 2031;
  // The extra last element belongs to the refused read. All elements keep 0xA5A5A5A5, which shows
  // that neither an accepted size-0 read nor the refused one writes to its destination.
  std::vector<std::uint32_t> values(kReads + 1, 0xA5A5A5A5);
  std::uint32_t result = 99;
  for (std::uint32_t i = 0; i < kReads; ++i) ASSERT_TRUE(IpcRead(0, 0, &values[i], &result)) << i;
  EXPECT_FALSE(IpcRead(0, 0, &values[kReads], &result));
  EXPECT_EQ(result, IpcBlockFull);
  std::uint32_t version = 0;
  // A 4-byte read needs 32496 + 20 + 4 = 32520 bytes, so it is refused even though it is the read
  // the next step makes.
  EXPECT_FALSE(IpcRead(offset::kServerVersion, 4, &version, &result)) << "no room left";
  ASSERT_TRUE(IpcProcess(&result));
  EXPECT_EQ(values, std::vector<std::uint32_t>(kReads + 1, 0xA5A5A5A5)) << "size 0 copies nothing";
  ASSERT_TRUE(IpcRead(offset::kServerVersion, 4, &version, &result)) << "the block is empty again";
  ASSERT_TRUE(IpcProcess(&result));
  EXPECT_EQ(version, server::kDefaultServerVersion);
}

TEST_F(IpcBlockTest, ReadsWithoutDestinationOrSizeAreSentButNotCopied) {
  std::uint32_t reads_seen = 0;
  // Walks the block the way the server receives it. Type 1 records have a 16-byte header and the
  // others 12, each followed by its data, and a zero type ends the walk. Only the low 16 bits of
  // the size are read, which is enough for these sizes.
  server_->options().tamper = [&reads_seen](std::uint8_t* block, std::size_t) {
    for (std::uint32_t at = 0; block[at] != 0;) {
      const std::uint32_t size = block[at + 8] | block[at + 9] << 8;
      reads_seen += block[at] == 1;
      at += (block[at] == 1 ? 16 : 12) + size;
    }
  };
  const std::uint8_t clock[3] = {12, 34, 56};
  server_->Write(offset::kClock, clock, 3);
  std::uint8_t untouched[3] = {0xA5, 0xA5, 0xA5};
  std::uint8_t read_back[3] = {};
  std::uint32_t result = 99;
  // A null destination is still queued and sent to the server, as `reads_seen` confirms, but there
  // is nowhere to deliver its bytes.
  ASSERT_TRUE(IpcRead(offset::kClock, 3, nullptr, &result));
  ASSERT_TRUE(IpcRead(offset::kClock, 0, untouched, &result));
  ASSERT_TRUE(IpcRead(offset::kClock, 3, read_back, &result));
  ASSERT_TRUE(IpcProcess(&result));
  // All three reads, including the null and size-0 ones, reach the server.
  EXPECT_EQ(reads_seen, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(untouched, untouched + 3),
            std::vector<std::uint8_t>(3, 0xA5));
  EXPECT_EQ(std::vector<std::uint8_t>(read_back, read_back + 3),
            std::vector<std::uint8_t>(clock, clock + 3));
}

TEST_F(IpcBlockTest, RequestsAreCarriedOutInTheOrderQueued) {
  std::uint16_t word = 0x1234;
  std::uint16_t before = 0;
  std::uint16_t after = 0;
  std::uint32_t result = 99;
  // The server stores the word little-endian, so these two bytes read back as 0x4321.
  server_->Write(offset::kLightWord, "\x21\x43", 2);
  ASSERT_TRUE(IpcRead(offset::kLightWord, 2, &before, &result));
  ASSERT_TRUE(IpcWrite(offset::kLightWord, 2, &word, &result));
  // Changing `word` after queueing must not affect the server: IpcWrite copied the value into the
  // block when it was queued.
  word = 0xFFFF;  // the write took its copy when it was queued
  ASSERT_TRUE(IpcRead(offset::kLightWord, 2, &after, &result));
  ASSERT_TRUE(IpcProcess(&result));
  // `before` sees the old value and `after` sees the write, which shows the server carried out the
  // records in queue order within one exchange.
  EXPECT_EQ(before, 0x4321);
  EXPECT_EQ(after, 0x1234);
  EXPECT_EQ(server_->LightWord(), 0x1234);
}

TEST_F(IpcBlockTest, ProcessWithNothingQueuedSendsNothing) {
  std::uint32_t result = 99;
  // With an empty block, IpcProcess refuses before contacting the server.
  EXPECT_FALSE(IpcProcess(&result));
  EXPECT_EQ(result, IpcNothingQueued);
  std::uint16_t word = 0;
  ASSERT_TRUE(IpcRead(offset::kLightWord, 2, &word, &result));
  ASSERT_TRUE(IpcProcess(&result));
  const std::uint32_t requests = server_->requests();
  // A successful exchange empties the queue, so a second call finds nothing and the server's
  // request count does not move.
  EXPECT_FALSE(IpcProcess(&result)) << "a second exchange right after the first";
  EXPECT_EQ(result, IpcNothingQueued);
  EXPECT_EQ(server_->requests(), requests);
}

TEST_F(IpcBlockTest, NothingWorksOnAClosedLink) {
  IpcClose();
  std::uint32_t value = 0;
  struct Case {
    const char* what;
    bool (*call)(std::uint32_t* value, std::uint32_t* result);
  };
  // Captureless lambdas convert to the plain function pointer in Case, so all three calls can run
  // through one loop.
  const Case cases[] = {
      {"IpcRead", [](std::uint32_t* v, std::uint32_t* r) { return IpcRead(0, 4, v, r); }},
      {"IpcWrite", [](std::uint32_t* v, std::uint32_t* r) { return IpcWrite(0, 4, v, r); }},
      {"IpcProcess", [](std::uint32_t*, std::uint32_t* r) { return IpcProcess(r); }},
  };
  for (const Case& c : cases) {
    std::uint32_t result = 99;
    EXPECT_FALSE(c.call(&value, &result)) << c.what;
    // Each call reports IpcNotOpen rather than leaving `result` untouched.
    EXPECT_EQ(result, IpcNotOpen) << c.what;
  }
}

// Closing a link that holds nothing must not release anything, which would be
// someone else's atom, view or handle.
class IpcCloseTest : public test::StandinFixture {
 protected:
  // Each override replaces a release call with one that fails the test, so any atom delete, unmap
  // or handle close during IpcClose is caught. The overrides live as members, so they cover the
  // whole test.
  test::OsOverride<os::Atom (*)(os::Atom)> no_delete_{&os::OsCalls::GlobalDeleteAtom,
                                                      [](os::Atom) -> os::Atom {
                                                        ADD_FAILURE() << "GlobalDeleteAtom";
                                                        return 0;
                                                      }};
  test::OsOverride<os::Bool (*)(const void*)> no_unmap_{&os::OsCalls::UnmapViewOfFile,
                                                        [](const void*) -> os::Bool {
                                                          ADD_FAILURE() << "UnmapViewOfFile";
                                                          return 0;
                                                        }};
  test::OsOverride<os::Bool (*)(os::Handle)> no_close_{&os::OsCalls::CloseHandle,
                                                       [](os::Handle) -> os::Bool {
                                                         ADD_FAILURE() << "CloseHandle";
                                                         return 0;
                                                       }};
};

TEST_F(IpcCloseTest, ANeverOpenedLinkReleasesNothingAndStaysCleared) {
  IpcClose();
  // Every field is expected to stay at its zero or null value, so a close on a never-opened link
  // must not write anything else into the state.
  const IpcLink& link = IpcLinkState();
  EXPECT_EQ(link.server_window, nullptr);
  EXPECT_EQ(link.message, 0u);
  EXPECT_EQ(link.atom, 0);
  EXPECT_EQ(link.mapping, nullptr);
  EXPECT_EQ(link.view, nullptr);
}

// Each code's number, text and the operations that store it, as documented; the
// names alone would let two codes trade numbers unnoticed, and the log check takes
// its failure texts from who stores them.
TEST(IpcResultTextTest, EveryCodeHasItsNumberTextAndSetters) {
  // The operation constants are bits, and `stored_by` in each case is the OR of the operations
  // that may store that code.
  constexpr unsigned kOpen = ipc_op::kOpen, kRead = ipc_op::kRead, kWrite = ipc_op::kWrite,
                     kProcess = ipc_op::kProcess;
  struct Case {
    IpcResult code;
    std::uint32_t number;
    const char* text;
    unsigned stored_by;
  };
  const Case cases[] = {
      {IpcOk, 0, "Okay", kOpen | kRead | kWrite | kProcess},
      {IpcAlreadyOpen, 1, "Attempt to Open when already Open", kOpen},
      {IpcNoServer, 2, "Cannot link to IPC server or network client", kOpen},
      {IpcNoMessage, 3, "Failed to Register common message with Windows", kOpen},
      {IpcNoAtom, 4, "Failed to create Atom for mapping filename", kOpen},
      {IpcNoMapping, 5, "Failed to create a file mapping object", kOpen},
      {IpcNoView, 6, "Failed to open a view to the file map", kOpen},
      {IpcBadVersion, 7, "Incorrect version of IPC server, or not IPC server", kOpen},
      {IpcWrongSim, 8, "Sim is not version requested", kOpen},
      {IpcNotOpen, 9, "Call cannot execute, link not Open", kRead | kWrite | kProcess},
      {IpcNothingQueued, 10, "Call cannot execute: no requests accumulated", kProcess},
      {IpcTimedOut, 11, "IPC timed out all retries", kProcess | kOpen},
      {IpcSendFailed, 12, "IPC sendmessage failed all retries", kProcess | kOpen},
      {IpcBadReply, 13, "IPC request contains bad data", kProcess | kOpen},
      {IpcServerNotRunning, 14,
       "Maybe running on network client, but FS not running on Server, or wrong IPC server", kOpen},
      {IpcBlockFull, 15, "Read or Write request cannot be added, memory for Process is full",
       kRead | kWrite},
  };
  // A code added to the table without a case here fails this count.
  ASSERT_EQ(kIpcResultCount, std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.number) << c.text;
    // IpcResultText is indexed by the code's number, so each text must sit at the position of its
    // number.
    EXPECT_STREQ(IpcResultText(c.number), c.text) << c.number;
    EXPECT_EQ(kIpcResults[c.number].stored_by, c.stored_by) << c.number;
    // The reverse lookup must give back exactly the code whose text was stored.
    EXPECT_EQ(IpcResultOfText(c.text), std::optional<IpcResult>(c.code)) << c.number;
  }
  // 16 is one past the last code, so it gets the fallback text.
  EXPECT_STREQ(IpcResultText(16), "Unknown IPC result code");
  // Text matching is exact: a trailing period or an empty text finds no code.
  EXPECT_EQ(IpcResultOfText("Okay."), std::nullopt);
  EXPECT_EQ(IpcResultOfText(""), std::nullopt);
}

// What a failed exchange of the cycle can report: no success, nothing only the
// opening gives.
TEST(IpcResultTextTest, AnExchangeFailsOnlyWithItsOwnCodes) {
  std::vector<std::uint32_t> codes;
  // The scan runs through 16 so that the out-of-range number is shown not to count as a failure.
  for (std::uint32_t code = 0; code <= 16; ++code) {
    if (IpcFailureOf(code, ipc_op::kExchange)) codes.push_back(code);
  }
  // By the table, these are the nonzero codes stored by read, write or process, the operations an
  // exchange uses. Codes stored only by opening (1 to 8 and 14) are excluded, and so is IpcOk.
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{9, 10, 11, 12, 13, 15}));
  EXPECT_FALSE(IpcFailureOf(IpcOk, ipc_op::kAll));
  EXPECT_TRUE(IpcFailureOf(IpcWrongSim, ipc_op::kOpen));
  // IpcBlockFull is stored only by read and write, so it never counts as a failure of process.
  EXPECT_FALSE(IpcFailureOf(IpcBlockFull, ipc_op::kProcess));
}

}  // namespace
}  // namespace qel
