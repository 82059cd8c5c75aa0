// --check on a long port list with the airport table: the module's reading and
// findings, then every port set beside its nearest known airport. A pilot's list
// of 10,000 ports must be checked in well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/ports/check.h"

namespace qel::sim {
namespace {

const AirportTable& Table() {
  static const AirportTable table = [] {
    AirportTable t;
    std::string error;
    if (!t.Load(QEL_AIRPORT_TABLE, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return t;
  }();
  return table;
}

// Ports a few km from real airports, some labelled with the airport's identifier and
// some with another's, and one in fifty far out at sea: every finding has its share.
std::string PortList(int ports) {
  std::mt19937 random(17);
  const auto& airports = Table().airports();
  std::uniform_int_distribution<std::size_t> pick(0, airports.size() - 1);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::string text;
  char line[128];
  for (int i = 0; i < ports; ++i) {
    const Airport& a = airports[pick(random)];
    double lat = a.latitude + jitter(random), lon = a.longitude + jitter(random);
    if (i % 50 == 0) lat = -lat, lon = lon > 0 ? lon - 150 : lon + 150;
    const std::string& label = i % 10 == 0 ? airports[pick(random)].ident : a.ident;
    std::snprintf(line, sizeof line, "%.6f;%.6f;5.5;%d;%s\r\n", lat, lon, 3 + i % 5, label.c_str());
    text += line;
  }
  return text;
}

// The port list in the one temporary simulator folder, where qelsim's dry run puts it.
std::string WritePortList(const TemporarySimDir& folder, int ports) {
  std::string path = folder.ModulePath("Qel.ini"), reason;
  if (!WriteFileBytes(path, PortList(ports), &reason)) throw std::runtime_error(reason);
  return path;
}

// The whole of `qelsim --check FILE` as a pilot runs it, table loading included.
void BM_CheckWithAirports(benchmark::State& state) {
  TemporarySimDir folder("qel-bench");
  std::string path = WritePortList(folder, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::ostringstream out;
    AirportTable table;
    std::string error;
    bool loaded = table.Load(QEL_AIRPORT_TABLE, &error);
    int status = CheckPortListBesideAirports(path, loaded ? &table : nullptr, error, out);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_CheckWithAirports)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The airport part alone, on a list already examined.
void BM_AirportFindings(benchmark::State& state) {
  PortListCheck check = ExaminePortList(PortList(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ExamineAirports(check, Table()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AirportFindings)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadTable(benchmark::State& state) {
  for (auto _ : state) {
    AirportTable table;
    std::string error;
    benchmark::DoNotOptimize(table.Load(QEL_AIRPORT_TABLE, &error));
  }
}
BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond);

// One nearest-airport search, at places spread over the whole earth.
void BM_Nearest(benchmark::State& state) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  std::vector<std::pair<double, double>> places(4096);
  for (auto& p : places) p = {lat(random), lon(random)};
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& [a, o] = places[k++ % places.size()];
    benchmark::DoNotOptimize(Table().Nearest(a, o));
  }
}
BENCHMARK(BM_Nearest);

}  // namespace
}  // namespace qel::sim
