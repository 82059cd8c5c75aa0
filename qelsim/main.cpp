// qelsim, the dry-run host: it plays the simulator for the module. It loads the
// module library, fills in the host tables, starts the module, raises the
// once-per-second event while a stand-in IPC server flies a scenario, stops the
// module and reports what the module did to the light word.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "config/port_table.h"
#include "light/cycle.h"
#include "light/evaluation.h"
#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/flights/flight.h"
#include "qelsim/flights/route.h"
#include "qelsim/host/host.h"
#include "qelsim/host/module_call.h"
#include "qelsim/host/platform.h"
#include "qelsim/logs/explain.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/ports/check.h"
#include "qelsim/run/dry_run.h"
#include "qelsim/run/summary.h"
#include "server/server.h"

namespace qel::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = R"(usage: qelsim [options]
Plays the flight simulator for the Qelmarin module: loads it, starts it, raises
the once-per-second event while a stand-in IPC server flies a scenario, stops it,
and prints what the module did to the light word.

  --ini FILE|none          port list copied to DIR/modules/Qel.ini before the start;
                           'none' runs without one. Default: DIR's own, else the
                           bundled example.
  --flight FILE            flight CSV (columns: time, lat/lon or lat_raw/lon_raw,
                           vis_sm or vis_raw, optional clock). Default: the bundled example.
  --dir DIR                the simulator's directory (default: a new temporary one,
                           removed after the run)
  --keep                   keep the temporary directory, and say where it is
  --seconds N              host events to raise (default: the flight's last time + 16)
  --light-word HEX         the light word at the start (default 0)
  --server uipc|fs98|none  the server window's class: UIPCMAIN, FS98MAIN, or no window
  --server-version HEX     the word at 0x3304 (default 19980005)
  --sim-version HEX        the word at 0x3308 (default FADE0009)
  --ignore-messages FROM-TO  leave the server's IPC requests FROM to TO unanswered
  --module PATH            the module library (default: beside qelsim)
  --map FILE.svg           draw the run as an SVG map
  --check FILE             explain a port list as the module reads it, and exit:
                           0 usable, 1 usable with warnings, 2 unreadable. Then it
                           names each port's nearest known airport and warns of a
                           label that names an airport far from its port, of a port
                           with no airport within 100 km (saying which swap or sign
                           change would put it on one) and of where decimal commas put
                           a port; none of that changes the exit status
  --port ICAO[,ICAO...]    print a Qel.ini line for each airport, in the order given,
                           and exit: six decimals, the identifier as the label. An
                           unknown identifier exits 2, naming the closest known ones
  --threshold KM           with --port: the threshold (default 5.5, between the
                           module's visibility steps of 4.827 and 6.436 km: the light
                           is on below 4 statute miles)
  --range KM               with --port: the range (default 25; 20 to 30 is usual)
  --route ICAO,ICAO[,...]  fly from airport to airport instead of a flight file: the
                           aircraft stands 32 s over the first, flies the great
                           circles between them at --speed (no acceleration), and
                           stands 32 s over the last
  --speed KT               with --route: the ground speed in knots (default 250)
  --vis-sm LIST            with --route: visibilities in statute miles, each holding
                           for an equal part of the flight (default 10; 10,0.5,10:
                           clear, fog in the middle, clear)
  --write-flight FILE      with --route: also write the flight as a flight CSV file
                           that --flight reads
  --airports FILE          the airport table for --check, --port and --route
                           (default: airports.tsv beside qelsim)
  --explain LOG            tell what a Qel.log from the simulator shows, and exit:
                           0 all went well, 1 it shows problems, 2 not such a log
  --fpu MODE               the floating-point state of the host's thread around every
                           call into the module: windows (53-bit x87, the default),
                           d3d (24-bit, as a Direct3D 9 device leaves it), hostile
                           (24-bit with exceptions unmasked, flush-to-zero, rounding
                           toward zero) or clean (64-bit). qelsim stops with status 1
                           when a call leaves it changed.
  --verbose                also print each cycle and the host-table calls the module made
  --help                   this text
A run ends with a summary: the cycles, each switch of the light bit and the
failures. Its last line is 'final light word: 0xHHHH'. Bad input, an output that
cannot be written included, exits with status 2 before the module is loaded.
)";

