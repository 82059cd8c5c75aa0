// qelsim --explain: reading back logs the module writes, and refusing what it does not.
#include "qelsim/logs/explain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "qelsim/logs/log_lines.h"
#include "support/test_names.h"

namespace qel::sim {
namespace {

constexpr const char* kPort =
    "INIT: 1  - s1-10.0 s2-20.0 s3-5.0 s4-30.0 s5-PRT1\r\n"
    "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.000000; Range - 30.000000\r\n";
constexpr const char* kOn =
    "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 10.000000, lon: 20.000000, Aircraft lat: "
    "10.100000, lon: 20.050000, Range:  12.397546 km\r\n";
constexpr const char* kOff =
    "LIGHTS OFF: Port 1, Visibility - 6.436000 km: lat: 10.000000, lon: 20.000000, Aircraft "
    "lat: 10.100000, lon: 20.050000, Range:  12.397546 km\r\n";

std::string Clock(const char* hms) {
  return std::string("Sys_1Hz: Click! Time: FS clock = ") + hms + " \r\n";
}
const std::string kNotOpened = "Sys_1Hz: Click! QEL module IPC server not opened !\r\n";

struct ExplainCase {
  const char* name;
  std::string log;
  int status;
  std::vector<std::string> says;  // each somewhere in the output
};

class ExplainLogs : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExplainLogs, SayWhatTheLogShows) {
  const ExplainCase& c = GetParam();
  std::ostringstream out;
  EXPECT_EQ(ExplainLogText(c.log, "Qel.log", out), c.status) << out.str();
  for (const std::string& said : c.says) {
    EXPECT_NE(out.str().find(said), std::string::npos) << "missing: " << said << "\n" << out.str();
  }
  EXPECT_NE(out.str().find("(exit status " + std::to_string(c.status) + ")\n"), std::string::npos);
}

const std::string kStart = std::string("Module init OK!\r\n") + kPort;
const std::string kEnd = "Module deinit OK!\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplainLogs,
    ::testing::Values(
        ExplainCase{"clean",
                    kStart + Clock("12:00:16") + kOn + Clock("12:00:32") + kOff + kEnd,
                    0,
                    {"ports: 1 loaded",
                     "cycles: 2, one every 16 seconds, simulator clock "
                     "12:00:16 to 12:00:32; 2 with a port in range",
                     "light switches: 2",
                     "12:00:16 (line 5): on by port 1 \"PRT1\", visibility 3.218 km, 12.398 km "
                     "from the port (first decision in the log)",
                     "12:00:32 (line 7): off by port 1", "failures: none",
                     "server: reached in every cycle", "all went well"}},
        ExplainCase{"lf only and a short label keeping its newline",
                    "Module init OK!\nINIT: 1  - s1-1 s2-2 s3-5 s4-30 s5-AB\n\n"
                    "INIT: Lat - 1.000000; Lon - 2.000000; Qelmarin - 5.000000; Range - "
                    "30.000000\nModule deinit OK!\n",
                    0,
                    {"\"AB\\n\"", "cycles: 0"}},
        ExplainCase{"a stretch without server between good cycles",
                    kStart + Clock("12:00:16") + kNotOpened + kNotOpened + kNotOpened +
                        Clock("12:01:20") + kNotOpened + kEnd,
                    1,
                    {"longest stretch without a server: 3 cycles (about 48 s), lines 5 to 7; "
                     "last reached at 12:00:16, again at 12:01:20",
                     "\"QEL module IPC server not opened !\": lines 5, 6, 7, 9",
                     "IPC server module is installed and running"}},
        ExplainCase{"a failed lights request leaves the bit unknown",
                    kStart + Clock("12:00:16") + kOn +
                        "Request for lights failed: IPC timed out all retries\r\n" +
                        Clock("12:00:32") + kOn + kEnd,
                    1,
                    {"light switches: 1", "12:00:32 (line 8): on by port 1",
                     "The simulator did not answer for about 19 seconds",
                     "The cycle ended there without touching the light bit."}},
        ExplainCase{
            "failures with their own help",
            kStart + "Sys_1Hz: Click! Request for time failed: IPC request contains bad data\r\n" +
                "Request for visibility failed: Read or Write request cannot be added, "
                "memory for Process is full\r\n" +
                kEnd,
            1,
            {"The server answered but refused.\n    A failed time request still lets",
             "This should never happen; please report it."}},
        ExplainCase{"a reason no exchange gives",
                    kStart + Clock("12:00:16") + "Request for lights failed: Okay\r\n" + kEnd,
                    1,
                    {"\"Request for lights failed: Okay\": line 5",
                     "A reason the module should never give; please report it.\n    The cycle "
                     "ended there"}},
        ExplainCase{"a time failure within the cycle",
                    kStart + Clock("12:00:16") +
                        "Request for time failed: IPC timed out all retries\r\n" + kEnd,
                    1,
                    {"Qel.log:5: not a line the module writes: \"Request for time failed"}},
        ExplainCase{"a port the log never loaded",
                    kStart + Clock("12:00:16") +
                        "LIGHTS ON: Port 2, Visibility - 3.218000 km: lat: 1.000000, lon: "
                        "2.000000, Aircraft lat: 1.000000, lon: 2.000000, Range:  0.000000 km\r\n" +
                        kEnd,
                    1,
                    {"Qel.log:5: port 2 is not one of the ports this log loaded"}},
        ExplainCase{"a cycle without ports",
                    "Module init OK!\r\nUnable open QEL.INI!\r\n" + Clock("12:00:16") + kEnd,
                    1,
                    {"ports: none: the module could not open modules\\Qel.ini (line 2)",
                     "Qel.log:3: a cycle although the module loaded no port"}},
        ExplainCase{"lines after the last",
                    kStart + kEnd + "Module init OK!\r\n",
                    1,
                    {"Qel.log:5: not a line the module writes after the module's last line: "
                     "\"Module init OK!\""}},
        ExplainCase{"many foreign lines",
                    kStart + std::string(12, '\n') + kEnd,
                    1,
                    {"Qel.log:4: not a line the module writes: \"\"",
                     "and 4 more lines the module does not write", "12 problems"}},
        ExplainCase{"a text file", "Hello\r\n", 2, {"Qel.log:1: not a log of the module"}},
        ExplainCase{"NUL bytes",
                    std::string("Module init OK!\0\r\n", 18),
                    2,
                    {"it starts with \"Module init OK!\\x00\""}}),
    [](const ::testing::TestParamInfo<ExplainCase>& param) {
      return test::CamelCaseName(param.param.name);
    });

