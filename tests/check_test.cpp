// The port list checker: the table it prints, every mistake named with its line,
// and the exit status a pilot's script can act on.
#include "qelsim/ports/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_stream.h"
#include "config/port_table.h"
#include "light/evaluation.h"
#include "support/log_capture.h"
#include "support/module_state_access.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace qel::sim {
namespace {

// Findings() only counts output lines that start with this exact path and a colon, so it must
// match the path CheckPortList is given in Check().
const std::string kPath = "modules/Qel.ini";

// Each test gets its own TempSimDir in dir_. The module file it writes is the one CheckPortList
// reads at kPath.
class CheckTest : public ::testing::Test {
 protected:
  // Runs after every test, whether or not it loaded a table, so a table loaded by LoadPortTable
  // never carries over into the next test.
  void TearDown() override { ReleasePortTable(); }
  // Writes the port list and checks it as `qelsim --check modules/Qel.ini` would.
  int Check(const std::string& bytes) {
    // Each call overwrites Qel.ini, so one test may check several lists in turn. output_ keeps
    // only the last call's printout, and Findings() and Rows() parse that.
    dir_.WriteModuleFile("Qel.ini", bytes);
    std::ostringstream out;
    // The status is one of kCheckClean, kCheckWarnings or kCheckUnusable, and the printout's last
    // line repeats it as "(exit status N)".
    int status = CheckPortList(kPath, out);
    output_ = out.str();
    return status;
  }

  // The findings printed as "modules/Qel.ini:<line>: <text>", by line.
  std::map<int, std::vector<std::string>> Findings() const {
    // Keyed by line number in a std::map, so rbegin() is the last line with a finding. Tests that
    // index a line with no finding get an empty vector.
    std::map<int, std::vector<std::string>> by_line;
    std::istringstream lines(output_);
    std::string line;
    while (std::getline(lines, line)) {
      // Example: with kPath 15 characters long, "modules/Qel.ini:12: warning: x" gives at = 16 and
      // digits = 18, so key 12 and text "warning: x".
      if (line.rfind(kPath + ":", 0) != 0) continue;
      std::size_t at = kPath.size() + 1;
      std::size_t digits = line.find_first_not_of("0123456789", at);
      // Lines about the whole file, such as "modules/Qel.ini: 0 ports, ...", have no digit at `at`
      // and are skipped. npos means nothing follows the digits, and the ": " test rejects anything
      // else after them.
      if (digits == at || digits == std::string::npos || line.compare(digits, 2, ": ") != 0)
        continue;
      // The text kept starts after ": ", so it begins with "warning: " or "note: " where the
      // checker prints one.
      by_line[std::stoi(line.substr(at, digits - at))].push_back(line.substr(digits + 2));
    }
    return by_line;
  }

  // The table's lines, split into words: the header first.
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output_);
    std::string line;
    while (std::getline(lines, line)) {
      // Table lines are the ones indented by two spaces, the header included. Splitting on
      // whitespace makes each unit "km" its own word and keeps a quoted label whole only if it
      // holds no blank.
      if (line.rfind("  ", 0) != 0) continue;
      std::istringstream words(line);
      rows.emplace_back(std::istream_iterator<std::string>(words),
                        std::istream_iterator<std::string>());
    }
    return rows;
  }

  // The temporary directory lives as long as the fixture, so every Check() and LoadPortTable in
  // one test sees the same modules folder.
  test::TempSimDir dir_;
  std::string output_;
};

TEST_F(CheckTest, ACleanListIsUsableAndShowsEveryPort) {
  EXPECT_EQ(Check("55.97;37.41;5.0;30.0;UUEE\r\n"
                  "59.80;30.26;3.2;25;ULLI\r\n"),
            kCheckClean)
      << output_;
  EXPECT_TRUE(Findings().empty()) << output_;
  // Number, line, label and the values as the module's INIT lines print them.
  EXPECT_NE(output_.find("2 ports as the module will hold them"), std::string::npos) << output_;
  std::vector<std::vector<std::string>> rows = Rows();
  // One header row plus one row per port: two ports give three rows.
  ASSERT_EQ(rows.size(), 3u) << output_;
  // The header is 9 words because both "km" units split off. Port rows are 7: number, line, quoted
  // label and the four values printed with six decimals.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"port", "line", "label", "latitude", "longitude",
                                               "threshold", "km", "range", "km"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "1", "\"UUEE\"", "55.970000", "37.410000",
                                               "5.000000", "30.000000"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "2", "\"ULLI\"", "59.800000", "30.260000",
                                               "3.200000", "25.000000"}));
}

// One line of the mistake file with the fragments its findings must contain. A finding matches a
// fragment by substring, so a fragment may be any part of the text.
struct MistakeLine {
  std::string bytes;                   // the line as on disk, with its end
  std::vector<std::string> fragments;  // what the findings of this line say; none: clean
};

