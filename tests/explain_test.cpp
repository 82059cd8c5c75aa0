// qelsim --explain: reading back logs the module writes, flagging the LIGHTS lines it
// cannot have written, and refusing what is not its log.
#include "qelsim/logs/explain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "light/evaluation.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/log_lines.h"
#include "support/test_names.h"
#include "support/utf16.h"

namespace qel::sim {
namespace {

// The start of a one-port log as the module writes it, with CRLF endings: the fields line and the
// place line of port 1, at 10,20 with a threshold of 5 km and a range of 30 km. The ports table
// case shows the Qelmarin value read back as the threshold.
constexpr const char* kPort =
    "INIT: 1  - s1-10.0 s2-20.0 s3-5.0 s4-30.0 s5-PRT1\r\n"
    "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.000000; Range - 30.000000\r\n";
// An ON decision that the module can have written. 3.218 km is two steps of 1.609 km and lies
// below the 5 km threshold. 12.397546 km is the distance between 10,20 and 10.1,20.05, and it lies
// within the 30 km range.
constexpr const char* kOn =
    "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 10.000000, lon: 20.000000, Aircraft lat: "
    "10.100000, lon: 20.050000, Range:  12.397546 km\r\n";
// The matching OFF decision: 6.436 km is four steps of 1.609 km, not below the 5 km threshold, at
// the same positions and distance as kOn.
constexpr const char* kOff =
    "LIGHTS OFF: Port 1, Visibility - 6.436000 km: lat: 10.000000, lon: 20.000000, Aircraft "
    "lat: 10.100000, lon: 20.050000, Range:  12.397546 km\r\n";

// Opens a cycle. The click and the clock text share one line, and ParseClockLine needs the space
// before CRLF: without it the line is not read as a clock.
std::string Clock(const char* hms) {
  return std::string("Sys_1Hz: Click! Time: FS clock = ") + hms + " \r\n";
}

// Two ports 66 km apart, the second with a threshold of 4 km.
constexpr const char* kTwoPorts =
    "INIT: 1  - s1-10.0 s2-20.0 s3-5.5 s4-25.0 s5-PRT1\r\n"
    "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.500000; Range - 25.000000\r\n"
    "INIT: 2  - s1-10.0 s2-20.6 s3-4.0 s4-25.0 s5-PRT2\r\n"
    "INIT: Lat - 10.000000; Lon - 20.600000; Qelmarin - 4.000000; Range - 25.000000\r\n";

// A LIGHTS line as the module prints it; the distance is the positions' own
// unless one is given.
std::string Lights(bool on, int port, double visibility, double port_lat, double port_lon,
                   double lat, double lon, std::optional<double> distance = std::nullopt) {
  // Each number is printed with %f, so every field carries six decimals, as on the module's own
  // lines. Unless a distance is given, the line stays consistent with its positions, so a test
  // that passes one can make that field alone disagree.
  return Printf(
      "LIGHTS %s: Port %d, Visibility - %f km: lat: %f, lon: %f, Aircraft lat: %f, "
      "lon: %f, Range:  %f km\r\n",
      on ? "ON" : "OFF", port, visibility, port_lat, port_lon, lat, lon,
      distance.value_or(DistanceKm(port_lat, port_lon, lat, lon)));
}
// A cycle in which the server was not reached. It starts with the click, so each copy opens a
// cycle of its own.
const std::string kNotOpened = "Sys_1Hz: Click! QEL module IPC server not opened !\r\n";

// One run of ExplainLogText and what its printed text must show. name becomes the test name.
// status is the expected exit status: the cases use 0 when all went well, 1 when problems were
// found, and 2 when the input is not a log.
struct ExplainCase {
  const char* name;
  std::string log;
  int status;
  std::vector<std::string> says;     // each somewhere in the output
  std::vector<std::string> never{};  // none of these anywhere
};

// Gives each ExplainCase its own test, named by the generator at the end of the instantiation.
class ExplainLogs : public ::testing::TestWithParam<ExplainCase> {};

// Checks the printed report rather than the returned structure. "Qel.log" is the name the report
// puts in front of each problem, as in "Qel.log:5: ...".
TEST_P(ExplainLogs, SayWhatTheLogShows) {
  const ExplainCase& c = GetParam();
  std::ostringstream out;
  // The whole output is attached to the message, so a wrong status also shows what was said.
  EXPECT_EQ(ExplainLogText(c.log, "Qel.log", out), c.status) << out.str();
  for (const std::string& said : c.says) {
    EXPECT_NE(out.str().find(said), std::string::npos) << "missing: " << said << "\n" << out.str();
  }
  for (const std::string& unsaid : c.never) {
    EXPECT_EQ(out.str().find(unsaid), std::string::npos) << "said: " << unsaid << "\n" << out.str();
  }
  // Whatever the case, the report has to contain the exit status line with the same number that
  // was returned.
  EXPECT_NE(out.str().find("(exit status " + std::to_string(c.status) + ")\n"), std::string::npos);
}

const std::string kStart = std::string("Module init OK!\r\n") + kPort;
// The module's last line. Any line after it is reported as one the module writes "after the
// module's last line".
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
                     "light switches: 1 after the first decision (a switch: a cycle's decision "
                     "unlike the one before it)\n",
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
                    {"light switches: 0 after the first decision",
                     "12:00:32 (line 8): on by port 1 \"PRT1\", visibility 3.218 km, 12.398 km "
                     "from the port (first decision in the log)",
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
        // What the pilot was told wrongly: an edited decision read as a normal one, a
        // run over days read as one day, the first decision counted as a switch,
        // reasons cut mid-word, and a log's line taken for a port list's.
        ExplainCase{"on where the visibility is not below the threshold",
                    "Module init OK!\r\n" + std::string(kTwoPorts) + Clock("12:00:16") +
                        Lights(true, 2, 4.827, 10, 20.6, 10.1, 20.5) + kEnd,
                    1,
                    {"Qel.log:7: the module cannot have written this line: ON at a visibility of "
                     "4.827 km, which is not below the threshold of port 2 \"PRT2\", 4 km\n",
                     "1 problem shown above"}},
        ExplainCase{"a distance beyond the range",
                    "Module init OK!\r\n" + std::string(kTwoPorts) + Clock("12:00:16") +
                        Lights(true, 1, 3.218, 10, 20, 10.892775, 20) + kEnd,
                    1,
                    {"Qel.log:7: the module cannot have written this line: a distance of "
                     "99.300",
                     " km, not within the range of port 1 \"PRT1\", 25 km\n"}},
        ExplainCase{"a distance the positions do not give",
                    "Module init OK!\r\n" + std::string(kTwoPorts) + Clock("12:00:16") +
                        Lights(true, 1, 3.218, 10, 20, 10.1, 20.05, 12.3) + kEnd,
                    1,
                    {"Qel.log:7: the module cannot have written this line: the port and "
                     "aircraft positions on it lie 12.397546 km apart, not 12.300000 km\n"}},
        ExplainCase{"a run of 36.8 hours",
                    kStart + Clock("12:00:16") + Clock("23:59:59") + Clock("12:00:00") +
                        Clock("23:59:50") + Clock("00:47:28") + kEnd,
                    0,
                    {"cycles: 5, one every 16 seconds, simulator clock 12:00:16 to 00:47:28 2 "
                     "days later; 0 with a port in range\n"}},
        ExplainCase{"past midnight once, with the days of the decisions",
                    kStart + Clock("23:59:50") + kOff + Clock("00:00:06") + kOn + kEnd,
                    0,
                    {"simulator clock 23:59:50 to 00:00:06 the next day;",
                     "  day 1 23:59:50 (line 5): off by port 1",
                     "  day 2 00:00:06 (line 7): on by port 1"}},
        ExplainCase{"the first decision is not a switch",
                    kStart + Clock("12:00:16") + kOff + Clock("12:00:32") + kOn +
                        Clock("12:00:48") + kOn + Clock("12:01:04") + kOff + kEnd,
                    0,
                    {"light switches: 2 after the first decision (a switch: a cycle's decision "
                     "unlike the one before it)\n"
                     "  12:00:16 (line 5): off by port 1 \"PRT1\", visibility 6.436 km, 12.398 km "
                     "from the port (first decision in the log)\n"
                     "  12:00:32 (line 7): on by port 1 \"PRT1\", visibility 3.218 km, 12.398 km "
                     "from the port\n"
                     "  12:01:04 (line 11): off by port 1 \"PRT1\", visibility 6.436 km, 12.398 km "
                     "from the port\n"
                     "failures: none\n"}},
        ExplainCase{"a decision after the light was left unknown",
                    kStart + Clock("12:00:16") + kOn + Clock("12:00:32") + kOff +
                        "Request for lights failed: IPC timed out all retries\r\n" +
                        Clock("12:00:48") + kOn + kEnd,
                    1,
                    {"light switches: 0 after the first decision",
                     "  12:00:48 (line 10): on by port 1 \"PRT1\", visibility 3.218 km, 12.398 km "
                     "from the port (the first after a failed lights request left the light "
                     "unknown)\n"}},
        ExplainCase{"failure reasons whole",
                    kStart + Clock("12:00:16") +
                        "Request for visibility failed: IPC sendmessage failed all retries\r\n" +
                        "Sys_1Hz: Click! Request for time failed: Read or Write request cannot be "
                        "added, memory for Process is full\r\n" +
                        kEnd,
                    1,
                    {"  \"Request for visibility failed: IPC sendmessage failed all retries\": "
                     "line 5\n",
                     "  \"Request for time failed: Read or Write request cannot be added, memory "
                     "for Process is full\": line 6\n"}},
        ExplainCase{"a reason no module gives, cut where a word ends",
                    kStart + Clock("12:00:16") + "Request for lights failed: " +
                        std::string(40, 'x') + " " + std::string(200, 'y') + "\r\n" + kEnd,
                    1,
                    {"  \"Request for lights failed: " + std::string(40, 'x') + "\"...: line 5\n"}},
        ExplainCase{
            "the ports table names the log's lines",
            kStart + kEnd,
            0,
            {"   port  log line  label    latitude  longitude  threshold km   range km\n"
             "      1         2  \"PRT1\"  10.000000  20.000000      5.000000  30.000000\n"}},
        ExplainCase{"the module's reading of the fields, not advice on their values",
                    "Module init OK!\r\nINIT: 1  - s1-10,5 s2-20.0 s3-4.827 s4-1 s5-PRT1\r\n"
                    "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 4.827000; Range - "
                    "1.000000\r\n" +
                        kEnd,
                    1,
                    {"Qel.log:2: warning: the latitude field \"10,5\" has text after its number",
                     "Qel.log: 2 problems shown above"},
                    {"visibility step", "under 4 km"}},
        ExplainCase{"a text file", "Hello\r\n", 2, {"Qel.log:1: not a log of the module"}},
        ExplainCase{"NUL bytes",
                    std::string("Module init OK!\0\r\n", 18),
                    2,
                    {"it starts with \"Module init OK!\\x00\""}}),
    [](const ::testing::TestParamInfo<ExplainCase>& param) {
      // gtest needs every parameter name to be distinct, so two case names must not convert to the
      // same CamelCase text.
      return test::CamelCaseName(param.param.name);
    });

// The parsers take a line without its CRLF, which is why two characters are cut here. The line
// must be whole: one extra character or a missing unit makes it fail.
TEST(LogLines, AreTakenOnlyWhenWhole) {
  LightsLine lights;
  std::string on(kOn);
  on.resize(on.size() - 2);
  ASSERT_TRUE(ParseLightsLine(on, &lights));
  EXPECT_TRUE(lights.on);
  EXPECT_EQ(lights.port, 1);
  EXPECT_DOUBLE_EQ(lights.distance_km, 12.397546);
  EXPECT_FALSE(ParseLightsLine(on + "x", &lights));
  // Removing three characters drops " km" and leaves the number itself intact, so this fails on
  // the missing unit alone.
  EXPECT_FALSE(ParseLightsLine(on.substr(0, on.size() - 3), &lights));
  std::string clock;
  EXPECT_TRUE(ParseClockLine("Time: FS clock = 01:02:03 ", &clock));
  EXPECT_EQ(clock, "01:02:03");
  // Each clock field is accepted across the range of a signed byte, negative values included.
  EXPECT_TRUE(ParseClockLine("Time: FS clock = -1:-2:-3 ", &clock)) << "signed bytes";
  EXPECT_TRUE(ParseClockLine("Time: FS clock = 127:-128:00 ", &clock)) << "the bytes' ends";
  // Numbers no byte holds: an edited line, and the seconds they make would overflow.
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 128:00:00 ", &clock));
  EXPECT_FALSE(ParseClockLine("Time: FS clock = -1584443622:00:00 ", &clock));
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 4294967298:00:00 ", &clock)) << "2 once wrapped";
  // A leading plus sign is refused even though the number fits in a byte.
  EXPECT_FALSE(ParseClockLine("Time: FS clock = +1:02:03 ", &clock));
  // These two show that the trailing space and all three fields are required.
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 01:02:03", &clock));
  EXPECT_FALSE(ParseClockLine("Time: FS clock = 01:02 ", &clock));
  // For a request name it knows, FailureText gives back the whole line, even with a reason like
  // "Okay" that the report calls one the module should never give. An unknown request name or an
  // empty reason gives "".
  EXPECT_EQ(FailureText("Request for lights failed: Okay"), "Request for lights failed: Okay");
  EXPECT_EQ(FailureText("Request for coffee failed: Okay"), "");
  EXPECT_EQ(FailureText("Request for time failed: "), "");
}

// The rows a line can be, by where it stands.
TEST(LogLines, AreFoundAmongTheRowsOfTheirPlace) {
  using log_line::Kind;
  using log_line::Place;
  // One text and the place it stands. kind is the row FindRow should find, and nullopt means the
  // text has no row at that place.
  struct Case {
    std::string text;
    Place place;
    std::optional<Kind> kind;
  };
  // Which texts are rows depends on the place. The init line counts only as the first line. "not
  // opened" and a failed time request count only right after a click, and are rejected later in
  // the cycle. Other requests may fail within the cycle, and a LIGHTS line with a state other than
  // ON or OFF has no row.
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
  // FindRow gives a pointer into its rows, or nullptr. Turning that into an optional Kind lets one
  // EXPECT_EQ cover both outcomes.
  for (const Case& c : cases) {
    const log_line::Row* row = FindRow(c.text, c.place);
    EXPECT_EQ(row == nullptr ? std::nullopt : std::optional<Kind>(row->kind), c.kind) << c.text;
  }
}

// ParsePortFieldsLine reads back the module's "INIT: n  - s1-... s5-..." line. It refuses a number
// with a leading zero or a plus sign, a line with a tag missing, and a line with one space instead
// of two after the number.
TEST(LogLines, PortFieldsAreSplitAsTheModuleJoinedThem) {
  struct Case {
    std::string line;
    bool read;
    int number;
    std::vector<std::string> fields;
  };
  // Empty fields still read as five empty strings. Each tag is matched at its first appearance, so
  // text that looks like a later tag stays inside the field before it.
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
  // ASSERT stops at the first wrong read. Number and fields are compared only for lines meant to
  // be read.
  for (const Case& c : cases) {
    PortFieldsLine port;
    ASSERT_EQ(ParsePortFieldsLine(c.line, &port), c.read) << c.line;
    if (!c.read) continue;
    EXPECT_EQ(port.number, c.number) << c.line;
    EXPECT_EQ(port.fields, c.fields) << c.line;
  }
}

// Each LIGHTS line the module can write passes; each change it cannot have made
// is named, and only that. Port 1 is at 10,20 with a threshold of 5.5 km and a
// range of 25 km; the module holds the range as the float 25.
struct LightsCase {
  // The case name is turned into the test name. line is one LIGHTS line with its CRLF.
  const char* name;
  std::string line;
  std::string flag;  // empty: none
};

// Gives each LightsCase its own test.
class LightsLines : public ::testing::TestWithParam<LightsCase> {};

// Unlike ExplainLogs, this checks the returned structure through Explain. An empty flag requires
// no problems at all and a clean status.
TEST_P(LightsLines, AreFlaggedOnlyWhenTheModuleCannotHaveWrittenThem) {
  const LightsCase& c = GetParam();
  const LogExplanation e =
      Explain("Module init OK!\r\n" + std::string(kTwoPorts) + Clock("12:00:16") + c.line + kEnd);
  std::string problems;
  // The problems are joined into one string so that a single comparison shows every unexpected
  // problem at once, along with its line.
  for (const LogProblem& p : e.problems) problems += std::to_string(p.line) + ": " + p.text + "\n";
  if (c.flag.empty()) {
    EXPECT_EQ(problems, "");
    EXPECT_EQ(e.status, kExplainClean);
  } else {
    EXPECT_EQ(problems, "7: " + c.flag + "\n");
    EXPECT_EQ(e.status, kExplainProblems);
  }
}

// 25 km north of port 1, on its meridian, as far as six decimals can put it.
const double kAtRange = 10 + 25 / (kEarthRadiusM / 1000) * 180 / kPi;
// Every flag about a line's contents starts with this. A flag about an unloaded port does not.
const std::string kCannot = "the module cannot have written this line: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, LightsLines,
    ::testing::Values(
        LightsCase{"on below the threshold", Lights(true, 1, 4.827, 10, 20, 10.1, 20.05), ""},
        LightsCase{"off at a step above the threshold", Lights(false, 1, 6.436, 10, 20, 10, 20),
                   ""},
        LightsCase{"off at the step above the threshold",
                   Lights(false, 2, 4.827, 10, 20.6, 10, 20.6), ""},
        LightsCase{"on at the step below the threshold", Lights(true, 2, 3.218, 10, 20.6, 10, 20.6),
                   ""},
        LightsCase{"no visibility at all", Lights(true, 1, 0, 10, 20, 10, 20), ""},
        LightsCase{"the farthest visibility", Lights(false, 1, 1053.895, 10, 20, 10, 20), ""},
        LightsCase{"on at or above the threshold", Lights(true, 1, 6.436, 10, 20, 10, 20),
                   kCannot +
                       "ON at a visibility of 6.436 km, which is not below the threshold of port "
                       "1 \"PRT1\", 5.5 km"},
        LightsCase{"off below the threshold", Lights(false, 2, 3.218, 10, 20.6, 10, 20.6),
                   kCannot +
                       "OFF at a visibility of 3.218 km, which is below the threshold of port 2 "
                       "\"PRT2\", 4 km"},
        LightsCase{"a visibility between the steps", Lights(false, 1, 6.5, 10, 20, 10, 20),
                   kCannot +
                       "a visibility of 6.500000 km, which the module never sees: it sees whole "
                       "statute miles of 1.609 km"},
        LightsCase{"a visibility beyond the raw word", Lights(false, 1, 1055.504, 10, 20, 10, 20),
                   kCannot + "a visibility of 1055.504000 km, which the module never sees: it sees "
                             "whole statute miles of 1.609 km"},
        LightsCase{"the port elsewhere", Lights(true, 1, 3.218, 10.5, 20, 10.5, 20),
                   kCannot +
                       "the position of port 1 \"PRT1\" written as 10.500000, 20.000000, where "
                       "the log loaded it at 10.000000, 20.000000"},
        LightsCase{
            "the port one printed digit off", Lights(true, 1, 3.218, 10, 20.000001, 10, 20.000001),
            kCannot + "the position of port 1 \"PRT1\" written as 10.000000, 20.000001, where "
                      "the log loaded it at 10.000000, 20.000000"},
        LightsCase{"the distance at the printed edge of the range",
                   Lights(true, 1, 3.218, 10, 20, kAtRange, 20, 25.0), ""},
        LightsCase{"a distance just past the printed edge",
                   Lights(true, 1, 3.218, 10, 20, kAtRange, 20, 25.000002),
                   kCannot + "a distance of 25.000002 km, not within the range of port 1 "
                             "\"PRT1\", 25 km"},
        LightsCase{"the distance a metre and a half off",
                   Lights(true, 1, 3.218, 10, 20, 10.1, 20.05, 12.399),
                   kCannot + "the port and aircraft positions on it lie 12.397546 km apart, not "
                             "12.399000 km"},
        LightsCase{"the aircraft's position edited",
                   Lights(true, 1, 3.218, 10, 20, 10.11, 20.05, 12.397546),
                   kCannot + "the port and aircraft positions on it lie 13.404398 km apart, not "
                             "12.397546 km"},
        LightsCase{"a port the log did not load", Lights(true, 3, 3.218, 10, 20, 10, 20),
                   "port 3 is not one of the ports this log loaded"},
        LightsCase{"every reason at once", Lights(true, 1, 7.0, 11, 20, 10, 20, 30.0),
                   kCannot +
                       "a visibility of 7.000000 km, which the module never sees: it sees whole "
                       "statute miles of 1.609 km; the position of port 1 \"PRT1\" written as "
                       "11.000000, 20.000000, where the log loaded it at 10.000000, 20.000000; a "
                       "distance of 30.000000 km, not within the range of port 1 \"PRT1\", 25 "
                       "km; the port and aircraft positions on it lie 111.226255 km apart, not "
                       "30.000000 km"}),
    [](const ::testing::TestParamInfo<LightsCase>& param) {
      // The case names must stay distinct after conversion, as in ExplainLogs.
      return test::CamelCaseName(param.param.name);
    });

