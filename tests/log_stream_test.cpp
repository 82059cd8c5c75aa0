// The log's formatter and its writer: every conversion it follows, byte for byte,
// and pieces of every size reaching a real file as CR LF text.
#include "common/log_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "support/log_capture.h"
#include "support/module_fixture.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

std::string Formatted(const std::function<void(LogStream*)>& write) {
  test::LogCapture log;
  write(log.stream());
  return log.Text();
}

TEST(LogFormat, WritesEachConversionAsTheLogHasIt) {
  struct Case {
    std::function<void(LogStream*)> write;
    std::string expected;
  };
  const Case cases[] = {
      {[](LogStream* log) { LogPrintf(log, "INIT: %d  - ", 12); }, "INIT: 12  - "},
      {[](LogStream* log) { LogPrintf(log, "%d", std::numeric_limits<std::int32_t>::min()); },
       "-2147483648"},
      {[](LogStream* log) { LogPrintf(log, "%d", std::uint32_t{4000000000u}); }, "4000000000"},
      {[](LogStream* log) {
         LogPrintf(log, "%02d:%02d:%02d", std::int8_t{7}, std::int8_t{5}, std::int8_t{-16});
       },
       "07:05:-16"},
      {[](LogStream* log) { LogPrintf(log, "%05d|%02d", -42, 123); }, "-0042|123"},
      {[](LogStream* log) { LogPrintf(log, "%f %f", 3.218, 0.1f); }, "3.218000 0.100000"},
      {[](LogStream* log) { LogPrintf(log, "%f", -0.0000004); }, "-0.000000"},
      {[](LogStream* log) { LogPrintf(log, "%f", 1e20); }, "100000000000000000000.000000"},
      {[](LogStream* log) { LogPrintf(log, "[%s] [%s]", "ok", static_cast<const char*>(nullptr)); },
       "[ok] [(null)]"},
      {[](LogStream* log) { LogPrintf(log, "100%% %s%%", "sure"); }, "100% sure%"},
      {[](LogStream* log) { LogPrintf(log, "a\nb\n"); }, "a\r\nb\r\n"},
      // A field as split from its line: NUL bytes and a newline kept, the newline as CR LF.
      {[](LogStream* log) { LogPrintf(log, "[%s]", std::string_view("a\0b\nc", 5)); },
       std::string("[a\0b\r\nc]", 8)},
      {[](LogStream* log) { LogPrintf(log, "[%s]", std::string_view()); }, "[]"},
      {[](LogStream* log) { LogPrintf(log, "[%s]", std::string_view("abcdef").substr(1, 3)); },
       "[bcd]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Formatted(c.write), c.expected);
  }
}

// The piece of text every size can take on its way to the file: gathered, flushed
// before a piece that does not fit, or written straight through.
TEST(LogFile, PiecesOfEverySizeReachTheFileByteForByte) {
  test::TempSimDir dir;
  std::string expected;
  {
    LogStream log = LogOpen(true);
    ASSERT_NE(log.file, nullptr);
    for (std::size_t size : {1u, 2047u, 2048u, 2049u, 5000u, 100u, 70000u}) {
      std::string piece(size, '\0');
      for (std::size_t i = 0; i < size; ++i)
        piece[i] = static_cast<char>('a' + (i * 7 + size) % 26);
      LogWrite(&log, piece);
      LogPrintf(&log, "[%s]\n", piece.c_str());
      expected += piece + "[" + piece + "]\r\n";
    }
    LogClose(&log);
  }
  const std::string written = dir.ReadModuleFile("Qel.log");
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the file differs from what was written";
}

class LongFieldTest : public test::ModuleFixture {};

TEST_F(LongFieldTest, APortFieldOfAnyLengthIsLoggedWhole) {
  const std::string label = "LONG" + std::string(3000, 'x');
  const std::string range = "30" + std::string(2501, '0');  // odd: no element size divides it
  Start(("10;20;5.0;" + range + ";" + label + "\r\n").c_str());
  EXPECT_EQ(Log(),
            "Module init OK!\r\nINIT: 1  - s1-10 s2-20 s3-5.0 s4-" + range + " s5-LONG\r\n" +
                "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.000000; Range - inf\r\n");
}

}  // namespace
}  // namespace qel