struct Options {
  std::optional<std::string> ini;  // a file, or "none"
  std::optional<std::string> flight;
  std::optional<std::string> dir;
  std::optional<std::int64_t> seconds;
  std::uint16_t light_word = 0;
  ServerSettings server;
  std::optional<std::string> module;
  std::optional<std::string> map;
  std::optional<std::string> check;
  std::optional<std::string> explain;
  std::optional<std::string> port;  // identifiers, comma-separated
  std::optional<double> threshold;
  std::optional<double> range;
  std::optional<std::string> route;
  std::optional<double> speed;
  std::optional<std::vector<double>> visibility_sm;
  std::optional<std::string> write_flight;
  std::optional<std::string> airports;
  bool keep = false;
  bool verbose = false;
  bool help = false;
  std::optional<FpuMode> fpu;
};

bool ParseHex(const std::string& text, std::uint64_t limit, std::uint64_t* value) {
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits = digits.substr(2);
  if (digits.empty() || digits.size() > 16 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *value = std::stoull(digits, nullptr, 16);
  return *value <= limit;
}

bool ParseCount(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoull(text);
  return true;
}

// Reads the arguments one option at a time; an option's value follows it, or is
// joined to it by '=' ("--seconds=60").
class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Steps to the next option: false when none is left.
  bool Next() {
    if (++index_ >= argc_) return false;
    name_ = argv_[index_];
    inline_value_.reset();
    if (std::size_t equals = name_.find('=');
        name_.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_value_ = name_.substr(equals + 1);
      name_ = name_.substr(0, equals);
    }
    return true;
  }

  const std::string& name() const { return name_; }

  // The option's value, taking the next argument when it was not joined on.
  bool Value(std::string* out, std::string* error) {
    if (inline_value_) {
      *out = *inline_value_;
      return true;
    }
    if (index_ + 1 >= argc_) {
      *error = name_ + ": needs a value";
      return false;
    }
    *out = argv_[++index_];
    return true;
  }

  // Refuses the option's value, saying why.
  bool Bad(const std::string& text, const char* what, std::string* error) const {
    *error = name_ + " " + text + ": " + what;
    return false;
  }

 private:
  int argc_;
  char** argv_;
  int index_ = 0;
  std::string name_;
  std::optional<std::string> inline_value_;
};

// The options that name a file or folder, and where each goes.
std::optional<std::string>* PathSlot(const std::string& name, Options* options) {
  if (name == "--ini") return &options->ini;
  if (name == "--flight") return &options->flight;
  if (name == "--dir") return &options->dir;
  if (name == "--module") return &options->module;
  if (name == "--map") return &options->map;
  if (name == "--check") return &options->check;
  if (name == "--explain") return &options->explain;
  if (name == "--port") return &options->port;
  if (name == "--route") return &options->route;
  if (name == "--write-flight") return &options->write_flight;
  if (name == "--airports") return &options->airports;
  return nullptr;
}

bool ParsePath(ArgumentReader& reader, std::optional<std::string>* slot, std::string* error) {
  std::string text;
  if (!reader.Value(&text, error)) return false;
  if (text.empty()) return reader.Bad(text, "needs a non-empty value", error);
  *slot = text;
  return true;
}

bool ParseSeconds(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  std::uint64_t number = 0;
  if (!reader.Value(&text, error)) return false;
  if (!ParseCount(text, &number) || number > 100000000)
    return reader.Bad(text, "is not a whole number of seconds (0 to 100000000)", error);
  options->seconds = static_cast<std::int64_t>(number);
  return true;
}

