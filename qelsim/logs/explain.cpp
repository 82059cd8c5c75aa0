// The log is read as the module writes it: the init line, the ports' INIT lines
// (or the line that says there are none), one click line per cycle with what
// followed it, and the deinit line. Anything else, and any LIGHTS line the module
// cannot have written from the ports it loaded, is named with its line number.
#include "qelsim/logs/explain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

using log_line::Kind;
using log_line::Place;

constexpr std::string_view kInit = log_line::Text(log_line::RowOf(Kind::kInit).format);
constexpr std::string_view kDeinit = log_line::Text(log_line::RowOf(Kind::kDeinit).format);
constexpr std::size_t kQuoteMax = kLogQuoteMax;
// A failure line is the module's text and a result code's, shorter than this;
// only an edited one is cut.
constexpr std::size_t kFailureMax = 160;
constexpr std::size_t kListedLines = 8;
// The positions on a LIGHTS line are printed to six decimals, each off by at most
// half a millionth of a degree: the distance between them moves by less than
// 0.23 m. A distance off by more than this was not computed from them.
constexpr double kDistanceSlackKm = 0.001;
// Half of the last printed digit, and as much again for the subtraction's rounding.
constexpr double kPrintedSlack = 1e-6;

// What INSTALL.txt tells the pilot about each failure.
constexpr const char* kNoServerHelp =
    "The module found no IPC server, or the server refused it. Check that the\n"
    "IPC server module is installed and running (or, on a networked computer,\n"
    "that its network client is connected and the simulator runs on the\n"
    "server side), and that it is a version from 1998 onwards. The module\n"
    "tries again at the next cycle.";
constexpr const char* kNoPortFileHelp =
    "There is no modules\\Qel.ini, or it cannot be opened: the module stays idle\n"
    "the whole session and never touches the light. Put your port list into the\n"
    "simulator's modules folder as Qel.ini (check it first with qelsim --check).";
constexpr const char* kNoAnswerHelp =
    "The simulator did not answer for about 19 seconds (busy, paused in a\n"
    "dialog, or hung).";
constexpr const char* kBadDataHelp = "The server answered but refused.";
constexpr const char* kFullHelp = "This should never happen; please report it.";
constexpr const char* kOtherHelp = "A reason the module should never give; please report it.";
constexpr const char* kTimeGoesOn = "A failed time request still lets that cycle's light work run.";
constexpr const char* kCycleEnds = "The cycle ended there without touching the light bit.";

// What a failure's result code means to the pilot; a code not listed gets kOtherHelp.
struct ReasonHelp {
  IpcResult code;
  const char* help;
};
constexpr ReasonHelp kReasonHelp[] = {
    {IpcTimedOut, kNoAnswerHelp},
    {IpcSendFailed, kNoAnswerHelp},
    {IpcBadReply, kBadDataHelp},
    {IpcBlockFull, kFullHelp},
};

// A log line's text quoted, cut after kQuoteMax characters.
std::string QuotedCut(std::string_view text) {
  return sim::QuotedCut(text, kQuoteMax);
}

// Quoted whole up to `max` characters; longer, cut where a word ends.
std::string QuotedWords(std::string_view text, std::size_t max) {
  if (text.size() <= max) return Quoted(text);
  std::size_t cut = text.rfind(' ', max);
  if (cut == std::string_view::npos || cut == 0) cut = max;
  return Quoted(text.substr(0, cut)) + "...";
}

std::string Indent(const std::string& text, const char* prefix) {
  std::string out = prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') out += prefix;
  }
  return out + "\n";
}

// A float the module holds, with every digit that tells it from its neighbours.
std::string Held(float value) {
  return Printf("%.9g", static_cast<double>(value));
}

