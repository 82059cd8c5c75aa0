// A file dropped on qelsim: what each kind of file is taken for (UTF-16 by what it
// decodes to), what is refused, where the report goes beside the file and which
// file it may replace, the drop run as the chosen mode's own, and the console kept
// for a pilot who never opened it, with its condition faked.
#include "qelsim/modes/drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/modes/options.h"
#include "qelsim/report/html.h"
#include "qelsim/report/report.h"
#include "support/scoped_environment.h"
#include "support/utf16.h"

namespace qel::sim {
namespace {

namespace fs = std::filesystem;

std::string FileBytes(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(ReadWholeFile(path, &bytes, &error)) << error;
  return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using test::Utf16;

const char* KindName(DroppedKind kind) {
  switch (kind) {
    case DroppedKind::kPortList:
      return "port list";
    case DroppedKind::kLog:
      return "log";
    case DroppedKind::kFlight:
      return "flight";
    case DroppedKind::kReport:
      return "report";
    default:
      return "unknown";
  }
}

struct KindCase {
  const char* name;
  std::string bytes;
  DroppedKind kind;
};

std::vector<KindCase> KindCases() {
  const std::string e2e = QEL_E2E_DIR;
  const std::string examples = QEL_EXAMPLES_DIR;
  return {
      // Port lists: whatever the module would read a port from.
      {"the example port list", FileBytes(examples + "/Qel.ini"), DroppedKind::kPortList},
      {"one port, LF", "51.470020;-0.454295;5.0;30.0;EGLL\n", DroppedKind::kPortList},
      {"a header line over a port",
       "latitude;longitude;threshold;range;label\r\n51.47;-0.45;5;30;EGLL\r\n",
       DroppedKind::kPortList},
      {"decimal commas", "51,47;-0,45;5;30;EGLL\r\n", DroppedKind::kPortList},
      {"blank lines, then a line of three semicolons", "\r\n\r\n1;2;3;\r\n",
       DroppedKind::kPortList},
      {"a comment the module reads as a port", "# lat;lon;threshold;range\r\n",
       DroppedKind::kPortList},
      // Logs: the module's first line first.
      {"a golden log", FileBytes(e2e + "/golden/example.log"), DroppedKind::kLog},
      {"a log cut after its first line", "Module init OK!\r\n", DroppedKind::kLog},
      {"a log of one line without its newline", "Module init OK!", DroppedKind::kLog},
      {"a log that ends early", FileBytes(e2e + "/broken/truncated.log"), DroppedKind::kLog},
      // Flights: the first line names the columns.
      {"the example flight", FileBytes(examples + "/flight.csv"), DroppedKind::kFlight},
      {"a flight in raw units", FileBytes(e2e + "/scenarios/raw.csv"), DroppedKind::kFlight},
      {"a flight after a UTF-8 mark", "\xEF\xBB\xBFtime,lat,lon,vis_sm\r\n0,51.5,-0.4,10\r\n",
       DroppedKind::kFlight},
      // Three semicolons would make a port: the column names come first.
      {"a flight separated by semicolons", "time;lat;lon;vis_sm\r\n0;51,5;-0,4;10\r\n",
       DroppedKind::kFlight},
      {"column names in capitals, blanks around", "  Time , Lat , Lon , VIS_SM \r\n",
       DroppedKind::kFlight},
      {"blank lines before the names", "\r\n \r\ntime,lat_raw,lon_raw,vis_raw\r\n",
       DroppedKind::kFlight},
      {"a column misspelt", "time,lat,lon,visibility\r\n0,51.5,-0.4,10\r\n", DroppedKind::kFlight},
      // None of them.
      {"blank lines only", "\r\n  \r\n\t\n", DroppedKind::kUnknown},
      {"a letter", "Dear pilot,\r\nhere are my airports: EGLL, EGKK.\r\n", DroppedKind::kUnknown},
      {"a CSV of airports", "name,lat,lon\r\nEGLL,51.47,-0.45\r\n", DroppedKind::kUnknown},
      {"the first line not quite the module's", "Module init OK\r\nINIT: 1  - s1-1\r\n",
       DroppedKind::kUnknown},
      {"a first line indented", " Module init OK!\r\n", DroppedKind::kUnknown},
      {"a time column alone", "time\r\n0\r\n", DroppedKind::kUnknown},
      {"binary",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20) + std::string(64, '\xC3'),
       DroppedKind::kUnknown},
  };
}

TEST(DropKind, EachFileIsTakenForWhatItHolds) {
  for (const KindCase& c : KindCases()) {
    EXPECT_STREQ(KindName(KindOfContent(c.bytes)), KindName(c.kind)) << c.name;
  }
}

// Decided by what it decodes to, in either byte order, with its mark or without;
// then the mode says what is wrong with the encoding.
TEST(DropKind, UTF16IsTakenForWhatItDecodesTo) {
  for (const KindCase& c : KindCases()) {
    // UTF-16 made of single bytes: text of ASCII alone.
    if (std::any_of(c.bytes.begin(), c.bytes.end(),
                    [](char byte) { return byte == '\0' || (byte & 0x80) != 0; }))
      continue;
    for (bool big_endian : {false, true}) {
      for (bool mark : {true, false}) {
        const std::string bytes = Utf16(c.bytes, big_endian, mark);
        // Without a mark, text too short to show its NULs is not UTF-16 at all.
        if (!mark && !DetectUtf16(bytes)) continue;
        EXPECT_STREQ(KindName(KindOfContent(bytes)), KindName(c.kind))
            << c.name << (big_endian ? ", big-endian" : ", little-endian")
            << (mark ? ", marked" : "");
      }
    }
  }
}

class DropFolder : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const {
    return (fs::path(folder_.path()) / name).string();
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteBytes(At(name), bytes);
    return At(name);
  }
  std::string QelsimReport() const {
    PortListReport report =
        CheckPortListFile(std::string(QEL_EXAMPLES_DIR) + "/Qel.ini", nullptr, "no table");
    return CheckReportHtml(report);
  }

