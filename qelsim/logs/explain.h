// `qelsim --explain LOG`: reads a Qel.log that the module wrote in the simulator
// and tells the pilot what happened, as a value first (the ports it loaded with
// what --check would say of them, the cycles, each decision of the light, each
// failure with its meaning and remedy, the longest stretch without a server, each
// problem with its line and the verdict) and then as the text the pilot reads.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/port_table.h"
#include "ipc/ipc_result.h"
#include "qelsim/logs/log_lines.h"

namespace qel::sim {

constexpr int kExplainClean = 0;     // the log shows a session that went well
constexpr int kExplainProblems = 1;  // a log of the module, showing problems
constexpr int kExplainNotALog = 2;   // missing, unreadable, or not a log the module wrote

// A port as the log loaded it.
struct LoggedPort {
  int line = 0;            // the log's line of its first INIT line
  std::string fields[5];   // as the module split them; a short label keeps its newline
  double printed[4] = {};  // the second INIT line: latitude, longitude, threshold, range
  PortRecord record = {};  // as the module holds it: its fields read by the module's reader
  std::string label;
  // What --check says of how the module reads these fields, each a warning.
  std::vector<std::string> findings;
};

// A LIGHTS line, and why the module cannot have written it as it stands (empty
// when it can have).
struct LoggedLights {
  int line = 0;
  LightsLine lights;
  std::vector<std::string> impossible;
};

struct LoggedCycle {
  int line = 0;           // its click line
  bool opened = false;    // the IPC server answered
  std::string clock;      // the simulator's, "hh:mm:ss"; empty when not read
  int clock_seconds = 0;  // that clock in seconds from its midnight
  // 1 on the log's first day, one more each time the clock goes back past midnight.
  int day = 1;
  std::vector<LoggedLights> lights;
  bool failed_after_lights = false;  // a failure followed its last LIGHTS line
};

// A decision of the light bit worth telling: a first, a switch, or one after the
// bit was left unknown.
struct LoggedDecision {
  Decision kind = Decision::kFirst;
  std::size_t cycle = 0;  // into LogExplanation::cycles
  int line = 0;           // its LIGHTS line
  LightsLine lights;
};

// What sets a decision of the log apart, as the explanation says it: "first
// decision in the log", "switch", or the first after a failure.
const char* LogDecisionWord(Decision kind);

// One kind of failure line, where it stands, and what it means to the pilot.
struct LoggedFailure {
  std::string text;               // the line without the click
  std::optional<IpcResult> code;  // the result code its reason names, if any
  std::string help;               // what it means and what the module did next
  std::vector<int> lines;
};

struct ServerGap {
  std::size_t cycles = 0;
  int first_line = 0, last_line = 0;
  std::string before;  // the clock (or line) of the last cycle that reached it; empty: none
  std::string after;   // the first that reached it again; empty: none
};

// A line the module did not write as it stands, or the log's end.
struct LogProblem {
  int line = 0;
  std::string text;
};

struct LogExplanation {
  int status = kExplainNotALog;
  // The verdict in one sentence, without the file's name and the exit status;
  // `verdict_line` the line it names, 0 for the file as a whole.
  std::string verdict;
  int verdict_line = 0;

  // What follows only for a log of the module.
  std::size_t line_count = 0;
  int no_port_file_line = 0;  // the module could not open its port list
  std::vector<LoggedPort> ports;
  std::vector<LoggedCycle> cycles;
  int days = 1;  // the days the cycles' clocks run over
  std::vector<LoggedDecision> decisions;
  std::size_t switches = 0;         // decisions unlike the one before them
  std::size_t cycles_in_range = 0;  // cycles with a LIGHTS line
  std::vector<LoggedFailure> failures;
  std::optional<ServerGap> server_gap;  // none when every cycle reached the server
  std::vector<LogProblem> problems;     // in the order found
  std::size_t lines_not_listed = 0;     // foreign lines beyond those in `problems`
  std::size_t problem_count = 0;        // everything the verdict counts
};

// How much of a log's text (a line, a label) the explanation quotes before it cuts.
inline constexpr std::size_t kLogQuoteMax = 60;

// Reads the log held in `bytes`.
LogExplanation Explain(std::string_view bytes);

// The explanation as the pilot reads it, naming the log `name` in every line.
std::string ExplanationText(const LogExplanation& explanation, const std::string& name);

// Lines of that text, each without its newline, for a page that shows them: the
// last line with the verdict, a cycle's clock ("day 2 00:00:48" when the log runs
// over more than one day), the cycles and the server's line (empty when no cycle ran).
std::string ExplainedVerdict(const LogExplanation& explanation, const std::string& name);
std::string ExplainedWhen(const LogExplanation& explanation, const LoggedCycle& cycle);
std::string ExplainedCycles(const LogExplanation& explanation);
std::string ExplainedServer(const LogExplanation& explanation);
// "port 2" and its label cut as the text quotes it, when the log listed a port 2.
std::string LoggedPortName(const LogExplanation& explanation, int number);
// A failure's lines as the text lists them: "line 6", "lines 6, 9, ... and 3 more".
std::string ExplainedLines(const std::vector<int>& lines);

// What the explanation tells a pilot whose module could not open its port list.
extern const char* const kExplainNoPortFileHelp;

// Explains the log held in `bytes` to `out`; returns the exit status.
int ExplainLogText(std::string_view bytes, const std::string& name, std::ostream& out);

// Reads the file at `path` and explains it.
int ExplainLog(const std::string& path, std::ostream& out);

}  // namespace qel::sim