bool ParseLightWord(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  std::uint64_t number = 0;
  if (!reader.Value(&text, error)) return false;
  if (!ParseHex(text, 0xFFFF, &number))
    return reader.Bad(text, "is not a hexadecimal 16-bit word", error);
  options->light_word = static_cast<std::uint16_t>(number);
  return true;
}

bool ParseServerKind(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  if (!reader.Value(&text, error)) return false;
  if (text == "uipc")
    options->server.kind = server::WindowClass::kIpcServer;
  else if (text == "fs98")
    options->server.kind = server::WindowClass::kNetworkClient;
  else if (text == "none")
    options->server.kind = server::WindowClass::kNone;
  else
    return reader.Bad(text, "is not one of uipc, fs98, none", error);
  return true;
}

bool ParseVersionWord(ArgumentReader& reader, std::uint32_t* word, std::string* error) {
  std::string text;
  std::uint64_t number = 0;
  if (!reader.Value(&text, error)) return false;
  if (!ParseHex(text, 0xFFFFFFFF, &number))
    return reader.Bad(text, "is not a hexadecimal 32-bit word", error);
  *word = static_cast<std::uint32_t>(number);
  return true;
}

bool ParseIgnoredRange(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  if (!reader.Value(&text, error)) return false;
  std::size_t dash = text.find('-');
  std::uint64_t from = 0, to = 0;
  if (dash == std::string::npos || !ParseCount(text.substr(0, dash), &from) ||
      !ParseCount(text.substr(dash + 1), &to) || from < 1 || to < from || to > 0xFFFFFFFF)
    return reader.Bad(text, "is not a range FROM-TO of request numbers from 1", error);
  options->server.ignore_from = static_cast<std::uint32_t>(from);
  options->server.ignore_to = static_cast<std::uint32_t>(to);
  return true;
}

bool ParseFpu(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  if (!reader.Value(&text, error)) return false;
  std::optional<FpuMode> mode = ParseFpuMode(text);
  if (!mode) return reader.Bad(text, "is not one of windows, d3d, hostile, clean", error);
  options->fpu = *mode;
  return true;
}

bool ParseKilometres(ArgumentReader& reader, std::optional<double>* slot, double high,
                     std::string* error) {
  std::string text;
  double value = 0;
  if (!reader.Value(&text, error)) return false;
  if (!ParseDecimal(text, 0, high, &value) || !(value > 0))
    return reader.Bad(text,
                      text.find(',') != std::string::npos
                          ? "write the number with a decimal point, not a comma"
                          : ("is not a number of km above 0 and at most " +
                             std::to_string(static_cast<int>(high)))
                                .c_str(),
                      error);
  *slot = value;
  return true;
}

bool ParseSpeed(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  double value = 0;
  if (!reader.Value(&text, error)) return false;
  if (!ParseDecimal(text, 1, 2000, &value))
    return reader.Bad(text, "is not a ground speed from 1 to 2000 knots", error);
  options->speed = value;
  return true;
}

bool ParseVisibilities(ArgumentReader& reader, Options* options, std::string* error) {
  std::string text;
  if (!reader.Value(&text, error)) return false;
  std::vector<double> values;
  for (std::string_view item : SplitAt(text, ',')) {
    double value = 0;
    if (!ParseDecimal(item, 0, 655.35, &value)) {
      std::string why = "'";
      why += item;
      why += "' is not a visibility from 0 to 655.35 statute miles";
      return reader.Bad(text, why.c_str(), error);
    }
    values.push_back(value);
  }
  options->visibility_sm = std::move(values);
  return true;
}

