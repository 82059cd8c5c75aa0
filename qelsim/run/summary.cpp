#include "qelsim/run/summary.h"

#include <algorithm>
#include <cstdio>

#include "light/cycle.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/log_lines.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

// The log's lines without their CR LF; the click prefix split off as its own part.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (const TextLine& each : SplitLines(text)) {
    std::string_view line = each.text;
    bool click = line.starts_with(kClick);
    if (click) line.remove_prefix(kClick.size());
    visit(line, click);
  }
}

std::string Times(int n) {
  return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times";
}

}  // namespace

RunSummary::RunSummary(std::vector<PortRecord> ports, std::uint16_t start_word)
    : ports_(std::move(ports)), on_((start_word & kLightBit) != 0) {}

void RunSummary::Start(std::string_view written) {
  ForEachLine(written, [&](std::string_view line, bool) {
    if (!FailureText(line).empty()) report_.failures.push_back({std::string(line), 1});
  });
}

void RunSummary::Record(int second, const std::uint8_t clock[3], std::uint16_t after,
                        std::string_view written) {
  report_.seconds = second;
  bool have_lights = false;
  LightsLine last;
  ForEachLine(written, [&](std::string_view line, bool click) {
    if (click) {
      if (report_.cycles++ == 0) report_.first_cycle = second;
      report_.last_cycle = second;
    }
    LightsLine lights;
    if (ParseLightsLine(line, &lights)) {
      last = lights;
      have_lights = true;
      return;
    }
    std::string_view failure = FailureText(line);
    if (failure.empty()) return;
    auto found = std::find_if(report_.failures.begin(), report_.failures.end(),
                              [&](const FailureCount& f) { return f.text == failure; });
    if (found == report_.failures.end()) {
      report_.failures.push_back({std::string(failure), 1});
    } else {
      ++found->count;
    }
  });
  bool on = (after & kLightBit) != 0;
  if (on == on_) return;
  on_ = on;
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", clock[0], clock[1], clock[2]);
  report_.switches.push_back({second, hms, on, have_lights ? last.port : 0,
                              have_lights ? last.visibility_km : 0,
                              have_lights ? last.distance_km : 0});
}

std::string RunSummary::Text() const {
  return SummaryText(report_, ports_);
}

std::string SummaryText(const CycleReport& report, const std::vector<PortRecord>& ports) {
  std::string out = "cycles run: " + std::to_string(report.cycles) + " in " +
                    std::to_string(report.seconds) + (report.seconds == 1 ? " second" : " seconds");
  if (report.cycles > 0) {
    out += " (seconds " + std::to_string(report.first_cycle) + " to " +
           std::to_string(report.last_cycle) + ", one every 16)";
  }
  out += "\n";
  if (report.switches.empty()) {
    out += "light bit: never switched\n";
  } else {
    out += "light bit: switched " + Times(static_cast<int>(report.switches.size())) + "\n";
    std::vector<std::vector<std::string>> rows = {
        {"second", "clock", "light", "port", "visibility", "distance"}};
    for (const LoggedSwitch& s : report.switches) {
      std::string port = "-", visibility = "-", distance = "-";
      if (s.port > 0) {
        port = std::to_string(s.port);
        if (static_cast<std::size_t>(s.port) <= ports.size()) {
          port += " \"" + EscapeText(LabelOf(ports[static_cast<std::size_t>(s.port) - 1])) + "\"";
        }
        visibility = Printf("%.3f km", s.visibility_km);
        distance = Printf("%.3f km", s.distance_km);
      }
      rows.push_back(
          {std::to_string(s.second), s.clock, s.on ? "on" : "off", port, visibility, distance});
    }
    // Numbers line up on the right, words on the left.
    out += AlignedRows(rows, {1, 2, 3});
  }
  if (report.failures.empty()) {
    out += "failures: none\n";
  } else {
    int total = 0;
    for (const FailureCount& f : report.failures) total += f.count;
    out += "failures: " + std::to_string(total) + "\n";
    for (const FailureCount& f : report.failures) {
      out += "  " + std::to_string(f.count) + " x " + EscapeText(f.text) + "\n";
    }
  }
  return out;
}

std::string DryRunText(const DryRun& run) {
  std::string out = SummaryText(run.report, run.ports);
  if (run.log_kept) out += "the module's log: " + run.log_path + "\n";
  out += Printf("final light word: 0x%04X\n", run.final_word);
  return out;
}

std::string DescribeCycle(std::string_view written) {
  std::string actions, failures;
  ForEachLine(written, [&](std::string_view line, bool) {
    LightsLine lights;
    if (ParseLightsLine(line, &lights)) {
      actions += (actions.empty() ? "" : ", ") + std::string("port ") +
                 std::to_string(lights.port) + (lights.on ? " ON" : " OFF");
      return;
    }
    std::string_view failure = FailureText(line);
    if (!failure.empty()) failures += "; " + std::string(failure);
  });
  return (actions.empty() ? "no port in range" : actions) + failures;
}

}  // namespace qel::sim