  TemporarySimDir folder_{"qel-drop"};
};

TEST_F(DropFolder, WhatIsNoneOfTheKindsIsRefusedNamingTheFileAndWhatQelsimTakes) {
  fs::create_directory(At("Flights"));
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {At("Flights"),
       ": is a folder: drop a file on qelsim, one at a time; qelsim takes a port list"},
      {At("nowhere.ini"), ": does not exist"},
      {Write("empty.ini", ""), ": is empty: qelsim takes a port list"},
      {Write("photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
       ": not a file qelsim knows: qelsim takes a port list (lines of "
       "latitude;longitude;threshold;range;label, as Qel.ini holds), a log the module wrote "
       "(Qel.log, whose first line is \"Module init OK!\") or a flight (a CSV file whose first "
       "line names its columns, such as time,lat,lon,vis_sm)"},
      {Write("old.report.html", QelsimReport()),
       ": is a report qelsim wrote: open it in a browser"},
  };
  for (const Case& c : cases) {
    Outcome<DroppedKind> kind = KindOfFile(c.path);
    ASSERT_FALSE(kind) << c.path;
    EXPECT_EQ(kind.failure().status, kExitRefused);
    EXPECT_EQ(kind.failure().message.rfind(c.path + c.says, 0), 0u) << kind.failure().message;
  }
}

// The report's name beside the file: replacing only a page qelsim wrote, never a
// file of the pilot's that happens to bear the name.
TEST_F(DropFolder, TheReportGoesBesideTheFileAndReplacesOnlyAPageOfQelsims) {
  const std::string pilots = "<p>my own notes</p>\n";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, bool>> there;  // name, a page of qelsim's
    bool folder_at_first = false;
    const char* report;
  };
  const Case cases[] = {
      {"nothing there", {}, false, "Qel.ini.report.html"},
      {"an earlier report", {{"Qel.ini.report.html", true}}, false, "Qel.ini.report.html"},
      {"the pilot's file", {{"Qel.ini.report.html", false}}, false, "Qel.ini.report-2.html"},
      {"the pilot's file, then an earlier report",
       {{"Qel.ini.report.html", false}, {"Qel.ini.report-2.html", true}},
       false,
       "Qel.ini.report-2.html"},
      {"two of the pilot's files",
       {{"Qel.ini.report.html", false}, {"Qel.ini.report-2.html", false}},
       false,
       "Qel.ini.report-3.html"},
      {"a folder of that name", {}, true, "Qel.ini.report-2.html"},
  };
  const std::string page = QelsimReport();
  for (const Case& c : cases) {
    TemporarySimDir folder("qel-drop");
    const fs::path here = folder.path();
    WriteBytes(here / "Qel.ini", "51.47;-0.45;5;30;EGLL\r\n");
    for (const auto& [name, qelsims] : c.there) WriteBytes(here / name, qelsims ? page : pilots);
    if (c.folder_at_first) fs::create_directory(here / "Qel.ini.report.html");
    Outcome<std::string> report = ReportBeside((here / "Qel.ini").string());
    ASSERT_TRUE(report) << c.name << ": " << report.failure().message;
    EXPECT_EQ(*report, (here / c.report).string()) << c.name;
    for (const auto& [name, qelsims] : c.there) {
      EXPECT_EQ(IsQelsimReport((here / name).string()), qelsims) << c.name << ": " << name;
    }
  }
  // A name given as the pilot gave it: the report beside it, spelt alike.
  EXPECT_EQ(*ReportBeside("flight.csv"), "flight.csv.report.html");
}

