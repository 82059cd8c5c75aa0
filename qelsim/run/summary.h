// The end of a dry run as a pilot reads it: the cycles run, each time the light
// bit changed (when, where, which port, at what visibility and distance) and the
// failures by kind. Gathered from what the module wrote to its log each second,
// and rendered from the dry run's value.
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
  RunSummary(std::vector<PortRecord> ports, std::uint16_t start_word);

  // What the start entry logged: a port list that could not be opened is a failure.
  void Start(std::string_view written);

  // One host event: its second, the simulator clock the server held, the light
  // word after it and what the module appended to its log during it.
  void Record(int second, const std::uint8_t clock[3], std::uint16_t after,
              std::string_view written);

  const CycleReport& report() const { return report_; }
  // The summary's lines, each ending in a newline.
  std::string Text() const;

 private:
  std::vector<PortRecord> ports_;
  bool on_;
  CycleReport report_;
};

// The summary's lines for a report: the cycles, each switch of the light bit with
// the port that decided, the failures by kind; each line ends in a newline.
std::string SummaryText(const CycleReport& report, const std::vector<PortRecord>& ports);

// The whole of a dry run as qelsim prints it at its end: the summary, where the
// module's log is when it outlives the run, and last the final light word.
std::string DryRunText(const DryRun& run);

// One line for one second's log lines: the ports that acted and the failures.
std::string DescribeCycle(std::string_view written);

}  // namespace qel::sim
