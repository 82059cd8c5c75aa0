// qelsim's modes other than the dry run, each a few lines over the library, and
// the one entry that main calls.
#include <filesystem>
#include <iostream>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/host/platform.h"
#include "qelsim/logs/explain.h"
#include "qelsim/modes/options.h"
#include "qelsim/modes/pilot_files.h"
#include "qelsim/modes/resolved.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

Outcome<ExitStatus> RunQelsim(int argc, const char* const* argv) {
  Outcome<ParsedArguments> parsed = ParseArguments(argc, argv);
  if (!parsed) return parsed.failure();
  if (parsed->mode != Mode::kHelp) {
    if (Problem problem = CheckPilotFiles(FilesInPlay(*parsed))) return *problem;
  }
  for (const ModeRow& row : ModeTable()) {
    if (row.mode == parsed->mode) return row.run(*parsed);
  }
  return Refused("no such mode");
}

Outcome<ExitStatus> RunHelpMode(const ParsedArguments&) {
  std::cout << UsageText() << std::flush;
  return kExitDone;
}

// --check: the module's verdict, then the ports beside the known airports; a table
// that cannot be read is said there and changes nothing else.
Outcome<ExitStatus> RunCheckMode(const ParsedArguments& arguments) {
  const std::string& path = *arguments.options.check;
  int status = CheckPortList(path, std::cout, [&](const PortListCheck& check, std::ostream& out) {
    AirportTable table;
    std::string error;
    bool loaded = table.Load(AirportTablePath(arguments.options), &error);
    PrintAirportSection(path, check, loaded ? &table : nullptr, error, out);
  });
  return static_cast<ExitStatus>(status);
}

Outcome<ExitStatus> RunExplainMode(const ParsedArguments& arguments) {
  return static_cast<ExitStatus>(ExplainLog(*arguments.options.explain, std::cout));
}

// --port: the port lines, CR LF as Qel.ini wants them, on every platform.
Outcome<ExitStatus> RunPortLinesMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  AirportTable table;
  std::string error;
  if (!table.Load(AirportTablePath(options), &error)) return Refused("--port: " + error);
  Outcome<std::vector<const Airport*>> airports = AirportsNamed(table, "--port", *options.port);
  if (!airports) return airports.failure();
  std::string text;
  for (const Airport* airport : *airports) {
    text += PortLine(*airport, options.threshold_km.value_or(kDefaultPortThresholdKm),
                     options.range_km.value_or(kDefaultPortRangeKm));
    text += "\r\n";
  }
  KeepStdoutBytes();
  std::cout << text << std::flush;
  if (!std::cout) return Failure{kExitProblems, "cannot write the port lines"};
  return kExitDone;
}

}  // namespace qel::sim
