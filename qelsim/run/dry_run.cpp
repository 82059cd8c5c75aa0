// The dry run: the simulator's folder made ready, the stand-in server flying the
// flight, the module loaded, started, ticked once a simulated second and stopped.
#include "qelsim/run/dry_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "common/text_file.h"
#include "config/port_table.h"
#include "light/cycle.h"
#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/interrupt.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/source.h"
#include "qelsim/host/host.h"
#include "qelsim/run/looks.h"
#include "qelsim/run/summary.h"

namespace qel::sim {

namespace {

namespace fs = std::filesystem;

std::string Hex4(std::uint16_t word) {
  return Printf("0x%04X", word);
}

// The ports as the module reads them, for the map and the summary.
std::vector<PortRecord> ReadPorts() {
  std::vector<PortRecord> ports;
  std::FILE* file = std::fopen(kPortFilePath, "rb");
  if (file == nullptr) return ports;
  LineCursor cursor(file);
  std::string_view line;
  PortFields fields;
  while (cursor.Next(&line)) {
    if (SplitPortLine(line, &fields)) ports.push_back(MakePortRecord(fields));
  }
  std::fclose(file);
  return ports;
}

class LogFollower {
 public:
  // What was appended since the last call.
  std::string Take() {
    std::ifstream in(kLogPath, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < offset_) offset_ = 0;  // emptied by a new start
    if (size == offset_) return "";
    in.seekg(offset_);
    std::string text(static_cast<std::size_t>(size - offset_), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    offset_ = size;
    return text;
  }

 private:
  std::streamoff offset_ = 0;
};

// The stand-in server flying the scenario, and the light word as last seen.
class FlownServer {
 public:
  FlownServer(const Flight& flight, ServerLink& server, std::uint16_t light_word)
      : flight_(flight), server_(server), light_word_(light_word) {}

  // Sets the server's state to the flight's at `second`, and the light word if given.
  FlightState SendState(std::int64_t second, std::optional<std::uint16_t> light_word) {
    FlightState state = StateAt(flight_, second);
    server::SimState sim;
    sim.hour = state.clock[0];
    sim.minute = state.clock[1];
    sim.second = state.clock[2];
    sim.visibility_raw = state.visibility_raw;
    sim.latitude_raw = state.latitude_raw;
    sim.longitude_raw = state.longitude_raw;
    sim.light_word = light_word;
    if (server_.window() != nullptr) server::ServerSendState(server_.window(), sim);
    return state;
  }

  // The light word the server holds; without a server window, the last one known.
  std::uint16_t QueryLight() {
    if (server_.window() != nullptr) {
      if (auto word = server::ServerQueryLightWord(server_.window())) light_word_ = *word;
    }
    return light_word_;
  }