bool SameNumber(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The value the log shows for `value`: printed with %f and read back.
double AsPrinted(double value) {
  return std::strtod(Printf("%f", value).c_str(), nullptr);
}

// The visibilities the module sees: whole statute miles of the raw word.
bool IsVisibilityStep(double km) {
  if (!(km >= 0) || km > 1100) return false;
  const long miles = std::lround(km * 1000 / kMetresPerMile);
  return miles <= kMostMiles && VisibilityKm(static_cast<std::uint16_t>(miles * 100)) == km;
}

struct Line {
  int number;
  std::string_view text;  // without its CR LF
};

// The failure lines' help: what the line means and what the module did after it.
std::string Help(std::string_view text, std::optional<IpcResult>* code) {
  const log_line::Row* row = FailureRow(text);
  if (row == nullptr) return kOtherHelp;
  if (row->kind == Kind::kNotOpened) return kNoServerHelp;
  *code = IpcResultOfText(FailureReason(*row, text));
  const char* help = kOtherHelp;
  for (const ReasonHelp& known : kReasonHelp) {
    if (*code == known.code) help = known.help;
  }
  return std::string(help) + "\n" +
         (row->after == log_line::After::kGoesOn ? kTimeGoesOn : kCycleEnds);
}

class Reader {
 public:
  explicit Reader(LogExplanation* out) : e_(*out) {}

  void Read(std::string_view bytes) {
    if (bytes.empty()) {
      e_.verdict =
          "empty file: not a log of the module, which starts every log with " + QuotedCut(kInit);
      return;
    }
    Split(bytes);
    if (lines_.front().text != kInit) {
      if (DetectUtf16(bytes)) {
        e_.verdict = kSavedAsUtf16;
        return;
      }
      e_.verdict_line = 1;
      e_.verdict = "not a log of the module: it starts with " + QuotedCut(lines_.front().text) +
                   " where the module's log starts with " + QuotedCut(kInit);
      return;
    }
    e_.line_count = lines_.size();
    ReadLines();
    Decide();
    FindServerGap();
    Finish();
  }

 private:
  void Split(std::string_view bytes) {
    for (const TextLine& line : SplitLines(bytes)) {
      lines_.push_back({line.number, line.text});
      if (!line.ended) cut_line_ = line.number;  // the module ends every line it writes
    }
  }

  void Problem(int line, std::string text) {
    ++e_.problem_count;
    e_.problems.push_back({line, std::move(text)});
  }

  void ReadLines() {
    std::size_t i = 1;
    // The port list, as the start entry logged it.
    const log_line::Row* first =
        i < lines_.size() ? FindRow(lines_[i].text, Place::kAfterInit) : nullptr;
    if (first != nullptr && first->kind == Kind::kNoPortFile) {
      e_.no_port_file_line = lines_[i].number;
      ++i;
    }
    while (e_.no_port_file_line == 0 && i < lines_.size() && ReadPort(&i)) {
    }
    ExaminePorts();
    for (; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      if (deinit_ != 0) {
        Unknown(line, "after the module's last line");
        continue;
      }
      if (FindRow(line.text, Place::kLast) != nullptr) {
        deinit_ = line.number;
        continue;
      }
      if (FindRow(line.text, Place::kCycleStart) != nullptr) {
        StartCycle(line);
        continue;
      }
      LoggedLights lights;
      if (!e_.cycles.empty() && e_.cycles.back().opened &&
          ParseLightsLine(line.text, &lights.lights)) {
        lights.line = line.number;
        CheckLights(&lights);
        LoggedCycle& cycle = e_.cycles.back();
        cycle.lights.push_back(lights);
        cycle.failed_after_lights = false;
        continue;
      }
      const log_line::Row* row = FindRow(line.text, Place::kInCycle);
      if (!e_.cycles.empty() && e_.cycles.back().opened && row != nullptr &&
          log_line::IsFailure(row->kind)) {
        Fail(line.number, line.text);
        // After a decision was logged, a failure leaves the word it wrote unknown.
        if (!e_.cycles.back().lights.empty()) e_.cycles.back().failed_after_lights = true;
        continue;
      }
      Unknown(line, "");
    }
  }

  bool ReadPort(std::size_t* i) {
    const Line& first = lines_[*i];
    PortFieldsLine fields;
    if (!ParsePortFieldsLine(first.text, &fields) ||
        fields.number != static_cast<int>(e_.ports.size() + 1) || fields.fields.size() != 5) {
      return false;
    }
    LoggedPort port;
    port.line = first.number;
    std::copy(fields.fields.begin(), fields.fields.end(), port.fields);
    std::size_t next = *i + 1;
    // A label shorter than four characters keeps the port line's newline.
    if (next < lines_.size() && lines_[next].text.empty()) {
      port.fields[4] += "\n";
      ++next;
    }
    if (next >= lines_.size() || !ParsePortPlaceLine(lines_[next].text, port.printed)) {
      return false;
    }
    port.label = port.fields[4];
    e_.ports.push_back(port);
    *i = next + 1;
    return true;
  }

  // The ports as the module holds them, and what --check says of how the module
  // reads their fields: the port list rebuilt from the fields, one port per line,
  // so that its line k is port k.
  void ExaminePorts() {
    std::string rebuilt;
    for (const LoggedPort& port : e_.ports) {
      std::string label = port.fields[4];
      if (label.ends_with('\n')) label.pop_back();
      rebuilt += port.fields[0] + ";" + port.fields[1] + ";" + port.fields[2] + ";" +
                 port.fields[3] + ";" + label + "\r\n";
    }
    PortListCheck check = ExaminePortList(rebuilt);
    for (std::size_t p = 0; p < e_.ports.size() && p < check.ports.size(); ++p) {
      e_.ports[p].record = check.ports[p].record;
    }
    // Fields no file can hold (an edited log's) may give fewer ports; those are not checked.
    held_ = std::min(e_.ports.size(), check.ports.size());
    for (const CheckFinding& finding : check.findings) {
      // Advice on the values chosen is --check's to give; a log shows them as read.
      if (!finding.warning || finding.kind != FindingKind::kRead || e_.ports.empty()) continue;
      std::size_t p = finding.line >= 1 ? static_cast<std::size_t>(finding.line) - 1 : 0;
      std::string text = finding.text;
      // Line numbers of the rebuilt list mean nothing to the pilot.
      for (std::size_t at; (at = text.find(" (line ")) != std::string::npos;) {
        text.erase(at, text.find(')', at) + 1 - at);
      }
      e_.ports[std::min(p, e_.ports.size() - 1)].findings.push_back(text);
      ++e_.problem_count;
    }
  }

  std::string PortName(int number) const { return LoggedPortName(e_, number); }

  // What the module would have written of this port at this place and visibility:
  // every reason the line cannot be its. The numbers are printed to six decimals;
  // only what no value behind them could give is named.
  void CheckLights(LoggedLights* at) {
    const LightsLine& l = at->lights;
    if (l.port < 1 || static_cast<std::size_t>(l.port) > e_.ports.size()) {
      Problem(at->line,
              "port " + std::to_string(l.port) + " is not one of the ports this log loaded");
      return;
    }
    if (static_cast<std::size_t>(l.port) > held_) return;
    const PortRecord& held = e_.ports[static_cast<std::size_t>(l.port) - 1].record;
    const std::string name = PortName(l.port);
    std::vector<std::string>& why = at->impossible;
    if (!IsVisibilityStep(l.visibility_km)) {
      why.push_back(
          Printf("a visibility of %f km, which the module never sees: it sees whole "
                 "statute miles of 1.609 km",
                 l.visibility_km));
    } else if (l.on != LightsOn(held, l.visibility_km)) {
      why.push_back(Printf("%s at a visibility of %.3f km, which is %s the threshold of %s, %s km",
                           l.on ? "ON" : "OFF", l.visibility_km, l.on ? "not below" : "below",
                           name.c_str(), Held(held.threshold).c_str()));
    }
    const bool placed = SameNumber(l.port_latitude, AsPrinted(held.latitude)) &&
                        SameNumber(l.port_longitude, AsPrinted(held.longitude));
    if (!placed) {
      why.push_back(
          Printf("the position of %s written as %f, %f, where the log loaded it at %f, %f",
                 name.c_str(), l.port_latitude, l.port_longitude, held.latitude, held.longitude));
    }
    // The module acts on a port only closer than its range.
    if (!(l.distance_km - kPrintedSlack < static_cast<double>(held.range))) {
      why.push_back(Printf("a distance of %f km, not within the range of %s, %s km", l.distance_km,
                           name.c_str(), Held(held.range).c_str()));
    }
    const double port_latitude = placed ? held.latitude : l.port_latitude;
    const double port_longitude = placed ? held.longitude : l.port_longitude;
    if (std::isfinite(port_latitude) && std::isfinite(port_longitude) &&
        std::isfinite(l.latitude) && std::isfinite(l.longitude) && std::isfinite(l.distance_km)) {
      const double apart = DistanceKm(port_latitude, port_longitude, l.latitude, l.longitude);
      if (std::isfinite(apart) && std::fabs(apart - l.distance_km) > kDistanceSlackKm) {
        why.push_back(Printf("the port and aircraft positions on it lie %f km apart, not %f km",
                             apart, l.distance_km));
      }
    }
    if (why.empty()) return;
    std::string text = "the module cannot have written this line: ";
    for (std::size_t k = 0; k < why.size(); ++k) text += (k == 0 ? "" : "; ") + why[k];
    Problem(at->line, text);
  }

  void StartCycle(const Line& line) {
    LoggedCycle cycle;
    cycle.line = line.number;
    std::string_view rest = line.text.substr(kClick.size());
    const log_line::Row* row = FindRow(rest, Place::kAfterClick);
    if (row != nullptr && row->kind == Kind::kClock) {
      int& seconds = cycle.clock_seconds;
      ParseClockLine(rest, &cycle.clock, &seconds);
      // The clock going back is taken for midnight passed.
      if (last_clock_ && seconds < *last_clock_) ++day_;
      last_clock_ = seconds;
      cycle.opened = true;
    } else if (row != nullptr && log_line::IsFailure(row->kind)) {
      // Every failure after the click but the server's own comes from an open link.
      cycle.opened = row->kind != Kind::kNotOpened;
      Fail(line.number, rest);
    } else if (rest.empty() && line.number == static_cast<int>(lines_.size())) {
      // The log ends inside the cycle; the truncation is reported below.
      cycle.opened = true;
    } else {
      Unknown(line, "");
      return;
    }
    cycle.day = day_;
    e_.days = day_;
    if (e_.no_port_file_line != 0 || e_.ports.empty()) {
      Problem(line.number, "a cycle although the module loaded no port: it never runs one then");
    }
    e_.cycles.push_back(cycle);
  }

  void Fail(int line, std::string_view text) {
    auto known = std::find_if(e_.failures.begin(), e_.failures.end(),
                              [&](const LoggedFailure& f) { return f.text == text; });
    if (known == e_.failures.end()) {
      LoggedFailure failure;
      failure.text = std::string(text);
      failure.help = Help(text, &failure.code);
      e_.failures.push_back(failure);
      known = e_.failures.end() - 1;
    }
    known->lines.push_back(line);
    ++e_.problem_count;
  }

  void Unknown(const Line& line, const char* where) {
    // A line cut off at the end of the file is reported as the cut.
    if (line.number == cut_line_) return;
    if (++unknown_ > kListedLines) {
      ++e_.lines_not_listed;
      ++e_.problem_count;
      return;
    }
    Problem(line.number, std::string("not a line the module writes") +
                             (*where != '\0' ? std::string(" ") + where : std::string()) + ": " +
                             QuotedCut(line.text));
  }

  void Decide() {
    LightBitHistory history;
    for (std::size_t c = 0; c < e_.cycles.size(); ++c) {
      const LoggedCycle& cycle = e_.cycles[c];
      if (cycle.lights.empty()) continue;
      ++e_.cycles_in_range;
      const LoggedLights& last = cycle.lights.back();
      const std::optional<Decision> told = history.Cycle(&last.lights, cycle.failed_after_lights);
      if (!told) continue;
      if (*told == Decision::kSwitch) ++e_.switches;
      e_.decisions.push_back({*told, c, last.line, last.lights});
    }
  }

  void FindServerGap() {
    const std::vector<LoggedCycle>& cycles = e_.cycles;
    std::size_t best = 0, best_from = 0, run = 0;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
      run = cycles[i].opened ? 0 : run + 1;
      if (run > best) best = run, best_from = i + 1 - run;
    }
    if (best == 0) return;
    ServerGap gap;
    gap.cycles = best;
    const std::size_t last = best_from + best - 1;
    gap.first_line = cycles[best_from].line;
    gap.last_line = cycles[last].line;
    auto when = [](const LoggedCycle& c) {
      return c.clock.empty() ? "line " + std::to_string(c.line) : c.clock;
    };
    for (std::size_t i = best_from; i-- > 0;) {
      if (cycles[i].opened) {
        gap.before = when(cycles[i]);
        break;
      }
    }
    for (std::size_t i = last + 1; i < cycles.size(); ++i) {
      if (cycles[i].opened) {
        gap.after = when(cycles[i]);
        break;
      }
    }
    e_.server_gap = gap;
  }

  void Finish() {
    if (e_.no_port_file_line != 0 || e_.ports.empty()) ++e_.problem_count;
    if (cut_line_ != 0) {
      Problem(cut_line_,
              "the file ends inside this line: the log was cut off (copied while "
              "the simulator was writing it, or the simulator stopped abruptly)");
    } else if (deinit_ == 0) {
      Problem(lines_.back().number,
              "the log ends here without " + QuotedCut(kDeinit) +
                  ": the simulator was still running, or it ended without stopping the module");
    }
    if (e_.problem_count == 0) {
      e_.status = kExplainClean;
      e_.verdict = "all went well";
    } else {
      e_.status = kExplainProblems;
      e_.verdict = Count(e_.problem_count, "problem", "problems") + " shown above";
    }
  }

  LogExplanation& e_;
  std::vector<Line> lines_;
  int cut_line_ = 0;
  int deinit_ = 0;
  std::size_t unknown_ = 0;
  std::size_t held_ = 0;  // ports whose record is known
  int day_ = 1;
  std::optional<int> last_clock_;
};