// One line per mistake, so that a finding on the wrong line shows. The ports
// lie far apart but for the one overlap meant.
std::vector<MistakeLine> MistakeLines() {
  return {
      {"55.97;37.41;5.0;30.0;UUEE\r\n", {}},
      {"\r\n", {"note: blank line: skipped"}},
      {"UUDD 55.4 37.9 5 30\r\n", {"not a port line: 0 semicolons"}},
      {"a;b\r\n", {"not a port line: 1 semicolon where"}},
      {"40.0;-3.5;5;30;MADRID\r\n", {"label \"MADRID\" is cut to \"MADR\""}},
      {"41.3;2.1;5;30\r\n", {"only three semicolons: read as port 3 with an empty label"}},
      {"36.0;36.0;5;30;\r\n", {"port 4 has an empty label"}},
      {"north;12.0;5;30;NONM\r\n", {"the latitude field \"north\" holds no number: read as 0"}},
      {"44.0;;5;30;EMPT\r\n", {"the longitude field is empty: read as 0"}},
      {"45.0; 12.5abc;5;30;TRAI\r\n",
       {"the longitude field \" 12.5abc\" has text after its number: read as \"12.5\""}},
      {"-12;-60;1d1x;30;THRT\r\n", {"the threshold field \"1d1x\" has text after its number"}},
      {"-13;-61;5;30 km;RNGT\r\n", {"the range field \"30 km\" has text after its number"}},
      {"95.0;10.0;5;30;LAT9\r\n", {"latitude 95.000000 lies outside -90..90"}},
      {"-10.0;-190.5;5;30;LON1\r\n", {"longitude -190.500000 lies outside -180..180"}},
      {"20.0;20.0;5;0;RNG0\r\n", {"range 0 km is 0 or less: the aircraft is never in range"}},
      {"21.0;21.0;5;-3;RNGN\r\n", {"range -3 km is 0 or less"}},
      {"22.0;22.0;0;30;THR0\r\n", {"threshold 0 km is 0 or less", "always switched off"}},
      {"23.0;23.0;-1;30;THRN\r\n", {"threshold -1 km is 0 or less"}},
      {"55.99;37.45;3;30;OVER\r\n",
       {"overlaps port 1 \"UUEE\" (line 1)", "ranges 30 + 30 km", "port 16 is tested later"}},
      {"30.0;30.0;5;30;UUEE\r\n", {"same label as port 1 (line 1)"}},
      {"31.0;31.0;5;30;LFLF\n", {"ends in LF alone, not CR LF"}},
      {"32.0;32.0;5;30;C\rR\r\n", {"carriage return without a line feed at column 17"}},
      {std::string("33.0;33.0;5;30;NU\0L\r\n", 21), {"NUL byte at column 18", "never sees \"L\""}},
      {std::string("1;2\0;3;4;EF\r\n", 13), {"NUL byte at column 4", "not a port line"}},
      {"1e400;33.0;5;30;BIGL\r\n", {"latitude is too large", "never in range of port 21"}},
      {"34.0;34.0;1e39;30;BIGT\r\n", {"threshold is too large", "always switched on"}},
      {"35.0;35.0;5;1e39;BIGR\r\n", {"range is too large", "in range of port 23 anywhere"}},
      {"# latitude;longitude;threshold;range;label\r\n",
       {"looks like a comment or a header, but the module knows neither: it reads the line as "
        "port 24 at 0,0, never in range, and numbers every later port one higher"}},
      {"39.0;39.0;4.827;30;STEP\r\n",
       {"threshold 4.827 km lies within 1 m of the visibility step"}},
      {"40.0;40.0;5;2.5;SMAL\r\n", {"range 2.5 km is under 4 km"}},
      {"37.0;37.0;5;30;EOF1\r\n", {}},
      {"\x1A"
       "38;38;5;30;GONE\r\n",
       {"a 0x1A byte at column 1 ends the file", "17 bytes after it (1 line end)"}},
  };
}

// Builds one file from all the mistake lines and checks both ways: each expected fragment is found
// on its own line, and nothing else is said there.
TEST_F(CheckTest, EveryMistakeIsNamedOnItsLine) {
  std::vector<MistakeLine> lines = MistakeLines();
  std::string file;
  for (const MistakeLine& line : lines) file += line.bytes;

  // The list still holds ports, so mistakes make it kCheckWarnings, not kCheckUnusable.
  EXPECT_EQ(Check(file), kCheckWarnings) << output_;
  std::map<int, std::vector<std::string>> findings = Findings();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    // EscapeText keeps CR, LF and NUL visible in the trace of a failing line.
    SCOPED_TRACE("line " + std::to_string(number) + ": " + EscapeText(lines[i].bytes));
    // operator[] inserts an empty entry for every line checked, so a clean line compares as having
    // said nothing.
    const std::vector<std::string>& said = findings[number];
    for (const std::string& fragment : lines[i].fragments) {
      bool named = false;
      // One finding may satisfy several fragments, as the OVER line's one overlap finding does for
      // its three.
      for (const std::string& text : said) named = named || text.find(fragment) != text.npos;
      EXPECT_TRUE(named) << "missing: " << fragment << "\n" << output_;
    }
    if (lines[i].fragments.empty()) {
      // said.front() is only evaluated when the expectation fails, that is when said is not empty.
      EXPECT_TRUE(said.empty()) << "unexpected: " << said.front();
    }
    // Nothing is said about a line but what the table expects of it.
    for (const std::string& text : said) {
      // The reverse check: every printed finding must contain some expected fragment, so a stray
      // finding on an otherwise expected line fails.
      bool expected = false;
      for (const std::string& fragment : lines[i].fragments) {
        expected = expected || text.find(fragment) != text.npos;
      }
      EXPECT_TRUE(expected) << "unexpected: " << text;
    }
  }
  // The loop above inserted keys 1 to lines.size(), so findings is not empty here. This fails only
  // if the printout names a line past the file's end.
  EXPECT_LE(findings.rbegin()->first, static_cast<int>(lines.size()));
}

