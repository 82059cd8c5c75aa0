// qelsim's modes and options, each written once as a row of a table: the usage
// text, the parsing and every refusal (two modes, an option the mode does not
// take, an option given twice, two flight sources) come from the tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qelsim/base/failure.h"
#include "qelsim/host/module_call.h"
#include "server/server.h"

namespace qel::sim {

// The modes qelsim runs in; a dry run unless an option chooses another. A file
// given alone (as Explorer passes one dropped on qelsim.exe), or no argument at
// all, is a drop: qelsim decides what to do by what it finds.
enum class Mode { kDryRun, kCheck, kExplain, kPortLines, kDrop, kHelp };

// Each option's value, once parsed.
struct Options {
  std::optional<std::string> ini;  // a file, or "none"
  std::optional<std::string> flight;
  std::optional<std::string> route;  // identifiers, comma-separated
  std::optional<double> speed_kt;
  std::optional<std::vector<double>> visibility_sm;
  std::optional<std::string> write_flight;
  std::optional<std::string> dir;
  bool keep = false;
  std::optional<std::int64_t> seconds;
  std::optional<std::uint16_t> light_word;
  std::optional<server::WindowClass> server_kind;
  std::optional<std::uint32_t> server_version;
  std::optional<std::uint32_t> sim_version;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> ignore_messages;
  std::optional<std::string> module;
  std::optional<std::string> map;
  std::optional<std::string> report;  // an HTML page
  std::optional<FpuMode> fpu;
  bool verbose = false;
  std::optional<std::string> check;
  std::optional<std::string> explain;
  std::optional<std::string> port;  // identifiers, comma-separated
  std::optional<double> threshold_km;
  std::optional<double> range_km;
  std::optional<std::string> airports;
  std::optional<std::string> dropped;  // the file given alone
  bool no_open = false;
};

// What an option's value names on disk; the files are checked before a mode runs.
enum class FileRole {
  kNone,
  kInput,   // read: it must be a readable file
  kOutput,  // written: never over an input or another output
  kFolder,  // --dir
};

// Sets of modes, as bits.
using ModeSet = unsigned;
constexpr ModeSet Modes(Mode mode) {
  return 1u << static_cast<unsigned>(mode);
}
constexpr ModeSet kAnyMode = ~0u;

struct OptionRow {
  const char* flag;        // "--flight"
  const char* value_name;  // "FILE"; null for a switch
  const char* help;        // one paragraph, set in a column by --help
  ModeSet modes;           // the modes that take it
  // In a dry run, taken only along with this flight source ("--route"); else null.
  const char* dry_run_with;
  FileRole role;
  // An input that cannot serve when empty: what it needs ("a flight needs ...").
  const char* empty_refusal;
  // Where a text or file option's value goes; null for the others.
  std::optional<std::string> Options::*text;
  // Parses the value of any other option (or sets a switch): false with `why`,
  // which follows "<flag> <value>: ".
  bool (*parse)(std::string_view value, Options* options, std::string* why);
  // The mode that the option chooses (--check, --explain, --port, --help).
  std::optional<Mode> chooses;
};

struct ParsedArguments {
  Mode mode = Mode::kDryRun;
  Options options;
  std::vector<const OptionRow*> given;  // in the order given, each once
  int dropped_index = 0;                // the dropped file's place among the arguments
};

// A mode's runner: its exit status once it has said all it has to say, or the
// failure that main prints.
using ModeRunner = Outcome<ExitStatus> (*)(const ParsedArguments& arguments);

struct ModeRow {
  Mode mode;
  const char* name;  // in refusals: "a dry run", "--check"
  ModeRunner run;
  const char* operand = nullptr;  // in the synopsis, before the options: "[FILE]"
};

const std::vector<OptionRow>& OptionTable();
const std::vector<ModeRow>& ModeTable();
// The row of `flag` ("-h" is --help's); null for no option of qelsim's.
const OptionRow* FindOption(std::string_view flag);
// The runner of the arguments' mode, called; their files are the caller's to check.
Outcome<ExitStatus> RunMode(const ParsedArguments& arguments);

// The runners, each in modes/ calling the library.
Outcome<ExitStatus> RunDryRunMode(const ParsedArguments& arguments);
Outcome<ExitStatus> RunCheckMode(const ParsedArguments& arguments);
Outcome<ExitStatus> RunExplainMode(const ParsedArguments& arguments);
Outcome<ExitStatus> RunPortLinesMode(const ParsedArguments& arguments);
Outcome<ExitStatus> RunDropMode(const ParsedArguments& arguments);
Outcome<ExitStatus> RunHelpMode(const ParsedArguments& arguments);

// qelsim itself: the arguments parsed, the mode's files checked, the mode run.
Outcome<ExitStatus> RunQelsim(int argc, const char* const* argv);

// Reads the arguments (an option's value follows it, or is joined to it by '=':
// "--seconds=60") and refuses what the tables do not allow. An argument that is no
// option (it does not start with '-') is a dropped file: taken alone, once.
Outcome<ParsedArguments> ParseArguments(int argc, const char* const* argv);

// The whole of --help, made from the tables; its first lines are the synopsis
// that README shows.
std::string UsageText();

}  // namespace qel::sim
