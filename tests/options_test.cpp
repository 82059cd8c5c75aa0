// qelsim's option and mode tables: what every row allows and refuses, the usage
// text made from them, and the refusals as the pilot reads them.
#include "qelsim/modes/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel::sim {
namespace {

// Builds argv the way a shell passes it, with "qelsim" as argv[0]. The pointers refer to the
// strings in words, the local copy, which lives until ParseArguments returns.
Outcome<ParsedArguments> Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "qelsim");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// Returns the refusal message, or "(accepted)" when parsing succeeded, so a failed comparison
// shows what happened. Every refusal must also carry kExitRefused.
std::string Refusal(const std::vector<std::string>& words) {
  Outcome<ParsedArguments> parsed = Parse(words);
  if (parsed) return "(accepted)";
  EXPECT_EQ(parsed.failure().status, kExitRefused);
  return parsed.failure().message;
}

// A value each option takes, for the sweeps.
std::string ValueFor(const OptionRow& row) {
  // An option without a value_name takes no value and gets "". The others get a value their own
  // checks accept: a number, a message range "2-3", a member of the --server or --fpu list. The
  // remaining options are given "x".
  if (row.value_name == nullptr) return "";
  const std::string flag = row.flag;
  if (flag == "--seconds") return "60";
  if (flag == "--light-word" || flag == "--server-version" || flag == "--sim-version") return "1";
  if (flag == "--server") return "none";
  if (flag == "--ignore-messages") return "2-3";
  if (flag == "--fpu") return "d3d";
  if (flag == "--speed" || flag == "--threshold" || flag == "--range" || flag == "--vis-sm")
    return "5";
  return "x";
}

// Every option, after each mode's chooser: taken exactly where its row says.
TEST(OptionTable, EachOptionIsTakenByTheModesItsRowNamesAndRefusedByTheOthers) {
  // Each mode is paired with the words that choose it. Every option row is then appended after
  // these words.
  const std::vector<std::pair<Mode, std::vector<std::string>>> modes = {
      {Mode::kDryRun, {"--route", "EGLL,EGKK"}},
      {Mode::kCheck, {"--check", "Qel.ini"}},
      {Mode::kExplain, {"--explain", "Qel.log"}},
      {Mode::kPortLines, {"--port", "EGLL"}},
  };
  for (const auto& [mode, chooser] : modes) {
    for (const OptionRow& row : OptionTable()) {
      // The flight sources exclude each other: another test has them.
      if (row.chooses || row.text == &Options::route || row.text == &Options::flight) continue;
      std::vector<std::string> words = chooser;
      words.push_back(row.flag);
      if (row.value_name != nullptr) words.push_back(ValueFor(row));
      Outcome<ParsedArguments> parsed = Parse(words);
      // row.modes is a bit set and Modes(mode) gives the mode's bit. A non-zero AND means the row
      // allows this mode, so the parse must succeed exactly then.
      const bool taken = (row.modes & Modes(mode)) != 0;
      EXPECT_EQ(static_cast<bool>(parsed), taken)
          << row.flag << " after " << chooser[0] << ": "
          << (parsed ? "accepted" : parsed.failure().message);
      if (parsed) {
        EXPECT_EQ(parsed->mode, mode);
      } else if (!taken) {
        // rfind with position 0 finds the prefix only at the start. The comparison with 0 checks
        // that the message begins "<flag>: only with ".
        EXPECT_EQ(parsed.failure().message.rfind(std::string(row.flag) + ": only with ", 0), 0u)
            << parsed.failure().message;
      }
    }
  }
}

// Each option is given twice, each time with its value, and the refusal must name the flag. Rows
// that choose help are left out.
TEST(OptionTable, EveryOptionGivenTwiceIsRefused) {
  for (const OptionRow& row : OptionTable()) {
    if (row.chooses == Mode::kHelp) continue;
    std::vector<std::string> words;
    for (int i = 0; i < 2; ++i) {
      words.push_back(row.flag);
      if (row.value_name != nullptr) words.push_back(ValueFor(row));
    }
    EXPECT_EQ(Refusal(words), std::string(row.flag) + " given twice");
  }
}

TEST(OptionTable, RefusalsNameWhatWasGiven) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"--check", "A", "--explain", "L"}, "--check and --explain are two modes: give one"},
      {{"--explain", "L", "--port", "EGLL"}, "--explain and --port are two modes: give one"},
      {{"--check", "A", "--route", "EGLL,XXXX"}, "--route: only with a dry run, not with --check"},
      {{"--explain", "L", "--map", "x.svg"}, "--map: only with a dry run, not with --explain"},
      {{"--threshold", "5"}, "--threshold: only with --port, not with a dry run"},
      {{"--airports", "a.tsv", "--explain", "L"},
       "--airports: only with a dry run, --check or --port, not with --explain"},
      {{"--vis-sm", "0.5"}, "--vis-sm: only with --route"},
      {{"--write-flight", "f.csv"}, "--write-flight: only with --route"},
      {{"--airports", "a.tsv"}, "--airports: only with --route in a dry run"},
      {{"--flight", "f.csv", "--route", "EGLL,EGKK"},
       "--flight and --route both give the flight: give one"},
      {{"--frobnicate"}, "--frobnicate: unknown option (see --help)"},
      {{"--flight"}, "--flight: needs a value"},
      {{"--flight="}, "--flight: needs a non-empty value"},
      {{"--keep=yes"}, "--keep: takes no value"},
      {{"--seconds", "100000001"},
       "--seconds 100000001: is not a whole number of seconds (0 to "
       "100000000)"},
      {{"--server", "xyz"}, "--server xyz: is not one of uipc, fs98, none"},
      {{"--fpu", "x87"}, "--fpu x87: is not one of windows, d3d, hostile, clean"},
      {{"--port", "EGLL", "--range", "4,5"},
       "--range 4,5: write the number with a decimal point, not a comma"},
  };
  // The messages name the flag and the value as given. For an option in the wrong mode, they list
  // the modes that take it.
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.words), c.message);
}

