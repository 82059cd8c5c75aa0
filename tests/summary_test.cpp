// The summary at the end of a dry run, from what the module logged each second:
// its decisions counted as --explain counts them, the failures the pilot did not
// ask for and a port list of no port in its last line and exit status.
#include "qelsim/run/summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qelsim/base/text.h"
#include "support/test_names.h"
#include "support/utf16.h"

namespace qel::sim {
namespace {

// The label is copied without its terminator; the zero-filled record ends it. Labels must fit the
// field.
PortRecord Port(const char* label) {
  PortRecord port{};
  std::memcpy(port.label, label, std::strlen(label));
  return port;
}

// Builds one LIGHTS log line as the module writes it, ending in CRLF. Only the on/off word, the
// port and the two distances vary; %f gives six decimals, so 3.218 becomes 3.218000.
std::string Lights(const char* on_off, int port, double visibility, double distance) {
  char line[256];
  std::snprintf(line, sizeof line,
                "LIGHTS %s: Port %d, Visibility - %f km: lat: 1.000000, lon: 2.000000, Aircraft "
                "lat: 1.000000, lon: 2.000000, Range:  %f km\r\n",
                on_off, port, visibility, distance);
  return line;
}

// The clock as hour, minute and second bytes, printed as 12:00:16 and 12:00:32 in the table.
const std::uint8_t kNoon[3] = {12, 0, 16};
const std::uint8_t kLater[3] = {12, 0, 32};
const std::string kClick = "Sys_1Hz: Click! Time: FS clock = 12:00:16 \r\n";
const std::string kNotOpened = "Sys_1Hz: Click! QEL module IPC server not opened !\r\n";
const std::string kTimeFailed =
    "Sys_1Hz: Click! Request for time failed: IPC timed out all retries\r\n";

// Seconds 1 to 15 log nothing and count as no cycle, so four cycles run from 16 to 64. At 16 the
// last port decides: OFF for port 2 at 7 km, with the light word still 0x0000, so no change. At 32
// ON with 0x8000 is the one switch. At 48 the decision repeats and is not listed. At 64 no port is
// in range, giving cycles_in_range 3.
TEST(RunSummary, ListsTheDecisionsAsTheLogTellsThem) {
  const std::vector<PortRecord> ports = {Port("AAAA"), Port("BB")};
  RunSummary summary(0x0000);
  summary.Start("Module init OK!\r\n");
  for (int s = 1; s < 16; ++s) summary.Record(s, kNoon, 0, "");
  // Two ports in range: the bit goes on and off again within the second; the
  // cycle's decision is the last port's, and it leaves the light as it was.
  summary.Record(16, kNoon, 0x0000,
                 kClick + Lights("ON", 1, 3.218, 5) + Lights("OFF", 2, 3.218, 7));
  summary.Record(32, kLater, 0x8000,
                 "Sys_1Hz: Click! Time: FS clock = 12:00:32 \r\n" + Lights("ON", 2, 1.609, 2.5));
  summary.Record(48, kLater, 0x8000, kClick + Lights("ON", 2, 1.609, 2.5));
  summary.Record(64, kLater, 0x8000, kClick);
  EXPECT_EQ(summary.report().switches, 1u);
  EXPECT_EQ(summary.report().cycles_in_range, 3u);
  EXPECT_EQ(SummaryText(summary.report(), ports),
            "cycles run: 4 in 64 seconds (seconds 16 to 64, one every 16)\n"
            "light switches: 1 after the first decision (a switch: a cycle's decision unlike "
            "the one before it)\n"
            "   second  clock     light  port    visibility  distance  decision\n"
            "       16  12:00:16  off    2 \"BB\"    3.218 km  7.000 km  first (no change)\n"
            "       32  12:00:32  on     2 \"BB\"    1.609 km  2.500 km  switch\n"
            "failures: none\n");
}

// Text passed to Start counts too: its INI line is a failure and the init line is not. Kinds are
// listed in order of first appearance with their counts, 1 + 2 + 1 = 4.
TEST(RunSummary, CountsFailuresByKindAndAMissingPortList) {
  RunSummary summary(0x8000);
  summary.Start("Module init OK!\r\nUnable open QEL.INI!\r\n");
  summary.Record(16, kNoon, 0x8000, kNotOpened);
  summary.Record(32, kNoon, 0x8000, kTimeFailed);
  summary.Record(48, kNoon, 0x8000, kNotOpened);
  EXPECT_EQ(SummaryText(summary.report(), {}),
            "cycles run: 3 in 48 seconds (seconds 16 to 48, one every 16)\n"
            "light switches: none: no cycle found a port in range\n"
            "failures: 4\n"
            "  1 x Unable open QEL.INI!\n"
            "  2 x QEL module IPC server not opened !\n"
            "  1 x Request for time failed: IPC timed out all retries\n");
}

// At 32 the lights request failed, so the light's state after that cycle is unknown. The OFF
// decision is recorded as kAfterUnknown rather than a switch, and the repeat at 48 adds no
// decision, leaving two.
TEST(RunSummary, ADecisionAfterAFailedLightsRequestIsNoSwitch) {
  const std::vector<PortRecord> ports = {Port("AAAA")};
  RunSummary summary(0x0000);
  summary.Record(16, kNoon, 0x8000, kClick + Lights("ON", 1, 1.609, 1));
  summary.Record(32, kNoon, 0x8000,
                 kClick + Lights("OFF", 1, 6.436, 1) +
                     "Request for lights failed: IPC timed out all retries\r\n");
  summary.Record(48, kNoon, 0x0000, kClick + Lights("OFF", 1, 6.436, 1));
  ASSERT_EQ(summary.report().decisions.size(), 2u);
  EXPECT_EQ(summary.report().decisions[1].kind, Decision::kAfterUnknown);
  EXPECT_EQ(summary.report().switches, 0u);
  const std::string text = SummaryText(summary.report(), ports);
  EXPECT_NE(text.find("  first after a failure\n"), std::string::npos) << text;
}

// The last line of a run: the final light word, then what the pilot must know.
struct EndingCase {
  const char* name;
  std::vector<FailureCount> failures;
  std::vector<AskedFailure> asked;
  std::optional<std::string> port_list;  // the list's bytes, when the module read one
  // The last line of DryRunText, without its newline.
  std::string last_line;
  // The exit status VerdictOf must give.
  int status;
};

class RunEndings : public ::testing::TestWithParam<EndingCase> {};

// The port list is examined only when the case gives its bytes; nullopt stands for a list the
// module could not open.
TEST_P(RunEndings, SayTheFailuresNotAskedForAndAListOfNoPort) {
  const EndingCase& c = GetParam();
  DryRun run;
  run.report.failures = c.failures;
  run.asked = c.asked;
  run.log_kept = false;
  run.port_list_name = "Qel.ini";
  if (c.port_list) run.port_list = ExaminePortList(*c.port_list);
  const std::string text = DryRunText(run);
  // Searching back from size() - 2 steps past the final newline, so the substring is the last line
  // with its newline.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.last_line + "\n") << text;
  EXPECT_EQ(VerdictOf(run).status(), c.status);
}

const char* const kOpened = "QEL module IPC server not opened !";
const char* const kNoFile = "Unable open QEL.INI!";
const char* const kVisibility = "Request for visibility failed: IPC timed out all retries";
const std::string kPorts = "51.47;-0.46;5.5;25;EGLL\r\n";
using log_line::Kind;

// Failures covered by an asked option drop out of the count, leaving status 0 when nothing else
// failed. Two refused opens asked for by --server-version plus one unasked visibility failure
// leave 1, in the singular. An empty list and a comment-only list both mean no port held.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEndings,
    ::testing::Values(
        EndingCase{"a run that went well", {}, {}, kPorts, "final light word: 0x0000", 0},
        EndingCase{"79 failures of a server never found",
                   {{kOpened, 79}},
                   {},
                   kPorts,
                   "final light word: 0x0000; 79 failures you did not ask for (exit status 1)",
                   1},
        EndingCase{"the same with --server none",
                   {{kOpened, 79}},
                   {{Kind::kNotOpened, "--server none"}},
                   kPorts,
                   "final light word: 0x0000",
                   0},
        EndingCase{"a server refused as asked, a value that failed unasked",
                   {{kOpened, 2}, {kVisibility, 1}},
                   {{Kind::kNotOpened, "--server-version 19980004"}},
                   kPorts,
                   "final light word: 0x0000; 1 failure you did not ask for (exit status 1)",
                   1},
        EndingCase{"requests left unanswered as asked",
                   {{kOpened, 1}, {kVisibility, 3}},
                   {{Kind::kNotOpened, "--ignore-messages 1-20"},
                    {Kind::kValueFailed, "--ignore-messages 1-20"}},
                   kPorts,
                   "final light word: 0x0000",
                   0},
        EndingCase{"a port list that cannot be opened",
                   {{kNoFile, 1}},
                   {},
                   std::nullopt,
                   "final light word: 0x0000; 1 failure you did not ask for (exit status 1)",
                   1},
        EndingCase{"--ini none",
                   {{kNoFile, 1}},
                   {{Kind::kNoPortFile, "--ini none"}},
                   std::nullopt,
                   "final light word: 0x0000",
                   0},
        EndingCase{"an empty port list",
                   {},
                   {},
                   "",
                   "final light word: 0x0000; the module held no port from its port list (exit "
                   "status 1)",
                   1},
        EndingCase{"no port and failures",
                   {{kOpened, 2}},
                   {},
                   "# my ports\r\n",
                   "final light word: 0x0000; the module held no port from its port list, and 2 "
                   "failures you did not ask for (exit status 1)",
                   1}),
    [](const ::testing::TestParamInfo<EndingCase>& param) {
      // Each case's name becomes its test name, so names must differ.
      return test::CamelCaseName(param.param.name);
    });

// Failures asked for are still listed and counted in the total of 3, each marked with its option;
// with no cycles the first line gives no range of seconds.
TEST(RunSummary, MarksTheFailuresAskedForWithTheirOption) {
  CycleReport report;
  report.failures = {{kOpened, 2}, {kVisibility, 1}};
  EXPECT_EQ(SummaryText(report, {}, {{Kind::kNotOpened, "--server none"}}),
            "cycles run: 0 in 0 seconds\n"
            "light switches: none: no cycle found a port in range\n"
            "failures: 3\n"
            "  2 x QEL module IPC server not opened ! (asked for by --server none)\n"
            "  1 x Request for visibility failed: IPC timed out all retries\n");
}

// What the summary says of the port list: nothing when every line is a port
// where it seems to be.
struct PortListCase {
  const char* name;
  std::string bytes;
  std::string said;
};

class PortLists : public ::testing::TestWithParam<PortListCase> {};

// An empty result means the summary says nothing of the port list.
TEST_P(PortLists, AreNamedWhenTheModuleHeldNoPortOrSkippedLinesOrMisplacedPorts) {
  DryRun run;
  run.port_list_name = "Qel.ini";
  run.port_list = ExaminePortList(GetParam().bytes);
  EXPECT_EQ(PortListText(run), GetParam().said);
}

using test::Utf16;

// Each line holds no semicolon, so the module skips it as a port line.
std::string CommentLines(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "# port " + std::to_string(i) + "\r\n";
  return lines;
}

// What follows Qel.ini and a line number for every skipped line.
const std::string kSkipped =
    ": warning: not a port line: 0 semicolons where a port line needs at least three; "
    "skipped, it takes no port number\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PortLists,
    ::testing::Values(
        PortListCase{"every line a port", kPorts + kPorts, ""},
        PortListCase{"blank lines only skipped", kPorts + "\r\n" + kPorts, ""},
        PortListCase{"an empty list", "",
                     "Qel.ini: no port line: the module held no port and never touched the "
                     "light\n"},
        PortListCase{"a list saved as UTF-16", Utf16(kPorts),
                     "Qel.ini: warning: saved as Unicode (UTF-16): save it as ANSI; the module "
                     "reads its bytes as they are, so each line ends at its first NUL byte, and "
                     "holds no port\n"},
        PortListCase{"a list of comment lines", CommentLines(2),
                     "Qel.ini: no port line: the module held no port and never touched the "
                     "light; it skipped these lines:\n"
                     "Qel.ini:1" +
                         kSkipped + "Qel.ini:2" + kSkipped},
        PortListCase{"a skipped line among ports", kPorts + "London Heathrow\r\n" + kPorts,
                     "Qel.ini: the module skipped 1 line; a skipped line takes no port number:\n"
                     "Qel.ini:2" +
                         kSkipped},
        PortListCase{"a decimal comma", "51,47;-0,45;5,5;30;EGLL\r\n" + kPorts,
                     "Qel.ini: the module holds 1 port elsewhere than the line seems to say "
                     "(qelsim --check Qel.ini says more):\n"
                     "Qel.ini:1: warning: port 1 is misplaced: the module puts it 61.0 km from "
                     "where the numbers with decimal points put it\n"},
        PortListCase{"a latitude that is no number", "N51;-0.45;5.5;30;EGLL\r\n",
                     "Qel.ini: the module holds 1 port elsewhere than the line seems to say "
                     "(qelsim --check Qel.ini says more):\n"
                     "Qel.ini:1: warning: the latitude field \"N51\" holds no number: read as 0\n"},
        PortListCase{
            "a comment line read as a port", "# My ports; lat; lon; threshold; range\r\n" + kPorts,
            "Qel.ini: the module holds 1 port elsewhere than the line seems to say "
            "(qelsim --check Qel.ini says more):\n"
            "Qel.ini:1: warning: looks like a comment or a header, but the module knows "
            "neither: it reads the line as port 1 at 0,0, never in range, and numbers every "
            "later port one higher\n"},
        PortListCase{"more skipped lines than are listed", kPorts + CommentLines(10),
                     "Qel.ini: the module skipped 10 lines; a skipped line takes no port number:\n"
                     "Qel.ini:2" +
                         kSkipped + "Qel.ini:3" + kSkipped + "Qel.ini:4" + kSkipped + "Qel.ini:5" +
                         kSkipped + "Qel.ini:6" + kSkipped + "Qel.ini:7" + kSkipped + "Qel.ini:8" +
                         kSkipped + "Qel.ini:9" + kSkipped +
                         "Qel.ini: and 2 more lines skipped (qelsim --check names them all)\n"}),
    [](const ::testing::TestParamInfo<PortListCase>& param) {
      return test::CamelCaseName(param.param.name);
    });

