// The dry run called in-process: the value it gives back, its two views (the
// summary and the map) agreeing, the summary agreeing with --explain of its log,
// refusals before anything is written, and Ctrl-C.
#include "qelsim/run/dry_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/interrupt.h"
#include "qelsim/base/interrupt_flag.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/source.h"
#include "qelsim/logs/explain.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/run/summary.h"
#include "support/scoped_environment.h"
#include "support/test_names.h"

namespace qel::sim {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kExamples = QEL_EXAMPLES_DIR;
const std::string kGolden = QEL_E2E_DIR "/golden";

class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlightRequest flight;
    flight.example_flight = kExamples + "/flight.csv";
    Outcome<FlightSource> made = MakeFlight(flight);
    ASSERT_TRUE(made) << made.failure().message;
    source_ = *made;
    request_.source = &source_;
    request_.example_ini = kExamples + "/Qel.ini";
    request_.module_path = QEL_MODULE_PATH;
    request_.dir = folder_.path();
  }

  TemporarySimDir folder_{"qel-dry-run"};
  FlightSource source_;
  DryRunRequest request_;
  std::ostringstream said_;
};

TEST_F(DryRunTest, TheExampleGivesTheGoldenLogAndAValueBothViewsRender) {
  const fs::path here = fs::current_path();
  Outcome<DryRun> run = RunDryRun(request_, said_);
  ASSERT_TRUE(run) << run.failure().message;
  EXPECT_EQ(fs::current_path(), here) << "the caller's directory is given back";
  EXPECT_EQ(Read(folder_.ModulePath("Qel.log")), Read(kGolden + "/example.log"));
  EXPECT_EQ(run->ports.size(), 4u);
  EXPECT_EQ(run->report.cycles, 79);
  EXPECT_EQ(run->report.seconds, 1276);
  EXPECT_EQ(run->track.size(), 1276u);
  EXPECT_EQ(run->final_word, 0x0000);
  EXPECT_TRUE(run->log_kept);
  // The track's switches and the log's decisions are the same seconds: the first
  // decision turned the light on.
  ASSERT_EQ(run->switches.size(), run->report.decisions.size());
  for (std::size_t i = 0; i < run->switches.size(); ++i) {
    EXPECT_EQ(run->switches[i].second, run->report.decisions[i].second);
    EXPECT_EQ(run->switches[i].on, run->report.decisions[i].on);
    EXPECT_TRUE(run->report.decisions[i].changed);
  }
  EXPECT_EQ(run->report.switches, 1u);
  std::string expected = Read(QEL_E2E_DIR "/expected/example.txt");
  std::string text = DryRunText(*run);
  std::string dir_log = (fs::path(folder_.path()) / "modules" / "Qel.log").string();
  text.replace(text.find(dir_log), dir_log.size(), "<DIR>/modules/Qel.log");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(said_.str(), "") << "a flight file is not announced";
  EXPECT_EQ(RenderSvgMap(*run), Read(kGolden + "/example_map.svg"));
}

TEST_F(DryRunTest, AnotherPortListInTheFolderIsRefusedAndLeftAlone) {
  const std::string theirs = "1;2;3;4;MINE\r\n";
  { std::ofstream(folder_.ModulePath("Qel.ini"), std::ios::binary) << theirs; }
  request_.ini = kExamples + "/Qel.ini";
  Outcome<DryRun> run = RunDryRun(request_, said_);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.failure().status, kExitRefused);
  EXPECT_NE(run.failure().message.find("is there already, and is another file"), std::string::npos)
      << run.failure().message;
  EXPECT_EQ(Read(folder_.ModulePath("Qel.ini")), theirs);
  EXPECT_FALSE(fs::exists(folder_.ModulePath("Qel.log")));

  request_.ini.reset();
  request_.no_ini = true;
  run = RunDryRun(request_, said_);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.failure().status, kExitRefused);
  EXPECT_EQ(Read(folder_.ModulePath("Qel.ini")), theirs);
}

TEST_F(DryRunTest, TheSamePortListAgainIsNoConflict) {
  request_.ini = kExamples + "/Qel.ini";
  ASSERT_TRUE(RunDryRun(request_, said_));
  Outcome<DryRun> again = RunDryRun(request_, said_);
  ASSERT_TRUE(again) << again.failure().message;
}

TEST_F(DryRunTest, AModuleThatDoesNotLoadIsRefused) {
  request_.module_path = kExamples + "/flight.csv";
  Outcome<DryRun> run = RunDryRun(request_, said_);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.failure().status, kExitRefused);
  EXPECT_NE(run.failure().message.find("cannot load the module"), std::string::npos);
}

