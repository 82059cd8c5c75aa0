/*
 * Turns a dry run's per-second log text into a CycleReport, then renders it with the port-list
 * notes, the verdict and the final light word as the text printed when the run ends. RunSummary
 * takes the start entry's text through Start, then each host event through Record in order.
 * Between events, on_ carries the light bit so a decision can tell whether it changed the light,
 * and history_ decides which cycles yield a decision. SummaryText, PortListLines and VerdictOf
 * only read the finished DryRun, and DryRunText joins their output in print order.
 */
#include "qelsim/run/summary.h"

#include <algorithm>
#include <cstdio>

#include "light/cycle.h"
#include "qelsim/base/failure.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/log_lines.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

// Skipped lines listed by the summary; --check names them all.
constexpr std::size_t kListedLines = 8;

// The log's lines without their CR LF; the click prefix split off as its own part.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (const TextLine& each : SplitLines(text)) {
    std::string_view line = each.text;
    // The flag lets callers count a cycle and still parse the rest of a click line like any other
    // line.
    bool click = line.starts_with(kClick);
    if (click) line.remove_prefix(kClick.size());
    visit(line, click);
  }
}

// Every enumerator returns inside the switch; the trailing empty string covers a value outside
// them.
const char* DecisionWord(Decision kind) {
  switch (kind) {
    case Decision::kFirst:
      return "first";
    case Decision::kSwitch:
      return "switch";
    case Decision::kAfterUnknown:
      return "first after a failure";
  }
  return "";
}

// What a decision was; the dry run knows, as the log cannot, whether a first one
// changed the light.
}  // namespace

std::string DecisionWord(const RunDecision& d) {
  std::string word = DecisionWord(d.kind);
  // Only non-switch decisions get the mark: kAfterUnknown with changed false reads "first after a
  // failure (no change)", and a switch is never marked.
  if (d.kind != Decision::kSwitch && !d.changed) word += " (no change)";
  return word;
}

// Matching is by the failure row's kind, not by its text, and the first asked option of that kind
// wins; text that matches no known failure row gives null.
const AskedFailure* AskedFor(const std::vector<AskedFailure>& asked, std::string_view text) {
  const log_line::Row* row = FailureRow(text);
  if (row == nullptr) return nullptr;
  for (const AskedFailure& a : asked) {
    if (a.kind == row->kind) return &a;
  }
  return nullptr;
}

// The first event's change of the light is judged against the bit in the word the run started
// with.
RunSummary::RunSummary(std::uint16_t start_word) : on_((start_word & kLightBit) != 0) {}

void RunSummary::Start(std::string_view written) {
  ForEachLine(written, [&](std::string_view line, bool) {
    // Each failure line of the start entry is counted once, as the whole line, before any cycle
    // runs.
    if (!FailureText(line).empty()) report_.failures.push_back({std::string(line), 1});
  });
}

void RunSummary::Record(int second, const std::uint8_t clock[3], std::uint16_t after,
                        std::string_view written) {
  // was_on keeps the bit from before this event; comparing it with the new on_ tells a decision
  // whether it changed the light.
  const bool was_on = on_;
  on_ = (after & kLightBit) != 0;
  report_.seconds = second;
  bool cycle = false, have_lights = false, failed_after = false;
  LightsLine last;
  ForEachLine(written, [&](std::string_view line, bool click) {
    if (click) {
      cycle = true;
      // The post-increment lets only the run's first click set first_cycle, while every click
      // moves last_cycle: clicks at seconds 16 and 32 give 2 cycles, first 16, last 32.
      if (report_.cycles++ == 0) report_.first_cycle = second;
      report_.last_cycle = second;
    }
    LightsLine lights;
    if (ParseLightsLine(line, &lights)) {
      last = lights;
      have_lights = true;
      // A later lights line clears failed_after, so it stays set only when a failure comes after
      // the second's last lights line.
      failed_after = false;
      return;
    }
    std::string_view failure = FailureText(line);
    if (failure.empty()) return;
    // A failure before any lights line in this second leaves failed_after false.
    failed_after = have_lights;
    // Failures are tallied by their text and kept in the order they were first seen.
    auto found = std::find_if(report_.failures.begin(), report_.failures.end(),
                              [&](const FailureCount& f) { return f.text == failure; });
    if (found == report_.failures.end()) {
      report_.failures.push_back({std::string(failure), 1});
    } else {
      ++found->count;
    }
  });
  // A second without a click ran no cycle: its failures are counted, but the history and the
  // decisions stay untouched.
  if (!cycle) return;
  if (have_lights) ++report_.cycles_in_range;
  // The history gets the second's last lights line when one was seen, or null for no port in
  // range, and may answer with no decision.
  const std::optional<Decision> told = history_.Cycle(have_lights ? &last : nullptr, failed_after);
  if (!told) return;
  if (*told == Decision::kSwitch) ++report_.switches;
  // The row takes port, bit, visibility and distance from the second's last lights line, and
  // prints the clock bytes as hh:mm:ss, so {9, 5, 7} gives 09:05:07.
  report_.decisions.push_back({second, Printf("%02d:%02d:%02d", clock[0], clock[1], clock[2]),
                               *told, on_ != was_on, last.on, last.port, last.visibility_km,
                               last.distance_km});
}