// The rendering, section by section.
class Renderer {
 public:
  Renderer(const LogExplanation& e, const std::string& name) : e_(e), name_(name) {}

  std::string Text() {
    if (e_.line_count == 0) return Verdict();
    out_ =
        name_ + ": a log of the Qelmarin module, " + Count(e_.line_count, "line", "lines") + "\n";
    Ports();
    Cycles();
    Decisions();
    Failures();
    ServerGap();
    for (const LogProblem& problem : e_.problems) {
      out_ += name_ + ":" + std::to_string(problem.line) + ": " + problem.text + "\n";
    }
    if (e_.lines_not_listed > 0) {
      out_ += name_ + ": and " + Count(e_.lines_not_listed, "more line", "more lines") +
              " the module does not write\n";
    }
    return out_ + Verdict();
  }

 private:
  std::string Verdict() const { return ExplainedVerdict(e_, name_) + "\n"; }

  void Ports() {
    if (e_.no_port_file_line != 0) {
      out_ += "ports: none: the module could not open modules\\Qel.ini (line " +
              std::to_string(e_.no_port_file_line) + ")\n" + Indent(kNoPortFileHelp, "    ");
      return;
    }
    if (e_.ports.empty()) {
      out_ +=
          "ports: none: modules\\Qel.ini holds no port line, so the module never touches the "
          "light\n";
      return;
    }
    out_ += "ports: " + std::to_string(e_.ports.size()) + " loaded from modules\\Qel.ini\n";
    // The line is the log's: a port list's line numbers are --check's.
    std::vector<std::vector<std::string>> rows = {
        {"port", "log line", "label", "latitude", "longitude", "threshold km", "range km"}};
    for (std::size_t p = 0; p < e_.ports.size(); ++p) {
      const LoggedPort& port = e_.ports[p];
      std::vector<std::string> row = {std::to_string(p + 1), std::to_string(port.line),
                                      QuotedCut(port.label)};
      for (double value : port.printed) row.push_back(Printf("%f", value));
      rows.push_back(row);
    }
    out_ += AlignedRows(rows, {2});
    for (const LoggedPort& port : e_.ports) {
      for (const std::string& finding : port.findings) {
        out_ += name_ + ":" + std::to_string(port.line) + ": warning: " + finding + "\n";
      }
    }
  }