TEST_F(DryRunTest, CtrlCStopsTheModuleAndRemovesTheTemporaryFolder) {
  CatchInterrupts();
  request_.dir.reset();
  request_.interrupt_at = 100;
  const fs::path here = fs::current_path();
  // The run's temporary folder goes into a folder of the test's own.
  const fs::path temporary = fs::path(folder_.path()) / "tmp";
  fs::create_directory(temporary);
  Outcome<DryRun> run = [&] {
    const test::ScopedEnvironment tmpdir("TMPDIR", temporary.c_str());
    Outcome<DryRun> ran = RunDryRun(request_, said_);
    // The note outlives the run, as in qelsim, which then ends; the later runs of
    // this process must not see it, whatever this test finds.
    g_interrupted = 0;
    return ran;
  }();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.failure().status, kExitInterrupted);
  EXPECT_EQ(run.failure().message,
            "interrupted at simulated second 100 of 1276: the module was stopped and nothing was "
            "written; its folder is removed");
  EXPECT_EQ(fs::current_path(), here);
  EXPECT_TRUE(fs::is_empty(temporary)) << "the run's folder is left in " << temporary;
}

// A flight that the map draws and the module was shown: the aircraft between the
// rows, one track point a second, and the same place in the log at each look.
struct FlownCase {
  const char* name;
  FlightRequest flight;
  std::string ini;
  const char* logged;       // a line the log holds
  double most_km_a_second;  // the track's longest step from one second to the next
  const char* said;         // what the run says before it, or ""
};

std::string WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST_F(DryRunTest, TheAircraftFliesBetweenTheRowsAndTheTrackIsWhatTheModuleSaw) {
  const std::string egll_egkk = QEL_E2E_DIR "/scenarios/egll_egkk.ini";
  FlightRequest two_rows, example, route, two_ports;
  two_rows.flight_path = WriteFile(fs::path(folder_.path()) / "two_rows.csv",
                                   "time,lat,lon,vis_sm\r\n0,51.8,-0.4619,1\r\n"
                                   "600,51.1481,-0.1903,1\r\n");
  example.flight_path = kExamples + "/flight.csv";
  route.route = "EGLL,EGKK";
  route.visibility_sm = std::vector<double>{0.5};
  route.airport_table = QEL_AIRPORT_TABLE;
  two_ports.flight_path = QEL_E2E_DIR "/scenarios/two_ports.csv";
  const FlownCase cases[] = {
      // Held rows stood the aircraft 37 km out for 600 s, then put it at Gatwick.
      {"two rows past Heathrow in fog", two_rows, egll_egkk, "LIGHTS ON: Port 1, ", 0.13, ""},
      // A row a minute made the example's aircraft jump 5 km at a time.
      {"the bundled example", example, kExamples + "/Qel.ini", "LIGHTS ON: Port 2, ", 0.09, ""},
      {"a route", route, egll_egkk, "LIGHTS ON: Port 2, ", 0.13, ""},
      {"rows too far apart for the ports", two_ports, QEL_E2E_DIR "/scenarios/two_ports.ini",
       "LIGHTS ON: Port 1, ", 11.2,
       "two_ports.csv:2-3: warning: the aircraft moves 35.9 km in 16 s here, farther than the "
       "smallest range, 30 km of port 1 \"PRT1\": the module may never see it in range\n"}};
  for (const FlownCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome<FlightSource> made = MakeFlight(c.flight);
    ASSERT_TRUE(made) << made.failure().message;
    request_.source = &*made;
    request_.ini = c.ini;
    request_.dir = (fs::path(folder_.path()) / c.name).string();
    std::ostringstream said;
    Outcome<DryRun> run = RunDryRun(request_, said);
    ASSERT_TRUE(run) << run.failure().message;
    if (*c.said != '\0') {
      EXPECT_NE(said.str().find(c.said), std::string::npos) << said.str();
    }
    double most = 0;
    for (std::size_t i = 1; i < run->track.size(); ++i) {
      const TrackPoint &a = run->track[i - 1], &b = run->track[i];
      most = std::max(most, GreatCircleKm(a.latitude, a.longitude, b.latitude, b.longitude));
    }
    EXPECT_LT(most, c.most_km_a_second);
    // Each look's LIGHTS lines name the aircraft where the track has it at that second
    // (the module counts its ticks on from an earlier run in this process).
    const std::string log = Read(fs::path(*request_.dir) / "modules" / "Qel.log");
    EXPECT_NE(log.find(c.logged), std::string::npos);
    int second = run->report.first_cycle - 16, lights = 0;
    for (const TextLine& line : SplitLines(log)) {
      if (line.text.starts_with("Sys_1Hz: Click!")) second += 16;
      const std::size_t at = line.text.find("Aircraft lat: ");
      if (at == std::string_view::npos) continue;
      ++lights;
      ASSERT_GE(second, 1);
      ASSERT_LE(static_cast<std::size_t>(second), run->track.size());
      const TrackPoint& point = run->track[static_cast<std::size_t>(second) - 1];
      ASSERT_EQ(point.second, second);
      EXPECT_TRUE(line.text.substr(at).starts_with(
          Printf("Aircraft lat: %f, lon: %f, ", point.latitude, point.longitude)))
          << second << ": " << line.text;
    }
    EXPECT_GT(lights, 0);
  }
}

