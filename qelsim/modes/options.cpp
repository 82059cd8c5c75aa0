/*
 * Builds the option and mode tables, turns argv into ParsedArguments and writes the --help text
 * from those same tables, so adding a row changes parsing, refusals and usage together.
 * ParseArguments takes each word not starting with '-' as a dropped file, finds every flag through
 * FindOption and stores its value either into a string member of Options or through the row's own
 * parser. It then picks the mode (--help wins; otherwise a choosing option, or a drop when only a
 * drop's options were given) and hands the result to CheckCombination. Both tables are
 * function-local statics built on first use, and parsed rows are held as pointers into
 * OptionTable.
 */
#include "qelsim/modes/options.h"

#include <algorithm>

#include "qelsim/base/text.h"
#include "qelsim/flights/flight.h"

namespace qel::sim {

namespace {

// One-mode masks, joined with | in the rows' mode sets and tested with & against Modes(mode).
constexpr ModeSet kDryRun = Modes(Mode::kDryRun);
constexpr ModeSet kCheck = Modes(Mode::kCheck);
constexpr ModeSet kExplain = Modes(Mode::kExplain);
constexpr ModeSet kPort = Modes(Mode::kPortLines);
constexpr ModeSet kDrop = Modes(Mode::kDrop);

// Takes an optional 0x or 0X prefix, then 1 to 16 hex digits, so stoull cannot go past 64 bits;
// the result must also be at most `limit`. For example "0x1FFFF" with limit 0xFFFF writes 131071
// to *value and still returns false, so callers go by the return value alone.
bool ParseHex(std::string_view text, std::uint64_t limit, std::uint64_t* value) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 16 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return false;
  *value = std::stoull(std::string(text), nullptr, 16);
  return *value <= limit;
}

// Plain decimal digits only: no sign, space or point, and "" is refused. At most 12 digits means
// at most 999999999999, far inside 64 bits, so callers can compare the result against their own
// limits without overflow.
bool ParseCount(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  *value = std::stoull(std::string(text));
  return true;
}

// kLimit fixes the word's width (0xFFFF or 0xFFFFFFFF below). On failure `what` becomes the reason
// and the slot is left as it was; on success the slot is set to the number.
template <std::uint64_t kLimit, typename T>
bool HexWord(std::string_view text, std::optional<T>* slot, std::string* why, const char* what) {
  std::uint64_t number = 0;
  if (!ParseHex(text, kLimit, &number)) {
    *why = what;
    return false;
  }
  *slot = static_cast<T>(number);
  return true;
}

// ParseDecimal bounds the value to 0..high, and value > 0 then excludes zero. A comma in the text
// gets its own hint, so "5,5" is told to use a decimal point. Otherwise the bound is quoted as an
// integer, e.g. "at most 1000" for --threshold.
bool Kilometres(std::string_view text, double high, std::optional<double>* slot, std::string* why) {
  double value = 0;
  if (ParseDecimal(text, 0, high, &value) && value > 0) {
    *slot = value;
    return true;
  }
  *why =
      text.find(',') != std::string_view::npos
          ? "write the number with a decimal point, not a comma"
          : "is not a number of km above 0 and at most " + std::to_string(static_cast<int>(high));
  return false;
}

// The rows in the order --help lists them.
std::vector<OptionRow> MakeOptionTable() {
  // --airports serves the dry run (where it also needs --route), --check and --port.
  const ModeSet airports_modes = kDryRun | kCheck | kPort;
  // The modes' names and phrases come from their own list; the table lives as
  // long as the program, and so does this text.
  static const std::string fpu_help =
      "the floating-point state of the host's thread around every call into the module: " +
      FpuModeHelp() + ". qelsim stops with status 1 when a call leaves it changed";
  // Each row gives the flag, its value name (null for a switch), its help, the modes it belongs
  // to, an option a dry run needs beside it, its file role, a string member of Options or else a
  // parser, and the mode it chooses. ParseArguments uses the string member when it is set and the
  // parser otherwise, so every switch row carries a parser.
  return {
      {"--ini",
       "FILE|none",
       "port list copied to DIR/modules/Qel.ini before the start; 'none' runs "
       "without one. Default: DIR's own, else the bundled example. A different "
       "Qel.ini already in DIR is never replaced",
       kDryRun,
       nullptr,
       FileRole::kInput,
       nullptr,
       &Options::ini,
       nullptr,
       {}},
      {"--flight",
       "FILE",
       "flight CSV (columns: time, lat/lon or lat_raw/lon_raw, vis_sm or "
       "vis_raw, optional clock). Default: the bundled example",
       kDryRun,
       nullptr,
       FileRole::kInput,
       "a flight needs a line naming its columns and a row under it",
       &Options::flight,
       nullptr,
       {}},
      {"--route",
       "ICAO,ICAO[,...]",
       "fly from airport to airport instead of a flight file: the aircraft "
       "stands 32 s over the first, flies the great circles between them at "
       "--speed (no acceleration), and stands 32 s over the last",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       &Options::route,
       nullptr,
       {}},
      {"--speed",
       "KT",
       "the ground speed in knots (default 250)",
       kDryRun,
       "--route",
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         double value = 0;
         // Knots from 1 to 2000; anything outside that, or unparsable, is refused with the range
         // in the reason.
         if (!ParseDecimal(text, 1, 2000, &value)) {
           *why = "is not a ground speed from 1 to 2000 knots";
           return false;
         }
         options->speed_kt = value;
         return true;
       },
       {}},
      {"--vis-sm",
       "LIST",
       "visibilities in statute miles, each holding for an equal part of the "
       "flight (default 10; 10,0.5,10: clear, fog in the middle, clear)",
       kDryRun,
       "--route",
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         std::vector<double> values;
         // Each comma-separated item must lie in 0..655.35. The reason quotes the failing item,
         // and the option is set only once every item has parsed, so "10,x,10" leaves
         // visibility_sm as it was.
         for (std::string_view item : SplitAt(text, ',')) {
           double value = 0;
           if (!ParseDecimal(item, 0, 655.35, &value)) {
             *why = Printf("'%.*s' is not a visibility from 0 to 655.35 statute miles",
                           static_cast<int>(item.size()), item.data());
             return false;
           }
           values.push_back(value);
         }
         options->visibility_sm = std::move(values);
         return true;
       },
       {}},
      {"--write-flight",
       "FILE",
       "also write the flight as a flight CSV file that --flight reads",
       kDryRun,
       "--route",
       FileRole::kOutput,
       nullptr,
       &Options::write_flight,
       nullptr,
       {}},
      {"--dir",
       "DIR",
       "the simulator's directory (default: a new temporary one, removed "
       "after the run)",
       kDryRun,
       nullptr,
       FileRole::kFolder,
       nullptr,
       &Options::dir,
       nullptr,
       {}},
      {"--keep",
       nullptr,
       "keep the temporary directory, and say where it is",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view, Options* options, std::string*) { return options->keep = true; },
       {}},
      {"--seconds",
       "N",
       "host events to raise (default: the flight's last time + 16)",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         std::uint64_t number = 0;
         // ParseCount's 12-digit cap comes first; the flight's maximum length in seconds then
         // bounds the count, and 0 is allowed.
         if (!ParseCount(text, &number) || number > static_cast<std::uint64_t>(kMaxFlightSeconds)) {
           *why =
               "is not a whole number of seconds (0 to " + std::to_string(kMaxFlightSeconds) + ")";
           return false;
         }
         options->seconds = static_cast<std::int64_t>(number);
         return true;
       },
       {}},
      {"--light-word",
       "HEX",
       "the light word at the start (default 0)",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // The limit 0xFFFF makes "10000" (65536) a refusal.
         return HexWord<0xFFFF>(text, &options->light_word, why,
                                "is not a hexadecimal 16-bit word");
       },
       {}},
      {"--server",
       "uipc|fs98|none",
       "the server window's class: UIPCMAIN, FS98MAIN, or no window",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // An unknown name leaves server_kind empty, and that emptiness is the parser's result.
         options->server_kind = server::ServerKindNamed(text);
         if (!options->server_kind) *why = "is not one of " + server::ServerKindNames();
         return options->server_kind.has_value();
       },
       {}},
      {"--server-version",
       "HEX",
       "the word at 0x3304 (default 19980005)",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // The limit 0xFFFFFFFF admits at most eight significant hex digits.
         return HexWord<0xFFFFFFFF>(text, &options->server_version, why,
                                    "is not a hexadecimal 32-bit word");
       },
       {}},
      {"--sim-version",
       "HEX",
       "the word at 0x3308 (default FADE0009)",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         return HexWord<0xFFFFFFFF>(text, &options->sim_version, why,
                                    "is not a hexadecimal 32-bit word");
       },
       {}},
      {"--ignore-messages",
       "FROM-TO",
       "leave the server's IPC requests FROM to TO unanswered",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // Splits at the first '-'. "3-7" ignores requests 3 to 7 and "7-7" ignores request 7
         // alone, while "0-4", "7-3", "5" and "5-" are all refused. Because to is at most
         // 0xFFFFFFFF and from <= to, both narrowing casts keep their values.
         std::size_t dash = text.find('-');
         std::uint64_t from = 0, to = 0;
         if (dash == std::string_view::npos || !ParseCount(text.substr(0, dash), &from) ||
             !ParseCount(text.substr(dash + 1), &to) || from < 1 || to < from || to > 0xFFFFFFFF) {
           *why = "is not a range FROM-TO of request numbers from 1";
           return false;
         }
         options->ignore_messages = {static_cast<std::uint32_t>(from),
                                     static_cast<std::uint32_t>(to)};
         return true;
       },
       {}},
      {"--module",
       "PATH",
       "the module library (default: beside qelsim)",
       kDryRun,
       nullptr,
       FileRole::kInput,
       "a module library is a program file, never empty",
       &Options::module,
       nullptr,
       {}},
      {"--map",
       "FILE.svg",
       "draw the run as an SVG map",
       kDryRun,
       nullptr,
       FileRole::kOutput,
       nullptr,
       &Options::map,
       nullptr,
       {}},
      {"--report",
       "FILE.html",
       "also write what the mode found as one HTML page that loads nothing from "
       "outside itself: the verdict, the ports and their findings, the map and, for "
       "a run or a log, a timeline of the visibility, the distance and the light bit",
       kDryRun | kCheck | kExplain,
       nullptr,
       FileRole::kOutput,
       nullptr,
       &Options::report,
       nullptr,
       {}},
      {"--fpu",
       "MODE",
       fpu_help.c_str(),
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // The same empty-means-refused pattern as --server, with the names drawn from the FPU
         // mode list.
         options->fpu = ParseFpuMode(text);
         if (!options->fpu) *why = "is not one of " + FpuModeNames();
         return options->fpu.has_value();
       },
       {}},
      {"--verbose",
       nullptr,
       "also print each cycle and the host-table calls the module made",
       kDryRun,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view, Options* options, std::string*) { return options->verbose = true; },
       {}},
      {"--check", "FILE",
       "explain a port list as the module reads it, and exit: 0 usable, 1 "
       "usable with warnings, 2 unusable. It names each port's nearest known "
       "airport and warns of a label that names an airport farther than its "
       "range and of a port with no airport within 100 km that a swap or sign "
       "change would put on one",
       kCheck, nullptr, FileRole::kInput, nullptr, &Options::check, nullptr, Mode::kCheck},
      {"--explain", "LOG",
       "tell what a Qel.log from the simulator shows, and exit: 0 all went "
       "well, 1 it shows problems, 2 not such a log",
       kExplain, nullptr, FileRole::kInput, "a log of the module holds at least its start line",
       &Options::explain, nullptr, Mode::kExplain},
      {"--port", "ICAO[,ICAO...]",
       "print a Qel.ini line for each airport, in the order given, and exit: "
       "six decimals, the four-letter identifier as the label. Three-letter "
       "IATA codes are taken too. An unknown identifier, or an airport named "
       "twice, exits 2, naming the closest known ones",
       kPort, nullptr, FileRole::kNone, nullptr, &Options::port, nullptr, Mode::kPortLines},
      {"--threshold",
       "KM",
       "the threshold (default 5.5, between the module's visibility steps of "
       "4.827 and 6.436 km: the light is on below 4 statute miles)",
       kPort,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // Kilometres above 0 and at most 1000.
         return Kilometres(text, 1000, &options->threshold_km, why);
       },
       {}},
      {"--range",
       "KM",
       "the range (default 25; 20 to 30 is usual)",
       kPort,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view text, Options* options, std::string* why) {
         // A far higher bound than --threshold: up to 20000 km, about half the Earth's
         // circumference.
         return Kilometres(text, 20000, &options->range_km, why);
       },
       {}},
      {"--airports",
       "FILE",
       "the airport table (default: airports.tsv beside qelsim)",
       airports_modes,
       "--route",
       FileRole::kInput,
       "an airport table needs a line for each airport",
       &Options::airports,
       nullptr,
       {}},
      {"--no-open",
       nullptr,
       "write the report beside the file but leave it closed (so does QELSIM_NO_OPEN=1 in "
       "the environment); without it the report opens in the browser",
       kDrop,
       nullptr,
       FileRole::kNone,
       nullptr,
       nullptr,
       [](std::string_view, Options* options, std::string*) { return options->no_open = true; },
       {}},
      {"--help", nullptr, "this text, whatever else is given", kAnyMode, nullptr, FileRole::kNone,
       nullptr, nullptr,
       // The row's being given is what counts.
       [](std::string_view, Options*, std::string*) { return true; }, Mode::kHelp},
  };
}

