// The log is read as the module writes it: the init line, the ports' INIT lines
// (or the line that says there are none), one click line per cycle with what
// followed it, and the deinit line. Anything else is named with its line number.
#include "qelsim/logs/explain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <vector>

#include "ipc/ipc_result.h"
#include "qelsim/base/files.h"
#include "qelsim/logs/log_lines.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

using log_line::Kind;
using log_line::Place;

constexpr std::string_view kInit = log_line::Text(log_line::RowOf(Kind::kInit).format);
constexpr std::string_view kDeinit = log_line::Text(log_line::RowOf(Kind::kDeinit).format);
constexpr std::size_t kQuoteMax = 60;
constexpr std::size_t kListedLines = 8;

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

std::string Indent(const char* text, const char* prefix) {
  std::string out = prefix;
  for (const char* c = text; *c != '\0'; ++c) {
    out += *c;
    if (*c == '\n') out += prefix;
  }
  return out + "\n";
}

struct Line {
  int number;
  std::string_view text;  // without its CR LF
};

struct Port {
  int line;
  std::string fields[5];
  double values[4] = {0, 0, 0, 0};
  std::string label;
};

struct LightsAt {
  int line;
  LightsLine lights;
};

struct Cycle {
  int line;
  bool opened = false;
  std::string clock;  // empty when not read
  std::vector<LightsAt> lights;
  bool lights_failed_last = false;  // a failure followed the last LIGHTS line
};

struct FailureAt {
  int line;
  std::string text;
};

class Reader {
 public:
  Reader(const std::string& name, std::ostream& out) : name_(name), out_(out) {}

  int Explain(std::string_view bytes) {
    if (bytes.empty()) {
      out_ << name_ << ": empty file: not a log of the module, which starts every log with "
           << QuotedCut(kInit) << " (exit status " << kExplainNotALog << ")\n";
      return kExplainNotALog;
    }
    Split(bytes);
    if (lines_.front().text != kInit) {
      out_ << name_ << ":1: not a log of the module: it starts with "
           << QuotedCut(lines_.front().text) << " where the module's log starts with "
           << QuotedCut(kInit) << " (exit status " << kExplainNotALog << ")\n";
      return kExplainNotALog;
    }
    Read();
    Report();
    std::size_t problems = problems_;
    if (problems == 0) {
      out_ << name_ << ": all went well (exit status " << kExplainClean << ")\n";
      return kExplainClean;
    }
    out_ << name_ << ": " << Count(problems, "problem", "problems") << " shown above (exit status "
         << kExplainProblems << ")\n";
    return kExplainProblems;
  }

 private:
  void Split(std::string_view bytes) {
    for (const TextLine& line : SplitLines(bytes)) {
      lines_.push_back({line.number, line.text});
      if (!line.ended) cut_line_ = line.number;  // the module ends every line it writes
    }
  }

  void Problem(int line, const std::string& text) {
    ++problems_;
    notes_.push_back(name_ + ":" + std::to_string(line) + ": " + text);
  }

