// The report's pages. Each part is markup made here from the value; text from a
// file reaches it only through Html or HtmlFileText.
#include "qelsim/report/report.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "light/cycle.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/report/html.h"
#include "qelsim/report/timeline.h"
#include "qelsim/run/summary.h"

namespace qel::sim {

namespace {

std::string Times(std::size_t n) {
  return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times";
}

// The map as an element of the page: the document's prolog dropped.
std::string MapFigure(const DryRun& run) {
  std::string svg = RenderSvgMap(run);
  std::size_t root = svg.find("<svg");
  if (root != std::string::npos) svg.erase(0, root);
  return "<div class=\"q-scroll\"><div class=\"q-figure q-map\">\n" + svg + "</div></div>\n";
}

std::string Cell(const std::string& markup, bool text = false) {
  return std::string(text ? "<td class=\"q-text\">" : "<td>") + markup + "</td>";
}

std::string Header(std::initializer_list<const char*> names, std::initializer_list<int> text) {
  std::string out = "<tr>";
  int column = 0;
  for (const char* name : names) {
    bool left = std::find(text.begin(), text.end(), column++) != text.end();
    out += std::string(left ? "<th class=\"q-text\">" : "<th>") + name + "</th>";
  }
  return out + "</tr>\n";
}

std::string FindingItem(bool warning, int line, const std::string& text) {
  std::string out = warning ? "<li class=\"q-warning\" data-finding=\"warning\""
                            : "<li class=\"q-note\" data-finding=\"note\"";
  out += " data-line=\"" + std::to_string(line) + "\"><span class=\"q-kind\">";
  out += warning ? "warning" : "note";
  out += ":</span> <span class=\"q-finding-text\">" + Html(text) + "</span></li>\n";
  return out;
}

const char* StatusClass(int status) {
  return status == 0 ? "q-good" : status == 1 ? "q-warn" : "q-bad";
}

std::string Verdict(int status, const std::string& sentence) {
  return std::string("<p class=\"q-verdict ") + StatusClass(status) + "\" id=\"verdict\">" +
         Html(sentence) + "</p>\n";
}

// ---- the dry run -------------------------------------------------------------

std::string RunPorts(const DryRun& run) {
  std::string out = "<section id=\"ports\">\n<h2>The ports as the module held them</h2>\n";
  if (run.ports.empty()) return out + "<p>The module held no port.</p>\n</section>\n";
  out += "<div class=\"q-scroll\"><table>\n";
  out += Header({"port", "label", "latitude", "longitude", "threshold km", "range km"}, {1});
  for (std::size_t i = 0; i < run.ports.size(); ++i) {
    std::vector<std::string> cells = PortCells(run.ports[i]);
    out += "<tr class=\"q-port\" data-port=\"" + std::to_string(i + 1) + "\">" +
           Cell(std::to_string(i + 1)) + Cell(Html(cells[0]), true);
    for (std::size_t c = 1; c < cells.size(); ++c) out += Cell(Html(cells[c]));
    out += "</tr>\n";
  }
  return out + "</table></div>\n</section>\n";
}

Timeline RunTimeline(const DryRun& run) {
  Timeline t;
  t.ports = run.ports;
  t.looks = run.looks;
  t.light_at_start = (run.start_word & kLightBit) != 0;
  // The timeline marks where the light bit changed, and the port that changed it.
  for (const RunDecision& d : run.report.decisions) {
    if (d.changed) t.switches.push_back({d.second, d.on, d.port});
  }
  t.end_second = run.report.seconds;
  return t;
}

// The run's text as qelsim prints it at its end, rendered from the same value:
// what it says of the port list, the summary, and the last line with the verdict.
std::string RunSummarySection(const DryRun& run) {
  const CycleReport& report = run.report;
  std::string out = "<section id=\"summary\">\n<h2>Summary</h2>\n";
  const std::vector<PortListLine> list = PortListLines(run);
  if (!list.empty()) {
    out += "<ul class=\"q-findings\" id=\"port-list\">\n";
    for (const PortListLine& line : list) {
      std::string text = PortListLineText(run.port_list_name, line);
      text.pop_back();
      out += std::string(line.warning ? "<li class=\"q-warning\"" : "<li") + " data-line=\"" +
             std::to_string(line.line) + "\">" + Html(text) + "</li>\n";
    }
    out += "</ul>\n";
  }
  out += "<p id=\"cycles\">cycles run: " + std::to_string(report.cycles) + " in " +
         Count(static_cast<std::size_t>(report.seconds), "second", "seconds");
  if (report.cycles > 0) {
    out += " (seconds " + std::to_string(report.first_cycle) + " to " +
           std::to_string(report.last_cycle) + ", one every 16)";
  }
  out += "</p>\n";
  out += "<p id=\"switch-count\">" +
         Html(SwitchesHeadline(report.switches, report.decisions.size(), report.cycles_in_range)) +
         "</p>\n";
  if (!report.decisions.empty()) {
    out += "<div class=\"q-scroll\"><table id=\"switches\">\n";
    out += Header({"second", "clock", "light", "port", "visibility", "distance", "decision"},
                  {2, 3, 6});
    for (const RunDecision& s : report.decisions) {
      std::string port = std::to_string(s.port);
      if (s.port >= 1 && static_cast<std::size_t>(s.port) <= run.ports.size()) {
        port += " " + Quoted(LabelOf(run.ports[static_cast<std::size_t>(s.port) - 1]));
      }
      out += "<tr class=\"q-switch-row\" data-second=\"" + std::to_string(s.second) +
             "\" data-on=\"" + (s.on ? "1" : "0") + "\" data-port=\"" + std::to_string(s.port) +
             "\" data-changed=\"" + (s.changed ? "1" : "0") + "\">" +
             Cell(std::to_string(s.second)) + Cell(Html(s.clock)) +
             Cell(s.on ? "on" : "off", true) + Cell(Html(port), true) +
             Cell(Printf("%.3f km", s.visibility_km)) + Cell(Printf("%.3f km", s.distance_km)) +
             Cell(Html(DecisionWord(s)), true) + "</tr>\n";
    }
    out += "</table></div>\n";
  }
  if (report.failures.empty()) {
    out += "<p id=\"failure-count\">failures: none</p>\n";
  } else {
    int total = 0;
    for (const FailureCount& f : report.failures) total += f.count;
    out += "<p id=\"failure-count\">failures: " + std::to_string(total) +
           "</p>\n<ul id=\"failures\">\n";
    for (const FailureCount& f : report.failures) {
      out += "<li data-count=\"" + std::to_string(f.count) + "\">" + std::to_string(f.count) +
             " x " + HtmlFileText(f.text);
      if (const AskedFailure* a = AskedFor(run.asked, f.text))
        out += " (asked for by " + Html(a->option) + ")";
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  for (const std::string& warning : run.warnings) out += "<p>warning: " + Html(warning) + "</p>\n";
  if (run.log_kept) out += "<p>the module's log: " + HtmlFileText(run.log_path) + "</p>\n";
  out += "<p id=\"final\">" +
         Html(Printf("final light word: 0x%04X", run.final_word) + VerdictOf(run).Text()) +
         "</p>\n";
  return out + "</section>\n";
}

// ---- the check ---------------------------------------------------------------

// The airports the findings name, each once, for the map.
std::vector<AirportMark> NamedAirports(const PortListReport& report) {
  std::vector<AirportMark> marks;
  if (!report.airports) return marks;
  std::set<const Airport*> seen;
  for (const AirportFinding& f : report.airports->findings) {
    if (f.airport == nullptr || !seen.insert(f.airport).second) continue;
    marks.push_back({f.airport->ident, f.airport->name, f.airport->latitude, f.airport->longitude});
  }
  return marks;
}

std::string CheckPorts(const PortListReport& report) {
  const PortListCheck& check = report.check;
  std::string out = "<section id=\"ports\">\n<h2>The ports as the module will hold them</h2>\n";
  if (!report.read_error.empty()) {
    return out + "<p>" + Html(report.read_error) + "</p>\n</section>\n";
  }
  // What belongs to no line: the file as a whole.
  std::string whole;
  for (const CheckFinding& f : check.findings) {
    if (f.line <= 0) whole += FindingItem(f.warning, f.line, f.text);
  }
  if (!whole.empty()) out += "<ul class=\"q-findings\" id=\"file-findings\">\n" + whole + "</ul>\n";
  if (check.ports.empty()) {
    out += "<p>No port line: the module would hold no port and never touch the light.</p>\n";
  }
  // Each port's findings, and the findings of lines that are no port, by line.
  std::map<int, std::size_t> port_at_line;
  for (std::size_t i = 0; i < check.ports.size(); ++i) port_at_line[check.ports[i].line] = i + 1;
  std::map<std::size_t, std::string> of_port;
  std::map<int, std::string> of_line;
  for (const CheckFinding& f : check.findings) {
    if (f.line <= 0) continue;
    auto port = port_at_line.find(f.line);
    if (port != port_at_line.end()) {
      of_port[port->second] += FindingItem(f.warning, f.line, f.text);
    } else {
      of_line[f.line] += FindingItem(f.warning, f.line, f.text);
    }
  }
  if (report.airports) {
    for (const AirportFinding& f : report.airports->findings) {
      of_port[f.port] += FindingItem(f.warning(), f.line, f.text);
    }
  }
  const bool nearest = report.airports && report.airports->have_table;
  const int columns = nearest ? 9 : 7;
  out += "<div class=\"q-scroll\"><table id=\"port-table\">\n";
  out +=
      nearest
          ? Header({"port", "line", "label", "latitude", "longitude", "threshold km", "range km",
                    "nearest known airport", "km"},
                   {2, 7})
          : Header({"port", "line", "label", "latitude", "longitude", "threshold km", "range km"},
                   {2});
  auto findings_row = [&](const std::string& items) {
    return Printf("<tr class=\"q-findings-row\"><td class=\"q-findings\" colspan=\"%d\"><ul>\n",
                  columns) +
           items + "</ul></td></tr>\n";
  };
  auto line_rows = [&](int below) {
    std::string rows;
    while (!of_line.empty() && of_line.begin()->first < below) {
      rows += "<tr class=\"q-port q-line\"><td>-</td>" +
              Cell(std::to_string(of_line.begin()->first)) +
              Printf("<td class=\"q-text\" colspan=\"%d\">not a port</td></tr>\n", columns - 2);
      rows += findings_row(of_line.begin()->second);
      of_line.erase(of_line.begin());
    }
    return rows;
  };
  for (std::size_t i = 0; i < check.ports.size(); ++i) {
    const CheckedPort& port = check.ports[i];
    out += line_rows(port.line);
    std::vector<std::string> cells = PortCells(port.record);
    out += "<tr class=\"q-port\" data-port=\"" + std::to_string(i + 1) + "\">" +
           Cell(std::to_string(i + 1)) + Cell(std::to_string(port.line)) +
           Cell(Html(cells[0]), true);
    for (std::size_t c = 1; c < cells.size(); ++c) out += Cell(Html(cells[c]));
    if (nearest) {
      const NearAirport& near = report.airports->nearest[i];
      if (near.airport != nullptr) {
        out += Cell(Html(near.airport->ident + " " + near.airport->name + " (" +
                         near.airport->country + ")"),
                    true) +
               Cell(Printf("%.1f", near.km));
      } else {
        out += Cell("the port is off the earth", true) + Cell("-");
      }
    }
    out += "</tr>\n";
    if (auto found = of_port.find(i + 1); found != of_port.end())
      out += findings_row(found->second);
  }
  out += line_rows(std::numeric_limits<int>::max());
  out += "</table></div>\n";
  if (report.airports && !report.airports->have_table) {
    out += "<p>The ports cannot be set beside the known airports: " +
           Html(report.airports->table_error) + "</p>\n";
  }
  return out + "</section>\n";
}

std::string CheckTallySection(const PortListReport& report) {
  const CheckVerdict& v = report.verdict;
  std::string out = "<section id=\"summary\">\n<h2>What the verdict counts</h2>\n<ul>\n";
  out += "<li>" + Count(v.ports, "port", "ports") + "</li>\n";
  out += "<li>" + Count(v.tally.warnings, "warning", "warnings") + "</li>\n";
  out += "<li>" + Count(v.tally.notes, "note", "notes") + "</li>\n";
  for (const std::string& problem : v.tally.problems) out += "<li>" + Html(problem) + "</li>\n";
  return out + "</ul>\n</section>\n";
}

std::string Foot() {
  return "<p class=\"q-foot\">Written by qelsim, the Qelmarin module's tool. This page loads "
         "nothing from outside itself.</p>\n";
}

}  // namespace

std::string RunVerdictSentence(const DryRun& run) {
  const CycleReport& report = run.report;
  const RunVerdict verdict = VerdictOf(run);
  int failures = 0;
  for (const FailureCount& f : report.failures) failures += f.count;
  std::string text;
  if (run.ports.empty()) {
    text = "The module held no port, so it never touched the light bit";
  } else {
    text = "The module held " + Count(run.ports.size(), "port", "ports") + ", looked " +
           Times(static_cast<std::size_t>(report.cycles)) + " in " +
           Count(static_cast<std::size_t>(report.seconds), "second", "seconds") + " and " +
           (report.decisions.empty()
                ? std::string("never had a port in range")
                : "switched the light bit " + Times(report.switches) + " after its first decision");
  }
  if (failures == 0) {
    text += ", with no failure";
  } else if (verdict.failures_not_asked == 0) {
    text += ", with " + Count(failures, "failure", "failures") + ", all asked for";
  } else {
    text += ", with " + Count(failures, "failure", "failures");
  }
  // The last line's verdict, in the same words.
  text += Printf("; the final light word is 0x%04X", run.final_word);
  return text + (verdict.status() == kExitDone ? " (exit status 0)" : verdict.Text()) + ".";
}

std::string RunReportHtml(const DryRun& run) {
  HtmlPage page("Qelmarin dry run: " + Html(run.flight));
  int failures = 0;
  for (const FailureCount& f : run.report.failures) failures += f.count;
  page.Add("<header>\n<h1>Qelmarin dry run</h1>\n<p>" + Html(run.flight) + "</p>\n" +
           Verdict(VerdictOf(run).status(), RunVerdictSentence(run)) + "</header>\n");
  page.Add(RunPorts(run));
  page.Add("<section id=\"map\">\n<h2>Map</h2>\n" + MapFigure(run) + "</section>\n");
  page.Add("<section id=\"timeline\">\n<h2>Timeline</h2>\n" + TimelineHtml(RunTimeline(run)) +
           "</section>\n");
  page.Add(RunSummarySection(run));
  page.Add(Foot());
  return page.Render();
}

std::string CheckReportHtml(const PortListReport& report) {
  HtmlPage page("Qelmarin port list check: " + Html(report.path));
  page.Add("<header>\n<h1>Qelmarin port list check</h1>\n<p>" + Html(report.path) + "</p>\n" +
           Verdict(report.verdict.status, report.path + ": " + report.verdict.Sentence()) +
           "</header>\n");
  page.Add(CheckPorts(report));
  if (!report.check.ports.empty()) {
    DryRun ports_only;
    for (const CheckedPort& port : report.check.ports) ports_only.ports.push_back(port.record);
    ports_only.airports = NamedAirports(report);
    page.Add("<section id=\"map\">\n<h2>Map</h2>\n" + MapFigure(ports_only) + "</section>\n");
  }
  page.Add(CheckTallySection(report));
  page.Add(Foot());
  return page.Render();
}

bool WriteReport(const std::string& path, const std::string& html, std::string* error) {
  std::string reason;
  if (WriteFileBytes(path, html, &reason)) return true;
  *error = "--report " + path + ": " + reason;
  return false;
}

}  // namespace qel::sim