// A mode missing from ModeTable reads as "?".
const char* ModeName(Mode mode) {
  for (const ModeRow& row : ModeTable()) {
    if (row.mode == mode) return row.name;
  }
  return "?";
}

// "a dry run, --check or --port".
std::string ModeNames(ModeSet modes) {
  std::vector<std::string> names;
  for (const ModeRow& row : ModeTable()) {
    if ((modes & Modes(row.mode)) != 0 && row.mode != Mode::kHelp) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// The refusals that need every option seen: the mode, what each option needs.
Problem CheckCombination(const ParsedArguments& parsed) {
  // Two mode-choosing options are refused by name, e.g. "--check and --port are two modes: give
  // one". --help is skipped here, since ParseArguments returns before this check whenever --help
  // is given.
  const OptionRow* chooser = nullptr;
  for (const OptionRow* row : parsed.given) {
    if (!row->chooses || *row->chooses == Mode::kHelp) continue;
    if (chooser != nullptr)
      return Refused(std::string(chooser->flag) + " and " + row->flag + " are two modes: give one");
    chooser = row;
  }
  const Mode mode = parsed.mode;
  const OptionRow* source = nullptr;
  // Every option must belong to the chosen mode, e.g. "--threshold: only with --port, not with
  // --check". The checks after that apply to a dry run only.
  for (const OptionRow* row : parsed.given) {
    if ((row->modes & Modes(mode)) == 0)
      return Refused(std::string(row->flag) + ": only with " + ModeNames(row->modes) +
                     ", not with " + ModeName(mode));
    if (mode != Mode::kDryRun) continue;
    // An option that needs another in a dry run is refused without it. --speed alone gives
    // "--speed: only with --route"; for --airports, which other modes take too, the reason adds "
    // in a dry run".
    if (row->dry_run_with != nullptr &&
        std::none_of(parsed.given.begin(), parsed.given.end(),
                     [&](const OptionRow* other) { return other->flag == row->dry_run_with; })) {
      return Refused(std::string(row->flag) + ": only with " + row->dry_run_with +
                     (row->modes == kDryRun ? "" : " in a dry run"));
    }
    // --flight and --route each give the flight, so the second of them seen is refused along with
    // the first.
    if (row->text == &Options::flight || row->text == &Options::route) {
      if (source != nullptr)
        return Refused(std::string(source->flag) + " and " + row->flag +
                       " both give the flight: give one");
      source = row;
    }
  }
  return std::nullopt;
}

// `text` wrapped into a column from `indent` to the 79th character, the first
// line after `lead` (or below it, when the lead is too long).
std::string Column(const std::string& lead, std::string_view text, std::size_t indent) {
  std::string out;
  std::string line = lead;
  // A lead that leaves no room for a space before the column goes on its own line. With indent 27,
  // "  --ignore-messages FROM-TO" is 27 characters and 28 > 27, so its help starts on the next
  // line; shorter leads are padded with spaces to the column.
  if (line.size() + 1 > indent) {
    out += line + "\n";
    line.clear();
  }
  line.resize(indent, ' ');
  bool empty = true;
  for (std::string_view word : SplitAt(text, ' ')) {
    // Empty words are skipped, so runs of spaces collapse to one.
    if (word.empty()) continue;
    // A line breaks only once it already holds a word, so a single word longer than the width
    // stands alone and runs past column 79 rather than loop.
    if (!empty && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      line.assign(indent, ' ');
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  return out + line + "\n";
}

// One synopsis line per mode: "qelsim --check FILE [--airports FILE]".
std::string Synopsis() {
  // Writes one line per mode except --help: the mode's operand, its choosing option with that
  // option's value, then in brackets every option of the mode except choosing rows and rows of
  // every mode. Continuation lines are indented to sit under the first word after "qelsim"; a dry
  // run has no operand or chooser, so its line lists only brackets.
  std::string out;
  bool first = true;
  for (const ModeRow& mode : ModeTable()) {
    if (mode.mode == Mode::kHelp) continue;
    std::string line = first ? "usage: qelsim" : "       qelsim";
    const std::size_t indent = line.size() + 1;
    if (mode.operand != nullptr) line += std::string(" ") + mode.operand;
    auto add = [&](const std::string& word) {
      if (line.size() + 1 + word.size() > 79) {
        out += line + "\n";
        line = std::string(indent - 1, ' ');
      }
      line += " " + word;
    };
    for (const OptionRow& row : OptionTable()) {
      if (row.chooses == mode.mode) add(std::string(row.flag) + " " + row.value_name);
    }
    for (const OptionRow& row : OptionTable()) {
      if (row.chooses || (row.modes & Modes(mode.mode)) == 0 || row.modes == kAnyMode) continue;
      add(Printf(row.value_name ? "[%s %s]" : "[%s]", row.flag, row.value_name));
    }
    out += line + "\n";
    first = false;
  }
  out += "       qelsim --help\n";
  return out;
}

}  // namespace

const OptionRow* FindOption(std::string_view flag) {
  // "-h" is the only short spelling; any other single-dash word goes on to the search and is not
  // found.
  if (flag == "-h") flag = "--help";
  for (const OptionRow& row : OptionTable()) {
    if (flag == row.flag) return &row;
  }
  return nullptr;
}

// Built once, so row addresses stay fixed for the whole run; ParsedArguments keeps pointers to
// them and finds a repeated option by comparing pointers.
const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> table = MakeOptionTable();
  return table;
}

const std::vector<ModeRow>& ModeTable() {
  // The order here is the order of the --help synopsis and of ModeNames. RunMode and ModeName
  // search this table, so a mode must have a row to run or to be named. Only the drop row has an
  // operand, "[FILE]".
  static const std::vector<ModeRow> table = {
      {Mode::kDryRun, "a dry run", RunDryRunMode},
      {Mode::kCheck, "--check", RunCheckMode},
      {Mode::kExplain, "--explain", RunExplainMode},
      {Mode::kPortLines, "--port", RunPortLinesMode},
      {Mode::kDrop, "a file dropped on qelsim", RunDropMode, "[FILE]"},
      {Mode::kHelp, "--help", RunHelpMode},
  };
  return table;
}

Outcome<ParsedArguments> ParseArguments(int argc, const char* const* argv) {
  ParsedArguments parsed;
  std::vector<std::string> files;
  for (int index = 1; index < argc; ++index) {
    std::string name = argv[index];
    // Explorer passes a dropped file as a whole path, never starting with '-'.
    if (!name.empty() && name[0] != '-') {
      if (files.empty()) parsed.dropped_index = index;
      files.push_back(name);
      continue;
    }
    std::optional<std::string> value;
    // Only double-dash flags split at '=', so "--flight=a.csv" works while "-h=x" is looked up
    // whole and refused as unknown.
    if (std::size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return Refused(name + ": unknown option (see --help)");
    // Repeating an option, even with the same value, is refused.
    if (std::find(parsed.given.begin(), parsed.given.end(), row) != parsed.given.end())
      return Refused(std::string(row->flag) + " given twice");
    parsed.given.push_back(row);
    // A switch given "=value" is refused; otherwise its parser runs with a null reason, so switch
    // parsers must not write one.
    if (row->value_name == nullptr) {
      if (value) return Refused(std::string(row->flag) + ": takes no value");
      row->parse("", &parsed.options, nullptr);
      continue;
    }
    if (!value) {
      // The next argument is taken as the value whatever it looks like, so "--flight --route"
      // makes "--route" the flight file.
      if (index + 1 >= argc) return Refused(name + ": needs a value");
      value = argv[++index];
    }
    std::string why;
    if (row->text != nullptr) {
      // String options refuse "", which protects the file checks that follow from an empty path;
      // parsed options get the reason for the refusal message.
      if (value->empty()) return Refused(std::string(row->flag) + ": needs a non-empty value");
      parsed.options.*(row->text) = *value;
    } else if (!row->parse(*value, &parsed.options, &why)) {
      return Refused(std::string(row->flag) + " " + *value + ": " + why);
    }
  }
  // --help anywhere wins over every later check, so "--help --check a --port b" prints help.
  // Unknown, repeated or valueless options earlier in argv are still refused first.
  if (std::any_of(parsed.given.begin(), parsed.given.end(),
                  [](const OptionRow* row) { return row->chooses == Mode::kHelp; })) {
    parsed.mode = Mode::kHelp;
    return parsed;
  }
  for (const OptionRow* row : parsed.given) {
    // The last choosing option sets the mode; two of them are refused afterwards by
    // CheckCombination.
    if (row->chooses) parsed.mode = *row->chooses;
  }
  // Only a drop's own options, or none at all: a drop, with a file or without.
  const auto other = std::find_if(parsed.given.begin(), parsed.given.end(),
                                  [](const OptionRow* row) { return row->modes != kDrop; });
  // A bare file is taken only as a drop: next to any option outside the drop's own it is refused,
  // and so is a second file, which also keeps the first from being silently ignored.
  if (!files.empty()) {
    if (other != parsed.given.end())
      return Refused(files[0] + ": a file given besides " + (*other)->flag +
                     ": give it alone (as a file dropped on qelsim) or after its own option "
                     "(see --help)");
    if (files.size() > 1)
      return Refused(std::to_string(files.size()) +
                     " files given: qelsim takes one at a time (dropped on it, or named after "
                     "--check, --explain or --flight)");
    parsed.options.dropped = files[0];
  }
  // With no option, or only --no-open, the mode is a drop, whether or not a file was given, so a
  // plain double-click arrives here too. Otherwise the mode is the chosen one, or ParsedArguments'
  // default when no option chooses.
  if (other == parsed.given.end()) parsed.mode = Mode::kDrop;
  if (Problem problem = CheckCombination(parsed)) return *problem;
  return parsed;
}

// Puts together the synopsis, two paragraphs of description, one entry per option with its help
// wrapped at column 27, and a closing note on the dry run's summary and exit statuses.
std::string UsageText() {
  std::string out = Synopsis();
  out += Column("",
                "Plays the flight simulator for the Qelmarin module: loads it, starts it, raises "
                "the once-per-second event while a stand-in IPC server flies a scenario, stops it, "
                "and prints what the module did to the light word. --check, --explain and --port "
                "do other things, and each takes only the options shown beside it.",
                0);
  out += "\n";
  out += Column("",
                "A FILE given alone, as Windows gives one dropped on qelsim.exe, is taken for what "
                "it holds: a port list is checked, a log of the module explained, and a flight "
                "dry-run against the Qel.ini beside it (else modules/Qel.ini beside qelsim). The "
                "report, FILE.report.html beside it, opens in the browser. With no argument at "
                "all, qelsim checks the Qel.ini beside it or in modules/ beside it, else dry-runs "
                "its example. Started from Explorer, it waits for Enter before its window closes.",
                0);
  out += "\n";
  for (const OptionRow& row : OptionTable()) {
    std::string lead = Printf(row.value_name ? "  %s %s" : "  %s", row.flag, row.value_name);
    std::string help = row.help;
    // An option that needs another in a dry run names that option first, then its other modes:
    // --airports reads "with --route, --check or --port: …" and --speed reads "with --route: …".
    if (row.dry_run_with != nullptr) {
      std::string others = ModeNames(row.modes & ~kDryRun);
      help = "with " + std::string(row.dry_run_with) + (others.empty() ? "" : ", " + others) +
             ": " + help;
    } else if (!row.chooses && (row.modes & kDryRun) == 0) {
      help = "with " + ModeNames(row.modes) + ": " + help;
    }
    out += Column(lead, help, 27);
  }
  out += Column("",
                "A dry run ends with a summary: the cycles, each decision of the light bit under "
                "the count of its switches, and the failures. Its last line is 'final light word: "
                "0xHHHH'; when the module held no port from its port list, or something failed "
                "that no option asked for, that line says so and the run exits with status 1. Bad "
                "input, an output that cannot be written or would replace an input included, exits "
                "with status 2 before the module is loaded; Ctrl-C stops the run properly and "
                "exits with status 130.",
                0);
  return out;
}

}  // namespace qel::sim