// A file given alone, as Explorer passes one dropped on qelsim.exe, or nothing at
// all: a drop, which takes only its own option.
TEST(OptionTable, AFileAloneOrNoArgumentAtAllIsADrop) {
  // Each case gives the expected mode, the dropped file if any, and that file's argv index,
  // counting "qelsim" as 0. So {"--no-open", path} puts the path at index 2. It also gives whether
  // --no-open was set.
  struct Case {
    std::vector<std::string> words;
    Mode mode;
    std::optional<std::string> dropped;
    int index;
    bool no_open;
  };
  const Case cases[] = {
      {{}, Mode::kDrop, std::nullopt, 0, false},
      {{"Qel.ini"}, Mode::kDrop, "Qel.ini", 1, false},
      {{"--no-open", "C:\\My Flights\\EGLL fog.csv"},
       Mode::kDrop,
       "C:\\My Flights\\EGLL fog.csv",
       2,
       true},
      {{"--no-open"}, Mode::kDrop, std::nullopt, 0, true},
      {{"--verbose"}, Mode::kDryRun, std::nullopt, 0, false},
      {{"--check", "Qel.ini"}, Mode::kCheck, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    Outcome<ParsedArguments> parsed = Parse(c.words);
    ASSERT_TRUE(parsed) << parsed.failure().message;
    // The case's word count is printed to tell the cases apart on failure.
    EXPECT_EQ(parsed->mode, c.mode) << c.words.size();
    EXPECT_EQ(parsed->options.dropped, c.dropped);
    if (c.dropped) {
      // dropped_index is compared only when a file was dropped.
      EXPECT_EQ(parsed->dropped_index, c.index);
    }
    EXPECT_EQ(parsed->options.no_open, c.no_open);
  }
  // A drop takes one file and no other option. A lone "-" is refused as an unknown option rather
  // than read as a file.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"Qel.ini", "flight.csv"},
       "2 files given: qelsim takes one at a time (dropped on it, or named after --check, "
       "--explain or --flight)"},
      {{"--verbose", "flight.csv"},
       "flight.csv: a file given besides --verbose: give it alone (as a file dropped on qelsim) "
       "or after its own option (see --help)"},
      {{"--check", "Qel.ini", "other.ini"},
       "other.ini: a file given besides --check: give it alone (as a file dropped on qelsim) or "
       "after its own option (see --help)"},
      {{"--no-open", "--verbose"},
       "--no-open: only with a file dropped on qelsim, not with a dry run"},
      {{"--check", "Qel.ini", "--no-open"},
       "--no-open: only with a file dropped on qelsim, not with --check"},
      {{"-"}, "-: unknown option (see --help)"},
  };
  for (const auto& [words, message] : refusals) EXPECT_EQ(Refusal(words), message);
}

// One command line covers several forms. "--seconds=60" uses flag=value, "0x8001" is read as
// hexadecimal, and "fs98" selects server::WindowClass::kNetworkClient. "10,0.5,10" becomes a list
// of three visibilities, and --keep sets a flag.
TEST(OptionTable, ValuesReachTheirOptions) {
  Outcome<ParsedArguments> parsed =
      Parse({"--seconds=60", "--light-word", "0x8001", "--server", "fs98", "--ignore-messages",
             "2-10", "--route", "EGLL,EGKK", "--vis-sm", "10,0.5,10", "--keep"});
  ASSERT_TRUE(parsed) << parsed.failure().message;
  const Options& options = parsed->options;
  EXPECT_EQ(parsed->mode, Mode::kDryRun);
  EXPECT_EQ(options.seconds, 60);
  EXPECT_EQ(options.light_word, 0x8001);
  EXPECT_EQ(options.server_kind, server::WindowClass::kNetworkClient);
  EXPECT_EQ(options.ignore_messages, (std::pair<std::uint32_t, std::uint32_t>{2, 10}));
  EXPECT_EQ(options.visibility_sm, (std::vector<double>{10, 0.5, 10}));
  EXPECT_TRUE(options.keep);
  // --help after another mode's option still chooses help, and so does -h on its own.
  EXPECT_EQ(Parse({"--check", "A", "--help"})->mode, Mode::kHelp);
  EXPECT_EQ(Parse({"-h"})->mode, Mode::kHelp);
}

TEST(OptionTable, TheUsageTextShowsEveryOptionInEachModesSynopsis) {
  const std::string usage = UsageText();
  // Everything before the first "qelsim --help\n" counts as the synopsis. Each flag must have its
  // own line beginning "\n  flag ", and each flag that does not choose help must also appear in
  // the synopsis.
  const std::string synopsis = usage.substr(0, usage.find("qelsim --help\n"));
  for (const OptionRow& row : OptionTable()) {
    EXPECT_NE(usage.find("\n  " + std::string(row.flag) + " "), std::string::npos) << row.flag;
    if (row.chooses != Mode::kHelp) {
      EXPECT_NE(synopsis.find(row.flag), std::string::npos) << row.flag;
    }
  }
  // Walks the text line by line. Each line, up to its '\n', must be at most 79 characters.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
}  // namespace qel::sim
