// qelsim's modes other than the dry run, each a few lines over the library, and
// the one entry that main calls.
#include <filesystem>
#include <iostream>
#include <sstream>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/files.h"
#include "qelsim/host/platform.h"
#include "qelsim/logs/explain.h"
#include "qelsim/modes/options.h"
#include "qelsim/modes/pilot_files.h"
#include "qelsim/modes/resolved.h"
#include "qelsim/ports/check.h"
#include "qelsim/report/html.h"
#include "qelsim/report/report.h"

namespace qel::sim {

Outcome<ExitStatus> RunQelsim(int argc, const char* const* argv) {
  UseTheSystemsFileNames();
  Outcome<ParsedArguments> parsed = ParseArguments(argc, argv);
  if (!parsed) return parsed.failure();
  if (parsed->mode != Mode::kHelp) {
    if (Problem problem = CheckPilotFiles(FilesInPlay(*parsed))) return *problem;
  }
  return RunMode(*parsed);
}

Outcome<ExitStatus> RunMode(const ParsedArguments& arguments) {
  for (const ModeRow& row : ModeTable()) {
    if (row.mode == arguments.mode) return row.run(arguments);
  }
  return Refused("no such mode");
}

Outcome<ExitStatus> RunHelpMode(const ParsedArguments&) {
  std::cout << UsageText() << std::flush;
  return kExitDone;
}

// --check: the module's view of the file and the ports beside the known airports,
// under one verdict; a table that cannot be read is said in its section, and the
// verdict is then the module's alone.
// With --report, the same check is also written as a page once it is printed.
Outcome<ExitStatus> RunCheckMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  AirportTable table;
  std::string error;
  const bool loaded = table.Load(AirportTablePath(options), &error);
  PortListReport report = CheckPortListFile(*options.check, loaded ? &table : nullptr, error);
  std::cout << PortListReportText(report) << std::flush;
  if (options.report && !WriteReport(*options.report, CheckReportHtml(report), &error))
    return Failure{kExitProblems, error};
  return static_cast<ExitStatus>(report.verdict.status);
}

// --explain, and with --report the same explanation as a page once it is printed.
Outcome<ExitStatus> RunExplainMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  if (!options.report) return static_cast<ExitStatus>(ExplainLog(*options.explain, std::cout));
  std::string bytes, error;
  if (!ReadWholeFile(*options.explain, &bytes, &error)) {
    std::cout << error << " (exit status " << kExplainNotALog << ")\n" << std::flush;
    return static_cast<ExitStatus>(kExplainNotALog);
  }
  const LogExplanation explanation = Explain(bytes);
  std::cout << ExplanationText(explanation, *options.explain) << std::flush;
  if (!WriteReport(*options.report, ExplainReportHtml(explanation, *options.explain), &error))
    return Failure{kExitProblems, error};
  return static_cast<ExitStatus>(explanation.status);
}

// --port: the port lines, CR LF as Qel.ini wants them, on every platform.
Outcome<ExitStatus> RunPortLinesMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  AirportTable table;
  std::string error;
  if (!table.Load(AirportTablePath(options), &error)) return Refused("--port: " + error);
  // A port list holds each airport once: EGLL,EGLL and LHR,EGLL are refused.
  Outcome<std::vector<const Airport*>> airports =
      AirportsNamed(table, "--port", *options.port, /*each_once=*/true);
  if (!airports) return airports.failure();
  const double threshold = options.threshold_km.value_or(kDefaultPortThresholdKm);
  const double range = options.range_km.value_or(kDefaultPortRangeKm);
  std::string text;
  for (const Airport* airport : *airports) {
    text += PortLine(*airport, threshold, range);
    text += "\r\n";
  }
  // What --check would warn of in these lines is said as they are written; the
  // lines are still the pilot's to keep.
  for (const std::string& warning : PortLineWarnings(threshold, range))
    std::cerr << "qelsim: warning: " << warning << "\n";
  KeepStdoutBytes();
  std::cout << text << std::flush;
  if (!std::cout) return Failure{kExitProblems, "cannot write the port lines"};
  return kExitDone;
}

}  // namespace qel::sim