 private:
  const Flight& flight_;
  ServerLink& server_;
  std::uint16_t light_word_;
};

// Simulated seconds done and to do, on one line of a terminal's error stream, once
// the run has taken long enough for a pilot to wonder.
class Progress {
 public:
  explicit Progress(std::int64_t total) : total_(total), shown_(StderrIsTerminal()) {}
  ~Progress() {
    if (written_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  }

  void At(std::int64_t second) {
    if (!shown_ || (second & 0xFF) != 0) return;
    auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(2) || now - last_ < std::chrono::milliseconds(200))
      return;
    last_ = now;
    std::string line =
        Printf("qelsim: simulated second %lld of %lld, %lld to go", static_cast<long long>(second),
               static_cast<long long>(total_), static_cast<long long>(total_ - second));
    width_ = std::max(width_, line.size());
    std::fprintf(stderr, "\r%-*s", static_cast<int>(width_), line.c_str());
    std::fflush(stderr);
    written_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t total_;
  bool shown_;
  bool written_ = false;
  std::size_t width_ = 0;
  Clock::time_point start_ = Clock::now(), last_{};
};

// Qel.ini in the folder must be the port list the run was given: never another
// file put there by the pilot, which the copy would destroy.
Problem PortListFits(const DryRunRequest& request, const fs::path& target) {
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(target, ec));
  if (request.no_ini && there)
    return Refused("--ini none: " + PathText(target) +
                   " exists, and the run would remove it; move it away or give another --dir");
  if (!request.ini || !there || SameFile(*request.ini, PathText(target))) return std::nullopt;
  std::string given, present, error;
  if (!ReadWholeFile(*request.ini, &given, &error)) return Refused("--ini " + error);
  if (!ReadWholeFile(PathText(target), &present, &error) || present != given)
    return Refused("--ini " + *request.ini + ": " + PathText(target) +
                   " is there already, and is another file; the run would replace it: move it "
                   "away, give it as --ini, or give another --dir");
  return std::nullopt;
}

// Qel.ini as the run wants it: copied in, or the folder's own left in place.
Problem PlacePortList(const DryRunRequest& request, const fs::path& target) {
  std::error_code ec;
  if (request.no_ini || (!request.ini && fs::exists(fs::symlink_status(target, ec))))
    return std::nullopt;
  std::string source = request.ini.value_or(request.example_ini);
  if (SameFile(source, PathText(target))) return std::nullopt;
  std::string bytes, error;
  if (!ReadWholeFile(source, &bytes, &error)) return Refused(error);
  if (!WriteFileBytes(PathText(target), bytes, &error))
    return Refused(source + ": cannot copy it to " + PathText(target) + ": " + error);
  return std::nullopt;
}

// Loads the module under the host's floating-point state and calls its start entry.
Problem StartModule(const DryRunRequest& request, ModuleLibrary* library) {
  if (request.fpu && !PlatformHasFpuState()) {
    std::cerr << "qelsim: --fpu " << FpuModeName(*request.fpu)
              << ": this processor has no x87 or SSE state to set; the run goes on without\n";
  }
  SetHostFpuMode(request.fpu.value_or(FpuMode::kWindows));
  std::string error;
  bool loaded = false;
  // Loading runs the library's own start-up, which must leave the host's state alone.
  RunAsHost("loading the module library",
            [&] { loaded = LoadModuleLibrary(request.module_path, library, &error); });
  if (!loaded) return Refused(error);
  AttachHost(library->import_table);
  CallModuleEntry("the module's start entry", library->linkage->start);
  return std::nullopt;
}

// Adds a second to the track, and to the switches when the light bit changed.
void Track(int second, const FlightState& state, std::uint16_t light_word, bool* previous_on,
           DryRun* run) {
  TrackPoint point{second, LatitudeDeg(state.latitude_raw), LongitudeDeg(state.longitude_raw),
                   VisibilityKm(state.visibility_raw), (light_word & kLightBit) != 0};
  if (point.light_on != *previous_on) {
    run->switches.push_back(
        {point.second, point.latitude, point.longitude, point.visibility_km, point.light_on});
    *previous_on = point.light_on;
  }
  run->track.push_back(point);
}

// Calls the stop entry and unloads the library; the light word the module left.
std::uint16_t StopModule(const DryRunRequest& request, FlownServer& server, ModuleLibrary* library,
                         DryRun* run, std::ostream& out) {
  CallModuleEntry("the module's stop entry", library->linkage->stop);
  std::uint16_t final_word = server.QueryLight();
  if (request.verbose) {
    for (const std::string& line : HostJournal()) out << "host: " << line << "\n";
  }
  if (LiveRegistrations() != 0 || UnexpectedHostCalls() != 0) {
    run->warnings.push_back("the module left " + std::to_string(LiveRegistrations()) +
                            " registrations behind and made " +
                            std::to_string(UnexpectedHostCalls()) + " unexpected host calls");
    out << "warning: " << run->warnings.back() << "\n";
  }
  RunAsHost("unloading the module library", [&] { UnloadModuleLibrary(library); });
  return final_word;
}

Outcome<DryRun> Fly(const DryRunRequest& request, const std::string& dir, bool temporary,
                    std::ostream& out) {
  const FlightSource& source = *request.source;
  std::string error;
  std::unique_ptr<ServerLink> server_link = StartServer(request.server, &error);
  if (server_link == nullptr) return Failure{kExitProblems, error};
  FlownServer server(source.flight, *server_link, request.light_word);
  server.SendState(0, request.light_word);

  ModuleLibrary library;
  if (Problem problem = StartModule(request, &library)) return *problem;

  DryRun run;
  run.ports = ReadPorts();
  // The list as --check reads it, for what the summary must say of it.
  std::string list_bytes, list_error;
  if (ReadWholeFile(kPortFilePath, &list_bytes, &list_error))
    run.port_list = ExaminePortList(list_bytes);
  run.asked = FailuresAskedFor(request);
  run.airports = source.marks;
  run.flight = source.description;
  run.start_word = request.light_word;
  run.log_path = PathText(fs::path(dir) / "modules" / "Qel.log");
  run.log_kept = !temporary || request.keep;
  if (source.announce) out << source.description << "\n";
  // Said before the run, as the flight reader words it: only now are the ports known.
  for (const std::string& finding : FlightFindings(source.flight, run.ports))
    out << finding << "\n";
  RunSummary summary(request.light_word);
  LogFollower log;
  summary.Start(log.Take());

  const std::int64_t seconds = request.seconds.value_or(source.flight.rows.back().time + 16);
  bool previous_on = (request.light_word & kLightBit) != 0;
  std::int64_t interrupted_at = 0;
  {
    Progress progress(seconds);
    for (std::int64_t k = 1; k <= seconds; ++k) {
      FlightState state = server.SendState(k, std::nullopt);
      std::uint16_t before = server.QueryLight();
      RaiseHostEvent(kEventTick);
      std::uint16_t after = server.QueryLight();
      std::string written = log.Take();
      if (request.verbose && !written.empty()) {
        out << "second " << k << ": light word " << Hex4(before) << " -> " << Hex4(after) << "; "
            << DescribeCycle(written) << "\n";
      }
      summary.Record(static_cast<int>(k), state.clock, after, written);
      Track(static_cast<int>(k), state, after, &previous_on, &run);
      if (auto look = ReadLook(static_cast<int>(k), written, (after & kLightBit) != 0))
        run.looks.push_back(std::move(*look));
      if (k == request.interrupt_at) RaiseInterrupt();
      if (Interrupted()) {
        interrupted_at = k;
        break;
      }
      progress.At(k);
    }
  }
  run.final_word = StopModule(request, server, &library, &run, out);
  run.report = summary.report();
  if (interrupted_at != 0) {
    return Failure{kExitInterrupted,
                   Printf("interrupted at simulated second %lld of %lld: the module was stopped "
                          "and nothing was written",
                          static_cast<long long>(interrupted_at), static_cast<long long>(seconds)) +
                       (!temporary     ? ""
                        : request.keep ? "; the folder is kept: " + dir
                                       : "; its folder is removed")};
  }
  return run;
}

// The port list as the pilot named it: given, the folder's own, or the bundled example.
std::string PortListName(const DryRunRequest& given, const fs::path& target) {
  std::error_code ec;
  if (given.no_ini) return "";
  if (given.ini) return *given.ini;
  return fs::exists(fs::symlink_status(target, ec)) ? PathText(target) : given.example_ini;
}

}  // namespace

std::vector<AskedFailure> FailuresAskedFor(const DryRunRequest& request) {
  using log_line::Kind;
  std::vector<AskedFailure> asked;
  const ServerSettings& server = request.server;
  if (request.no_ini) asked.push_back({Kind::kNoPortFile, "--ini none"});
  if (server.kind == server::WindowClass::kNone)
    asked.push_back({Kind::kNotOpened, "--server none"});
  if (server.server_version != server::kSimulatorServerVersion) {
    asked.push_back({Kind::kNotOpened, Printf("--server-version %08X", server.server_version)});
  }
  if (server.sim_version != server::kSimulatorSimVersionWord) {
    asked.push_back({Kind::kNotOpened, Printf("--sim-version %08X", server.sim_version)});
  }
  if (server.ignore_to != 0) {
    const std::string option =
        Printf("--ignore-messages %u-%u", server.ignore_from, server.ignore_to);
    asked.push_back({Kind::kNotOpened, option});
    asked.push_back({Kind::kValueFailed, option});
  }
  return asked;
}

Outcome<DryRun> RunDryRun(const DryRunRequest& given, std::ostream& out) {
  if (std::string in_the_way = ServerWindowInTheWay(); !in_the_way.empty())
    return Refused("not starting the dry run: " + in_the_way);
  // The run works in the simulator's folder: every path it was given is made whole first.
  DryRunRequest request = given;
  std::error_code ec;
  for (std::string* path : {&request.module_path, &request.example_ini}) {
    *path = PathText(fs::absolute(*path, ec));
  }
  if (request.ini) request.ini = PathText(fs::absolute(*request.ini, ec));
  if (request.dir) {
    if (Problem problem = PortListFits(request, fs::path(*request.dir) / "modules" / "Qel.ini"))
      return *problem;
  }
  std::unique_ptr<TemporarySimDir> temporary;
  std::string dir;
  if (request.dir) {
    dir = *request.dir;
    fs::create_directories(fs::path(dir) / "modules", ec);
    if (ec) return Refused("--dir " + dir + ": cannot create its modules folder: " + ec.message());
  } else {
    try {
      temporary = std::make_unique<TemporarySimDir>();
    } catch (const std::exception& e) {
      return Refused(e.what());
    }
    dir = temporary->path();
    if (request.keep) temporary->Keep();
  }
  const std::string port_list_name = PortListName(given, fs::path(dir) / "modules" / "Qel.ini");
  if (Problem problem = PlacePortList(request, fs::path(dir) / "modules" / "Qel.ini"))
    return *problem;
  // The module finds its files from the current directory, as in the simulator; the
  // caller's is given back whatever happens.
  struct BackHome {
    fs::path previous;
    ~BackHome() {
      std::error_code ignored;
      if (!previous.empty()) fs::current_path(previous, ignored);
    }
  } back_home{fs::current_path(ec)};
  fs::current_path(dir, ec);
  if (ec) return Refused("--dir " + dir + ": " + ec.message());
  try {
    Outcome<DryRun> run = Fly(request, dir, temporary != nullptr, out);
    if (run) run->port_list_name = port_list_name;
    return run;
  } catch (const ModuleCallError& e) {
    return Failure{kExitProblems, e.what()};
  }
}

}  // namespace qel::sim