TEST_F(CheckTest, TheTableIsWhatTheModuleLoads) {
  std::string file;
  for (const MistakeLine& line : MistakeLines()) file += line.bytes;
  // ExaminePortList works on the bytes in memory. The same bytes are then written to disk for the
  // module's loader to read.
  PortListCheck check = ExaminePortList(file);

  dir_.WriteModuleFile("Qel.ini", file);
  // Collects the loader's log output so it stays out of the test's output.
  test::LogCapture log;
  LoadPortTable(log.stream());
  const PortTable& table = ThePortTable();
  // Counts must agree before the records are compared index by index.
  ASSERT_EQ(static_cast<int>(check.ports.size()), table.count);
  for (int i = 0; i < table.count; ++i) {
    SCOPED_TRACE("port " + std::to_string(i + 1));
    // memcmp compares every byte of the records, float bit patterns and any padding included. The
    // checker's records must match the loader's bit for bit, not merely compare equal.
    EXPECT_EQ(std::memcmp(&check.ports[i].record, &table.records[i], sizeof(PortRecord)), 0);
  }
}

TEST_F(CheckTest, OutputHoldsNoRawControlCharacters) {
  // An extra first line whose label holds a tab, 0x01, 0x7F and a lone 0xC3. The mistake lines
  // that follow add their CR, NUL and 0x1A bytes.
  std::string file = "1;2;3;4;\t\x01\x7F\xC3\r\n";
  for (const MistakeLine& line : MistakeLines()) file += line.bytes;
  Check(file);
  for (char c : output_) {
    auto byte = static_cast<unsigned char>(c);
    // Only newline and printable ASCII may reach the output, so every other byte from the file
    // must come out escaped.
    ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte};
  }
  // The label shows quoted, with its bytes escaped as EscapeText does, using uppercase hex.
  EXPECT_NE(output_.find("\"\\t\\x01\\x7F\\xC3\""), std::string::npos) << output_;
}

TEST_F(CheckTest, PortsOnOneSpotOverlap) {
  // Two ports on one spot: whatever either decides, the later one overrides.
  Check("10;10;5;30;AAAA\r\n10;10;3;30;BBBB\r\n");
  ASSERT_EQ(Findings()[2].size(), 1u) << output_;
  EXPECT_NE(Findings()[2][0].find("overlaps port 1"), std::string::npos);
}

TEST_F(CheckTest, CirclesThatOnlyTouchDoNotOverlap) {
  // One degree of latitude is 111.226 km on the module's sphere: ranges of 55 km
  // each stop short of each other, 56 km each reach across.
  EXPECT_EQ(Check("10;20;5;55;AAAA\r\n11;20;3;55;BBBB\r\n"), kCheckClean) << output_;
  // 55 + 55 = 110 km stays under 111.226 km apart, so the list is clean. 56 + 56 = 112 km exceeds
  // it, giving an overlap. The thresholds 5 and 3 put the light on below different steps, so that
  // overlap is a warning.
  EXPECT_EQ(Check("10;20;5;56;AAAA\r\n11;20;3;56;BBBB\r\n"), kCheckWarnings) << output_;
  // The overlap finding prints the distance to three decimals.
  EXPECT_NE(Findings()[2][0].find("111.226 km apart"), std::string::npos) << output_;
}

TEST_F(CheckTest, PositionsOnTheLimitsAreFine) {
  // Values exactly on the limits are inside -90..90 and -180..180. The three ports lie far apart,
  // so no overlap is reported either.
  EXPECT_EQ(Check("90;180;5;30;NPOL\r\n-90;-180;5;30;SPOL\r\n0;-180;5;30;DATE\r\n"), kCheckClean)
      << output_;
}

TEST_F(CheckTest, LineEndsOfLfAloneAreOneWarning) {
  // Three lines each ending in LF alone still give a warning status.
  EXPECT_EQ(Check("1;2;3;4;AAAA\n5;6;7;8;BBBB\n9;10;11;12;CCCC\n"), kCheckWarnings);
  std::map<int, std::vector<std::string>> findings = Findings();
  ASSERT_EQ(findings.size(), 1u) << output_;
  ASSERT_EQ(findings[1].size(), 1u);
  EXPECT_NE(findings[1][0].find("(3 lines in all)"), std::string::npos) << output_;
}