// The golden scenarios of the end-to-end runs, in-process: the summary's count of
// switches and its decisions are those --explain finds in the same run's log, and
// every failure a scenario shows was asked for by its options.
struct Scenario {
  const char* name;
  const char* golden;
  std::optional<std::string> ini{};  // in tests/e2e/scenarios; none: the bundled example
  bool no_ini = false;
  std::optional<std::string> flight{};  // in tests/e2e/scenarios; none: the bundled example
  std::optional<std::vector<double>> route_visibility{};  // a route EGLL,EGKK in this weather
  std::optional<std::int64_t> seconds{};
  std::uint16_t light_word = 0;
  ServerSettings server{};
};

ServerSettings Server(server::WindowClass kind, std::uint32_t version = 0, std::uint32_t sim = 0,
                      std::uint32_t ignore_to = 0) {
  ServerSettings settings;
  settings.kind = kind;
  if (version != 0) settings.server_version = version;
  if (sim != 0) settings.sim_version = sim;
  if (ignore_to != 0) settings.ignore_from = 2, settings.ignore_to = ignore_to;
  return settings;
}

class GoldenScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(GoldenScenarios, SummaryAndExplanationCountTheSameSwitches) {
  const Scenario& c = GetParam();
  const std::string scenarios = QEL_E2E_DIR "/scenarios/";
  FlightRequest flight;
  flight.example_flight = kExamples + "/flight.csv";
  if (c.flight) flight.flight_path = scenarios + *c.flight;
  if (c.route_visibility) {
    flight.route = "EGLL,EGKK";
    flight.visibility_sm = c.route_visibility;
    flight.airport_table = QEL_AIRPORT_TABLE;
  }
  Outcome<FlightSource> source = MakeFlight(flight);
  ASSERT_TRUE(source) << source.failure().message;
  TemporarySimDir folder("qel-golden");
  DryRunRequest request;
  request.source = &*source;
  request.example_ini = kExamples + "/Qel.ini";
  if (c.ini) request.ini = scenarios + *c.ini;
  request.no_ini = c.no_ini;
  request.module_path = QEL_MODULE_PATH;
  request.dir = folder.path();
  request.seconds = c.seconds;
  request.light_word = c.light_word;
  request.server = c.server;
  std::ostringstream said;
  Outcome<DryRun> run = RunDryRun(request, said);
  ASSERT_TRUE(run) << run.failure().message;
  // The module's tick count outlives a run in this process, so its cycles may
  // fall on other seconds than in the golden log (the end-to-end runs, a process
  // each, match it byte for byte); the two counts must agree all the same.
  const std::string log = Read(folder.ModulePath("Qel.log"));
  ASSERT_EQ(log.substr(0, log.find("Sys_1Hz")),
            Read(kGolden + "/" + c.golden).substr(0, log.find("Sys_1Hz")));

