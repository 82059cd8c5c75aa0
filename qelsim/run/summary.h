// The end of a dry run as a pilot reads it: what the module made of its port list
// when the pilot must know it, the cycles run, each decision of the light bit
// (when, where, which port, at what visibility and distance), the failures by
// kind, and a last line with the final light word and the run's verdict. Gathered
// from what the module wrote to its log each second, and rendered from the dry
// run's value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/port_table.h"
#include "qelsim/run/dry_run.h"

namespace qel::sim {

class RunSummary {
 public:
  explicit RunSummary(std::uint16_t start_word);

  // What the start entry logged: a port list that could not be opened is a failure.
  void Start(std::string_view written);

  // One host event: its second, the simulator clock the server held, the light
  // word after it and what the module appended to its log during it (a whole
  // cycle, when it ran one).
  void Record(int second, const std::uint8_t clock[3], std::uint16_t after,
              std::string_view written);

  const CycleReport& report() const { return report_; }

 private:
  bool on_;  // the light bit before the next event
  LightBitHistory history_;
  CycleReport report_;
};

// The summary's lines for a report: the cycles, the decisions of the light bit
// headed by the count of switches as --explain gives it, the failures by kind,
// each that an option asked for marked with the option; each line ends in a newline.
std::string SummaryText(const CycleReport& report, const std::vector<PortRecord>& ports,
                        const std::vector<AskedFailure>& asked = {});

// What the end of a run holds against it: failures no option asked for, and a
// port list that gave the module no port. Either makes the run's exit status 1.
struct RunVerdict {
  int failures_not_asked = 0;
  bool no_port = false;
  int status() const;
  // "; 3 failures you did not ask for (exit status 1)", to follow the final light
  // word; empty for a run that went as asked.
  std::string Text() const;
};
RunVerdict VerdictOf(const DryRun& run);

// "switch", "first (no change)": what a decision was, as the summary's table says it.
std::string DecisionWord(const RunDecision& d);
// The option that asked for failures of this text, or null.
const AskedFailure* AskedFor(const std::vector<AskedFailure>& asked, std::string_view text);

// A line the run says of its port list, before the summary: `line` the port
// list's line it names (0 for the file as a whole), `warning` a finding of --check.
struct PortListLine {
  int line = 0;
  bool warning = false;
  std::string text;
};
// What the run says of its port list when the module held no port from it, skipped
// some of its lines or holds a port elsewhere than its line seems to say; each
// line with --check's finding. Empty otherwise.
std::vector<PortListLine> PortListLines(const DryRun& run);
// Those lines as qelsim prints them, each naming the port list.
std::string PortListLineText(const std::string& name, const PortListLine& line);
std::string PortListText(const DryRun& run);

// The whole of a dry run as qelsim prints it at its end: the port list's lines,
// the summary, where the module's log is when it outlives the run, and last the
// final light word with the verdict.
std::string DryRunText(const DryRun& run);

// One line for one second's log lines: the ports that acted and the failures.
std::string DescribeCycle(std::string_view written);

}  // namespace qel::sim
