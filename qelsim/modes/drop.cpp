// The drop: a file taken for what it holds and the mode it calls for run with its
// report beside it, the start without arguments, and the console kept open for a
// pilot who never opened it.
#include "qelsim/modes/drop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "common/log_lines.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/flight.h"
#include "qelsim/host/platform.h"
#include "qelsim/modes/options.h"
#include "qelsim/modes/pilot_files.h"
#include "qelsim/modes/resolved.h"
#include "qelsim/ports/check.h"
#include "qelsim/report/html.h"

namespace qel::sim {

namespace fs = std::filesystem;

namespace {

// Enough of any file to tell what it is; the mode chosen reads it whole.
constexpr std::size_t kBytesLookedAt = std::size_t{1} << 20;
constexpr std::size_t kGeneratorMarkWithin = 4096;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kModuleFirstLine = log_line::Text(log_line::kModuleInit);

std::string WhatQelsimTakes() {
  return "qelsim takes a port list (lines of latitude;longitude;threshold;range;label, as "
         "Qel.ini holds), a log the module wrote (Qel.log, whose first line is \"" +
         std::string(kModuleFirstLine) +
         "\") or a flight (a CSV file whose first line names its columns, such as "
         "time,lat,lon,vis_sm)";
}

// The first `limit` bytes of the file; false with why when it cannot be read.
bool ReadStart(const std::string& path, std::size_t limit, std::string* bytes,
               std::string* reason) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *reason = errno != 0 ? std::strerror(errno) : "cannot open it";
    return false;
  }
  bytes->resize(limit);
  const std::size_t got = std::fread(bytes->data(), 1, limit, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  bytes->resize(got);
  if (failed) *reason = "read error";
  return !failed;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// UTF-16 as single bytes: ASCII kept, every other character a '?'. Enough to see
// what the file is; what is wrong with it is for the mode to say.
std::string Utf16AsBytes(std::string_view bytes, Utf16Form form) {
  if (form.byte_order_mark) bytes.remove_prefix(2);
  std::string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned first = static_cast<unsigned char>(bytes[i]);
    const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
    const unsigned unit = form.big_endian ? first << 8 | second : second << 8 | first;
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

std::string_view FirstLine(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The first line that is not blank holds "time" and another column the flight
// reader knows, in any case, separated by commas or (when it holds none) by
// semicolons. A port list's header has no time; a flight's a column misspelt is
// still a flight, for the reader to name the column.
bool NamesFlightColumns(std::string_view text) {
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    const char separator = line.find(',') == std::string_view::npos ? ';' : ',';
    bool time = false;
    int others = 0;
    for (std::string_view cell : SplitAt(line, separator)) {
      std::string name(Trimmed(cell));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
      if (name == "time") {
        time = true;
      } else if (std::find(std::begin(kFlightColumns), std::end(kFlightColumns), name) !=
                 std::end(kFlightColumns)) {
        ++others;
      }
    }
    return time && others > 0;
  }
  return false;
}

DroppedKind KindOfText(std::string_view text) {
  if (FirstLine(text) == kModuleFirstLine) return DroppedKind::kLog;
  if (NamesFlightColumns(text)) return DroppedKind::kFlight;
  // Before the port list: a page's style holds lines of semicolons.
  if (text.substr(0, kGeneratorMarkWithin).find(kGeneratorMark) != std::string_view::npos)
    return DroppedKind::kReport;
  if (!ExaminePortList(text).ports.empty()) return DroppedKind::kPortList;
  return DroppedKind::kUnknown;
}

bool NoOpenInEnvironment() {
  const char* value = std::getenv("QELSIM_NO_OPEN");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// `target` run with its report beside `file` (its files checked as the mode's own
// would be), after a line saying what qelsim makes of the file; then the report is
// named, and opened.
Outcome<ExitStatus> RunWithReport(ParsedArguments target, const std::string& file,
                                  const std::string& doing, bool open) {
  Outcome<std::string> report = ReportBeside(file);
  if (!report) return report.failure();
  target.options.report = *report;
  target.given.push_back(FindOption("--report"));
  if (Problem problem = CheckPilotFiles(FilesInPlay(target))) return *problem;
  std::cout << file << ": " << doing << "\n" << std::flush;
  Outcome<ExitStatus> ran = RunMode(target);
  if (!ran) return ran;
  std::cout << "the report: " << *report;
  if (open) {
    const std::string why_not = OpenInBrowser(*report);
    std::cout << " (" << (why_not.empty() ? "opened in your browser" : why_not) << ")";
  }
  std::cout << "\n" << std::flush;
  return ran;
}

ParsedArguments CheckOf(const std::string& path) {
  ParsedArguments target;
  target.mode = Mode::kCheck;
  target.options.check = path;
  target.given = {FindOption("--check")};
  return target;
}

bool IsFileThere(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return fs::exists(status) && !fs::is_directory(status);
}

// The port list a dropped flight flies with: the Qel.ini beside it (a flight named
// so aside), else the simulator's when qelsim sits in the simulator's folder.
std::optional<std::string> PortListForFlight(const std::string& flight) {
  for (const fs::path& place : {fs::path(flight).parent_path() / "Qel.ini",
                                fs::path(ExecutableDir()) / "modules" / "Qel.ini"}) {
    if (IsFileThere(place) && !SameFile(PathText(place), flight)) return PathText(place);
  }
  return std::nullopt;
}

// No argument at all: the port list beside qelsim, or the simulator's when qelsim
// sits in the simulator's folder, is checked; else the example flies, as a dry run
// without options always has.
Outcome<ExitStatus> RunStartedAlone(bool open) {
  const fs::path home = ExecutableDir();
  const std::pair<fs::path, const char*> places[] = {
      {home / "Qel.ini", "the port list beside qelsim"},
      {home / "modules" / "Qel.ini", "the simulator's port list"},
  };
  for (const auto& [place, what] : places) {
    if (IsFileThere(place))
      return RunWithReport(CheckOf(PathText(place)), PathText(place),
                           std::string(what) + ": checking it as qelsim --check does", open);
  }
  ParsedArguments example;
  if (Problem problem = CheckPilotFiles(FilesInPlay(example))) return *problem;
  Outcome<ExitStatus> ran = RunDryRunMode(example);
  // Only a pilot who started qelsim from Explorer needs telling what else it does.
  if (ran && ConsoleIsOwn()) {
    std::cout << "\nThat was qelsim's example: no Qel.ini lies beside qelsim.exe or in modules\n"
                 "beside it. Drop your Qel.ini, a Qel.log or a flight onto qelsim.exe to have\n"
                 "it checked, explained or flown.\n"
              << std::flush;
  }
  return ran;
}

}  // namespace

DroppedKind KindOfContent(std::string_view bytes) {
  if (std::optional<Utf16Form> form = DetectUtf16(bytes))
    return KindOfText(Utf16AsBytes(bytes, *form));
  return KindOfText(bytes);
}

Outcome<DroppedKind> KindOfFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    return Refused(path + ": is a folder: drop a file on qelsim, one at a time; " +
                   WhatQelsimTakes());
  unsigned long long size = 0;
  if (std::string problem = InputProblem(path, &size); !problem.empty())
    return Refused(path + ": " + problem);
  std::string bytes, reason;
  if (!ReadStart(path, kBytesLookedAt, &bytes, &reason))
    return Refused(path + ": cannot be read: " + reason);
  if (bytes.empty()) return Refused(path + ": is empty: " + WhatQelsimTakes());
  const DroppedKind kind = KindOfContent(bytes);
  if (kind == DroppedKind::kReport)
    return Refused(path + ": is a report qelsim wrote: open it in a browser");
  if (kind == DroppedKind::kUnknown)
    return Refused(path + ": not a file qelsim knows: " + WhatQelsimTakes());
  return kind;
}

bool IsQelsimReport(const std::string& path) {
  std::string bytes, reason;
  return ReadStart(path, kGeneratorMarkWithin, &bytes, &reason) &&
         bytes.find(kGeneratorMark) != std::string::npos;
}

Outcome<std::string> ReportBeside(const std::string& input) {
  const fs::path file(input);
  const std::string name = PathText(file.filename());
  constexpr int kNames = 100;
  for (int n = 1; n <= kNames; ++n) {
    const fs::path place = file.parent_path() /
                           (name + (n == 1 ? ".report" : ".report-" + std::to_string(n)) + ".html");
    std::error_code ec;
    // A link is the pilot's, whatever it points at.
    const fs::file_status status = fs::symlink_status(place, ec);
    if (!fs::exists(status) || (fs::is_regular_file(status) && IsQelsimReport(PathText(place))))
      return PathText(place);
  }
  return Refused(input + ": no name left for its report: " + name + ".report.html to " + name +
                 ".report-" + std::to_string(kNames) + ".html are all files qelsim did not write");
}

void WaitIfConsoleIsOwn(std::ostream& out, std::istream& in) {
  if (!ConsoleIsOwn()) return;
  out << "\nPress Enter to close" << std::flush;
  std::string line;
  std::getline(in, line);
}

Outcome<ExitStatus> RunDropMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  const bool open = !options.no_open && !NoOpenInEnvironment();
  if (!options.dropped) return RunStartedAlone(open);
  const std::string path = FileArgument(arguments.dropped_index, *options.dropped);
  Outcome<DroppedKind> kind = KindOfFile(path);
  if (!kind) return kind.failure();
  ParsedArguments target;
  switch (*kind) {
    case DroppedKind::kLog:
      target.mode = Mode::kExplain;
      target.options.explain = path;
      target.given = {FindOption("--explain")};
      return RunWithReport(target, path,
                           "a log of the module: explaining it as qelsim --explain does", open);
    case DroppedKind::kFlight: {
      std::optional<std::string> ini = PortListForFlight(path);
      if (!ini)
        return Refused(path +
                       ": a flight, but no port list to fly it with: put Qel.ini beside it, or "
                       "qelsim in the simulator's folder, whose " +
                       PathText(fs::path("modules") / "Qel.ini") + " it then takes");
      target.options.ini = *ini;
      target.options.flight = path;
      target.given = {FindOption("--ini"), FindOption("--flight")};
      return RunWithReport(target, path, "a flight: dry-running it with the port list " + *ini,
                           open);
    }
    default:
      return RunWithReport(CheckOf(path), path, "a port list: checking it as qelsim --check does",
                           open);
  }
}

}  // namespace qel::sim