  std::string When(const LoggedCycle& cycle) const { return ExplainedWhen(e_, cycle); }

  void Cycles() { out_ += ExplainedCycles(e_) + "\n"; }

  void Decisions() {
    out_ += SwitchesHeadline(e_.switches, e_.decisions.size(), e_.cycles_in_range) + "\n";
    for (const LoggedDecision& d : e_.decisions) {
      const LightsLine& l = d.lights;
      out_ += "  " + When(e_.cycles[d.cycle]) + " (line " + std::to_string(d.line) +
              "): " + (l.on ? "on" : "off") + " by " + PortName(l.port) +
              Printf(", visibility %.3f km, %.3f km from the port", l.visibility_km, l.distance_km);
      if (d.kind != Decision::kSwitch) out_ += std::string(" (") + LogDecisionWord(d.kind) + ")";
      out_ += "\n";
    }
  }

  std::string PortName(int number) const { return LoggedPortName(e_, number); }

  void Failures() {
    if (e_.failures.empty()) {
      out_ += "failures: none\n";
      return;
    }
    std::size_t total = 0;
    for (const LoggedFailure& f : e_.failures) total += f.lines.size();
    out_ += "failures: " + std::to_string(total) + "\n";
    for (const LoggedFailure& f : e_.failures) {
      out_ += "  " + QuotedWords(f.text, kFailureMax) + ": " + ExplainedLines(f.lines) + "\n" +
              Indent(f.help, "    ");
    }
  }