// QEL_E2E_DIR has to be defined when the file is built. The golden logs and edits below are read
// from its golden folder.
const std::filesystem::path kGolden = std::filesystem::path(QEL_E2E_DIR) / "golden";

// Binary mode keeps the CR bytes, so line endings reach Explain exactly as the module wrote them.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The logs the module wrote in the end-to-end runs, ports one float step inside
// their range among them: not one of their lines is taken for an edit.
TEST(GoldenLogs, RaiseNoFlag) {
  // Counts only .log files. Requiring at least ten makes an empty or wrong folder fail instead of
  // passing with nothing checked.
  std::size_t logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kGolden)) {
    if (entry.path().extension() != ".log") continue;
    ++logs;
    // Problems of other kinds may appear in these logs. Only the two kinds about impossible lines
    // and unloaded ports are ruled out.
    const LogExplanation e = Explain(Read(entry.path()));
    ASSERT_NE(e.status, kExplainNotALog) << entry.path();
    for (const LogProblem& p : e.problems) {
      EXPECT_EQ(p.text.find("cannot have written"), std::string::npos)
          << entry.path().filename() << ":" << p.line << ": " << p.text;
      EXPECT_EQ(p.text.find("is not one of the ports"), std::string::npos)
          << entry.path().filename() << ":" << p.line << ": " << p.text;
    }
    // Each LIGHTS line's own list of impossible changes has to be empty too, not just the problem
    // texts.
    for (const LoggedCycle& cycle : e.cycles) {
      for (const LoggedLights& l : cycle.lights) {
        EXPECT_TRUE(l.impossible.empty()) << entry.path().filename() << ":" << l.line;
      }
    }
  }
  EXPECT_GE(logs, 10u);
}