std::string SummaryText(const CycleReport& report, const std::vector<PortRecord>& ports,
                        const std::vector<AskedFailure>& asked) {
  // For example, 3 cycles in 48 seconds, the first at 16 and the last at 48, read "cycles run: 3
  // in 48 seconds (seconds 16 to 48, one every 16)".
  std::string out = "cycles run: " + std::to_string(report.cycles) + " in " +
                    std::to_string(report.seconds) + (report.seconds == 1 ? " second" : " seconds");
  if (report.cycles > 0) {
    out += " (seconds " + std::to_string(report.first_cycle) + " to " +
           std::to_string(report.last_cycle) + ", one every 16)";
  }
  out += "\n";
  out += SwitchesHeadline(report.switches, report.decisions.size(), report.cycles_in_range) + "\n";
  if (!report.decisions.empty()) {
    std::vector<std::vector<std::string>> rows = {
        {"second", "clock", "light", "port", "visibility", "distance", "decision"}};
    for (const RunDecision& d : report.decisions) {
      std::string port = std::to_string(d.port);
      // Port numbers index ports from 1; a number outside the list prints bare, without a label.
      if (d.port >= 1 && static_cast<std::size_t>(d.port) <= ports.size()) {
        port += " \"" + EscapeText(LabelOf(ports[static_cast<std::size_t>(d.port) - 1])) + "\"";
      }
      rows.push_back({std::to_string(d.second), d.clock, d.on ? "on" : "off", port,
                      Printf("%.3f km", d.visibility_km), Printf("%.3f km", d.distance_km),
                      DecisionWord(d)});
    }
    // Numbers line up on the right, words on the left.
    out += AlignedRows(rows, {1, 2, 3, 6});
  }
  if (report.failures.empty()) {
    out += "failures: none\n";
  } else {
    int total = 0;
    // The total sums the counts of every kind, so kinds seen 2 and 3 times print "failures: 5"
    // before their own lines.
    for (const FailureCount& f : report.failures) total += f.count;
    out += "failures: " + std::to_string(total) + "\n";
    for (const FailureCount& f : report.failures) {
      out += "  " + std::to_string(f.count) + " x " + EscapeText(f.text);
      // A kind that an option asked for names that option, which sets it apart from unexpected
      // failures.
      if (const AskedFailure* a = AskedFor(asked, f.text))
        out += " (asked for by " + a->option + ")";
      out += "\n";
    }
  }
  return out;
}

int RunVerdict::status() const {
  // Asked-for failures alone leave the run done; only unasked failures or a port list with no port
  // give kExitProblems.
  return failures_not_asked > 0 || no_port ? kExitProblems : kExitDone;
}

std::string RunVerdict::Text() const {
  // A run that went as asked adds nothing after the final light word.
  if (status() == kExitDone) return "";
  std::string text = "; ";
  if (no_port) text += "the module held no port from its port list";
  // With both problems the text reads "; the module held no port from its port list, and 2
  // failures you did not ask for (exit status …)".
  if (no_port && failures_not_asked > 0) text += ", and ";
  if (failures_not_asked > 0) {
    text += Count(static_cast<std::size_t>(failures_not_asked), "failure you did not ask for",
                  "failures you did not ask for");
  }
  return text + " (exit status " + std::to_string(status()) + ")";
}

RunVerdict VerdictOf(const DryRun& run) {
  RunVerdict verdict;
  for (const FailureCount& f : run.report.failures) {
    // Every occurrence of an unasked kind counts, so a kind seen 4 times adds 4.
    if (AskedFor(run.asked, f.text) == nullptr) verdict.failures_not_asked += f.count;
  }
  // A run without a port-list check never reports no_port.
  verdict.no_port = run.port_list && run.port_list->ports.empty();
  return verdict;
}

