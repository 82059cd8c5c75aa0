// The dry run as a value and as a library function: qelsim plays the simulator
// for the module and gives back what happened (the ports as the module held them,
// the track second by second, each switch of the light bit, the cycles and the
// failures, the final light word). The summary and the map are two views of it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "config/port_table.h"
#include "qelsim/base/failure.h"
#include "qelsim/host/module_call.h"
#include "qelsim/host/platform.h"
#include "qelsim/logs/log_lines.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

// A port the look found in range, and what it decided.
struct PortInRange {
  int port = 0;  // 1-based, as the log numbers it
  double distance_km = 0;
  bool on = false;
};

// What the module logged in one of its looks, for the report's timeline.
struct LoggedLook {
  int second = 0;     // the host event it ran in
  std::string clock;  // the simulator's, HH:MM:SS; empty when it was not read
  // The visibility the module saw; none when no port was in range, since the
  // module logs it only with a decision.
  std::optional<double> visibility_km;
  std::optional<double> latitude, longitude;  // the aircraft's, as logged with a decision
  std::vector<PortInRange> in_range;          // in file order: the last one decided
  bool failed = false;                        // a failure line ended or marred the look
  bool light_on = false;                      // the bit after the look
};

struct TrackPoint {
  int second;            // host event number, 1-based
  double latitude;       // degrees, as the module converts the server's raw value
  double longitude;      // degrees
  double visibility_km;  // as the module converts it
  bool light_on;         // bit 15 of the light word after this second's event
};

struct SwitchMark {
  int second;
  double latitude;
  double longitude;
  double visibility_km;
  bool on;  // the bit after the switch
};

// An airport the flight was planned through (--route).
struct AirportMark {
  std::string ident;
  std::string name;
  double latitude;
  double longitude;
};

// A decision of the light bit as the module's log tells it, counted as --explain
// counts them (LightBitHistory): the first, each switch, and the first after a
// failure left the bit unknown.
struct RunDecision {
  int second;
  std::string clock;  // the simulator's, HH:MM:SS
  Decision kind;
  bool changed;  // the light bit was other before its second
  bool on;
  int port;
  double visibility_km;
  double distance_km;
};

// A kind of failure the log shows, and how often.
struct FailureCount {
  std::string text;
  int count;
};

// What the module wrote to its log over the run, second by second.
struct CycleReport {
  int seconds = 0;  // host events raised
  int cycles = 0;   // light control cycles run
  int first_cycle = 0, last_cycle = 0;
  std::size_t cycles_in_range = 0;  // cycles with a LIGHTS line
  std::vector<RunDecision> decisions;
  std::size_t switches = 0;  // the decisions of kind kSwitch
  std::vector<FailureCount> failures;
};

// A kind of failure the pilot asked for with an option: the run is meant to show it.
struct AskedFailure {
  log_line::Kind kind;  // kNoPortFile, kNotOpened or kValueFailed
  std::string option;   // "--server none"
};

struct DryRun {
  std::vector<PortRecord> ports;  // in file order; port numbers are 1-based positions
  std::vector<TrackPoint> track;
  std::vector<SwitchMark> switches;
  std::vector<AirportMark> airports;  // the route's, in flying order; empty for a flight file
  std::string flight;                 // the flight source, in one line
  CycleReport report;
  std::vector<LoggedLook> looks;  // each look the module logged, for the timeline
  std::uint16_t start_word = 0;
  std::uint16_t final_word = 0;
  std::vector<std::string> warnings;  // of the host: registrations left behind
  std::string log_path;               // the module's log
  bool log_kept = true;               // false when it went with the temporary folder
  std::vector<AskedFailure> asked;    // the failures the options asked for
  // The port list the module read, named as the pilot knows it, and what --check
  // makes of it; none when the module had none it could open.
  std::string port_list_name;
  std::optional<PortListCheck> port_list;
};

struct FlightSource;

// Everything a dry run takes, every file already checked.
struct DryRunRequest {
  const FlightSource* source = nullptr;
  std::optional<std::string> ini;  // a port list to copy in
  bool no_ini = false;             // run without one (--ini none)
  std::string example_ini;         // for a folder that has none
  std::string module_path;
  std::optional<std::string> dir;  // else a new temporary folder
  bool keep = false;
  std::optional<std::int64_t> seconds;  // else the flight's last time + 16
  std::uint16_t light_word = 0;
  ServerSettings server;
  std::optional<FpuMode> fpu;  // else the Windows thread's
  bool verbose = false;
  std::int64_t interrupt_at = 0;  // a test's hook: a real Ctrl-C at this simulated second
};

// The failures the request's options ask for: --ini none the missing port list;
// --server none, the version options and --ignore-messages a server that is not
// found or refuses; --ignore-messages also requests that go unanswered.
std::vector<AskedFailure> FailuresAskedFor(const DryRunRequest& request);

// Runs the module through the flight. `out` gets what is said while it runs (a
// route's description, --verbose's lines, the host's warnings); the summary is
// for the caller to render. Fails with kExitRefused before the module is loaded
// (a server window in the way, a port list in the folder that is not the one
// given), kExitProblems when a call into the module broke, kExitInterrupted on
// Ctrl-C, the module stopped and the temporary folder gone unless kept.
Outcome<DryRun> RunDryRun(const DryRunRequest& request, std::ostream& out);

}  // namespace qel::sim
