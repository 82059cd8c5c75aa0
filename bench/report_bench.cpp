// The dry run of the bundled example as `qelsim` runs it, with and without
// --report: the page must cost little beside the run (at most 1.5 times its time).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "qelsim/base/files.h"
#include "qelsim/flights/source.h"
#include "qelsim/report/report.h"
#include "qelsim/run/dry_run.h"
#include "qelsim/run/summary.h"

namespace qel::sim {
namespace {

// The bundled example's flight and port list, flown in `folder`.
struct ExampleRun {
  Outcome<FlightSource> source;
  DryRunRequest request;

  explicit ExampleRun(const TemporarySimDir& folder) : source(MakeFlight(ExampleFlight())) {
    if (source) request.source = &*source;
    request.ini = std::string(QEL_EXAMPLES_DIR) + "/Qel.ini";
    request.module_path = QEL_MODULE_PATH;
    request.dir = folder.path();
  }
  ExampleRun(const ExampleRun&) = delete;
  ExampleRun& operator=(const ExampleRun&) = delete;

  static FlightRequest ExampleFlight() {
    FlightRequest flight;
    flight.flight_path = std::string(QEL_EXAMPLES_DIR) + "/flight.csv";
    return flight;
  }
};

// Arg 0: the run and its summary; arg 1: the same, and the report written too.
void BM_ExampleDryRun(benchmark::State& state) {
  const bool report = state.range(0) != 0;
  TemporarySimDir folder("qel-bench");
  const ExampleRun example(folder);
  if (!example.source) {
    state.SkipWithError(example.source.failure().message.c_str());
    return;
  }
  const DryRunRequest& request = example.request;
  const std::string page = folder.path() + "/report.html";
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream said;
    Outcome<DryRun> run = RunDryRun(request, said);
    if (!run) {
      state.SkipWithError(run.failure().message.c_str());
      return;
    }
    std::string text = DryRunText(*run);
    benchmark::DoNotOptimize(text.data());
    if (report) {
      std::string html = RunReportHtml(*run), error;
      bytes = html.size();
      if (!WriteReport(page, html, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
  }
  state.counters["report_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExampleDryRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The page alone, from a run's value.
void BM_RunReportHtml(benchmark::State& state) {
  TemporarySimDir folder("qel-bench");
  const ExampleRun example(folder);
  if (!example.source) {
    state.SkipWithError(example.source.failure().message.c_str());
    return;
  }
  std::ostringstream said;
  Outcome<DryRun> run = RunDryRun(example.request, said);
  if (!run) {
    state.SkipWithError(run.failure().message.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunReportHtml(*run).size());
}
BENCHMARK(BM_RunReportHtml)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel::sim