std::vector<PortListLine> PortListLines(const DryRun& run) {
  std::vector<PortListLine> out;
  // Without a port-list check there is nothing to say about the list.
  if (!run.port_list) return out;
  const PortListCheck& check = *run.port_list;
  const std::string& name = run.port_list_name;
  // A file saved as UTF-16 has one finding, which says what the module holds of it.
  if (check.utf16) {
    // For a UTF-16 file, each finding is a warning against the file as a whole, and nothing else
    // is listed.
    for (const CheckFinding& f : check.findings) out.push_back({0, true, f.text});
    return out;
  }
  std::vector<const CheckFinding*> skipped;
  for (const CheckFinding& f : check.findings) {
    // Only skipped-kind warnings are gathered, in the check's order.
    if (f.warning && f.kind == FindingKind::kSkipped) skipped.push_back(&f);
  }
  // With no port held, the headline says the light was never touched, and it leads into the
  // skipped lines when there are any.
  if (check.ports.empty()) {
    out.push_back(
        {0, false,
         std::string("no port line: the module held no port and never touched the light") +
             (skipped.empty() ? "" : "; it skipped these lines:")});
  } else if (!skipped.empty()) {
    out.push_back({0, false,
                   "the module skipped " + Count(skipped.size(), "line", "lines") +
                       "; a skipped line takes no port number:"});
  }
  // At most kListedLines (8) skipped lines are listed, each at its own line number; 11 skipped
  // lines give 8 listed and "and 3 more lines skipped".
  for (std::size_t i = 0; i < skipped.size() && i < kListedLines; ++i) {
    out.push_back({skipped[i]->line, true, skipped[i]->text});
  }
  if (skipped.size() > kListedLines) {
    out.push_back({0, false,
                   "and " + Count(skipped.size() - kListedLines, "more line", "more lines") +
                       " skipped (qelsim --check names them all)"});
  }
  // Ports the module holds, but not where the pilot meant them: a line meant as a
  // comment, and a position not read as written (decimal commas, most often).
  // Each gets the one finding that says so.
  auto finding_at = [&](const CheckedPort& port, std::string_view about) {
    // This prefers the port line's read warning whose text mentions `about`, falls back to that
    // line's first read warning, and gives null when the line has none.
    const CheckFinding* first = nullptr;
    for (const CheckFinding& f : check.findings) {
      if (f.line != port.line || !f.warning || f.kind != FindingKind::kRead) continue;
      if (f.text.find(about) != std::string::npos) return &f;
      if (first == nullptr) first = &f;
    }
    return first;
  };
  std::vector<const CheckFinding*> held_otherwise;
  for (std::size_t number : check.comments) {
    // Entries of comments and misplaced are port numbers counted from 1, hence the minus one.
    held_otherwise.push_back(finding_at(check.ports[number - 1], "comment"));
  }
  for (std::size_t number : check.misplaced) {
    held_otherwise.push_back(finding_at(check.ports[number - 1], "misplaced"));
  }
  // Ports without a finding are dropped before the count, so the headline counts only ports it can
  // list.
  std::erase(held_otherwise, nullptr);
  if (!held_otherwise.empty()) {
    out.push_back({0, false,
                   "the module holds " + Count(held_otherwise.size(), "port", "ports") +
                       " elsewhere than the line seems to say (qelsim --check " + name +
                       " says more):"});
  }
  // The same cap applies as for skipped lines; ports past it are only counted.
  for (std::size_t i = 0; i < held_otherwise.size() && i < kListedLines; ++i) {
    out.push_back({held_otherwise[i]->line, true, held_otherwise[i]->text});
  }
  if (held_otherwise.size() > kListedLines) {
    out.push_back(
        {0, false,
         "and " + Count(held_otherwise.size() - kListedLines, "more port", "more ports")});
  }
  return out;
}

std::string PortListLineText(const std::string& name, const PortListLine& line) {
  // Appended piece by piece: GCC 12 at -O3 takes `":" + std::string&&` for an
  // overlapping copy (-Wrestrict, a false alarm).
  std::string out = name;
  // A line of 0 stands for the whole file, so no ":line" is written: "ports.txt:12: warning: …"
  // against "ports.txt: …".
  if (line.line > 0) {
    out += ':';
    out += std::to_string(line.line);
  }
  out += line.warning ? ": warning: " : ": ";
  out += line.text;
  out += '\n';
  return out;
}

std::string PortListText(const DryRun& run) {
  std::string out;
  for (const PortListLine& line : PortListLines(run)) {
    // Every line names the same list, the run's port_list_name.
    out += PortListLineText(run.port_list_name, line);
  }
  return out;
}

std::string DryRunText(const DryRun& run) {
  std::string out = PortListText(run) + SummaryText(run.report, run.ports, run.asked);
  // The log's path appears only when the module's log outlives the run.
  if (run.log_kept) out += "the module's log: " + run.log_path + "\n";
  // The verdict text starts with "; " when there is one, so it shares the final word's line; a
  // word of 4 prints "final light word: 0x0004".
  out += Printf("final light word: 0x%04X", run.final_word) + VerdictOf(run).Text() + "\n";
  return out;
}

std::string DescribeCycle(std::string_view written) {
  std::string actions, failures;
  ForEachLine(written, [&](std::string_view line, bool) {
    LightsLine lights;
    if (ParseLightsLine(line, &lights)) {
      // Lights lines join as "port 3 ON, port 5 OFF", and each failure follows after "; ".
      actions += (actions.empty() ? "" : ", ") + std::string("port ") +
                 std::to_string(lights.port) + (lights.on ? " ON" : " OFF");
      return;
    }
    std::string_view failure = FailureText(line);
    if (!failure.empty()) failures += "; " + std::string(failure);
  });
  // A second with no lights line reads "no port in range", still followed by its failures.
  return (actions.empty() ? "no port in range" : actions) + failures;
}

}  // namespace qel::sim