// The options that ask for failures, each named as the pilot gives it.
TEST(FailuresAskedFor, NameTheOptionsThatAskForEachKind) {
  // Turns each AskedFailure into one line naming its kind and option, in the order
  // FailuresAskedFor returns them.
  auto asked = [](const DryRunRequest& request) {
    std::string text;
    for (const AskedFailure& a : FailuresAskedFor(request)) {
      text += (a.kind == Kind::kNoPortFile  ? "no port file: "
               : a.kind == Kind::kNotOpened ? "not opened: "
                                            : "value failed: ") +
              a.option + "\n";
    }
    return text;
  };
  DryRunRequest request;
  EXPECT_EQ(asked(request), "") << "a plain run asks for none";
  request.no_ini = true;
  request.server.kind = server::WindowClass::kNone;
  // The port file's option comes before the server's.
  EXPECT_EQ(asked(request), "no port file: --ini none\nnot opened: --server none\n");
  request = {};
  request.server.kind = server::WindowClass::kNetworkClient;
  request.server.server_version = 0x19980004;
  request.server.sim_version = 0x12340009;
  // Versions are written as bare hex digits: 0x19980004 gives 19980004, one entry for each
  // version.
  EXPECT_EQ(asked(request),
            "not opened: --server-version 19980004\nnot opened: --sim-version 12340009\n");
  request = {};
  request.server.ignore_from = 2;
  request.server.ignore_to = 10;
  // One range of ignored messages accounts for both a server never opened and a value that failed.
  EXPECT_EQ(asked(request),
            "not opened: --ignore-messages 2-10\nvalue failed: --ignore-messages 2-10\n");
}

// Without a LIGHTS line the cycle reads "no port in range"; otherwise ports are joined by commas
// and any failure follows a semicolon, without its CRLF.
TEST(DescribeCycle, NamesThePortsThatActedAndTheFailures) {
  EXPECT_EQ(DescribeCycle("Sys_1Hz: Click! Time: FS clock = 12:00:16 \r\n"), "no port in range");
  EXPECT_EQ(DescribeCycle(Lights("ON", 1, 1, 1) + Lights("OFF", 3, 1, 1) +
                          "Request for lights failed: IPC timed out all retries\r\n"),
            "port 1 ON, port 3 OFF; Request for lights failed: IPC timed out all retries");
}

}  // namespace
}  // namespace qel::sim
