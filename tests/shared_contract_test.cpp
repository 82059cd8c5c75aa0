// The facts client, server, qelsim and the tests share from one header each,
// pinned here against the numbers and texts the outside world has, so that a
// shared constant that drifts is caught even though both sides would agree on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line_table.h"
#include "ipc/ipc_block.h"
#include "ipc/ipc_client.h"
#include "module/linkage.h"
#include "server/server.h"

namespace qel {
namespace {

// Widened to 64 bits so 32-bit wire words and host values fit in one table.
struct NumberCase {
  const char* name;
  std::uint64_t shared;
  std::uint64_t documented;
};

TEST(SharedContract, WireNumbersAreTheDocumentedOnes) {
  const NumberCase cases[] = {
      {"mapping size", ipc::kMappingSize, 0x8000},
      {"usable size", ipc::kUsableSize, 0x7F00},
      {"read header", ipc::kReadHeader, 16},
      {"write header", ipc::kWriteHeader, 12},
      {"end record", ipc::kRecordEnd, 0},
      {"read record", ipc::kRecordRead, 1},
      {"write record", ipc::kRecordWrite, 2},
      {"clock", offset::kClock, 0x0238},
      {"latitude", offset::kLatitude, 0x0560},
      {"longitude", offset::kLongitude, 0x0568},
      {"light word", offset::kLightWord, 0x0DDE},
      {"visibility", offset::kVisibility, 0x0E8A},
      {"server version", offset::kServerVersion, 0x3304},
      {"simulator version", offset::kSimVersion, 0x3308},
      {"client version", offset::kClientVersion, 0x330A},
      {"qelsim's server version", server::kSimulatorServerVersion, 0x19980005},
      {"qelsim's simulator word", server::kSimulatorSimVersionWord, 0xFADE0009},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(c.shared, c.documented) << c.name;
}

// The host's side reads these same constants (qelsim's host fills its tables by
// them), so only the documented numbers can tell a wrong one. Entries count the
// 32-bit host's pointers: the documented byte offset is the entry number times 4.
TEST(SharedContract, HostNumbersAreTheDocumentedOnes) {
  // A 32-bit host pointer is 4 bytes. For example, entry 273 × 4 = 1092, which is 0x444.
  constexpr std::uint64_t kHostPointer = 4;
  const NumberCase cases[] = {
      {"event table id", kHostEventTable, 0x01},
      {"callback table id", kHostCallbackTable, 0x0F},
      {"init table id", kHostInitTable, 0x19},
      {"register event entry", kRegisterEventEntry, 273},
      {"register event offset", kRegisterEventEntry * kHostPointer, 0x444},
      {"unregister event entry", kUnregisterEventEntry, 274},
      {"unregister event offset", kUnregisterEventEntry * kHostPointer, 0x448},
      {"register callback entry", kRegisterCallbackEntry, 80},
      {"register callback offset", kRegisterCallbackEntry * kHostPointer, 0x140},
      {"unregister callback entry", kUnregisterCallbackEntry, 81},
      {"unregister callback offset", kUnregisterCallbackEntry * kHostPointer, 0x144},
      {"host init entry", kHostInitEntry, 6},
      {"host init offset", kHostInitEntry * kHostPointer, 0x18},
      {"first ignored event", kEventIgnored1, 2},
      {"tick event", kEventTick, 3},
      {"second ignored event", kEventIgnored2, 36},
      {"linkage tag", Linkage.tag, 0x13},
      {"linkage flags", Linkage.flags, 0x900},
      {"import pairs", kImportPairs, 4},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(c.shared, c.documented) << c.name;
}

TEST(SharedContract, WindowClassesAreTheServersNames) {
  EXPECT_STREQ(server::WindowClassName(server::WindowClass::kIpcServer), "UIPCMAIN");
  EXPECT_STREQ(server::WindowClassName(server::WindowClass::kNetworkClient), "FS98MAIN");
  // kNone has no class name and gives a null pointer, not an empty string.
  EXPECT_EQ(server::WindowClassName(server::WindowClass::kNone), nullptr);
}

TEST(SharedContract, NumbersAreLittleEndianWhateverTheHost) {
  std::uint8_t bytes[8] = {};
  // Writes 8 bytes lowest first, whatever the machine's own byte order.
  ipc::PutLe(bytes, 0x1122334455667788, 8);
  const std::uint8_t expected[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
            std::vector<std::uint8_t>(expected, expected + 8));
  // Takes only the two lowest bytes, 0x88 then 0x77, which is 0x7788.
  EXPECT_EQ(ipc::GetLe(bytes, 2), 0x7788u);
  // Bytes 4 to 7 are 44 33 22 11, read back as 0x11223344.
  EXPECT_EQ(ipc::Get32(bytes + 4), 0x11223344u);
  ipc::Put32(bytes, 0xA1B2C3D4);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[3], 0xA1);
  EXPECT_EQ(bytes[4], 0x44);  // beyond the four bytes nothing changed
}

struct LineCase {
  const char* shared;
  const char* documented;
};

TEST(SharedContract, LogLinesAreTheModulesTexts) {
  using namespace log_line;
  const LineCase cases[] = {
      {kModuleInit, "Module init OK!\n"},
      {kModuleDeinit, "Module deinit OK!\n"},
      {kNoPortFile, "Unable open QEL.INI!\n"},
      {kPortFields, "INIT: %d  - s1-%s s2-%s s3-%s s4-%s s5-%s\n"},
      {kPortPlace, "INIT: Lat - %f; Lon - %f; Qelmarin - %f; Range - %f\n"},
      {kClick, "Sys_1Hz: Click! "},
      {kClock, "Time: FS clock = %02d:%02d:%02d \n"},
      {kNotOpened, "QEL module IPC server not opened !\n"},
      {kTimeFailed, "Request for time failed: %s\n"},
      {kVisibilityFailed, "Request for visibility failed: %s\n"},
      {kPositionFailed, "Request for position failed: %s\n"},
      {kLightsFailed, "Request for lights failed: %s\n"},
      {kLights,
       "LIGHTS %s: Port %d, Visibility - %f km: lat: %f, lon: %f, Aircraft lat: %f, lon: %f, "
       "Range:  %f km\n"},
  };
  for (const LineCase& c : cases) EXPECT_STREQ(c.shared, c.documented);
  EXPECT_STREQ(kLightsOn, "ON");
  EXPECT_STREQ(kLightsOff, "OFF");
  // Text gives the line without its trailing newline.
  EXPECT_EQ(Text(kModuleInit), "Module init OK!");
  // Lead gives the fixed text before the first %s.
  EXPECT_EQ(Lead(kLightsFailed), "Request for lights failed: ");

  // The readers walk the table: each of its rows must be one of the texts above,
  // so that no line reaches the log unpinned.
  ASSERT_EQ(std::size(kRows), std::size(cases));
  // Each row's format must equal exactly one documented text. The size check above also keeps the
  // table from growing rows the cases do not list.
  for (const Row& row : kRows) {
    int pinned = 0;
    for (const LineCase& c : cases) pinned += std::string_view(row.format) == c.documented;
    EXPECT_EQ(pinned, 1) << row.name;
  }
}

// Where each record the walk visited began, how the walk ended and where.
struct Walked {
  // Start offsets of the records passed to the callback, in walk order.
  std::vector<std::uint32_t> at;
  ipc::WalkEnd end;
  // Offset where the walk ended, written by WalkBlock through its last argument.
  std::uint32_t stopped;
};

// Runs WalkBlock over the block up to limit and collects every record it hands to the callback.
Walked Walk(const std::vector<std::uint8_t>& block, std::uint32_t limit) {
  Walked walked{};
  walked.end = ipc::WalkBlock(
      block.data(), limit,
      [&walked](const ipc::BlockRecord<const std::uint8_t>& r) { walked.at.push_back(r.at); },
      &walked.stopped);
  return walked;
}

std::vector<std::uint8_t> Block(std::initializer_list<std::uint32_t> words) {
  // The 0xEE fill means an unwritten byte never reads as type 0, so only words a case lays down
  // can end the walk. Words go little-endian from offset 0, 4 bytes apart.
  std::vector<std::uint8_t> block(0x100, 0xEE);
  std::size_t at = 0;
  for (std::uint32_t word : words) {
    ipc::Put32(block.data() + at, word);
    at += 4;
  }
  return block;
}

TEST(SharedContract, TheBlockWalkStopsWhereTheBlockSays) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::uint32_t limit;
    std::vector<std::uint32_t> at;
    ipc::WalkEnd end;
    // Offset of the record where the walk ended: the end record, the unknown type, or the record
    // that would overrun.
    std::uint32_t stopped;
  };
  // Unknown type: a zero-size write fills 0 to 12, then type 7 stops the walk at 12. Past the
  // limit: the second write at 12 would need 12 + 0x100 bytes. Header past the limit: a read
  // header needs 16 bytes, but limit is 12. No room for a type: the write ends at 12, and a type
  // would reach 16, past 14. Wrap: 12 + 0xFFFFFFF8 overflows 32 bits, so it is caught at 0 and not
  // taken as a small size.
  const Case cases[] = {
      // read(4 bytes) at 0: 16 + 4; write(0 bytes) at 20: 12; end at 32.
      {"read, write, end",
       Block({1, 0x238, 4, 0, 0, 2, 0x330A, 0, 0}),
       0x100,
       {0, 20},
       ipc::WalkEnd::kEndRecord,
       32},
      {"unknown type", Block({2, 0, 0, 7}), 0x100, {0}, ipc::WalkEnd::kUnknown, 12},
      {"record past the limit",
       Block({2, 0, 0, 2, 0, 0x100}),
       0x100,
       {0},
       ipc::WalkEnd::kOverrun,
       12},
      {"header past the limit", Block({1, 0, 0}), 12, {}, ipc::WalkEnd::kOverrun, 0},
      {"no room for a type", Block({2, 0, 0}), 14, {0}, ipc::WalkEnd::kOverrun, 12},
      {"size that would wrap", Block({2, 0, 0xFFFFFFF8}), 0x100, {}, ipc::WalkEnd::kOverrun, 0},
  };
  for (const Case& c : cases) {
    const Walked walked = Walk(c.block, c.limit);
    EXPECT_EQ(walked.at, c.at) << c.name;
    EXPECT_EQ(walked.end, c.end) << c.name;
    EXPECT_EQ(walked.stopped, c.stopped) << c.name;
  }
}

}  // namespace
}  // namespace qel