  void ServerGap() {
    std::string line = ExplainedServer(e_);
    if (!line.empty()) out_ += line + "\n";
  }

  const LogExplanation& e_;
  const std::string& name_;
  std::string out_;
};

}  // namespace

std::string LoggedPortName(const LogExplanation& e, int number) {
  std::string name = "port " + std::to_string(number);
  if (number >= 1 && static_cast<std::size_t>(number) <= e.ports.size()) {
    name += ' ';
    name += QuotedCut(e.ports[static_cast<std::size_t>(number) - 1].label);
  }
  return name;
}

std::string ExplainedLines(const std::vector<int>& lines) {
  std::string out = lines.size() == 1 ? "line" : "lines";
  for (std::size_t i = 0; i < lines.size() && i < kListedLines; ++i) {
    out += (i == 0 ? " " : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > kListedLines) {
    out += " and " + std::to_string(lines.size() - kListedLines) + " more";
  }
  return out;
}

const char* LogDecisionWord(Decision kind) {
  switch (kind) {
    case Decision::kFirst:
      return "first decision in the log";
    case Decision::kSwitch:
      return "switch";
    case Decision::kAfterUnknown:
      return "the first after a failed lights request left the light unknown";
  }
  return "";
}

// The lines of the explanation that a page shows as they are printed.
std::string ExplainedVerdict(const LogExplanation& e, const std::string& name) {
  std::string line = name;
  if (e.verdict_line > 0) line += ":" + std::to_string(e.verdict_line);
  return line + ": " + e.verdict + " (exit status " + std::to_string(e.status) + ")";
}

std::string ExplainedWhen(const LogExplanation& e, const LoggedCycle& cycle) {
  if (cycle.clock.empty()) return "clock not read";
  return e.days > 1 ? "day " + std::to_string(cycle.day) + " " + cycle.clock : cycle.clock;
}

std::string ExplainedCycles(const LogExplanation& e) {
  const LoggedCycle* first = nullptr;
  const LoggedCycle* last = nullptr;
  for (const LoggedCycle& c : e.cycles) {
    if (c.clock.empty()) continue;
    if (first == nullptr) first = &c;
    last = &c;
  }
  std::string out = "cycles: " + std::to_string(e.cycles.size());
  if (!e.cycles.empty()) {
    out += ", one every 16 seconds";
    if (first != nullptr) {
      out += ", simulator clock " + first->clock + " to " + last->clock;
      const int later = last->day - first->day;
      if (later == 1) out += " the next day";
      if (later > 1) out += " " + std::to_string(later) + " days later";
    }
    out += "; " + std::to_string(e.cycles_in_range) + " with a port in range";
  }
  return out;
}

std::string ExplainedServer(const LogExplanation& e) {
  if (!e.server_gap) return e.cycles.empty() ? "" : "server: reached in every cycle";
  const ServerGap& gap = *e.server_gap;
  return "longest stretch without a server: " + Count(gap.cycles, "cycle", "cycles") + " (about " +
         std::to_string(gap.cycles * 16) + " s), " +
         (gap.cycles == 1 ? "line " + std::to_string(gap.first_line)
                          : "lines " + std::to_string(gap.first_line) + " to " +
                                std::to_string(gap.last_line)) +
         (gap.before.empty() ? "; from the first cycle" : "; last reached at " + gap.before) +
         (gap.after.empty() ? ", never again after" : ", again at " + gap.after);
}

const char* const kExplainNoPortFileHelp = kNoPortFileHelp;

LogExplanation Explain(std::string_view bytes) {
  LogExplanation explanation;
  Reader(&explanation).Read(bytes);
  return explanation;
}

std::string ExplanationText(const LogExplanation& explanation, const std::string& name) {
  return Renderer(explanation, name).Text();
}

int ExplainLogText(std::string_view bytes, const std::string& name, std::ostream& out) {
  const LogExplanation explanation = Explain(bytes);
  out << ExplanationText(explanation, name);
  return explanation.status;
}

int ExplainLog(const std::string& path, std::ostream& out) {
  std::string bytes, error;
  if (!ReadWholeFile(path, &bytes, &error)) {
    out << error << " (exit status " << kExplainNotALog << ")\n";
    return kExplainNotALog;
  }
  return ExplainLogText(bytes, path, out);
}

}  // namespace qel::sim