  const LogExplanation explained = Explain(log);
  EXPECT_EQ(run->report.switches, explained.switches);
  EXPECT_EQ(run->report.cycles_in_range, explained.cycles_in_range);
  ASSERT_EQ(run->report.decisions.size(), explained.decisions.size());
  for (std::size_t i = 0; i < explained.decisions.size(); ++i) {
    const RunDecision& ran = run->report.decisions[i];
    const LoggedDecision& told = explained.decisions[i];
    EXPECT_EQ(ran.kind, told.kind) << i;
    EXPECT_EQ(ran.on, told.lights.on) << i;
    EXPECT_EQ(ran.port, told.lights.port) << i;
    // The run knows the clock the server held even where the module failed to read it.
    const std::string& logged_clock = explained.cycles[told.cycle].clock;
    if (!logged_clock.empty()) {
      EXPECT_EQ(ran.clock, logged_clock) << i;
    }
  }
  // Both say the count in the same words.
  const std::string headline =
      SwitchesHeadline(explained.switches, explained.decisions.size(), explained.cycles_in_range);
  EXPECT_NE(DryRunText(*run).find("\n" + headline + "\n"), std::string::npos) << DryRunText(*run);
  EXPECT_NE(ExplanationText(explained, "Qel.log").find("\n" + headline + "\n"), std::string::npos);
  EXPECT_EQ(VerdictOf(*run).status(), kExitDone) << DryRunText(*run);
  for (const LogProblem& p : explained.problems) {
    EXPECT_EQ(p.text.find("cannot have written"), std::string::npos) << p.line << ": " << p.text;
  }
}

using server::WindowClass;
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenScenarios,
    ::testing::Values(
        Scenario{"example", "example.log"},
        Scenario{"two_ports", "two_ports.log", "two_ports.ini", false, "two_ports.csv",
                 std::nullopt, std::nullopt, 0x7FFF},
        Scenario{"raw_values", "raw_values.log", "raw.ini", false, "raw.csv", std::nullopt, 32},
        Scenario{"no_server", "no_server.log", "two_ports.ini", false, "two_ports.csv",
                 std::nullopt, 32, 0x1234, Server(WindowClass::kNone)},
        Scenario{"range_edge", "range_edge.log", "range_edge.ini", false, "range_edge.csv",
                 std::nullopt, 48},
        Scenario{"no_port_file", "no_port_file.log", std::nullopt, true, std::nullopt, std::nullopt,
                 std::nullopt, 0x8001},
        Scenario{"network_client_refused", "not_opened_once.log", "two_ports.ini", false,
                 "two_ports.csv", std::nullopt, 16, 0,
                 Server(WindowClass::kNetworkClient, 0x19980004)},
        Scenario{"server_refused_sim", "not_opened_once.log", "two_ports.ini", false,
                 "two_ports.csv", std::nullopt, 16, 0,
                 Server(WindowClass::kIpcServer, 0, 0x12340009)},
        Scenario{"network_client_accepted", "network_client.log", "two_ports.ini", false,
                 "two_ports.csv", std::nullopt, 32, 0, Server(WindowClass::kNetworkClient)},
        Scenario{"clock_unanswered", "clock_unanswered.log", "two_ports.ini", false,
                 "two_ports.csv", std::nullopt, 32, 0, Server(WindowClass::kIpcServer, 0, 0, 10)},
        Scenario{"route_fog", "route_fog.log", "egll_egkk.ini", false, std::nullopt,
                 std::vector<double>{0.5}},
        Scenario{"route_fog_clear_fog", "route_fog_clear_fog.log", "egll_egkk.ini", false,
                 std::nullopt, std::vector<double>{0.5, 10, 0.5}}),
    [](const ::testing::TestParamInfo<Scenario>& param) {
      return test::CamelCaseName(param.param.name);
    });

TEST(FlightSources, ARouteAndItsWrittenFlightFlyAlike) {
  FlightRequest request;
  request.route = "EGLL,EGKK";
  request.visibility_sm = std::vector<double>{0.5};
  request.airport_table = QEL_AIRPORT_TABLE;
  Outcome<FlightSource> route = MakeFlight(request);
  ASSERT_TRUE(route) << route.failure().message;
  EXPECT_EQ(route->csv, Read(kGolden + "/route_fog.csv"));
  EXPECT_TRUE(route->announce);
  EXPECT_EQ(route->description, "route EGLL - EGKK: 40.5 km at 250 kt, 315 s moving, 379 s in all");
  ASSERT_EQ(route->marks.size(), 2u);
  EXPECT_EQ(route->marks[1].ident, "EGKK");

  request = {};
  request.flight_path = kGolden + "/route_fog.csv";
  Outcome<FlightSource> file = MakeFlight(request);
  ASSERT_TRUE(file) << file.failure().message;
  EXPECT_FALSE(file->announce);
  EXPECT_TRUE(file->marks.empty());
  ASSERT_EQ(file->flight.rows.size(), route->flight.rows.size());
  EXPECT_EQ(file->flight.rows.back().time, route->flight.rows.back().time);
}

}  // namespace
}  // namespace qel::sim
