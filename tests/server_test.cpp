// The stand-in IPC server: its data space and version words, the private messages
// a host program drives it with, and blocks from a hostile client.
#include "server/server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ipc/ipc_block.h"
#include "ipc/ipc_client.h"
#include "os/standin/standin.h"
#include "support/standin_fixture.h"

namespace qel {
namespace {

using ipc::Put32;
using os::Os;
using server::Server;
using server::ServerOptions;
using server::SimState;

// Each test makes its own Server. TearDown closes the client link before the base fixture's
// teardown runs, so no open link carries into the next test.
class ServerTest : public test::StandinFixture {
 protected:
  void TearDown() override {
    IpcClose();
    StandinFixture::TearDown();
  }
  // ASSERT inside a void helper returns only from the helper. A failed open records the failure,
  // but the calling test keeps running.
  static void Open() {
    std::uint32_t result = 99;
    ASSERT_TRUE(IpcOpen(0, &result)) << IpcResultText(result);
  }
  // One read exchanged on the open link.
  template <typename T>
  static T Read(std::uint32_t offset) {
    // The value starts zeroed, so a failed exchange yields 0 and not stale bytes. IpcRead and
    // IpcProcess are checked separately, so the message shows which step failed.
    T value{};
    std::uint32_t result = 99;
    EXPECT_TRUE(IpcRead(offset, sizeof value, &value, &result));
    EXPECT_TRUE(IpcProcess(&result)) << IpcResultText(result);
    return value;
  }
  template <typename T>
  static void Write(std::uint32_t offset, T value) {
    std::uint32_t result = 99;
    EXPECT_TRUE(IpcWrite(offset, sizeof value, &value, &result));
    EXPECT_TRUE(IpcProcess(&result)) << IpcResultText(result);
  }
};

TEST_F(ServerTest, AHostProgramSetsTheStateAndReadsTheLightWord) {
  Server server;
  // The state reaches the server through its window before any client opens. The position values
  // fill all eight bytes, and one is negative, so a truncated, reordered or sign-lost copy would
  // show.
  SimState state{.hour = 21,
                 .minute = 7,
                 .second = 59,
                 .visibility_raw = 250,
                 .latitude_raw = -0x0123456789ABCDEF,
                 .longitude_raw = 0x7EDCBA9876543210,
                 .light_word = 0x8001};
  ASSERT_TRUE(server::ServerSendState(server.window(), state));
  Open();
  // Three one-byte fields, so sizeof is 3 and one read fetches hour, minute and second from
  // consecutive bytes at kClock.
  struct Clock {
    std::uint8_t hour, minute, second;
  };
  const Clock clock = Read<Clock>(offset::kClock);
  EXPECT_EQ(clock.hour, 21);
  EXPECT_EQ(clock.minute, 7);
  EXPECT_EQ(clock.second, 59);
  EXPECT_EQ(Read<std::uint16_t>(offset::kVisibility), 250);
  EXPECT_EQ(Read<std::int64_t>(offset::kLatitude), -0x0123456789ABCDEF);
  EXPECT_EQ(Read<std::int64_t>(offset::kLongitude), 0x7EDCBA9876543210);
  EXPECT_EQ(Read<std::uint16_t>(offset::kLightWord), 0x8001);

  // A word written over the link must also be what the host's own query sees.
  Write<std::uint16_t>(offset::kLightWord, 0x0001);
  EXPECT_EQ(server::ServerQueryLightWord(server.window()), std::optional<std::uint16_t>(0x0001));
  // With light_word reset the state carries no word. Visibility still changes to 9999, which shows
  // the state was applied while the word 0x0001 was kept.
  state.light_word.reset();
  state.visibility_raw = 9999;
  ASSERT_TRUE(server::ServerSendState(server.window(), state));
  EXPECT_EQ(server.LightWord(), 0x0001) << "a state without light word leaves it";
  EXPECT_EQ(Read<std::uint16_t>(offset::kVisibility), 9999);
}

// Answers 0 to every message, so a window of the server's class name can exist without behaving as
// a server.
os::LResult KnowsNothing(void*, os::Hwnd, os::Uint, os::WParam, os::LParam) {
  return 0;
}

TEST_F(ServerTest, TheHostHelpersFailOnAWindowThatIsNoServer) {
  // The same class name as the server's window, so the helpers cannot tell it apart by class
  // alone.
  os::Hwnd stranger = Os().CreateWindowA("UIPCMAIN", KnowsNothing, nullptr);
  EXPECT_FALSE(server::ServerSendState(stranger, SimState{}));
  EXPECT_EQ(server::ServerQueryLightWord(stranger), std::nullopt) << "a 0 answer is no word";
  // The handle is now stale, and both helpers must still report failure on it.
  Os().DestroyWindow(stranger);
  EXPECT_FALSE(server::ServerSendState(stranger, SimState{}));
  EXPECT_EQ(server::ServerQueryLightWord(stranger), std::nullopt);
}

TEST_F(ServerTest, PrivateMessagesDoNotCountAsRequests) {
  // Request 1 is the opening; request 2, the first attempt of the exchange below, goes unanswered.
  Server server(ServerOptions{.ignore_from = 2, .ignore_to = 2});
  Open();
  // Taken after the open, so the elapsed time counts only the exchange below.
  const std::uint64_t opened_at = standin::NowMs();
  ASSERT_TRUE(server::ServerSendState(server.window(), SimState{.light_word = 0x4000}));
  ASSERT_TRUE(server::ServerQueryLightWord(server.window()));
  EXPECT_EQ(Read<std::uint16_t>(offset::kLightWord), 0x4000);
  // Request 1 is the open, request 2 is the ignored first attempt of the read, and request 3 is
  // the attempt that is answered. The state send and light-word query in between add nothing.
  EXPECT_EQ(server.requests(), 3u);
  EXPECT_EQ(server.ignored(), 1u);
  // The unanswered attempt costs 2100 ms on the fixture's clock before the exchange succeeds.
  EXPECT_EQ(standin::NowMs() - opened_at, 2100u);
}

TEST_F(ServerTest, TheVersionWordsAreTheServersAndTheClientsVersionIsKeptApart) {
  Server server;
  Open();
  // Opening the link writes the client's version, 2002, into the client version word.
  EXPECT_EQ(server.client_version(), std::optional<std::uint16_t>(2002));
  // Eight bytes from 0x3304 reach 0x330B, covering the simulator word at 0x3308 and the client
  // version at 0x330A. Only the client version takes the write (0xFFFF); both version words keep
  // their defaults.
  Write<std::uint64_t>(offset::kServerVersion, ~std::uint64_t{0});
  EXPECT_EQ(server.client_version(), std::optional<std::uint16_t>(0xFFFF));
  EXPECT_EQ(Read<std::uint32_t>(offset::kServerVersion), server::kDefaultServerVersion);
  EXPECT_EQ(Read<std::uint32_t>(offset::kSimVersion), server::kDefaultSimVersionWord);
  // Filled with 1s so that bytes Read leaves untouched cannot pass for the expected zeros.
  std::uint8_t raw[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  server.Read(offset::kServerVersion, raw, sizeof raw);
  EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 8), std::vector<std::uint8_t>(8, 0))
      << "no version byte lands in the data space";
}

TEST_F(ServerTest, TheDataSpaceEndsAt0x10000) {
  Server server;
  const std::uint8_t top[2] = {0x12, 0x34};
  // Written straight into the server's data space, not over the link.
  server.Write(0xFFFE, top, 2);
  Open();
  // The four bytes from 0xFFFE are 0x12, 0x34 and two zeros beyond 0x10000, which is 0x3412
  // little-endian.
  EXPECT_EQ(Read<std::uint32_t>(0xFFFE), 0x3412u) << "bytes past the end read as zero";
  // Little-endian this is DD CC BB AA, and only DD fits at 0xFFFF. The next read at 0xFFFE sees 12
  // DD 00 00, which is 0xDD12.
  Write<std::uint32_t>(0xFFFF, 0xAABBCCDD);
  EXPECT_EQ(Read<std::uint32_t>(0xFFFE), 0xDD12u);
  // An offset near 2^32 does not wrap onto the start of the data space; it reads as all zeros.
  EXPECT_EQ(Read<std::uint32_t>(0xFFFFFFF0), 0u);
}

TEST_F(ServerTest, ClosingTheWindowDestroysIt) {
  bool destroyed = false;
  Server server(ServerOptions{.on_destroyed = [&destroyed] { destroyed = true; }});
  os::DwordPtr reply = 0;
  // The return value is not checked; the test judges by the callback, the window handle and the
  // class lookup.
  Os().SendMessageTimeoutA(server.window(), os::kWmClose, 0, 0, os::kSmtoBlock, 2000, &reply);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(server.window(), nullptr);
  EXPECT_EQ(Os().FindWindowExA(nullptr, nullptr, ipc::kServerClass, nullptr), nullptr);
}

// A client of our own that writes whatever block it likes and sends it.
class HostileClient {
 public:
  // Atom and mapping share one name, and the atom sent as wparam is how the server is meant to
  // reach the mapping. Members are declared in the order they are built, since the view needs the
  // mapping. The destructor releases them in reverse.
  explicit HostileClient(std::uint32_t size = ipc::kMappingSize, const char* name = "Hostile")
      : atom_(Os().GlobalAddAtomA(name)),
        mapping_(Os().CreateFileMappingA(os::kInvalidHandleValue, nullptr, os::kPageReadWrite, 0,
                                         size, name)),
        block_(
            static_cast<std::uint8_t*>(Os().MapViewOfFile(mapping_, os::kFileMapWrite, 0, 0, 0))) {}
  ~HostileClient() {
    Os().UnmapViewOfFile(block_);
    Os().CloseHandle(mapping_);
    Os().GlobalDeleteAtom(atom_);
  }
  std::uint8_t* block() { return block_; }
  os::Atom atom() const { return atom_; }
  os::DwordPtr Send(os::Hwnd window, os::WParam wparam) {
    // Preset to 99 so a reply never written cannot pass for the 0 or 1 the tests expect.
    // SendMessageTimeoutA returns 0 on failure or timeout.
    os::DwordPtr reply = 99;
    EXPECT_NE(Os().SendMessageTimeoutA(window, Os().RegisterWindowMessageA(ipc::kMessageName),
                                       wparam, 0, os::kSmtoBlock, 2000, &reply),
              0);
    return reply;
  }