TEST_F(CheckTest, AByteOrderMarkIsNamed) {
  EXPECT_EQ(Check("\xEF\xBB\xBF"
                  "55.97;37.41;5.0;30.0;UUEE\r\n"),
            kCheckWarnings);
  std::vector<std::string> said = Findings()[1];
  ASSERT_EQ(said.size(), 2u) << output_;
  EXPECT_NE(said[0].find("byte order mark"), std::string::npos);
  EXPECT_NE(said[1].find("holds no number"), std::string::npos);
}

TEST_F(CheckTest, TrailingBlanksAfter0x1AAreNotWorthAWarning) {
  // A 0x1A followed by nothing, or only by line ends and blanks, adds no finding and leaves the
  // list clean.
  EXPECT_EQ(Check("1;2;3;4;AAAA\r\n\x1A"), kCheckClean) << output_;
  EXPECT_EQ(Check("1;2;3;4;AAAA\r\n\x1A\r\n  \r\n"), kCheckClean) << output_;
}

TEST_F(CheckTest, DecimalCommasAreNamedAndTheVerdictSaysThePortIsMisplaced) {
  // Each field with a comma is read up to the comma: "51,47" as 51, "-0,45" as -0, "5,5" as 5.
  EXPECT_EQ(Check("51,47;-0,45;5,5;30;EGLL\r\n"), kCheckWarnings) << output_;
  std::vector<std::string> said = Findings()[1];
  // Three field findings, one per comma, and a fourth on where the port ends up.
  ASSERT_EQ(said.size(), 4u) << output_;
  EXPECT_NE(
      said[0].find("\"51,47\" has text after its number: read as \"51\", the rest "
                   "ignored; a decimal comma: write numbers with a decimal point (\"51.47\")"),
      std::string::npos)
      << said[0];
  EXPECT_NE(said[1].find("(\"-0.45\")"), std::string::npos) << said[1];
  EXPECT_NE(said[2].find("(\"5.5\")"), std::string::npos) << said[2];
  // 0.47 degrees north and 0.45 east at 51 degrees: about 52 and 31 km.
  EXPECT_NE(said[3].find("port 1 is misplaced: the module puts it 61.0 km from where the numbers "
                         "with decimal points put it"),
            std::string::npos)
      << said[3];
  // The closing verdict names the misplaced port instead of calling the list usable.
  EXPECT_NE(output_.find(": port 1 is misplaced: the module loads the list, but fix the warnings "
                         "before flying (exit status 1)"),
            std::string::npos)
      << output_;
  // Not even part of another word may say "usable" once a port is misplaced.
  EXPECT_EQ(output_.find("usable"), std::string::npos) << output_;

  struct Case {
    const char* line;
    bool misplaced;
  };
  // Misplaced only when latitude or longitude lose digits or are replaced. A comma in the
  // threshold, or letters after a full number, leave the place intact.
  const Case cases[] = {
      {"51.47 N;0.45 E;5;30;EGLL\r\n", false},  // letters alone lose no digit
      {"51.47;0.45;4,5;30;EGLL\r\n", false},    // the threshold, not the place
      {"51 28;0.45;5;30;EGLL\r\n", true},       // degrees and minutes
      {"95;0.45;5;30;EGLL\r\n", true},         {"north;0.45;5;30;EGLL\r\n", true},
  };
  for (const Case& c : cases) {
    Check(c.line);
    // The misplaced verdict must appear exactly when the case says so.
    EXPECT_EQ(output_.find("is misplaced") != std::string::npos, c.misplaced) << output_;
    // The decimal comma advice must appear exactly when the line holds a comma.
    EXPECT_EQ(output_.find("decimal comma") != std::string::npos,
              std::string(c.line).find(',') != std::string::npos)
        << output_;
  }
}

TEST_F(CheckTest, ExitStatusTellsWhetherTheListIsUsable) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // Blank lines are notes, so they alone do not make a list warn. A file with no port at all, or
  // ports only after 0x1A, is kCheckUnusable.
  const Case cases[] = {
      {"clean", "1;2;3;4;AAAA\r\n", kCheckClean},
      {"blank lines are notes, not warnings", "\r\n1;2;3;4;AAAA\r\n\r\n", kCheckClean},
      {"a warning", "1;2;3;4;AAAAA\r\n", kCheckWarnings},
      {"empty", "", kCheckUnusable},
      {"only lines that are no ports", "Moscow; Sheremetyevo\r\n\r\n", kCheckUnusable},
      {"ports only after 0x1A",
       "\x1A"
       "1;2;3;4;AAAA\r\n",
       kCheckUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.bytes), c.status) << output_;
    // The printed verdict ends in the same status the function returns.
    EXPECT_NE(output_.find("(exit status " + std::to_string(c.status) + ")"), std::string::npos)
        << output_;
  }
}

