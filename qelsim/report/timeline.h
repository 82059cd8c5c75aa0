// The report's timeline: over the flight's time, the visibility the module saw,
// the thresholds of the ports in range, the distance to the deciding port against
// its range and the light bit, each switch marked; an SVG drawn by qelsim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/port_table.h"
#include "qelsim/run/dry_run.h"

namespace qel::sim {

struct TimelineSwitch {
  int second;
  bool on;   // the bit after it
  int port;  // the port that decided; 0 when none is known
  // Marked as a switch; a log's first decision sets the bit drawn but is none.
  bool marked = true;
};

// A failure line, at the look it marred.
struct TimelineFailure {
  int second;
  std::string text;  // the log's line, as the module wrote it
};

// Seconds [from, to) in which the light bit is not known: a log shows it only
// from a decision on.
struct UnknownLight {
  int from;
  int to;
};

struct Timeline {
  std::vector<PortRecord> ports;  // port k is ports[k - 1]
  std::vector<LoggedLook> looks;  // in time order
  bool light_at_start = false;
  std::vector<TimelineSwitch> switches;  // in time order
  int end_second = 0;                    // the time axis runs from 0 to here
  std::vector<UnknownLight> light_unknown;
  std::vector<TimelineFailure> failures;  // in time order
  // The simulator's clock at second 0, in seconds after midnight: the time axis
  // then shows the clock, its days counted. None: seconds of the run.
  std::optional<int> clock_origin;
};

// The timeline's figure: the SVG, the legend of its series and the readout the
// page's script fills. Every text from a file in it is escaped.
std::string TimelineHtml(const Timeline& timeline);

}  // namespace qel::sim