 private:
  os::Atom atom_;
  os::Handle mapping_;
  std::uint8_t* block_;
};

TEST_F(ServerTest, AHostileBlockStopsTheWalkWithoutHarm) {
  struct Case {
    const char* what;
    std::function<void(std::uint8_t*)> build;  // after a first write of 0x77 to 0x100
  };
  // The first write record takes 12 header bytes plus 1 data byte.
  constexpr std::uint32_t kAfterFirst = 13;
  // Builds a write record at `at` whose data ends exactly at `end`. At 13 with end kMappingSize,
  // its size is kMappingSize - 25.
  auto write_to_end = [](std::uint8_t* block, std::uint32_t at, std::uint32_t end) {
    Put32(block + at, ipc::kRecordWrite);
    Put32(block + at + 4, 0x200);
    Put32(block + at + 8, end - at - 12);
  };
  const Case cases[] = {
      {"unknown type", [](std::uint8_t* block) { Put32(block + kAfterFirst, 3); }},
      {"read of a huge size",
       [](std::uint8_t* block) {
         Put32(block + kAfterFirst, ipc::kRecordRead);
         Put32(block + kAfterFirst + 8, 0xFFFFFFFF);
       }},
      {"records up to the mapping's end",
       [&](std::uint8_t* block) { write_to_end(block, kAfterFirst, ipc::kMappingSize); }},
      {"a read header across the mapping's end",
       [&](std::uint8_t* block) {
         // The read record's 16-byte header would start 8 bytes before the end and reach 8 bytes
         // past it.
         write_to_end(block, kAfterFirst, ipc::kMappingSize - 8);
         Put32(block + ipc::kMappingSize - 8, ipc::kRecordRead);
       }},
      {"a read's data across the mapping's end",
       [&](std::uint8_t* block) {
         // The read header ends at kMappingSize - 4, so its 5 data bytes would end one byte past
         // the mapping.
         write_to_end(block, kAfterFirst, ipc::kMappingSize - 20);
         Put32(block + ipc::kMappingSize - 20, ipc::kRecordRead);
         Put32(block + ipc::kMappingSize - 20 + 8, 5);
       }},
      {"offsets past the data space",
       [](std::uint8_t* block) {
         // A 64-byte read takes 16 + 64 = 80 bytes, so the next record starts at kAfterFirst + 80.
         // Zeros follow the write's 4 data bytes and read as an end record.
         Put32(block + kAfterFirst, ipc::kRecordRead);
         Put32(block + kAfterFirst + 4, 0xFFFFFFF0);
         Put32(block + kAfterFirst + 8, 64);
         Put32(block + kAfterFirst + 80, ipc::kRecordWrite);
         Put32(block + kAfterFirst + 84, 0xFFFFFFFF);
         Put32(block + kAfterFirst + 88, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    HostileClient client;
    // Zeroing means the walk meets type 0 after whatever records a case builds.
    std::memset(client.block(), 0, ipc::kMappingSize);
    Put32(client.block(), ipc::kRecordWrite);
    Put32(client.block() + 4, 0x100);
    Put32(client.block() + 8, 1);
    client.block()[12] = 0x77;
    c.build(client.block());
    EXPECT_EQ(client.Send(server.window(), client.atom()), 1u);
    std::uint8_t first = 0;
    // Reads the data space directly, without the link.
    server.Read(0x100, &first, 1);
    EXPECT_EQ(first, 0x77) << "records before the bad one are carried out";
  }
}

TEST_F(ServerTest, ARequestItCannotReachIsAnsweredZero) {
  Server server;
  struct Case {
    const char* what;
    std::uint32_t mapping_size;
    const char* mapping_name;
    const char* atom_name;
    bool use_atom;
  };
  const Case cases[] = {
      {"not an atom", ipc::kMappingSize, "Hostile", "Hostile", false},
      {"an atom naming no mapping", ipc::kMappingSize, "Hostile", "Elsewhere", true},
      {"a mapping smaller than the protocol's", 4096, "Small", "Small", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostileClient client(c.mapping_size, c.mapping_name);
    const os::Atom atom = Os().GlobalAddAtomA(c.atom_name);
    Put32(client.block(), ipc::kRecordRead);
    Put32(client.block() + 8, 4);
    // 0x12345 stands in the wparam where no atom is wanted. Each case is answered 0.
    EXPECT_EQ(client.Send(server.window(), c.use_atom ? atom : 0x12345), 0u);
    Os().GlobalDeleteAtom(atom);
  }
  // Each unanswerable request is still counted, one per case.
  EXPECT_EQ(server.requests(), 3u);
}

}  // namespace
}  // namespace qel
