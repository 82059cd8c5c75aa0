// The report's pages. Each part is markup made here from the value; text from a
// file reaches it only through Html or HtmlFileText.
#include "qelsim/report/report.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "light/cycle.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/explain.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/report/html.h"
#include "qelsim/report/timeline.h"
#include "qelsim/run/summary.h"

namespace qel::sim {

namespace {

// Spells a count the way the sentences read: Times(1) is "once", Times(2) is "twice", and any
// other count, zero included, is digits, so Times(5) is "5 times".
std::string Times(std::size_t n) {
  return n == 1 ? "once" : n == 2 ? "twice" : std::to_string(n) + " times";
}

// The map as an element of the page: the document's prolog dropped.
std::string MapFigure(const DryRun& run, const MapWording& wording = {}) {
  // RenderSvgMap gives a whole SVG document. Everything before the first "<svg" is cut so the root
  // element can sit inside the page's body. If no "<svg" is found, the text is kept whole.
  std::string svg = RenderSvgMap(run, wording);
  std::size_t root = svg.find("<svg");
  if (root != std::string::npos) svg.erase(0, root);
  // The outer q-scroll div lets the page scroll sideways, because the q-figure div holds a minimum
  // width of 760px from the page's style.
  return "<div class=\"q-scroll\"><div class=\"q-figure q-map\">\n" + svg + "</div></div>\n";
}

// The markup is inserted as given, so callers pass text through Html first. text = true adds the
// q-text class, which the style aligns left; every other cell aligns right.
std::string Cell(const std::string& markup, bool text = false) {
  return std::string(text ? "<td class=\"q-text\">" : "<td>") + markup + "</td>";
}

// Column names are inserted unescaped, so only literals are passed. `text` lists the zero-based
// columns to align left: with {1}, "label" is left and the rest are right. An index past the last
// name has no effect.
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

// Maps the --check statuses to the verdict's colour: 0 is green and 1 is amber. Any other value, 2
// (unusable) included, is red.
const char* StatusClass(int status) {
  return status == 0 ? "q-good" : status == 1 ? "q-warn" : "q-bad";
}

// Each report calls this once, in its header, so the page holds a single element with id
// "verdict".
std::string Verdict(int status, const std::string& sentence) {
  return std::string("<p class=\"q-verdict ") + StatusClass(status) + "\" id=\"verdict\">" +
         Html(sentence) + "</p>\n";
}

// ---- the dry run -------------------------------------------------------------

std::string RunPorts(const DryRun& run) {
  std::string out = "<section id=\"ports\">\n<h2>The ports as the module held them</h2>\n";
  // With no port there is no table, only the sentence, and the section is closed at once.
  if (run.ports.empty()) return out + "<p>The module held no port.</p>\n</section>\n";
  out += "<div class=\"q-scroll\"><table>\n";
  out += Header({"port", "label", "latitude", "longitude", "threshold km", "range km"}, {1});
  for (std::size_t i = 0; i < run.ports.size(); ++i) {
    // PortCells gives the quoted label first, then four numbers. The label cell aligns left and
    // the numbers align right. The port number shown is 1-based (i + 1), as in the module's
    // findings.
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
  // The light's state before the first look comes from the start word masked with kLightBit.
  t.light_at_start = (run.start_word & kLightBit) != 0;
  // The timeline marks where the light bit changed, and the port that changed it.
  for (const RunDecision& d : run.report.decisions) {
    // Only decisions that changed the bit become switches on the timeline. Decisions that left it
    // as it was still appear in the summary's table.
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
  // The port list's findings are rendered from the same lines qelsim prints at the end of a run,
  // so the page and the terminal agree.
  const std::vector<PortListLine> list = PortListLines(run);
  if (!list.empty()) {
    out += "<ul class=\"q-findings\" id=\"port-list\">\n";
    for (const PortListLine& line : list) {
      std::string text = PortListLineText(run.port_list_name, line);
      // The printed form ends in a line end, which has no place inside a list item, so its last
      // character is dropped.
      text.pop_back();
      out += std::string(line.warning ? "<li class=\"q-warning\"" : "<li") + " data-line=\"" +
             std::to_string(line.line) + "\">" + Html(text) + "</li>\n";
    }
    out += "</ul>\n";
  }
  out += "<p id=\"cycles\">cycles run: " + std::to_string(report.cycles) + " in " +
         Count(static_cast<std::size_t>(report.seconds), "second", "seconds");
  // The range of cycle seconds is only written when at least one cycle ran. With none, the first
  // and last cycle say nothing.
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
    // Columns 2, 3 and 6 (light, port and decision) are words and align left; the rest are
    // numbers.
    out += Header({"second", "clock", "light", "port", "visibility", "distance", "decision"},
                  {2, 3, 6});
    for (const RunDecision& s : report.decisions) {
      std::string port = std::to_string(s.port);
      // s.port is 1-based. The label is only added for a number inside the held list, so port 0 or
      // a number past the list's end shows as the bare number.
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
    // Sums every failure text's count: texts counted 3 and 1 give "failures: 4".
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
  // The final word is printed as four hex digits, followed by the same verdict text as the
  // terminal's last line.
  out += "<p id=\"final\">" +
         Html(Printf("final light word: 0x%04X", run.final_word) + VerdictOf(run).Text()) +
         "</p>\n";
  return out + "</section>\n";
}

// ---- the check ---------------------------------------------------------------

// The airports the findings name, each once, for the map.
std::vector<AirportMark> NamedAirports(const PortListReport& report) {
  std::vector<AirportMark> marks;
  // Without an airport comparison the map marks no airport.
  if (!report.airports) return marks;
  std::set<const Airport*> seen;
  for (const AirportFinding& f : report.airports->findings) {
    // The set of pointers keeps each airport once even when several findings name it. Findings
    // naming no airport are skipped, and airports stay in the order of their first mention.
    if (f.airport == nullptr || !seen.insert(f.airport).second) continue;
    marks.push_back({f.airport->ident, f.airport->name, f.airport->latitude, f.airport->longitude});
  }
  return marks;
}

std::string CheckPorts(const PortListReport& report) {
  const PortListCheck& check = report.check;
  std::string out = "<section id=\"ports\">\n<h2>The ports as the module will hold them</h2>\n";
  // A file that could not be read gets only the reason; there is no table and no other finding.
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
    // Airport findings already carry their port number and follow the module's own findings for
    // that port.
    for (const AirportFinding& f : report.airports->findings) {
      of_port[f.port] += FindingItem(f.warning(), f.line, f.text);
    }
  }
  // The nearest-airport columns appear only when the airport table was loaded. The column count
  // also sets the colspan of every findings row: 9 with them, 7 without.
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
      // The nearest-airport entry is taken by the port's position i in the check's list.
      const NearAirport& near = report.airports->nearest[i];
      if (near.airport != nullptr) {
        out += Cell(Html(near.airport->ident + " " + near.airport->name + " (" +
                         near.airport->country + ")"),
                    true) +
               Cell(Printf("%.1f", near.km));
      } else {
        // A port with no nearest airport is reported as off the earth, with "-" for the distance.
        out += Cell("the port is off the earth", true) + Cell("-");
      }
    }
    out += "</tr>\n";
    if (auto found = of_port.find(i + 1); found != of_port.end())
      out += findings_row(found->second);
  }
  // INT_MAX flushes every line still waiting: those after the last port, or all of them when the
  // file has no port.
  out += line_rows(std::numeric_limits<int>::max());
  out += "</table></div>\n";
  // The table holds ports but the airports could not be loaded, so the reason replaces the missing
  // columns.
  if (report.airports && !report.airports->have_table) {
    out += "<p>The ports cannot be set beside the known airports: " +
           Html(report.airports->table_error) + "</p>\n";
  }
  return out + "</section>\n";
}

// ---- the log -------------------------------------------------------------------

// The longest time qelsim takes, three years: a log's clock stops there.
constexpr long long kLogMostSeconds = 100000000;

// Where each of a log's cycles stands on the timeline: seconds from the first,
// by the simulator's clock with its days counted; a cycle whose clock was not
// read 16 seconds after the one before. `origin` is the clock at second 0.
struct LogTimes {
  std::vector<int> second;  // per cycle
  std::optional<int> origin;
};

// Each cycle is first placed 16 s after the one before, and the first at 0. The first cycle with a
// clock fixes `zero` so that it keeps this guessed second. For example, cycles without a clock sit
// at 0 and 16; a third at 32 with clock 36000 sets zero to 35968, and a fourth clocked 36020 lands
// at 52.
LogTimes TimesOf(const LogExplanation& e) {
  LogTimes times;
  std::optional<long long> zero;  // second 0, counted from the first day's midnight
  int previous = 0;
  for (std::size_t c = 0; c < e.cycles.size(); ++c) {
    const LoggedCycle& cycle = e.cycles[c];
    int at = c == 0 ? 0 : previous + 16;
    if (!cycle.clock.empty()) {
      // Absolute seconds counted from the first day's midnight: day 2 at 00:00:10 is 86410.
      const long long clock = (cycle.day - 1) * 86400LL + cycle.clock_seconds;
      if (!zero) zero = clock - at;
      // A clock that stands still or is set back: the axis never runs back.
      at = static_cast<int>(std::clamp<long long>(clock - *zero, previous, kLogMostSeconds));
    }
    times.second.push_back(at);
    previous = at;
  }
  // Only a non-negative zero gives a time of day for second 0. For example, zero 35968 is
  // 09:59:28.
  if (zero && *zero >= 0) times.origin = static_cast<int>(*zero % 86400);
  return times;
}

// The cycle a line of the log belongs to: the last that began before it.
std::optional<std::size_t> CycleOfLine(const LogExplanation& e, int line) {
  auto after = std::upper_bound(e.cycles.begin(), e.cycles.end(), line,
                                [](int l, const LoggedCycle& c) { return l < c.line; });
  if (after == e.cycles.begin()) return std::nullopt;
  return static_cast<std::size_t>(after - e.cycles.begin()) - 1;
}

// The log as a run for the map: the ports it loaded, the aircraft where each
// LIGHTS line put it (a look with no port in range shows no position, so the
// track breaks there) and its switches.
DryRun LogMapRun(const LogExplanation& e, const LogTimes& times) {
  DryRun run;
  for (const LoggedPort& port : e.ports) run.ports.push_back(port.record);
  // A point with NaN for its position tells the map to break the track there.
  const double nowhere = std::numeric_limits<double>::quiet_NaN();
  std::optional<std::size_t> last_shown;
  for (std::size_t c = 0; c < e.cycles.size(); ++c) {
    // A cycle's position is its last LIGHTS line. Cycles without one are left off the track.
    if (e.cycles[c].lights.empty()) continue;
    const LightsLine& l = e.cycles[c].lights.back().lights;
    // When a shown cycle does not follow the last shown one directly, a NaN point goes in first.
    // With cycles 0, 1 and 3 shown, the track breaks before cycle 3.
    if (last_shown && *last_shown + 1 != c) {
      run.track.push_back({times.second[c], nowhere, nowhere, l.visibility_km, l.on});
    }
    run.track.push_back({times.second[c], l.latitude, l.longitude, l.visibility_km, l.on});
    last_shown = c;
  }
  for (const LoggedDecision& d : e.decisions) {
    // Only switches reach the map; decisions that kept the light as it was do not.
    if (d.kind != Decision::kSwitch) continue;
    run.switches.push_back({times.second[d.cycle], d.lights.latitude, d.lights.longitude,
                            d.lights.visibility_km, d.lights.on});
  }
  return run;
}

Timeline LogTimeline(const LogExplanation& e, const LogTimes& times) {
  Timeline t;
  for (const LoggedPort& port : e.ports) t.ports.push_back(port.record);
  t.clock_origin = times.origin;
  // The axis ends one look past the last cycle, or at 16 s when there is no cycle.
  t.end_second = e.cycles.empty() ? 16 : times.second.back() + 16;
  std::vector<bool> failed(e.cycles.size(), false);
  for (const LoggedFailure& f : e.failures) {
    // Each line of a failure is placed at its cycle's second and marks that cycle as failed. A
    // line before the first cycle sits at second 0 and marks no cycle.
    for (int line : f.lines) {
      std::optional<std::size_t> c = CycleOfLine(e, line);
      if (c) failed[*c] = true;
      t.failures.push_back({c ? times.second[*c] : 0, f.text});
    }
  }
  std::sort(t.failures.begin(), t.failures.end(),
            [](const TimelineFailure& a, const TimelineFailure& b) { return a.second < b.second; });
  // The bit as the log shows it: from each decision on, unknown before the first
  // and from a failure after a cycle's LIGHTS line until the next decision.
  std::optional<bool> known;
  // The bit is unknown from second 0 until the first decision, so the first span starts open at 0.
  std::optional<int> unknown_from = 0;
  std::size_t next_decision = 0;
  for (std::size_t c = 0; c < e.cycles.size(); ++c) {
    const LoggedCycle& cycle = e.cycles[c];
    LoggedLook look;
    look.second = times.second[c];
    if (!cycle.clock.empty()) look.clock = ExplainedWhen(e, cycle);
    for (const LoggedLights& lights : cycle.lights) {
      look.in_range.push_back({lights.lights.port, lights.lights.distance_km, lights.lights.on});
    }
    if (!cycle.lights.empty()) {
      const LightsLine& l = cycle.lights.back().lights;
      look.visibility_km = l.visibility_km;
      look.latitude = l.latitude;
      look.longitude = l.longitude;
    }
    look.failed = failed[c] || !cycle.opened;
    while (next_decision < e.decisions.size() && e.decisions[next_decision].cycle == c) {
      const LoggedDecision& d = e.decisions[next_decision++];
      // A decision ends any open unknown span at its own look's second.
      if (unknown_from) t.light_unknown.push_back({*unknown_from, look.second});
      unknown_from.reset();
      // The last field is true only for a switch, so the timeline can tell a switch from a
      // decision that kept the light.
      t.switches.push_back({look.second, d.lights.on, d.lights.port, d.kind == Decision::kSwitch});
    }
    // The last LIGHTS line gives the bit, unless something failed after it in the same cycle.
    if (!cycle.lights.empty() && !cycle.failed_after_lights) known = cycle.lights.back().lights.on;
    // A failure after the LIGHTS line starts an unknown span at this look and forgets the bit
    // until the next decision. A span already open is left as it is.
    if (!cycle.lights.empty() && cycle.failed_after_lights && !unknown_from) {
      unknown_from = look.second;
      known.reset();
    }
    // While the bit is unknown the look shows the light off.
    look.light_on = known.value_or(false);
    t.looks.push_back(std::move(look));
  }
  // A span still open at the last cycle runs to the axis's end.
  if (unknown_from) t.light_unknown.push_back({*unknown_from, t.end_second});
  return t;
}

std::string FlagItem(int line, const std::string& text) {
  // Marked as a flag and labelled with its log line rather than "warning", so it can be told apart
  // from a port's own findings.
  return "<li class=\"q-warning\" data-finding=\"flag\" data-line=\"" + std::to_string(line) +
         "\"><span class=\"q-kind\">line " + std::to_string(line) +
         ":</span> <span class=\"q-finding-text\">" + Html(text) + "</span></li>\n";
}

std::string LogPorts(const LogExplanation& e) {
  std::string out = "<section id=\"ports\">\n<h2>The ports the log loaded</h2>\n";
  // Without Qel.ini the log loaded nothing, so the section holds only the line that says so and
  // the help text.
  if (e.no_port_file_line != 0) {
    return out + "<p>none: the module could not open modules\\Qel.ini (line " +
           std::to_string(e.no_port_file_line) + ")</p>\n<p class=\"q-help\">" +
           Html(kExplainNoPortFileHelp) + "</p>\n</section>\n";
  }
  // The LIGHTS lines the module cannot have written, beside the port each names.
  std::map<int, int> lights_port;  // line -> port
  for (const LoggedCycle& cycle : e.cycles) {
    // Maps the log line of each LIGHTS line to the port it names. A problem on any other line is
    // left to the explanation's list.
    for (const LoggedLights& l : cycle.lights) lights_port[l.line] = l.lights.port;
  }
  std::map<int, std::string> flags_of_port;
  std::string flags_elsewhere;
  for (const LogProblem& p : e.problems) {
    auto lights = lights_port.find(p.line);
    if (lights == lights_port.end()) continue;
    const int port = lights->second;
    // A flag for a port inside the loaded list goes under that port; a flag for any other number
    // goes to a list after the table.
    if (port >= 1 && static_cast<std::size_t>(port) <= e.ports.size()) {
      flags_of_port[port] += FlagItem(p.line, p.text);
    } else {
      flags_elsewhere += FlagItem(p.line, p.text);
    }
  }
  if (e.ports.empty()) {
    out +=
        "<p>none: modules\\Qel.ini holds no port line, so the module never touches the "
        "light</p>\n";
  } else {
    out += "<p>" + std::to_string(e.ports.size()) +
           " loaded from modules\\Qel.ini; a line is the log's, not the port list's.</p>\n";
    out += "<div class=\"q-scroll\"><table id=\"port-table\">\n";
    out += Header(
        {"port", "log line", "label", "latitude", "longitude", "threshold km", "range km"}, {2});
    for (std::size_t p = 0; p < e.ports.size(); ++p) {
      const LoggedPort& port = e.ports[p];
      out += "<tr class=\"q-port\" data-port=\"" + std::to_string(p + 1) + "\">" +
             Cell(std::to_string(p + 1)) + Cell(std::to_string(port.line)) +
             Cell(Html(QuotedCut(port.label, kLogQuoteMax)), true);
      for (double value : port.printed) out += Cell(Printf("%f", value));
      out += "</tr>\n";
      std::string items;
      for (const std::string& finding : port.findings)
        items += FindingItem(true, port.line, finding);
      if (auto flags = flags_of_port.find(static_cast<int>(p + 1)); flags != flags_of_port.end())
        items += flags->second;
      if (!items.empty()) {
        // colspan 7 spans the table's seven columns.
        out += "<tr class=\"q-findings-row\"><td class=\"q-findings\" colspan=\"7\"><ul>\n" +
               items + "</ul></td></tr>\n";
      }
    }
    out += "</table></div>\n";
  }
  if (!flags_elsewhere.empty()) {
    out += "<p>LIGHTS lines of a port the log did not load:</p>\n<ul class=\"q-findings\">\n" +
           flags_elsewhere + "</ul>\n";
  }
  return out + "</section>\n";
}

std::string LogExplanationSection(const LogExplanation& e, const std::string& name) {
  std::string out = "<section id=\"summary\">\n<h2>The explanation</h2>\n";
  out += "<p id=\"cycles\">" + Html(ExplainedCycles(e)) + "</p>\n";
  out += "<p id=\"switch-count\">" +
         Html(SwitchesHeadline(e.switches, e.decisions.size(), e.cycles_in_range)) + "</p>\n";
  if (!e.decisions.empty()) {
    out += "<div class=\"q-scroll\"><table id=\"decisions\">\n";
    out += Header({"clock", "log line", "light", "port", "visibility", "distance", "decision"},
                  {0, 2, 3, 6});
    for (const LoggedDecision& d : e.decisions) {
      const LightsLine& l = d.lights;
      out += "<tr class=\"q-decision\" data-line=\"" + std::to_string(d.line) + "\">" +
             Cell(Html(ExplainedWhen(e, e.cycles[d.cycle])), true) + Cell(std::to_string(d.line)) +
             Cell(l.on ? "on" : "off", true) + Cell(Html(LoggedPortName(e, l.port)), true) +
             Cell(Printf("%.3f km", l.visibility_km)) + Cell(Printf("%.3f km", l.distance_km)) +
             Cell(LogDecisionWord(d.kind), true) + "</tr>\n";
    }
    out += "</table></div>\n";
  }
  std::size_t total = 0;
  // Each line of a failure counts as one occurrence: one failure text on three lines counts 3.
  for (const LoggedFailure& f : e.failures) total += f.lines.size();
  out += "<p id=\"failure-count\">failures: " + (total == 0 ? "none" : std::to_string(total)) +
         "</p>\n";
  if (!e.failures.empty()) {
    out += "<ul id=\"failures\">\n";
    for (const LoggedFailure& f : e.failures) {
      out += "<li data-lines=\"" + std::to_string(f.lines.size()) +
             "\"><span class=\"q-failure-text\">" + Html(Quoted(f.text)) +
             "</span>: <span class=\"q-failure-lines\">" + ExplainedLines(f.lines) +
             "</span><p class=\"q-help\">" + Html(f.help) + "</p></li>\n";
    }
    out += "</ul>\n";
  }
  if (std::string server = ExplainedServer(e); !server.empty())
    out += "<p id=\"server\">" + Html(server) + "</p>\n";
  // The list appears when there is a problem or unlisted lines. The lines beyond the listed ones
  // are summed into a single item.
  if (!e.problems.empty() || e.lines_not_listed > 0) {
    out += "<ul class=\"q-findings\" id=\"problems\">\n";
    for (const LogProblem& p : e.problems) {
      out += "<li class=\"q-warning\" data-problem=\"" + std::to_string(p.line) +
             "\"><span class=\"q-kind\">" + Html(name) + ":" + std::to_string(p.line) +
             ":</span> <span class=\"q-finding-text\">" + Html(p.text) + "</span></li>\n";
    }
    if (e.lines_not_listed > 0) {
      out += "<li class=\"q-warning\">" + Html(name) + ": and " +
             Count(e.lines_not_listed, "more line", "more lines") +
             " the module does not write</li>\n";
    }
    out += "</ul>\n";
  }
  out += "<p id=\"final\">" + Html(ExplainedVerdict(e, name)) + "</p>\n";
  return out + "</section>\n";
}

std::string CheckTallySection(const PortListReport& report) {
  const CheckVerdict& v = report.verdict;
  std::string out = "<section id=\"summary\">\n<h2>What the verdict counts</h2>\n<ul>\n";
  // Count picks the singular or plural word: 1 port, 0 ports.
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
  // Example: "The module held 2 ports, looked 3 times in 40 seconds and switched the light bit
  // once after its first decision, with no failure; ...".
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
  // A finished run ends with "(exit status 0)"; any other status ends with the verdict's own text.
  // Both close with a period.
  return text + (verdict.status() == kExitDone ? " (exit status 0)" : verdict.Text()) + ".";
}

std::string RunReportHtml(const DryRun& run) {
  // HtmlPage puts the title into <title> as given, so the flight is escaped here.
  HtmlPage page("Qelmarin dry run: " + Html(run.flight));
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
  // The title is escaped here, because HtmlPage inserts it as given.
  HtmlPage page("Qelmarin port list check: " + Html(report.path));
  page.Add("<header>\n<h1>Qelmarin port list check</h1>\n<p>" + Html(report.path) + "</p>\n" +
           Verdict(report.verdict.status, report.path + ": " + report.verdict.Sentence()) +
           "</header>\n");
  page.Add(CheckPorts(report));
  // Only a list that holds ports gets a map. The DryRun carries just the ports and the named
  // airports, with no track or switch.
  if (!report.check.ports.empty()) {
    DryRun ports_only;
    for (const CheckedPort& port : report.check.ports) ports_only.ports.push_back(port.record);
    ports_only.airports = NamedAirports(report);
    const MapWording wording{
        "Qelmarin port list check",
        "Qelmarin port list check: " + Count(ports_only.ports.size(), "port", "ports"),
        "no track: a check flies nothing", "airports the findings name"};
    page.Add("<section id=\"map\">\n<h2>Map</h2>\n" + MapFigure(ports_only, wording) +
             "</section>\n");
  }
  page.Add(CheckTallySection(report));
  page.Add(Foot());
  return page.Render();
}

std::string ExplainReportHtml(const LogExplanation& e, const std::string& name) {
  HtmlPage page("Qelmarin log explained: " + Html(name));
  page.Add("<header>\n<h1>Qelmarin log explained</h1>\n<p>" + Html(name) + "</p>\n" +
           Verdict(e.status, ExplainedVerdict(e, name)) + "</header>\n");
  // A file that is not a log gets only the header's verdict and the foot.
  if (e.status != kExplainNotALog) {
    page.Add(LogPorts(e));
    const LogTimes times = TimesOf(e);
    // The map needs loaded ports and the timeline needs cycles; both are computed on the same
    // times.
    if (!e.ports.empty()) {
      const MapWording wording{"Qelmarin log",
                               "Qelmarin log: " + Count(e.ports.size(), "port", "ports") + ", " +
                                   Count(e.cycles_in_range, "look", "looks") +
                                   " with a port in range, " +
                                   Count(e.switches, "switch", "switches"),
                               "no track: no LIGHTS line gives the aircraft's position", ""};
      page.Add("<section id=\"map\">\n<h2>Map</h2>\n" + MapFigure(LogMapRun(e, times), wording) +
               "<p>The aircraft is drawn where the LIGHTS lines put it, in the looks that found a "
               "port in range; a switch's second counts from the log's first cycle.</p>\n"
               "</section>\n");
    }
    if (!e.cycles.empty()) {
      page.Add("<section id=\"timeline\">\n<h2>Timeline</h2>\n" +
               TimelineHtml(LogTimeline(e, times)) + "</section>\n");
    }
    page.Add(LogExplanationSection(e, name));
  }
  page.Add(Foot());
  return page.Render();
}

bool WriteReport(const std::string& path, const std::string& html, std::string* error) {
  std::string reason;
  // On failure the reason is prefixed with the option and path. `error` must then point to a
  // string, since it is written without a check.
  if (WriteFileBytes(path, html, &reason)) return true;
  *error = "--report " + path + ": " + reason;
  return false;
}

}  // namespace qel::sim