// The option the reader stands on.
bool ParseOption(ArgumentReader& reader, Options* options, std::string* error) {
  const std::string& name = reader.name();
  if (name == "--help" || name == "-h") {
    options->help = true;
  } else if (name == "--verbose") {
    options->verbose = true;
  } else if (name == "--keep") {
    options->keep = true;
  } else if (std::optional<std::string>* slot = PathSlot(name, options)) {
    return ParsePath(reader, slot, error);
  } else if (name == "--seconds") {
    return ParseSeconds(reader, options, error);
  } else if (name == "--light-word") {
    return ParseLightWord(reader, options, error);
  } else if (name == "--server") {
    return ParseServerKind(reader, options, error);
  } else if (name == "--server-version") {
    return ParseVersionWord(reader, &options->server.server_version, error);
  } else if (name == "--sim-version") {
    return ParseVersionWord(reader, &options->server.sim_version, error);
  } else if (name == "--ignore-messages") {
    return ParseIgnoredRange(reader, options, error);
  } else if (name == "--fpu") {
    return ParseFpu(reader, options, error);
  } else if (name == "--threshold") {
    return ParseKilometres(reader, &options->threshold, 1000, error);
  } else if (name == "--range") {
    return ParseKilometres(reader, &options->range, 20000, error);
  } else if (name == "--speed") {
    return ParseSpeed(reader, options, error);
  } else if (name == "--vis-sm") {
    return ParseVisibilities(reader, options, error);
  } else {
    *error = name + ": unknown option (see --help)";
    return false;
  }
  return true;
}

// Options that belong to one mode are refused without it, rather than ignored.
bool CheckCombinations(const Options& options, std::string* error) {
  struct Needs {
    bool given;
    const char* name;
    bool mode;
    const char* mode_name;
  };
  for (const Needs& n :
       {Needs{options.threshold.has_value(), "--threshold", options.port.has_value(), "--port"},
        Needs{options.range.has_value(), "--range", options.port.has_value(), "--port"},
        Needs{options.speed.has_value(), "--speed", options.route.has_value(), "--route"},
        Needs{options.visibility_sm.has_value(), "--vis-sm", options.route.has_value(), "--route"},
        Needs{options.write_flight.has_value(), "--write-flight", options.route.has_value(),
              "--route"}}) {
    if (n.given && !n.mode) {
      *error = std::string(n.name) + ": only with " + n.mode_name;
      return false;
    }
  }
  if (options.port && (options.route || options.check || options.explain)) {
    *error = "--port: prints port lines and exits; give it without --route, --check or --explain";
    return false;
  }
  if (options.route && options.flight) {
    *error = "--route: the route is the flight; give it without --flight";
    return false;
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  ArgumentReader reader(argc, argv);
  while (reader.Next()) {
    if (!ParseOption(reader, options, error)) return false;
  }
  return CheckCombinations(*options, error);
}

std::string AirportTablePath(const Options& options) {
  return options.airports.value_or((fs::path(ExecutableDir()) / kAirportTableName).string());
}

// The airports named by an option's list of identifiers; false (said on the error
// stream) when the table cannot be read or an identifier is unknown.
bool AirportsOf(const Options& options, const char* option, const std::string& list,
                AirportTable* table, std::vector<const Airport*>* airports) {
  std::string error;
  std::vector<std::string> idents;
  if (!SplitIdentifiers(list, &idents, &error)) {
    std::cerr << "qelsim: " << option << " " << error << "\n";
    return false;
  }
  if (!table->Load(AirportTablePath(options), &error)) {
    std::cerr << "qelsim: " << option << ": " << error << "\n";
    return false;
  }
  if (!ResolveAirports(*table, idents, std::string("qelsim: ") + option + ": ", airports, &error)) {
    std::cerr << error << "\n";
    return false;
  }
  return true;
}

// --port: the port lines, CR LF as Qel.ini wants them, on every platform.
int PrintPortLines(const Options& options) {
  AirportTable table;
  std::vector<const Airport*> airports;
  if (!AirportsOf(options, "--port", *options.port, &table, &airports)) return 2;
  std::string text;
  for (const Airport* airport : airports) {
    text += PortLine(*airport, options.threshold.value_or(kDefaultPortThresholdKm),
                     options.range.value_or(kDefaultPortRangeKm));
    text += "\r\n";
  }
  KeepStdoutBytes();
  std::cout << text << std::flush;
  return std::cout ? 0 : 1;
}

// --check: the module's verdict, then the ports beside the known airports; a table
// that cannot be read is said there and changes nothing else.
int CheckWithAirports(const Options& options) {
  return CheckPortList(
      *options.check, std::cout, [&](const PortListCheck& check, std::ostream& out) {
        AirportTable table;
        std::string error;
        bool loaded = table.Load(AirportTablePath(options), &error);
        PrintAirportSection(*options.check, check, loaded ? &table : nullptr, error, out);
      });
}

// A bundled example: beside the executable once installed, else in the source tree.
std::string BundledExample(const char* name) {
  fs::path beside = fs::path(ExecutableDir()) / "examples" / name;
  if (fs::exists(beside)) return beside.string();
  return (fs::path(QEL_EXAMPLES_DIR) / name).string();
}

bool ReadableFile(const std::string& path, const char* what, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot read the " + what;
    return false;
  }
  return true;
}