// A golden log with one LIGHTS line edited: that line is flagged, and nothing else changes.
struct EditCase {
  // line counts from 1. The first occurrence of from on that line is replaced by to. flag is the
  // expected text after the "cannot have written" prefix.
  const char* name;
  const char* golden;
  int line;
  std::string from, to;
  std::string flag;
};

class EditedGoldenLogs : public ::testing::TestWithParam<EditCase> {};

// Comparing the edited log with the untouched one lets the golden logs keep problems of their own,
// while the edit must add exactly one.
TEST_P(EditedGoldenLogs, AreFlaggedAtTheEditedLine) {
  const EditCase& c = GetParam();
  const std::string bytes = Read(kGolden / c.golden);
  std::size_t at = 0;
  // Moves past line−1 newlines, so at is where the chosen line starts.
  for (int n = 1; n < c.line; ++n) at = bytes.find('\n', at) + 1;
  const std::size_t end = bytes.find('\n', at);
  // The line ends before its '\n', so a CR, if there is one, stays on it and survives the edit.
  std::string line = bytes.substr(at, end - at);
  const std::size_t edit = line.find(c.from);
  ASSERT_NE(edit, std::string::npos) << line;
  line.replace(edit, c.from.size(), c.to);
  // The rest of the file is kept from the newline on, so nothing but the one field changes.
  const std::string edited = bytes.substr(0, at) + line + bytes.substr(end);

  const LogExplanation before = Explain(bytes);
  const LogExplanation after = Explain(edited);
  // Both the listed problems and the total count must grow by exactly one.
  ASSERT_EQ(after.problems.size(), before.problems.size() + 1);
  EXPECT_EQ(after.problem_count, before.problem_count + 1);
  EXPECT_EQ(after.status, kExplainProblems);
  // The added problem must be the one on the edited line, not a problem moved elsewhere.
  const auto flagged = std::find_if(after.problems.begin(), after.problems.end(),
                                    [&](const LogProblem& p) { return p.line == c.line; });
  ASSERT_NE(flagged, after.problems.end());
  EXPECT_EQ(flagged->text, "the module cannot have written this line: " + c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedGoldenLogs,
    ::testing::Values(
        EditCase{"two ports off turned on", "two_ports.log", 11, "LIGHTS OFF", "LIGHTS ON",
                 "ON at a visibility of 3.218 km, which is not below the threshold of port 2 "
                 "\"PRT2\", 3 km"},
        EditCase{"example at a visibility the threshold does not switch on", "example.log", 52,
                 "Visibility - 4.827000", "Visibility - 6.436000",
                 "ON at a visibility of 6.436 km, which is not below the threshold of port 2 "
                 "\"EGLL\", 5 km"},
        EditCase{"route beyond a 25 km port's range", "route_fog.log", 26, "24.066254", "99.3",
                 "a distance of 99.300000 km, not within the range of port 2 \"EGKK\", 25 km; the "
                 "port and aircraft positions on it lie 24.066254 km apart, not 99.300000 km"},
        EditCase{"a port moved", "example.log", 52, "lon: -0.454295", "lon: -0.454290",
                 "the position of port 2 \"EGLL\" written as 51.470020, -0.454290, where the log "
                 "loaded it at 51.470020, -0.454295"}),
    [](const ::testing::TestParamInfo<EditCase>& param) {
      // Distinct case names again.
      return test::CamelCaseName(param.param.name);
    });

using test::Utf16;

// A log saved again by an editor as Unicode is named as such, once.
TEST(Utf16Logs, GetTheOneFinding) {
  const std::string log = Read(kGolden / "example.log");
  for (bool big_endian : {false, true}) {
    for (bool mark : {true, false}) {
      std::ostringstream out;
      // The not-a-log status, which the printed line reports as exit status 2.
      EXPECT_EQ(ExplainLogText(Utf16(log, big_endian, mark), "Qel.log", out), kExplainNotALog);
      EXPECT_EQ(out.str(), "Qel.log: saved as Unicode (UTF-16): save it as ANSI (exit status 2)\n");
    }
  }
}

// The light bit from cycle to cycle: what each cycle's last LIGHTS line, and a
// failure after it, make of it.
TEST(LightBitHistory, CountsSwitchesAsTheLogShowsThem) {
  // One cycle's input, and the Decision that Cycle should return for it, or nullopt when it
  // reports none.
  struct Step {
    std::optional<bool> on;  // the cycle's last LIGHTS line, if any
    bool failed_after;
    std::optional<Decision> told;
  };
  // Traced: a LIGHTS line followed by a failure leaves the bit unknown. The next decision, OFF, is
  // then kFirst. OFF again and a cycle with no port report nothing. ON is a switch. A later
  // failure makes it unknown once more, so the next ON is kAfterUnknown rather than a switch, and
  // OFF after it is a switch again.
  const Step steps[] = {
      {std::nullopt, false, std::nullopt},  // no port in range
      {true, true, std::nullopt},           // decided, but the write may have failed
      {false, false, Decision::kFirst},     // the first the log can tell
      {false, false, std::nullopt},         // as it was
      {std::nullopt, false, std::nullopt},  // out of range: the bit stays
      {true, false, Decision::kSwitch},     //
      {false, true, std::nullopt},          // unknown again
      {true, false, Decision::kAfterUnknown},
      {false, false, Decision::kSwitch},
  };
  // One history object is fed every cycle in order, since each result depends on the cycles before
  // it.
  LightBitHistory history;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    LightsLine lights;
    // on is filled even for a cycle with no LIGHTS line, but only a cycle that has one passes a
    // pointer. The others pass nullptr.
    lights.on = steps[i].on.value_or(false);
    EXPECT_EQ(history.Cycle(steps[i].on ? &lights : nullptr, steps[i].failed_after), steps[i].told)
        << "cycle " << i;
  }
}