TEST_F(CheckTest, AMissingOrUnreadableFileIsUnusable) {
  std::ostringstream out;
  // A path that does not exist is unusable and said so on a line naming the path.
  EXPECT_EQ(CheckPortList("modules/NoSuch.ini", out), kCheckUnusable);
  EXPECT_NE(out.str().find("modules/NoSuch.ini: does not exist"), std::string::npos) << out.str();

  // A folder at the file's path is told apart from a missing file, and both are unusable.
  std::filesystem::create_directory("modules/Folder.ini");
  std::ostringstream folder;
  EXPECT_EQ(CheckPortList("modules/Folder.ini", folder), kCheckUnusable);
  EXPECT_NE(folder.str().find("modules/Folder.ini: is a folder"), std::string::npos)
      << folder.str();
}

using test::Utf16;

// Two CR LF port lines, fed through Utf16() in the UTF-16 tests.
const char* const kTwoPorts = "55.97;37.41;5.0;30.0;UUEE\r\n51.47;-0.45;5.5;25;EGLL\r\n";

// All four byte orders and mark choices give the same three-line printout, compared whole.
TEST_F(CheckTest, AFileSavedAsUtf16IsOneFindingThatSaysWhatTheModuleHolds) {
  struct Case {
    const char* name;
    bool big_endian, mark;
  };
  const Case cases[] = {{"little-endian with its mark (Notepad's Unicode)", false, true},
                        {"little-endian without a mark", false, false},
                        {"big-endian with its mark", true, true},
                        {"big-endian without a mark", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Utf16(kTwoPorts, c.big_endian, c.mark);
    // Every line ends at its first NUL byte, so nothing in these files becomes a port.
    EXPECT_EQ(Check(file), kCheckUnusable) << output_;
    EXPECT_EQ(output_,
              "modules/Qel.ini: no port line: the module would hold no port and never touch the "
              "light\n"
              "modules/Qel.ini: warning: saved as Unicode (UTF-16): save it as ANSI; the module "
              "reads its bytes as they are, so each line ends at its first NUL byte, and holds no "
              "port\n"
              "modules/Qel.ini: 0 ports, 1 warning: not usable (exit status 2)\n");
    // What the finding says the module holds is what it loads.
    dir_.WriteModuleFile("Qel.ini", file);
    test::LogCapture log;
    // Loading the same bytes holds 0 ports, matching what the finding says.
    LoadPortTable(log.stream());
    EXPECT_EQ(ThePortTable().count, 0);
    // Released inside the loop because TearDown runs only once, after all four cases.
    ReleasePortTable();
  }
}

TEST_F(CheckTest, PortsMadeOfAUtf16FilesBytesAreShownAndNotCalledUsable) {
  // Characters whose two bytes are both text, as U+3B31 is "1;" little-endian: the
  // module finds a port line in them.
  std::string file = Utf16("", false, true) + "1;2;3;4;" + Utf16("A", false, false) +
                     Utf16("\r\nthe rest of the list in plain letters\r\n", false, false);
  // One port is found, so the status is warnings, not unusable.
  EXPECT_EQ(Check(file), kCheckWarnings) << output_;
  std::map<int, std::vector<std::string>> findings = Findings();
  // The UTF-16 finding replaces the per-line findings, so no line number appears in the output.
  EXPECT_TRUE(findings.empty()) << output_;  // no finding of a line: the file's one stands
  EXPECT_NE(output_.find("modules/Qel.ini: warning: saved as Unicode (UTF-16): save it as ANSI; "
                         "the module reads its bytes as they are and holds only the 1 port below, "
                         "made of them\n"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find(": the file is saved as UTF-16: the module loads the list, but fix the "
                         "warnings before flying (exit status 1)"),
            std::string::npos)
      << output_;
  // The verdict names the UTF-16 saving and never calls the list usable.
  EXPECT_EQ(output_.find("usable"), std::string::npos) << output_;
  dir_.WriteModuleFile("Qel.ini", file);
  test::LogCapture log;
  LoadPortTable(log.stream());
  // The module's line runs from the mark through "1;2;3;4;A" to the NUL after "A". The fields
  // after the first are plain bytes, so the longitude is read as 2.
  ASSERT_EQ(ThePortTable().count, 1);
  EXPECT_EQ(ThePortTable().records[0].longitude, 2.0);
}

TEST(DetectUtf16, KnowsItByItsMarkOrItsNuls) {
  struct Case {
    std::string bytes;
    std::optional<Utf16Form> form;
  };
  // A mark followed by single-byte text is not UTF-16, while a mark alone or with UTF-16 text is.
  // Without a mark, the NUL pattern must be clear: one character ("1\0"), scattered NULs or all
  // NULs give nullopt.
  const Case cases[] = {
      {Utf16(kTwoPorts, false, true), Utf16Form{false, true}},
      {Utf16(kTwoPorts, false, false), Utf16Form{false, false}},
      {Utf16(kTwoPorts, true, true), Utf16Form{true, true}},
      {Utf16(kTwoPorts, true, false), Utf16Form{true, false}},
      {"\xFF\xFE", Utf16Form{false, true}},  // an empty file saved as Unicode
      {"\xFE\xFF" + Utf16("A", true, false), Utf16Form{true, true}},
      // Single bytes that merely start with a mark's two bytes: not UTF-16, so the
      // findings of their lines are not hidden behind its one.
      {"\xFE\xFF"
       "1;2;5;30;AB\r\n",
       std::nullopt},
      {"\xFF\xFE" + std::string(kTwoPorts), std::nullopt},
      {Utf16("1;", false, false), Utf16Form{false, false}},
      // A port list in Cyrillic letters but for its numbers is still told.
      {Utf16("55.97;37.41;5;30;", false, false) + "\x28\x04\x20\x04\x1C\x04\x1E\x04",
       Utf16Form{false, false}},
      {kTwoPorts, std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},
      {std::string("1\0", 2), std::nullopt},  // one character tells nothing
      {"\xEF\xBB\xBF" + std::string(kTwoPorts), std::nullopt},
      // Single bytes with a NUL here and there: the NUL finding's, not this one's.
      {std::string("33.0;33.0;5;30;NU\0L\r\n1;2;3;4;A\0\r\n", 31), std::nullopt},
      {std::string(64, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the first 24 bytes are traced, escaped, to keep long cases readable.
    SCOPED_TRACE(EscapeText(c.bytes.substr(0, 24)));
    std::optional<Utf16Form> form = DetectUtf16(c.bytes);
    // ASSERT leaves the test on a mismatch, so c.form is only read below when both have a value.
    ASSERT_EQ(form.has_value(), c.form.has_value());
    if (!form) continue;
    EXPECT_EQ(form->big_endian, c.form->big_endian);
    EXPECT_EQ(form->byte_order_mark, c.form->byte_order_mark);
  }
}

TEST_F(CheckTest, ThresholdsOnAVisibilityStepAreWarnedWithTheOnesMeant) {
  struct Case {
    const char* threshold;
    const char* warning;  // empty: none
  };
  // In these cases each step is the miles times 1.609 km: 3 × 1.609 = 4.827, 10 × 1.609 = 16.09.
  // 4.8265 and 4.8279 lie 0.5 m and 0.9 m from 4.827 and are warned. 4.8285 (1.5 m) and 4.825 (2
  // m) are not. 1055.504 is 656 × 1.609, past the last step.
  const Case cases[] = {
      // The module sees 3 miles as 4.827 km; as a float, 4.827 lies just above it.
      {"4.827",
       "threshold 4.827 km lies within 1 m of the visibility step of 3 miles (4.827 km), where a "
       "hair decides: the light is on at 3 miles; write 4.0 for the light on below 3 miles, or "
       "5.5 for below 4 miles"},
      // and 3.218 just below 2 miles.
      {"3.218",
       "threshold 3.218 km lies within 1 m of the visibility step of 2 miles (3.218 km), where a "
       "hair decides: the light is off at 2 miles; write 2.5 for the light on below 2 miles, or "
       "4.0 for below 3 miles"},
      {"1.609",
       "threshold 1.609 km lies within 1 m of the visibility step of 1 mile (1.609 km), where a "
       "hair decides: the light is off at 1 mile; write 1.0 for the light on below 1 mile, or "
       "2.5 for below 2 miles"},
      {"4.8265", "threshold 4.8265 km lies within 1 m of the visibility step of 3 miles"},
      {"4.8279", "threshold 4.8279 km lies within 1 m of the visibility step of 3 miles"},
      {"16.09",
       "of 10 miles (16.090 km), where a hair decides: the light is on at 10 miles; "
       "write 15.5 for the light on below 10 miles, or 17.0 for below 11 miles"},
      {"1053.895", "of 655 miles (1053.895 km)"},
      {"4.8285", ""},
      {"4.825", ""},
      {"4.0", ""},
      {"5.5", ""},
      {"0.0005", ""},    // no step at 0 miles: the light is on below 1 mile, as with 1.0
      {"1055.504", ""},  // 656 miles is more than the module ever sees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    int status = Check(std::string("51.47;-0.45;") + c.threshold + ";25;EGLL\r\n");
    std::vector<std::string> said = Findings()[1];
    // An empty warning means a clean list, and its findings are not inspected.
    if (*c.warning == '\0') {
      EXPECT_EQ(status, kCheckClean) << output_;
      continue;
    }
    EXPECT_EQ(status, kCheckWarnings) << output_;
    // Exactly one finding, and it must be a warning, not a note.
    ASSERT_EQ(said.size(), 1u) << output_;
    EXPECT_EQ(said[0].rfind("warning: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(c.warning), std::string::npos) << said[0];
  }
}

TEST(Thresholds, TheOnesSuggestedLieBetweenTheStepsTheyName) {
  // README's table, to the letter: the light on below 1 to 5 miles.
  const double readme[] = {1.0, 2.5, 4.0, 5.5, 7.0};
  // ThresholdForMiles gives the threshold that puts the light on below that many miles.
  for (int miles = 1; miles <= 5; ++miles) EXPECT_EQ(ThresholdForMiles(miles), readme[miles - 1]);
  // For m miles, the light must be on at raw (m-1)*100+99 hundredths of a mile and off at m*100.
  // For m = 3 that is on at 299 and off at 300.
  for (int miles = 1; miles <= kMostMiles + 1; ++miles) {
    SCOPED_TRACE(miles);
    PortRecord port{};
    port.threshold = static_cast<float>(ThresholdForMiles(miles));
    // Each visibility the module can see, raw hundredths of a mile as the server gives them.
    EXPECT_TRUE(LightsOn(port, VisibilityKm(static_cast<std::uint16_t>((miles - 1) * 100 + 99))));
    if (miles <= kMostMiles) {
      EXPECT_FALSE(LightsOn(port, VisibilityKm(static_cast<std::uint16_t>(miles * 100))));
    }
    // MilesWithLightOn inverts ThresholdForMiles, and no suggested threshold sits within the
    // warning distance of a step.
    EXPECT_EQ(MilesWithLightOn(port.threshold), miles);
    EXPECT_EQ(ThresholdOnStepWarning(port.threshold), "");
  }
  // Thresholds of 0 or less never turn the light on. One past every step gives kMostMiles + 1.
  EXPECT_EQ(MilesWithLightOn(0), 0);
  EXPECT_EQ(MilesWithLightOn(-1), 0);
  EXPECT_EQ(MilesWithLightOn(2000), kMostMiles + 1);
  EXPECT_EQ(VisibilityKm(65535), 1053.895);  // the last step the module sees
}

TEST_F(CheckTest, RangesTooSmallForTheModulesLooksAreWarned) {
  struct Case {
    const char* range;
    const char* warning;  // empty: none
  };
  // The boundary is strict: 3.99 km warns and 4 km does not. A range of 0 gives only the "0 or
  // less" warning, not also the "under 4 km" one.
  const Case cases[] = {
      {"1",
       "range 1 km is under 4 km: the module looks every 16 seconds, and an aircraft at 250 knots "
       "flies about 2 km between looks, so it may cross this range unseen"},
      {"3.99", "range 3.99 km is under 4 km"},
      {"0.001", "range 0.001 km is under 4 km"},
      {"0", "range 0 km is 0 or less"},  // the one warning, not two
      {"4", ""},
      {"25", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    int status = Check(std::string("51.47;-0.45;5.5;") + c.range + ";EGLL\r\n");
    if (*c.warning == '\0') {
      EXPECT_EQ(status, kCheckClean) << output_;
      continue;
    }
    // One finding, so no other check adds to the too-small range warning.
    std::vector<std::string> said = Findings()[1];
    ASSERT_EQ(said.size(), 1u) << output_;
    EXPECT_NE(said[0].find(c.warning), std::string::npos) << said[0];
  }
}

TEST_F(CheckTest, OverlapsOfThresholdsThatDecideAlikeAreNotes) {
  struct Case {
    const char* name;
    std::string file;
    int status;
    const char* said;  // of the last line
  };
  // Thresholds between the same two steps make an overlap a note, leaving the list clean. 5.0 and
  // 6.4 both sit between 4.827 and 6.436 km, so both mean below 4 miles. 4.0 sits below 4.827, so
  // below 3 miles, and the overlap with 5.0 is a warning. The "both always off" case warns for its
  // thresholds of 0 and -1 while the overlap stays a note.
  const Case cases[] = {
      {"README's trip: --port EGLL,EGKK",
       "51.470600;-0.461941;5.5;25.0;EGLL\r\n51.148102;-0.190278;5.5;25.0;EGKK\r\n", kCheckClean,
       "note: port 2 \"EGKK\" overlaps port 1 \"EGLL\" (line 1): 40.539 km apart, ranges 25 + 25 "
       "km; both thresholds put the light on below 4 miles, so where both are in range they "
       "agree"},
      {"the London airports",
       "51.470600;-0.461941;5.5;25.0;EGLL\r\n51.148102;-0.190278;5.5;25.0;EGKK\r\n"
       "51.505299;0.055278;5.5;25.0;EGLC\r\n51.884998;0.235000;5.5;25.0;EGSS\r\n"
       "51.874699;-0.368333;5.5;25.0;EGGW\r\n",
       kCheckClean, "note: port 5 \"EGGW\" overlaps port 4 \"EGSS\""},
      {"the Moscow airports",
       "55.972599;37.414600;5.5;25.0;UUEE\r\n55.408798;37.906300;5.5;25.0;UUDD\r\n"
       "55.599201;37.273102;5.5;25.0;UUWW\r\n",
       kCheckClean, "note: port 3 \"UUWW\" overlaps port 2 \"UUDD\""},
      // Between the same two steps: the light on below 4 miles for both.
      {"thresholds written differently", "51.47;-0.46;5.0;25;EGLL\r\n51.15;-0.19;6.4;25;EGKK\r\n",
       kCheckClean, "note: port 2 \"EGKK\" overlaps port 1 \"EGLL\" (line 1)"},
      {"both always off", "51.47;-0.46;0;25;EGLL\r\n51.15;-0.19;-1;25;EGKK\r\n", kCheckWarnings,
       "note: port 2 \"EGKK\" overlaps port 1 \"EGLL\" (line 1): 40.240 km apart, ranges 25 + 25 "
       "km; both thresholds keep the light off, so where both are in range they agree"},
      {"thresholds between other steps", "51.47;-0.46;5.0;25;EGLL\r\n51.15;-0.19;4.0;25;EGKK\r\n",
       kCheckWarnings,
       "warning: port 2 \"EGKK\" overlaps port 1 \"EGLL\" (line 1): 40.240 km apart, ranges 25 + "
       "25 km; where both are in range, port 2 is tested later and decides"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.file), c.status) << output_;
    std::map<int, std::vector<std::string>> findings = Findings();
    ASSERT_FALSE(findings.empty()) << output_;
    // Looks at the last finding of the last line that has any; each case puts its overlap there.
    const std::vector<std::string>& last = findings.rbegin()->second;
    EXPECT_NE(last.back().find(c.said), std::string::npos) << last.back();
  }
}

TEST_F(CheckTest, LinesThatLookLikeCommentsOrHeadersAreNamedAsThePortsTheyBecome) {
  struct Case {
    const char* line;
    const char* said;  // empty: the line is taken for a port meant as such
  };
  // Comment markers and header words make the first field, or every field, hold no number. A line
  // with a hash before a real port loses only its latitude. A plain word, an empty first field or
  // leading blanks are not taken for a comment.
  const Case cases[] = {
      {"# My ports; lat; lon; threshold; range",
       "looks like a comment or a header, but the module knows neither: it reads the line as "
       "port 1 at 0,0, never in range, and numbers every later port one higher"},
      {"latitude;longitude;threshold;range;label", "it reads the line as port 1 at 0,0, never"},
      {"Lat; Lon; Threshold km; Range km", "it reads the line as port 1 at 0,0, never"},
      {"; Qel.ini; my ports; London; Moscow", "it reads the line as port 1 at 0,0, never"},
      {"// lat;lon;thr;range;label", "port 1 at 0,0, never in range"},
      {"-- old;ones;below;here", "port 1 at 0,0, never in range"},
      {"REM ports;of;mine;here", "port 1 at 0,0, never in range"},
      // A port put out of use: only its latitude is lost.
      {"# 51.47;-0.45;5.5;25;EGLL",
       "it reads the line as port 1 at 0,-0.45 with a range of 25 km and numbers every later "
       "port one higher"},
      {"north;12.0;5;30;NONM", ""},
      {";-0.45;5.5;25;EGLL", ""},
      {"  51.47;-0.45;5.5;25;EGLL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A real port follows each case, so the "numbers every later port one higher" wording applies.
    int status = Check(std::string(c.line) + "\r\n55.97;37.41;5.5;25;UUEE\r\n");
    std::vector<std::string> said = Findings()[1];
    bool named = output_.find("looks like a comment or a header") != std::string::npos;
    if (*c.said == '\0') {
      EXPECT_FALSE(named) << output_;
      continue;
    }
    EXPECT_EQ(status, kCheckWarnings) << output_;
    // One finding, in place of the fields' own, and the verdict names it, not a misplaced port.
    ASSERT_EQ(said.size(), 1u) << output_;
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    // The verdict counts both ports and names the comment line, not a misplaced port.
    EXPECT_NE(output_.find(": 2 ports, 1 warning: 1 comment or header line read as a port: the "
                           "module loads the list, but fix the warnings before flying (exit "
                           "status 1)"),
              std::string::npos)
        << output_;
  }
  // The last port: no later one to number.
  Check("55.97;37.41;5.5;25;UUEE\r\n# the end;;;;\r\n");
  // Compared whole: on the last port the finding stops after "never in range", with no clause
  // about later ports.
  EXPECT_EQ(Findings()[2],
            std::vector<std::string>{"warning: looks like a comment or a header, but the module "
                                     "knows neither: it reads the line as port 2 at 0,0, never "
                                     "in range"})
      << output_;
}

TEST(EscapeText, LeavesPlainTextAndEscapesTheRest) {
  struct Case {
    std::string in, out;
  };
  // Tab, CR and LF become \t, \r and \n, while backslash and quote get a backslash. Any other byte
  // below 0x20 or from 0x7F up becomes \xHH in uppercase hex, a NUL included. Letters, blanks and
  // ';' pass unchanged.
  const Case cases[] = {
      {"UUEE", "UUEE"},
      {"A B;", "A B;"},
      {"\t\r\n", "\\t\\r\\n"},
      {"a\\b\"", "a\\\\b\\\""},
      {std::string("\0", 1), "\\x00"},
      {"\x1F\x7F", "\\x1F\\x7F"},
      {"Z\xC3\xBC", "Z\\xC3\\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeText(c.in), c.out);
}

}  // namespace
}  // namespace qel::sim