TEST(LogLines, AreTakenOnlyWhenWhole) {
  LightsLine lights;
  std::string on(kOn);
  on.resize(on.size() - 2);
  ASSERT_TRUE(ParseLightsLine(on, &lights));
  EXPECT_TRUE(lights.on);
  EXPECT_EQ(lights.port, 1);
  EXPECT_DOUBLE_EQ(lights.distance_km, 12.397546);
  EXPECT_FALSE(ParseLightsLine(on + "x", &lights));
  EXPECT_FALSE(ParseLightsLine(on.substr(0, on.size() - 3), &lights));
  std::string clock;
  EXPECT_TRUE(ParseClockLine("Time: FS clock = 01:02:03 ", &clock));
  EXPECT_EQ(clock, "01:02:03");
  EXPECT_TRUE(ParseClockLine("Time: FS clock = -1:-2:-3 ", &clock)) << "signed bytes";
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 01:02:03", &clock));
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 01:02 ", &clock));
  EXPECT_EQ(FailureText("Request for lights failed: Okay"), "Request for lights failed: Okay");
  EXPECT_EQ(FailureText("Request for coffee failed: Okay"), "");
  EXPECT_EQ(FailureText("Request for time failed: "), "");
}

// The rows a line can be, by where it stands.
TEST(LogLines, AreFoundAmongTheRowsOfTheirPlace) {
  using log_line::Kind;
  using log_line::Place;
  struct Case {
    std::string text;
    Place place;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {"Module init OK!", Place::kFirst, Kind::kInit},
      {"Module init OK!", Place::kLast, std::nullopt},
      {"Module deinit OK!", Place::kLast, Kind::kDeinit},
      {"Unable open QEL.INI!", Place::kAfterInit, Kind::kNoPortFile},
      {"INIT: 3  - s1- s2- s3- s4- s5-", Place::kAfterInit, Kind::kPortFields},
      {"INIT: Lat - 1.000000; Lon - 2.000000; Qelmarin - 3.000000; Range - 4.000000",
       Place::kAfterInit, Kind::kPortPlace},
      {"Sys_1Hz: Click! anything", Place::kCycleStart, Kind::kClick},
      {"Time: FS clock = 01:02:03 ", Place::kAfterClick, Kind::kClock},
      {"QEL module IPC server not opened !", Place::kAfterClick, Kind::kNotOpened},
      {"QEL module IPC server not opened !", Place::kInCycle, std::nullopt},
      {"Request for time failed: IPC timed out all retries", Place::kAfterClick,
       Kind::kValueFailed},
      {"Request for time failed: IPC timed out all retries", Place::kInCycle, std::nullopt},
      {"Request for position failed: x", Place::kInCycle, Kind::kValueFailed},
      {std::string(kOff, std::strlen(kOff) - 2), Place::kInCycle, Kind::kLights},
      {"LIGHTS DIM: Port 1, Visibility - 1.000000 km: lat: 1.000000, lon: 1.000000, Aircraft "
       "lat: 1.000000, lon: 1.000000, Range:  1.000000 km",
       Place::kInCycle, std::nullopt},
  };
  for (const Case& c : cases) {
    const log_line::Row* row = FindRow(c.text, c.place);
    EXPECT_EQ(row == nullptr ? std::nullopt : std::optional<Kind>(row->kind), c.kind) << c.text;
  }
}

TEST(LogLines, PortFieldsAreSplitAsTheModuleJoinedThem) {
  struct Case {
    std::string line;
    bool read;
    int number;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"INIT: 12  - s1-10.0 s2-20 s3-5 s4-30 s5-EGLL", true, 12, {"10.0", "20", "5", "30", "EGLL"}},
      {"INIT: 1  - s1- s2- s3- s4- s5-", true, 1, {"", "", "", "", ""}},
      // A field holding the next tag's text: split at its first appearance, as written.
      {"INIT: 1  - s1-a s2-b s2-c s3-d s4-e s5-f s2-", true, 1, {"a", "b s2-c", "d", "e", "f s2-"}},
      {"INIT: 01  - s1-a s2-b s3-c s4-d s5-e", false, 0, {}},
      {"INIT: +1  - s1-a s2-b s3-c s4-d s5-e", false, 0, {}},
      {"INIT: 1  - s1-a s2-b s3-c s4-d", false, 0, {}},
      {"INIT: 1 - s1-a s2-b s3-c s4-d s5-e", false, 0, {}},
  };
  for (const Case& c : cases) {
    PortFieldsLine port;
    ASSERT_EQ(ParsePortFieldsLine(c.line, &port), c.read) << c.line;
    if (!c.read) continue;
    EXPECT_EQ(port.number, c.number) << c.line;
    EXPECT_EQ(port.fields, c.fields) << c.line;
  }
}

}  // namespace
}  // namespace qel::sim