// A golden log in which one request failed, checked through the values the report's text is built
// from.
TEST(Explain, GivesTheValueTheTextIsRenderedFrom) {
  const LogExplanation e = Explain(Read(kGolden / "clock_unanswered.log"));
  ASSERT_EQ(e.failures.size(), 1u);
  EXPECT_EQ(e.failures[0].code, IpcSendFailed);
  EXPECT_EQ(e.failures[0].lines, std::vector<int>{6});
  ASSERT_EQ(e.ports.size(), 2u);
  // ports[1] is the second port, and its threshold is held as a float.
  EXPECT_FLOAT_EQ(e.ports[1].record.threshold, 3.0f);
  ASSERT_EQ(e.cycles.size(), 2u);
  // The first cycle reached the server but has an empty clock, because its time request failed.
  // The second cycle's clock is 23:59:59.
  EXPECT_TRUE(e.cycles[0].opened) << "the time failed on an open link";
  EXPECT_EQ(e.cycles[0].clock, "");
  EXPECT_EQ(e.cycles[1].clock, "23:59:59");
  ASSERT_EQ(e.decisions.size(), 1u);
  // The log's only decision is the first one the log can establish, so no switch is counted.
  EXPECT_EQ(e.decisions[0].kind, Decision::kFirst);
  EXPECT_EQ(e.decisions[0].line, 8);
  EXPECT_EQ(e.switches, 0u);
  EXPECT_EQ(e.status, kExplainProblems);
  // The verdict is the text the report ends with, counting the two problems.
  EXPECT_EQ(e.verdict, "2 problems shown above");
}

}  // namespace
}  // namespace qel::sim
