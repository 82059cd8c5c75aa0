// The dry run mode: the flight from its source, the run, then its outputs written,
// its summary printed and its verdict the exit status.
#include <cstdlib>
#include <iostream>

#include "qelsim/base/files.h"
#include "qelsim/base/interrupt.h"
#include "qelsim/flights/source.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/modes/options.h"
#include "qelsim/modes/resolved.h"
#include "qelsim/report/report.h"
#include "qelsim/run/dry_run.h"
#include "qelsim/run/summary.h"

namespace qel::sim {

namespace {

// A test hook, read by qelsim alone: a real Ctrl-C raised at this simulated second.
constexpr const char* kInterruptHook = "QELSIM_TEST_INTERRUPT_AT";

std::int64_t InterruptHookSecond() {
  const char* text = std::getenv(kInterruptHook);
  return text == nullptr ? 0 : std::strtoll(text, nullptr, 10);
}

}  // namespace

Outcome<ExitStatus> RunDryRunMode(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  FlightRequest flight_request;
  flight_request.flight_path = options.flight;
  flight_request.route = options.route;
  flight_request.speed_kt = options.speed_kt;
  flight_request.visibility_sm = options.visibility_sm;
  flight_request.airport_table = AirportTablePath(options);
  flight_request.example_flight = BundledExample("flight.csv");
  Outcome<FlightSource> source = MakeFlight(flight_request);
  if (!source) return source.failure();

  DryRunRequest request;
  request.source = &*source;
  request.no_ini = options.ini == "none";
  if (options.ini && !request.no_ini) request.ini = options.ini;
  request.example_ini = BundledExample("Qel.ini");
  request.module_path = ModulePath(options);
  request.dir = options.dir;
  request.keep = options.keep;
  request.seconds = options.seconds;
  request.light_word = options.light_word.value_or(0);
  if (options.server_kind) request.server.kind = *options.server_kind;
  if (options.server_version) request.server.server_version = *options.server_version;
  if (options.sim_version) request.server.sim_version = *options.sim_version;
  if (options.ignore_messages) {
    request.server.ignore_from = options.ignore_messages->first;
    request.server.ignore_to = options.ignore_messages->second;
  }
  request.fpu = options.fpu;
  request.verbose = options.verbose;
  request.interrupt_at = InterruptHookSecond();

  CatchInterrupts();
  Outcome<DryRun> run = RunDryRun(request, std::cout);
  if (!run) return run.failure();
  // The outputs only now, so that a run that failed or was stopped leaves them as they were.
  // All written before any is renamed into place: one that cannot be leaves all.
  std::string map, report, reason;
  std::vector<PendingOutput> outputs;
  if (options.map) {
    map = RenderSvgMap(*run);
    outputs.push_back({*options.map, map, "cannot write " + *options.map});
  }
  if (options.report) {
    report = RunReportHtml(*run);
    outputs.push_back({*options.report, report, "--report " + *options.report});
  }
  if (options.write_flight)
    outputs.push_back(
        {*options.write_flight, source->csv, "--write-flight " + *options.write_flight});
  if (!WriteFilesTogether(outputs, &reason)) return Failure{kExitProblems, reason};
  std::cout << DryRunText(*run) << std::flush;
  // Failures no option asked for, or a port list of no port, are said in the last line.
  return static_cast<ExitStatus>(VerdictOf(*run).status());
}

}  // namespace qel::sim