  void Read() {
    std::size_t i = 1;
    // The port list, as the start entry logged it.
    const log_line::Row* first =
        i < lines_.size() ? FindRow(lines_[i].text, Place::kAfterInit) : nullptr;
    if (first != nullptr && first->kind == Kind::kNoPortFile) {
      no_port_file_ = lines_[i].number;
      ++i;
    }
    while (no_port_file_ == 0 && i < lines_.size() && ReadPort(&i)) {
    }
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
      LightsLine lights;
      if (!cycles_.empty() && cycles_.back().opened && ParseLightsLine(line.text, &lights)) {
        Cycle& cycle = cycles_.back();
        cycle.lights.push_back({line.number, lights});
        cycle.lights_failed_last = false;
        if (lights.port < 1 || static_cast<std::size_t>(lights.port) > ports_.size()) {
          Problem(line.number, "port " + std::to_string(lights.port) +
                                   " is not one of the ports this log loaded");
        }
        continue;
      }
      const log_line::Row* row = FindRow(line.text, Place::kInCycle);
      if (!cycles_.empty() && cycles_.back().opened && row != nullptr &&
          log_line::IsFailure(row->kind)) {
        Fail(line.number, line.text);
        // After a decision was logged, a failure leaves the word it wrote unknown.
        cycles_.back().lights_failed_last = true;
        continue;
      }
      Unknown(line, "");
    }
  }

  bool ReadPort(std::size_t* i) {
    const Line& first = lines_[*i];
    PortFieldsLine fields;
    if (!ParsePortFieldsLine(first.text, &fields) ||
        fields.number != static_cast<int>(ports_.size() + 1) || fields.fields.size() != 5) {
      return false;
    }
    Port port;
    port.line = first.number;
    std::copy(fields.fields.begin(), fields.fields.end(), port.fields);
    std::size_t next = *i + 1;
    // A label shorter than four characters keeps the port line's newline.
    if (next < lines_.size() && lines_[next].text.empty()) {
      port.fields[4] += "\n";
      ++next;
    }
    if (next >= lines_.size() || !ParsePortPlaceLine(lines_[next].text, port.values)) return false;
    port.label = port.fields[4];
    ports_.push_back(port);
    *i = next + 1;
    return true;
  }

  void StartCycle(const Line& line) {
    Cycle cycle;
    cycle.line = line.number;
    std::string_view rest = line.text.substr(kClick.size());
    const log_line::Row* row = FindRow(rest, Place::kAfterClick);
    if (row != nullptr && row->kind == Kind::kClock) {
      ParseClockLine(rest, &cycle.clock);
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
    if (no_port_file_ != 0 || ports_.empty()) {
      Problem(line.number, "a cycle although the module loaded no port: it never runs one then");
    }
    cycles_.push_back(cycle);
  }

  void Fail(int line, std::string_view text) {
    failures_.push_back({line, std::string(text)});
    ++problems_;
  }

  void Unknown(const Line& line, const char* where) {
    // A line cut off at the end of the file is reported as the cut.
    if (line.number == cut_line_) return;
    if (++unknown_ > kListedLines) {
      ++problems_;
      return;
    }
    Problem(line.number, std::string("not a line the module writes") +
                             (*where != '\0' ? std::string(" ") + where : std::string()) + ": " +
                             QuotedCut(line.text));
  }

  std::string PortName(int number) const {
    std::string name = "port " + std::to_string(number);
    if (number >= 1 && static_cast<std::size_t>(number) <= ports_.size()) {
      name += ' ';
      name += QuotedCut(LabelOf(ports_[static_cast<std::size_t>(number) - 1].label));
    }
    return name;
  }
  static std::string_view LabelOf(const std::string& label) { return label; }

  void ReportPorts() {
    if (no_port_file_ != 0) {
      out_ << "ports: none: the module could not open modules\\Qel.ini (line " << no_port_file_
           << ")\n"
           << Indent(kNoPortFileHelp, "    ");
      ++problems_;
      return;
    }
    if (ports_.empty()) {
      out_ << "ports: none: modules\\Qel.ini holds no port line, so the module never touches "
              "the light\n";
      ++problems_;
      return;
    }
    out_ << "ports: " << ports_.size() << " loaded from modules\\Qel.ini\n";
    std::vector<std::vector<std::string>> rows = {
        {"port", "line", "label", "latitude", "longitude", "threshold km", "range km"}};
    std::string rebuilt;
    for (std::size_t p = 0; p < ports_.size(); ++p) {
      const Port& port = ports_[p];
      std::vector<std::string> row = {std::to_string(p + 1), std::to_string(port.line),
                                      QuotedCut(port.label)};
      for (double value : port.values) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", value);
        row.push_back(text);
      }
      rows.push_back(row);
      std::string label = port.fields[4];
      if (label.ends_with('\n')) label.pop_back();
      rebuilt += port.fields[0] + ";" + port.fields[1] + ";" + port.fields[2] + ";" +
                 port.fields[3] + ";" + label + "\r\n";
    }
    PrintPortRows(rows, out_);
    // What --check says of the same fields: the port list rebuilt from them, one
    // port per line, so that its line k is port k.
    PortListCheck check = ExaminePortList(rebuilt);
    for (const CheckFinding& finding : check.findings) {
      if (!finding.warning) continue;
      ++problems_;
      std::size_t p = static_cast<std::size_t>(finding.line) - 1;
      std::string text = finding.text;
      // Line numbers of the rebuilt list mean nothing to the pilot.
      for (std::size_t at; (at = text.find(" (line ")) != std::string::npos;) {
        text.erase(at, text.find(')', at) + 1 - at);
      }
      // A finding of the whole list (its reading as UTF-16) names no line, as in --check.
      out_ << name_ << ":";
      if (finding.line > 0) out_ << (p < ports_.size() ? ports_[p].line : 0) << ":";
      out_ << " warning: " << text << "\n";
    }
  }

  void ReportCycles() {
    std::size_t in_range = 0, with_clock = 0;
    std::string first_clock, last_clock;
    for (const Cycle& c : cycles_) {
      if (!c.lights.empty()) ++in_range;
      if (c.clock.empty()) continue;
      if (with_clock++ == 0) first_clock = c.clock;
      last_clock = c.clock;
    }
    out_ << "cycles: " << cycles_.size();
    if (!cycles_.empty()) {
      out_ << ", one every 16 seconds";
      if (with_clock > 0) out_ << ", simulator clock " << first_clock << " to " << last_clock;
      out_ << "; " << in_range << " with a port in range";
    }
    out_ << "\n";

    // The bit after each cycle is the last in-range port's decision; a failed
    // lights request after it leaves the word unknown.
    std::optional<bool> state;
    std::vector<std::string> switches;
    for (const Cycle& c : cycles_) {
      if (c.lights.empty()) continue;
      const LightsAt& last = c.lights.back();
      if (c.lights_failed_last) {
        state.reset();
        continue;
      }
      if (state && *state == last.lights.on) continue;
      char details[160];
      std::snprintf(details, sizeof details, ", visibility %.3f km, %.3f km from the port",
                    last.lights.visibility_km, last.lights.distance_km);
      std::string line = c.clock.empty() ? std::string("clock not read") : c.clock;
      line += " (line " + std::to_string(last.line) + "): ";
      line += last.lights.on ? "on" : "off";
      line += " by " + PortName(last.lights.port) + details;
      if (!state) line += " (first decision in the log)";
      switches.push_back(line);
      state = last.lights.on;
    }
    if (switches.empty()) {
      out_ << "light switches: none: no cycle found a port in range\n";
    } else {
      out_ << "light switches: " << switches.size() << "\n";
      for (const std::string& s : switches) out_ << "  " << s << "\n";
    }
  }

  void ReportFailures() {
    if (failures_.empty()) {
      out_ << "failures: none\n";
      return;
    }
    out_ << "failures: " << failures_.size() << "\n";
    std::vector<std::string> kinds;
    for (const FailureAt& f : failures_) {
      if (std::find(kinds.begin(), kinds.end(), f.text) == kinds.end()) kinds.push_back(f.text);
    }
    for (const std::string& kind : kinds) {
      std::vector<int> at;
      for (const FailureAt& f : failures_) {
        if (f.text == kind) at.push_back(f.line);
      }
      out_ << "  " << QuotedCut(kind) << ": " << (at.size() == 1 ? "line" : "lines");
      for (std::size_t i = 0; i < at.size() && i < kListedLines; ++i) {
        out_ << (i == 0 ? " " : ", ") << at[i];
      }
      if (at.size() > kListedLines) out_ << " and " << at.size() - kListedLines << " more";
      out_ << "\n" << Indent(Help(kind).c_str(), "    ");
    }
  }

  // What a failure line means and what the module did after it.
  static std::string Help(const std::string& text) {
    const log_line::Row* row = FailureRow(text);
    if (row == nullptr) return kOtherHelp;
    if (row->kind == Kind::kNotOpened) return kNoServerHelp;
    const std::optional<IpcResult> code = IpcResultOfText(FailureReason(*row, text));
    const char* help = kOtherHelp;
    for (const ReasonHelp& known : kReasonHelp) {
      if (code == known.code) help = known.help;
    }
    return std::string(help) + "\n" +
           (row->after == log_line::After::kGoesOn ? kTimeGoesOn : kCycleEnds);
  }

  void ReportServerGaps() {
    std::size_t best = 0, best_from = 0, run = 0;
    for (std::size_t i = 0; i < cycles_.size(); ++i) {
      run = cycles_[i].opened ? 0 : run + 1;
      if (run > best) best = run, best_from = i + 1 - run;
    }
    if (best == 0) {
      if (!cycles_.empty()) out_ << "server: reached in every cycle\n";
      return;
    }
    std::size_t last = best_from + best - 1;
    out_ << "longest stretch without a server: " << Count(best, "cycle", "cycles") << " (about "
         << best * 16 << " s), "
         << (best == 1 ? "line " + std::to_string(cycles_[best_from].line)
                       : "lines " + std::to_string(cycles_[best_from].line) + " to " +
                             std::to_string(cycles_[last].line));
    std::string before, after;
    for (std::size_t i = best_from; i-- > 0;) {
      if (cycles_[i].opened) {
        before =
            cycles_[i].clock.empty() ? "line " + std::to_string(cycles_[i].line) : cycles_[i].clock;
        break;
      }
    }
    for (std::size_t i = last + 1; i < cycles_.size(); ++i) {
      if (cycles_[i].opened) {
        after =
            cycles_[i].clock.empty() ? "line " + std::to_string(cycles_[i].line) : cycles_[i].clock;
        break;
      }
    }
    out_ << (before.empty() ? "; from the first cycle" : "; last reached at " + before)
         << (after.empty() ? ", never again after" : ", again at " + after) << "\n";
  }

  void Report() {
    out_ << name_ << ": a log of the Qelmarin module, " << Count(lines_.size(), "line", "lines")
         << "\n";
    ReportPorts();
    ReportCycles();
    ReportFailures();
    ReportServerGaps();
    if (cut_line_ != 0) {
      Problem(cut_line_,
              "the file ends inside this line: the log was cut off (copied while "
              "the simulator was writing it, or the simulator stopped abruptly)");
    } else if (deinit_ == 0) {
      Problem(lines_.back().number,
              "the log ends here without " + QuotedCut(kDeinit) +
                  ": the simulator was still running, or it ended without stopping the module");
    }
    if (unknown_ > kListedLines) {
      notes_.push_back(name_ + ": and " +
                       Count(unknown_ - kListedLines, "more line", "more lines") +
                       " the module does not write");
    }
    for (const std::string& note : notes_) out_ << note << "\n";
  }

  const std::string& name_;
  std::ostream& out_;
  std::vector<Line> lines_;
  int cut_line_ = 0;
  int no_port_file_ = 0;
  int deinit_ = 0;
  std::size_t unknown_ = 0;
  std::size_t problems_ = 0;
  std::vector<Port> ports_;
  std::vector<Cycle> cycles_;
  std::vector<FailureAt> failures_;
  std::vector<std::string> notes_;
};

}  // namespace

int ExplainLogText(std::string_view bytes, const std::string& name, std::ostream& out) {
  return Reader(name, out).Explain(bytes);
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