std::string Hex4(std::uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

// The ports as the module reads them, for the map.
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

// What a run takes from outside, every piece checked before the module is touched.
struct RunInputs {
  Flight flight;
  std::vector<AirportMark> route;         // the airports of --route
  std::string route_text;                 // what --route flies, said before the run
  std::optional<std::string> ini_source;  // a port list to copy in
  bool no_ini = false;                    // --ini none: run without one
  std::string module_path;
  std::optional<std::string> map_path;
};

// --route: the flight made from the airports, read back as --flight would read it,
// and written out first when --write-flight asks.
bool PlanRoute(const Options& options, RunInputs* inputs) {
  AirportTable table;
  RoutePlan plan;
  if (!AirportsOf(options, "--route", *options.route, &table, &plan.airports)) return false;
  std::string error;
  if (plan.airports.size() < 2) {
    std::cerr << "qelsim: --route " << *options.route
              << ": a route needs two airports or more, separated by commas\n";
    return false;
  }
  plan.speed_kt = options.speed.value_or(kDefaultRouteSpeedKt);
  if (options.visibility_sm) plan.visibility_sm = *options.visibility_sm;
  RouteFlight route;
  if (!MakeRouteFlight(plan, &route, &error) ||
      !ParseFlight(route.csv, "--route", &inputs->flight, &error)) {
    std::cerr << "qelsim: --route " << error << "\n";
    return false;
  }
  if (options.write_flight && !WriteFileBytes(*options.write_flight, route.csv, &error)) {
    std::cerr << "qelsim: --write-flight " << *options.write_flight
              << ": cannot write it: " << error << "\n";
    return false;
  }
  std::string names;
  for (const Airport* airport : plan.airports) {
    inputs->route.push_back({airport->ident, airport->name, airport->latitude, airport->longitude});
    if (!names.empty()) names += " - ";
    names += airport->ident;
  }
  inputs->route_text = "route " + names +
                       Printf(": %.1f km at %g kt, %d s moving, %d s in all\n", route.distance_km,
                              plan.speed_kt, route.moving_seconds, route.last_second);
  return true;
}

// Each check says what is wrong on the error stream; false stops the run with status 2.
bool CheckInputs(const Options& options, RunInputs* inputs) {
  std::string error;
  if (options.route) {
    if (!PlanRoute(options, inputs)) return false;
  } else {
    std::string flight_path = options.flight.value_or(BundledExample("flight.csv"));
    if (!LoadFlight(flight_path, &inputs->flight, &error)) {
      std::cerr << "qelsim: " << error << "\n";
      return false;
    }
  }
  inputs->no_ini = options.ini && *options.ini == "none";
  if (options.ini && !inputs->no_ini) {
    inputs->ini_source = fs::absolute(*options.ini).string();
    if (!ReadableFile(*inputs->ini_source, "port list", &error)) {
      std::cerr << "qelsim: " << error << "\n";
      return false;
    }
  }
  std::string module_path =
      options.module.value_or((fs::path(ExecutableDir()) / kModuleFileName).string());
  inputs->module_path = fs::absolute(module_path).string();
  if (!ReadableFile(inputs->module_path, "module library", &error)) {
    std::cerr << "qelsim: " << error << "\n";
    return false;
  }
  if (options.map) {
    inputs->map_path = fs::absolute(*options.map).string();
    if (!ProbeWritable(*inputs->map_path, &error)) {
      std::cerr << "qelsim: --map " << error << "\n";
      return false;
    }
  }
  if (std::string in_the_way = ServerWindowInTheWay(); !in_the_way.empty()) {
    std::cerr << "qelsim: not starting the dry run: " << in_the_way << "\n";
    return false;
  }
  return true;
}

// The simulator's folder with its modules folder: --dir, else a new temporary one.
bool MakeSimDir(const Options& options, std::optional<TemporaryDir>* temporary, std::string* dir) {
  *dir = options.dir.value_or("");
  if (dir->empty()) {
    temporary->emplace();
    *dir = (*temporary)->path();
    if (options.keep) (*temporary)->Keep();
  }
  std::error_code fs_error;
  fs::create_directories(fs::path(*dir) / "modules", fs_error);
  if (fs_error) {
    std::cerr << "qelsim: --dir " << *dir
              << ": cannot create its modules folder: " << fs_error.message() << "\n";
    return false;
  }
  return true;
}

// Qel.ini as the run wants it: removed, copied in, or the folder's own left in place.
bool PlacePortList(const RunInputs& inputs, const std::string& dir) {
  std::error_code fs_error;
  fs::path ini_target = fs::path(dir) / "modules" / "Qel.ini";
  if (inputs.no_ini) {
    fs::remove(ini_target, fs_error);
  } else if (inputs.ini_source || !fs::exists(ini_target)) {
    std::string source = inputs.ini_source.value_or(BundledExample("Qel.ini"));
    if (fs::absolute(source) != fs::absolute(ini_target))
      fs::copy_file(source, ini_target, fs::copy_options::overwrite_existing, fs_error);
    if (fs_error) {
      std::cerr << "qelsim: " << source << ": cannot copy it to " << ini_target.string() << ": "
                << fs_error.message() << "\n";
      return false;
    }
  }
  return true;
}

// The module finds its files from the current directory, as in the simulator.
bool EnterSimDir(const std::string& dir) {
  std::error_code fs_error;
  fs::current_path(dir, fs_error);
  if (fs_error) {
    std::cerr << "qelsim: --dir " << dir << ": " << fs_error.message() << "\n";
    return false;
  }
  return true;
}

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

// Loads the module under the host's floating-point state and calls its start
// entry; false (said on the error stream) when the library cannot be loaded.
bool StartModule(const Options& options, const std::string& module_path, ModuleLibrary* library) {
  if (options.fpu && !PlatformHasFpuState()) {
    std::cerr << "qelsim: --fpu " << FpuModeName(*options.fpu)
              << ": this processor has no x87 or SSE state to set; the run goes on without\n";
  }
  SetHostFpuMode(options.fpu.value_or(FpuMode::kWindows));
  std::string error;
  bool loaded = false;
  // Loading runs the library's own start-up, which must leave the host's state alone.
  RunAsHost("loading the module library",
            [&] { loaded = LoadModuleLibrary(module_path, library, &error); });
  if (!loaded) {
    std::cerr << "qelsim: " << error << "\n";
    return false;
  }
  AttachHost(library->import_table);
  CallModuleEntry("the module's start entry", library->linkage->start);
  return true;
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

// Raises the once-per-second event for each second of the scenario.
void Fly(const Options& options, std::int64_t seconds, FlownServer& server, LogFollower& log,
         RunSummary* summary, DryRun* run) {
  bool previous_on = (options.light_word & kLightBit) != 0;
  for (std::int64_t k = 1; k <= seconds; ++k) {
    FlightState state = server.SendState(k, std::nullopt);
    std::uint16_t before = server.QueryLight();
    RaiseHostEvent(kEventTick);
    std::uint16_t after = server.QueryLight();
    std::string written = log.Take();
    if (options.verbose && !written.empty()) {
      std::cout << "second " << k << ": light word " << Hex4(before) << " -> " << Hex4(after)
                << "; " << DescribeCycle(written) << "\n";
    }
    summary->Record(static_cast<int>(k), state.clock, after, written);
    Track(static_cast<int>(k), state, after, &previous_on, run);
  }
}

// Calls the stop entry and unloads the library; the light word the module left.
std::uint16_t StopModule(const Options& options, FlownServer& server, ModuleLibrary* library) {
  CallModuleEntry("the module's stop entry", library->linkage->stop);
  std::uint16_t final_word = server.QueryLight();
  if (options.verbose) {
    for (const std::string& line : HostJournal()) std::cout << "host: " << line << "\n";
  }
  if (LiveRegistrations() != 0 || UnexpectedHostCalls() != 0) {
    std::cout << "warning: the module left " << LiveRegistrations()
              << " registrations behind and made " << UnexpectedHostCalls()
              << " unexpected host calls\n";
  }
  RunAsHost("unloading the module library", [&] { UnloadModuleLibrary(library); });
  return final_word;
}

// The summary, where the module's log is when it outlives the run, and the final word.
void PrintReport(const RunSummary& summary, bool show_log, const std::string& dir,
                 std::uint16_t final_word) {
  std::cout << summary.Text();
  if (show_log) {
    std::cout << "the module's log: " << (fs::path(dir) / "modules" / "Qel.log").string() << "\n";
  }
  std::cout << "final light word: " << Hex4(final_word) << "\n";
}

int Run(const Options& options) {
  RunInputs inputs;
  if (!CheckInputs(options, &inputs)) return 2;

  std::optional<TemporaryDir> temporary;
  std::string dir;
  if (!MakeSimDir(options, &temporary, &dir) || !PlacePortList(inputs, dir) || !EnterSimDir(dir))
    return 2;

  std::string error;
  std::unique_ptr<ServerLink> server_link = StartServer(options.server, &error);
  if (server_link == nullptr) {
    std::cerr << "qelsim: " << error << "\n";
    return 1;
  }
  FlownServer server(inputs.flight, *server_link, options.light_word);
  server.SendState(0, options.light_word);

  ModuleLibrary library;
  if (!StartModule(options, inputs.module_path, &library)) return 2;

  DryRun run;
  run.ports = ReadPorts();
  run.airports = inputs.route;
  std::cout << inputs.route_text;
  RunSummary summary(run.ports, options.light_word);
  LogFollower log;
  summary.Start(log.Take());
  Fly(options, options.seconds.value_or(inputs.flight.rows.back().time + 16), server, log, &summary,
      &run);

  std::uint16_t final_word = StopModule(options, server, &library);
  server_link.reset();
  if (inputs.map_path && !WriteSvgMap(*inputs.map_path, run, &error)) {
    std::cerr << "qelsim: " << error << "\n";
    return 1;
  }
  PrintReport(summary, !temporary || options.keep, dir, final_word);
  return 0;
}

}  // namespace
}  // namespace qel::sim

int main(int argc, char** argv) {
  qel::sim::Options options;
  std::string error;
  if (!qel::sim::ParseOptions(argc, argv, &options, &error)) {
    std::cerr << "qelsim: " << error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << qel::sim::kUsage;
    return 0;
  }
  if (options.port) return qel::sim::PrintPortLines(options);
  if (options.check) return qel::sim::CheckWithAirports(options);
  if (options.explain) return qel::sim::ExplainLog(*options.explain, std::cout);
  try {
    return qel::sim::Run(options);
  } catch (const qel::sim::ModuleCallError& e) {
    std::cerr << "qelsim: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "qelsim: " << e.what() << "\n";
    return 2;
  }
}