#ifndef _WIN32
TEST_F(DropFolder, ALinkAtTheReportsNameIsThePilotsWhateverItPointsAt) {
  Write("earlier.html", QelsimReport());
  fs::create_symlink(At("earlier.html"), At("Qel.ini.report.html"));
  EXPECT_EQ(*ReportBeside(At("Qel.ini")), At("Qel.ini.report-2.html"));
}
#endif

// qelsim run in this process, its printed output kept.
struct QelsimRun {
  Outcome<ExitStatus> status = Refused("not run");
  std::string out;
};
QelsimRun RunWith(std::vector<std::string> words) {
  words.insert(words.begin(), "qelsim");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out;
  std::streambuf* kept = std::cout.rdbuf(out.rdbuf());
  QelsimRun run;
  run.status = RunQelsim(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(kept);
  run.out = out.str();
  return run;
}

// A dropped port list or log is checked or explained exactly as the mode's own
// option does, between a line saying what qelsim took it for and one naming the
// report, which is the page that mode writes with --report.
TEST_F(DropFolder, ADroppedFileRunsItsModeAndItsReportLiesBesideIt) {
  struct Case {
    std::string file;
    const char* option;
    const char* taken_for;
    const char* heading;
  };
  const Case cases[] = {
      {Write("Qel.ini", FileBytes(std::string(QEL_EXAMPLES_DIR) + "/Qel.ini")), "--check",
       "a port list: checking it as qelsim --check does", "<h1>Qelmarin port list check</h1>"},
      {Write("Qel.log", FileBytes(std::string(QEL_E2E_DIR) + "/golden/two_ports.log")), "--explain",
       "a log of the module: explaining it as qelsim --explain does",
       "<h1>Qelmarin log explained</h1>"},
  };
  for (const Case& c : cases) {
    const std::string asked = c.file + ".asked.html";
    const QelsimRun alone = RunWith({c.option, c.file});
    const QelsimRun with_report = RunWith({c.option, c.file, "--report", asked});
    const QelsimRun dropped = RunWith({"--no-open", c.file});
    ASSERT_TRUE(alone.status) << alone.status.failure().message;
    ASSERT_TRUE(with_report.status) << with_report.status.failure().message;
    ASSERT_TRUE(dropped.status) << dropped.status.failure().message;
    EXPECT_EQ(*dropped.status, *alone.status) << c.file;
    const std::string report = c.file + ".report.html";
    EXPECT_EQ(dropped.out,
              c.file + ": " + c.taken_for + "\n" + alone.out + "the report: " + report + "\n");
    ASSERT_TRUE(IsQelsimReport(report)) << report;
    const std::string page = FileBytes(report);
    EXPECT_NE(page.find(c.heading), std::string::npos) << report;
    EXPECT_EQ(page, FileBytes(asked)) << report;
  }
}

TEST_F(DropFolder, AFlightWithoutAPortListBesideItIsRefusedBeforeAnythingIsWritten) {
  const std::string flight =
      Write("flight.csv", FileBytes(std::string(QEL_EXAMPLES_DIR) + "/flight.csv"));
  const QelsimRun run = RunWith({"--no-open", flight});
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.failure().message.rfind(flight + ": a flight, but no port list to fly it "
                                                        "with: put Qel.ini beside it",
                                               0),
            0u)
      << run.status.failure().message;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(flight + ".report.html"));
}

// The condition faked through its test variable: the prompt comes, one line is
// read and no more; from a command prompt nothing is said or read.
TEST(ConsoleWait, AConsoleOfQelsimsOwnWaitsForOneLineAndNoOtherDoes) {
  struct Case {
    const char* own;
    std::string input;
    std::string said;
    std::string left;
  };
  const Case cases[] = {
      {"1", "\nmore\n", "\nPress Enter to close", "more\n"},
      {"1", "", "\nPress Enter to close", ""},  // its input ended: nothing to wait for
      {"0", "\nmore\n", "", "\nmore\n"},
  };
  for (const Case& c : cases) {
    const test::ScopedEnvironment own("QELSIM_TEST_OWN_CONSOLE", c.own);
    std::istringstream in(c.input);
    std::ostringstream out;
    WaitIfConsoleIsOwn(out, in);
    EXPECT_EQ(out.str(), c.said) << c.own;
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.left) << c.own;
  }
}

}  // namespace
}  // namespace qel::sim
