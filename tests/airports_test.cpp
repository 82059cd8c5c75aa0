// The airport table of the pilot's tools: strict reading with the damaged line
// named, look-ups, suggestions, the nearest airport against a plain search, the
// --check findings that set ports beside airports, and route flights.
#include "qelsim/airports/airports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/airports/airport_tools.h"
#include "qelsim/base/geo.h"
#include "qelsim/flights/flight.h"
#include "qelsim/flights/route.h"
#include "qelsim/ports/check.h"
#include "support/temp_dir.h"

namespace qel::sim {
namespace {

// A few real airports, as the made table writes them.
const char* const kSmallTable =
    "# a comment line\n"
    "EGLL\tLHR\tLondon Heathrow Airport\tGB\t51.470600\t-0.461941\n"
    "EGKK\tLGW\tLondon Gatwick Airport\tGB\t51.148102\t-0.190278\r\n"
    "egss\tstn\tLondon Stansted Airport\tGB\t51.884998\t0.235000\n"
    "UUEE\tSVO\tSheremetyevo International Airport\tRU\t55.972599\t37.414600\n"
    "YSSY\tSYD\tSydney Kingsford Smith International Airport\tAU\t-33.946098\t151.177002\n"
    "KSFO\tSFO\tSan Francisco International Airport\tUS\t37.618999\t-122.375000\n"
    "NZAA\tAKL\tAuckland International Airport\tNZ\t-37.008099\t174.792007\n"
    "NFFN\tNAN\tNadi International Airport\tFJ\t-17.755400\t177.442993\n"
    "\n"
    "PASY\t\tEareckson Air Station\tUS\t52.712299\t174.113998";

// Builds a fresh table from kSmallTable for each test that needs one. It uses EXPECT rather than
// ASSERT because gtest's fatal assertions only work in functions returning void. On a parse
// failure the table is still returned, possibly empty, and the callers' own assertions then fail.
AirportTable SmallTable() {
  AirportTable table;
  std::string error;
  EXPECT_TRUE(table.Parse(kSmallTable, "small.tsv", &error)) << error;
  return table;
}

// The small table has nine airport lines among a comment line, a blank line, one CRLF ending, one
// lower-case line and a last line with no newline. Exactly nine airports are read, so the comment
// and the blank line are skipped and no line is lost or split.
TEST(AirportTable, ReadsLfAndCrLfLinesCommentsAndALastLineWithoutEnd) {
  AirportTable table = SmallTable();
  ASSERT_EQ(table.airports().size(), 9u);
  // Sorted by identifier, upper case whatever the file had.
  EXPECT_EQ(table.airports().front().ident, "EGKK");
  // The file wrote "egss" and "stn" in lower case, so finding "EGSS" and reading back "STN" shows
  // that both the identifier and the IATA code are upper-cased when read.
  const Airport* stansted = table.Find("EGSS");
  ASSERT_NE(stansted, nullptr);
  EXPECT_EQ(stansted->name, "London Stansted Airport");
  EXPECT_EQ(stansted->country, "GB");
  EXPECT_EQ(stansted->iata, "STN");
  // PASY is the last line and has no newline after it, and its IATA field is empty. Its longitude
  // must still be read whole, and the empty code must be kept as "".
  const Airport* eareckson = table.Find("PASY");
  ASSERT_NE(eareckson, nullptr);
  EXPECT_DOUBLE_EQ(eareckson->longitude, 174.113998);
  EXPECT_EQ(eareckson->iata, "");
  // Gatwick's line ended in "\r\n". The exact longitude shows that the carriage return is
  // stripped, not left inside the last field where it would spoil the number.
  EXPECT_DOUBLE_EQ(table.Find("EGKK")->longitude, -0.190278);
}

TEST(AirportTable, DamagedLinesAreNamedWithFileAndLine) {
  const std::string good = "EGLL\tLHR\tLondon Heathrow Airport\tGB\t51.470600\t-0.461941\n";
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {good + "EGKK\tLGW\tLondon Gatwick Airport\tGB\t51.148102\n",
       "t.tsv:2: expected 6 fields separated by tabs (identifier, IATA code, name, country, "
       "latitude, longitude), found 5"},
      // A table of the old five columns.
      {"EGLL\tLondon Heathrow Airport\tGB\t51.470600\t-0.461941\n", "t.tsv:1: expected 6 fields"},
      {good + "EGKK\tLGW\tLondon Gatwick\tAirport\tGB\t51.1\t-0.1\n", "t.tsv:2: expected 6 fields"},
      {"# header\n" + good + "EGK\t\tShort\tGB\t51\t0\n",
       "t.tsv:3: identifier 'EGK' is not four letters or digits"},
      {good + "EG-K\t\tDash\tGB\t51\t0\n", "t.tsv:2: identifier 'EG-K' is not four letters"},
      {good + "EGKK\tLG\tGatwick\tGB\t51\t0\n",
       "t.tsv:2: IATA code 'LG' is not three letters or empty"},
      {good + "EGKK\tLGWK\tGatwick\tGB\t51\t0\n", "t.tsv:2: IATA code 'LGWK' is not three"},
      {good + "EGKK\tL1W\tGatwick\tGB\t51\t0\n", "t.tsv:2: IATA code 'L1W' is not three"},
      {good + "EGKK\tLGW\t\tGB\t51\t0\n", "t.tsv:2: the name is empty or not ASCII text"},
      {good + "EGKK\tLGW\tGatwick \xC3\xA9\tGB\t51\t0\n",
       "t.tsv:2: the name is empty or not ASCII"},
      {good + "EGKK\tLGW\tGatwick\t\t51\t0\n", "t.tsv:2: the country is empty"},
      {good + "EGKK\tLGW\tGatwick\tGB\t91.0\t0\n",
       "t.tsv:2: latitude '91.0' is not a number from -90 to 90"},
      {good + "EGKK\tLGW\tGatwick\tGB\t51,1\t0\n", "t.tsv:2: latitude '51,1' is not a number"},
      {good + "EGKK\tLGW\tGatwick\tGB\t51.1\t-180.5\n",
       "t.tsv:2: longitude '-180.5' is not a number from -180 to 180"},
      {good + "EGKK\tLGW\tGatwick\tGB\t51.1\tnan\n", "t.tsv:2: longitude 'nan' is not a number"},
      {good + "EGKK\tLGW\tGatwick\tGB\t51.1\t\n", "t.tsv:2: longitude '' is not a number"},
      {good + "# again\negll\t\tHeathrow again\tGB\t51\t0\n",
       "t.tsv:3: identifier EGLL again (first on line 1)"},
      {"# only comments\n\n", "t.tsv: holds no airport"},
      {"", "t.tsv: holds no airport"},
  };
  // Every case gets a new table, so nothing from an earlier case can hide a failure to clear.
  for (const Case& c : cases) {
    AirportTable table;
    std::string error;
    EXPECT_FALSE(table.Parse(c.bytes, "t.tsv", &error)) << c.bytes;
    // substr compares just the expected prefix. An error shorter than the prefix comes back whole
    // and fails the comparison.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.bytes;
    // Nothing half-read is left to look up.
    EXPECT_TRUE(table.airports().empty());
    // The good Heathrow line parsed before the damaged one. Even so, it must not be found
    // afterwards, which shows that a failed parse leaves nothing behind rather than keeping the
    // lines read so far.
    EXPECT_EQ(table.Find("EGLL"), nullptr);
    EXPECT_TRUE(table.WithIata("LHR").empty());
  }
}

// A missing file gives exactly the path followed by ": does not exist", with nothing added before
// or after.
TEST(AirportTable, AMissingFileIsNamed) {
  AirportTable table;
  std::string error;
  EXPECT_FALSE(table.Load("no/such/airports.tsv", &error));
  EXPECT_EQ(error, "no/such/airports.tsv: does not exist");
}

TEST(AirportTable, FindsIdentifiersWhateverTheirCase) {
  AirportTable table = SmallTable();
  for (const char* ident : {"EGLL", "egll", "EgLl"}) {
    const Airport* found = table.Find(ident);
    ASSERT_NE(found, nullptr) << ident;
    EXPECT_EQ(found->ident, "EGLL");
  }
  // Three and five characters, the empty string and an unknown four-letter code all miss. Look-up
  // is by the whole identifier, never by a prefix.
  for (const char* unknown : {"EGL", "EGLLL", "", "EGLX"}) EXPECT_EQ(table.Find(unknown), nullptr);
  // An IATA code is no identifier.
  EXPECT_EQ(table.Find("LHR"), nullptr);
}

TEST(AirportTable, FindsIATACodesAndEveryAirportSharingOne) {
  AirportTable table = SmallTable();
  for (const char* code : {"LHR", "lhr", "Lhr"}) {
    std::vector<const Airport*> found = table.WithIata(code);
    ASSERT_EQ(found.size(), 1u) << code;
    EXPECT_EQ(found[0]->ident, "EGLL");
  }
  EXPECT_EQ(table.WithIata("STN").at(0)->ident, "EGSS");
  // "EGLL" is an identifier, not a code, and "LH" is too short. Both give an empty result rather
  // than a failure.
  for (const char* unknown : {"LHX", "", "EGLL", "LH"})
    EXPECT_TRUE(table.WithIata(unknown).empty());

  // ZZZB comes before ZZZA in the file, yet WithIata returns ZZZA first. Airports sharing a code
  // therefore come back in identifier order, not file order.
  AirportTable shared;
  std::string error;
  ASSERT_TRUE(
      shared.Parse("ZZZB\tABC\tBee\tZZ\t1\t1\n"
                   "ZZZA\tABC\tAy\tZZ\t2\t2\n"
                   "ZZZC\tABD\tSea\tZZ\t3\t3\n",
                   "shared.tsv", &error))
      << error;
  std::vector<const Airport*> both = shared.WithIata("ABC");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]->ident, "ZZZA");
  EXPECT_EQ(both[1]->ident, "ZZZB");
}

TEST(AirportTable, SuggestsTheClosestIdentifiersFirst) {
  AirportTable table = SmallTable();
  // Gathers the identifiers of the suggestions, in the order Closest ranks them.
  auto idents = [&](const char* typed, std::size_t count) {
    std::vector<std::string> out;
    for (const Airport* a : table.Closest(typed, count)) out.push_back(a->ident);
    return out;
  };
  // One letter wrong; two letters swapped count as one slip, like one letter wrong.
  EXPECT_EQ(idents("EGLX", 1), std::vector<std::string>{"EGLL"});
  EXPECT_EQ(idents("UEUE", 1), std::vector<std::string>{"UUEE"});
  EXPECT_EQ(idents("ksf0", 1), std::vector<std::string>{"KSFO"});
  // Equally close by edits: the one sharing more of the start first, then by name.
  EXPECT_EQ(idents("EGXX", 3), (std::vector<std::string>{"EGKK", "EGLL", "EGSS"}));
  // Asking for more suggestions than there are airports returns each airport once, nine here, with
  // no padding or repeats.
  EXPECT_EQ(table.Closest("EGLL", 100).size(), table.airports().size());
  // Three characters are weighed against the IATA codes, of the airports that have one.
  EXPECT_EQ(idents("LHX", 1), std::vector<std::string>{"EGLL"});
  EXPECT_EQ(idents("SDY", 1), std::vector<std::string>{"YSSY"});
  EXPECT_EQ(idents("LGX", 2), (std::vector<std::string>{"EGKK", "EGLL"}));
  // With three characters typed, only airports with an IATA code are ranked. PASY has none, so
  // asking for 100 gives eight.
  EXPECT_EQ(table.Closest("XXX", 100).size(), table.airports().size() - 1);
}

TEST(AirportTable, MeasuresOnTheModulesSphere) {
  // Heathrow to Gatwick, and a long way round: the module's own distance.
  struct Pair {
    double lat1, lon1, lat2, lon2;
  } pairs[] = {{51.4706, -0.461941, 51.148102, -0.190278},
               {55.972599, 37.4146, -33.946098, 151.177002},
               {-17.7554, 177.442993, -17.7554, -179.9},
               {89.9, 0, 89.9, 180}};
  // 1e-6 km is a millimetre, so the two functions must agree almost exactly. The pairs include one
  // crossing the 180th meridian and one passing over the pole between opposite meridians.
  for (const Pair& p : pairs) {
    EXPECT_NEAR(GreatCircleKm(p.lat1, p.lon1, p.lat2, p.lon2),
                DistanceKm(p.lat1, p.lon1, p.lat2, p.lon2), 1e-6);
  }
}

// A plain search over every airport: what the grid must agree with.
NearAirport BruteNearest(const AirportTable& table, double lat, double lon) {
  // Strict < keeps the first of equally near airports. The callers compare only distances, so a
  // tie won by a different airport does not fail.
  NearAirport best;
  for (const Airport& a : table.airports()) {
    double km = GreatCircleKm(lat, lon, a.latitude, a.longitude);
    if (best.airport == nullptr || km < best.km) best = {&a, km};
  }
  return best;
}

TEST(AirportTable, NearestAgreesWithAPlainSearchEverywhere) {
  // Airports scattered over the whole earth, some crowded near the poles and the
  // 180th meridian where the grid's cells are narrow or wrap round.
  std::mt19937 random(20230401);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), edge(-1, 1);
  std::string bytes;
  // Every fifth airport has its latitude pushed to a magnitude between 89 and 90, and the one
  // after that its longitude to between 179 and 180, each with a random sign. The "%04d"
  // identifiers 0000 to 1499 are four digits, which the table accepts.
  for (int i = 0; i < 1500; ++i) {
    double a = lat(random), o = lon(random);
    if (i % 5 == 1) a = std::copysign(89 + std::fabs(edge(random)), edge(random));
    if (i % 5 == 2) o = std::copysign(179 + std::fabs(edge(random)), edge(random));
    char line[96];
    std::snprintf(line, sizeof line, "%04d\t\tPlace\tZZ\t%.6f\t%.6f\n", i, a, o);
    bytes += line;
  }
  AirportTable table;
  std::string error;
  ASSERT_TRUE(table.Parse(bytes, "random.tsv", &error)) << error;
  // Every seventh probe triples the longitude, giving values up to ±540 that Nearest must fold
  // back onto the earth. Every fourth probe goes near a pole, and the one after that near the
  // 180th meridian. When two of these overlap, the later assignment wins.
  for (int i = 0; i < 3000; ++i) {
    double a = lat(random), o = lon(random) * (i % 7 == 0 ? 3 : 1);  // longitudes past 180 too
    if (i % 4 == 1) a = std::copysign(88 + 2 * std::fabs(edge(random)), edge(random));
    if (i % 4 == 2) o = std::copysign(180 - std::fabs(edge(random)), edge(random));
    auto found = table.Nearest(a, o);
    ASSERT_TRUE(found.has_value());
    NearAirport plain = BruteNearest(table, a, o);
    // Matching the plain search's distance to 1e-9 km means the grid found an airport as near as
    // the true nearest, even where several lie equally far.
    ASSERT_NEAR(found->km, plain.km, 1e-9)
        << a << "," << o << ": " << found->airport->ident << " instead of " << plain.airport->ident;
  }
  // A latitude past 90, a NaN latitude and an empty table each give no answer rather than some
  // airport.
  EXPECT_FALSE(table.Nearest(91, 0).has_value());
  EXPECT_FALSE(table.Nearest(NAN, 0).has_value());
  EXPECT_FALSE(AirportTable().Nearest(0, 0).has_value());
}

TEST(AirportTable, NearestFindsAirportsAcrossTheAntimeridian) {
  AirportTable table = SmallTable();
  // Just west of the 180th meridian from the far side of it.
  auto near = table.Nearest(52.7, -179.95);
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(near->airport->ident, "PASY");
  EXPECT_NEAR(near->km, GreatCircleKm(52.7, -179.95, 52.712299, 174.113998), 1e-9);
}

TEST(AirportTable, TheShippedTableHoldsThePublishedPositions) {
  AirportTable table;
  std::string error;
  // The path goes up from the examples directory to data/airports.tsv. QEL_EXAMPLES_DIR must be
  // defined by the build for this test to compile.
  ASSERT_TRUE(table.Load(std::string(QEL_EXAMPLES_DIR) + "/../data/airports.tsv", &error)) << error;
  EXPECT_EQ(table.airports().size(), 4955u);
  const Airport* heathrow = table.Find("EGLL");
  ASSERT_NE(heathrow, nullptr);
  // Threshold 5 and range 30 are written as "5.0" and "30.0", so whole numbers keep one decimal.
  // The position keeps six decimals.
  EXPECT_EQ(PortLine(*heathrow, 5, 30), "51.470600;-0.461941;5.0;30.0;EGLL");
  // The IATA codes pilots and tickets use, each naming its airport.
  struct Code {
    const char* iata;
    const char* ident;
  } codes[] = {{"LHR", "EGLL"}, {"LGW", "EGKK"}, {"SVO", "UUEE"}, {"JFK", "KJFK"}, {"SYD", "YSSY"}};
  // Each code must name exactly one airport in the shipped table, the one given, so none of them
  // is shared.
  for (const Code& c : codes) {
    std::vector<const Airport*> found = table.WithIata(c.iata);
    ASSERT_EQ(found.size(), 1u) << c.iata;
    EXPECT_EQ(found[0]->ident, c.ident);
  }
  // Others at their aerodrome reference points, to 100 m.
  struct Known {
    const char* ident;
    double lat, lon;
  } known[] = {{"UUEE", 55.972642, 37.414589},
               {"KSFO", 37.618806, -122.375417},
               {"YSSY", -33.946111, 151.177222}};
  for (const Known& k : known) {
    const Airport* a = table.Find(k.ident);
    ASSERT_NE(a, nullptr) << k.ident;
    // 0.1 km is the 100 m the comment above allows between the table's position and the reference
    // point.
    EXPECT_LT(GreatCircleKm(a->latitude, a->longitude, k.lat, k.lon), 0.1) << k.ident;
  }
}

// --check's airport findings for a port list, by line.
std::vector<AirportFinding> AirportFindings(const std::string& ports) {
  // Runs the port list through the module's own examination first, then sets its ports against the
  // small table. The airport findings are built on what that examination read.
  return ExamineAirports(ExaminePortList(ports), SmallTable());
}

TEST(AirportFindings, ACorrectListGivesNone) {
  // The CITY port lies close to Heathrow, well inside 100 km of a known airport. It therefore
  // draws no "no airport" note either.
  EXPECT_TRUE(AirportFindings("51.470600;-0.461941;5.5;25.0;EGLL\r\n"
                              "51.2;-0.2;5.5;25.0;EGKK\r\n"   // 6 km off, within range
                              "51.5;-0.3;5.5;25.0;CITY\r\n")  // no airport's label
                  .empty());
}

TEST(AirportFindings, NameTheMistakeAndItsFix) {
  using enum AirportProblem;
  struct Case {
    const char* line;
    // A case with no fragments must give no finding at all. Otherwise exactly one finding must
    // hold every fragment.
    AirportProblem problem;              // kNone: a note
    std::vector<std::string> fragments;  // all in one finding; none: no finding
  } cases[] = {
      {"-122.375;37.618999;5.5;25.0;KSFO\r\n",
       kFarFromLabel,
       {"port 1 \"KSFO\" is off the earth, far from KSFO San Francisco International Airport",
        "with latitude and longitude swapped (37.618999;-122.375000) it would lie 0.0 km from it"}},
      {"33.946098;151.177002;5.5;25.0;SYD\r\n",
       kSwapOrSign,
       {"no known airport lies within 100 km of port 1 \"SYD\"",
        "with the latitude's sign changed (-33.946098;151.177002) it would lie 0.0 km from YSSY"}},
      {"51.470600;0.461941;5.5;25.0;EGLL\r\n",
       kFarFromLabel,
       {"port 1 \"EGLL\" lies 64.0 km from EGLL London Heathrow Airport (GB)",
        "farther than its range of 25 km",
        "with the longitude's sign changed (51.470600;-0.461941) it would lie 0.0 km from it"}},
      {"-37.618999;122.375;5.5;25.0;KSFO\r\n",
       kFarFromLabel,
       {"with both signs changed (37.618999;-122.375000) it would lie 0.0 km from it"}},
      {"51.148102;-0.190278;5.5;3.0;EGLL\r\n",
       kFarFromLabel,
       {"lies 40.5 km from EGLL", "farther than the 5 km allowed",
        "it lies 0.0 km from EGKK London Gatwick Airport (GB): is the label or the position "
        "wrong?"}},
      {"51.50;-0.46;5.5;3.0;EGLL\r\n", kNone, {}},  // 3.3 km off: within the 5 km allowed
      // A blank after the four characters written: the label still names EGLL.
      {"51.148102;-0.190278;5.5;25.0;EGLL \r\n", kFarFromLabel, {"lies 40.5 km from EGLL"}},
      // Written as a name and cut to what happens to be an identifier: it names nothing.
      {"51.148102;-0.190278;5.5;25.0;EGLLxx\r\n", kNone, {}},
      {"0.5;-30.0;5.5;25.0;MID\r\n",
       kNone,
       {"no known airport lies within 100 km of port 1 \"MID\" (the nearest is ",
        "km away): the table holds only medium and large airports"}},
      {"51,4706;-0,461941;5.5;25.0;EGLL\r\n",
       kNone,
       {"the decimal commas put port 1 \"EGLL\" at 51.000000;-0.000000, 21.2 km from the "
        "nearest known airport, EGKK London Gatwick Airport (GB); with decimal points it would "
        "lie 0.0 km from EGLL London Heathrow Airport (GB)"}},
      // The module reads it as a port at 0,0: its own finding says so, and nothing here.
      {"# lat;lon;threshold;range;EGLL\r\n", kNone, {}},
  };
  for (const Case& c : cases) {
    std::vector<AirportFinding> findings = AirportFindings(c.line);
    if (c.fragments.empty()) {
      // gtest evaluates the streamed message only when the expectation fails. So findings[0] is
      // read only when the list is not empty.
      EXPECT_TRUE(findings.empty()) << c.line << findings[0].text;
      continue;
    }
    // When exactly one finding is expected, the message shows the second finding if there are two
    // or more, and "" if there are none.
    ASSERT_EQ(findings.size(), 1u) << c.line << (findings.empty() ? "" : findings[1].text);
    EXPECT_EQ(findings[0].line, 1);
    EXPECT_EQ(findings[0].port, 1u);
    EXPECT_EQ(findings[0].problem, c.problem) << c.line;
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(findings[0].text.find(fragment), std::string::npos)
          << c.line << findings[0].text << "\n  lacks: " << fragment;
    }
  }
}

// NZSP sits exactly at -90. A port at the north pole with its sign changed would land on it, yet
// the pole is the same place under any longitude. So the poles must never draw a sign suggestion,
// only the plain note.
TEST(AirportFindings, NoSignIsQuestionedAtThePoles) {
  // An airport at the south pole: a sign changed would put a port at the north pole on it.
  AirportTable table;
  std::string error;
  ASSERT_TRUE(
      table.Parse("NZSP\t\tSouth Pole Station Airport\tAQ\t-90.000000\t0.000000\n"
                  "YSSY\tSYD\tSydney\tAU\t-33.946098\t151.177002\n",
                  "poles.tsv", &error))
      << error;
  struct Case {
    const char* line;
    const char* said;  // empty: no finding
  } cases[] = {
      {"90;0;5.5;25.0;NPOL\r\n",
       "no known airport lies within 100 km of port 1 \"NPOL\" (the nearest is YSSY Sydney (AU), "
       "13786.1 km away): the table holds only medium and large airports"},
      {"89.995;10;5.5;25.0;NPOL\r\n", "of port 1 \"NPOL\" (the nearest is YSSY Sydney (AU)"},
      {"-90;0;5.5;25.0;SPOL\r\n", ""},
      // A sign lost elsewhere is still questioned.
      {"33.946098;151.177002;5.5;25.0;SYD\r\n", "with the latitude's sign changed"},
  };
  for (const Case& c : cases) {
    std::vector<AirportFinding> findings = ExamineAirports(ExaminePortList(c.line), table);
    // An empty expected text means the line must draw no finding at all.
    if (*c.said == '\0') {
      EXPECT_TRUE(findings.empty()) << c.line << findings[0].text;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.line;
    EXPECT_NE(findings[0].text.find(c.said), std::string::npos) << findings[0].text;
    // At the north pole the finding may neither mention a sign nor count as a warning. The SYD
    // line, away from the poles, still gets its sign suggestion.
    if (std::string(c.line).find("NPOL") != std::string::npos) {
      EXPECT_EQ(findings[0].text.find("sign"), std::string::npos) << findings[0].text;
      EXPECT_FALSE(findings[0].warning());
    }
  }
}

// `qelsim --check FILE` as the pilot runs it, beside the shipped airport table.
class CheckBesideAirports : public ::testing::Test {
 protected:
  static const AirportTable& Shipped() {
    // A function-local static loads the shipped table once and shares it across every test of the
    // fixture. EXPECT is used because the lambda returns the table.
    static const AirportTable table = [] {
      AirportTable t;
      std::string error;
      EXPECT_TRUE(t.Load(std::string(QEL_EXAMPLES_DIR) + "/../data/airports.tsv", &error)) << error;
      return t;
    }();
    return table;
  }
  int Check(const std::string& bytes) {
    // Binary mode keeps the "\r\n" line ends exactly as given. The file goes to a relative path,
    // and the check reads it back by that same name.
    std::ofstream("Qel.ini", std::ios::binary) << bytes;
    std::ostringstream out;
    // The third argument is empty here because a table is given. In the test without a table, that
    // argument carries the reason it is missing.
    int status = CheckPortListBesideAirports("Qel.ini", &Shipped(), "", out);
    output_ = out.str();
    return status;
  }
  // The last line: the verdict.
  std::string Verdict() const {
    // The output is expected to end in a newline. Dropping that character and taking what follows
    // the last remaining newline gives the final line. If no newline remains, rfind returns npos,
    // adding one gives 0, and the whole text is taken.
    std::string text = output_.substr(0, output_.size() - 1);
    return text.substr(text.rfind('\n') + 1);
  }

  test::TempSimDir dir_;
  std::string output_;
};

TEST_F(CheckBesideAirports, TheVerdictCountsWhatAPilotNeedsToKnow) {
  struct Case {
    const char* name;
    std::string file;
    std::string verdict;
    std::vector<std::string> said;  // each somewhere in the output
  };
  // In the README case the list is correct, so no warning appears. The one note and the
  // nearest-airport table still appear.
  const Case cases[] = {
      {"README's trip: --port EGLL,EGKK",
       "51.470600;-0.461941;5.5;25.0;EGLL\r\n51.148102;-0.190278;5.5;25.0;EGKK\r\n",
       "Qel.ini: 2 ports, 0 warnings, 1 note: usable (exit status 0)",
       {"Qel.ini: the known airport nearest each port\n"}},
      {"latitude and longitude swapped, and a lost minus sign",
       "-0.461941;51.470600;5.5;25.0;EGLL\r\n40.639447;73.779317;5.5;25.0;KJFK\r\n",
       "Qel.ini: 2 ports, 2 warnings: 2 ports far from the airports their labels name: the "
       "module loads the list, but fix the warnings before flying (exit status 1)",
       {"Qel.ini:1: warning: port 1 \"EGLL\" lies 7541.",
        "with latitude and longitude swapped (51.470600;-0.461941) it would lie 0.0 km from it",
        "Qel.ini:2: warning: port 2 \"KJFK\" lies 10404.",
        "with the longitude's sign changed (40.639447;-73.779317) it would lie 0.0 km from it"}},
      {"a lost minus sign, no label",
       "33.946098;151.177002;5.5;25.0;SYD\r\n",
       "Qel.ini: 1 port, 1 warning: 1 port that a swap or sign change would put on an airport: "
       "the module loads the list, but fix the warnings before flying (exit status 1)",
       {"Qel.ini:1: warning: no known airport lies within 100 km of port 1 \"SYD\""}},
      {"a grass strip far from the table's airports",
       "60.5;100.0;5.5;25.0;GRAS\r\n",
       "Qel.ini: 1 port, 0 warnings, 1 note: usable (exit status 0)",
       {"Qel.ini:1: note: no known airport lies within 100 km of port 1 \"GRAS\""}},
      {"Heathrow cut to Heat",
       "51.48;-0.45;5.5;25.0;Heathrow\r\n",
       "Qel.ini: 1 port, 1 warning: usable, but read the warnings (exit status 1)",
       {"label \"Heathrow\" is cut to \"Heat\""}},
      {"the North Pole",
       "90;0;5.5;25.0;NPOL\r\n",
       "Qel.ini: 1 port, 0 warnings, 1 note: usable (exit status 0)",
       {"Qel.ini:1: note: no known airport lies within 100 km of port 1 \"NPOL\""}},
      // Misplaced by the module's own findings: named once, as misplaced.
      {"a latitude off the earth",
       "-122.375;37.618999;5.5;25.0;KSFO\r\n",
       "Qel.ini: 1 port, 2 warnings: port 1 is misplaced: the module loads the list, but fix "
       "the warnings before flying (exit status 1)",
       {"Qel.ini:1: warning: port 1 \"KSFO\" is off the earth"}},
      {"a header",
       "lat;lon;threshold;range;label\r\n51.47;-0.46;5.5;25;EGLL\r\n",
       "Qel.ini: 2 ports, 1 warning: 1 comment or header line read as a port: the module loads "
       "the list, but fix the warnings before flying (exit status 1)",
       {"Qel.ini:1: warning: looks like a comment or a header"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's Check overwrites Qel.ini each time, so the cases do not see each other's
    // files.
    Check(c.file);
    EXPECT_EQ(Verdict(), c.verdict) << output_;
    for (const std::string& fragment : c.said) {
      EXPECT_NE(output_.find(fragment), std::string::npos) << output_ << "lacks: " << fragment;
    }
    // None of these positions should bring that airport into the output. The second check requires
    // "exit status" to appear at most once, and since every verdict holds it, exactly once.
    EXPECT_EQ(output_.find("Asyut"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("exit status", 0), output_.rfind("exit status")) << output_;
  }
}

TEST_F(CheckBesideAirports, WithoutATableTheVerdictIsTheModules) {
  // The swapped position still lies on the earth, so the module itself finds nothing wrong. With
  // no table, nothing can question it and the result is clean. The reason the ports cannot be set
  // beside airports is printed, but it does not change the verdict.
  std::ofstream("Qel.ini", std::ios::binary) << "-0.461941;51.470600;5.5;25.0;EGLL\r\n";
  std::ostringstream out;
  EXPECT_EQ(CheckPortListBesideAirports("Qel.ini", nullptr, "airports.tsv: does not exist", out),
            kCheckClean);
  EXPECT_EQ(out.str(),
            "Qel.ini: 1 port as the module will hold them\n"
            "   port  line  label    latitude  longitude  threshold km   range km\n"
            "      1     1  \"EGLL\"  -0.461941  51.470600      5.500000  25.000000\n"
            "Qel.ini: the ports cannot be set beside the known airports: airports.tsv: does not "
            "exist\n"
            "Qel.ini: 1 port, 0 warnings: usable (exit status 0)\n");
}

// The scenarios under tests/e2e/scenarios, checked whole.
std::string Scenario(const char* name) {
  std::ifstream in(std::string(QEL_EXAMPLES_DIR) + "/../tests/e2e/scenarios/" + name,
                   std::ios::binary);
  // Reads the whole file byte for byte. A missing file yields an empty string, which the EXPECT
  // below reports under the scenario's name.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

TEST_F(CheckBesideAirports, SwappedAndUnsignedPortsAsThePilotReadsThem) {
  EXPECT_EQ(Check(Scenario("far_from_labels.ini")), kCheckWarnings);
  // Both ports lie hundreds of km from any airport. Each still gets one warning, naming the
  // airport its label points to, and no separate "no airport within 100 km" finding.
  EXPECT_EQ(output_,
            "Qel.ini: 2 ports as the module will hold them\n"
            "   port  line  label    latitude  longitude  threshold km   range km\n"
            "      1     1  \"EGLL\"  -0.461941  51.470600      5.500000  25.000000\n"
            "      2     2  \"KJFK\"  40.639447  73.779317      5.500000  25.000000\n"
            "Qel.ini: the known airport nearest each port\n"
            "   port  line  label   nearest     km  airport\n"
            "      1     1  \"EGLL\"  FSPP     635.6  Praslin Airport (SC)\n"
            "      2     2  \"KJFK\"  UAFJ      75.5  Jalal-Abad Airport (KG)\n"
            "Qel.ini:1: warning: port 1 \"EGLL\" lies 7541.7 km from EGLL London Heathrow Airport "
            "(GB), the airport its label names, farther than its range of 25 km; with latitude and "
            "longitude swapped (51.470600;-0.461941) it would lie 0.0 km from it\n"
            "Qel.ini:2: warning: port 2 \"KJFK\" lies 10404.2 km from KJFK John F Kennedy "
            "International Airport (US), the airport its label names, farther than its range of "
            "25 km; with the longitude's sign changed (40.639447;-73.779317) it would lie 0.0 km "
            "from it\n"
            "Qel.ini: 2 ports, 2 warnings: 2 ports far from the airports their labels name: the "
            "module loads the list, but fix the warnings before flying (exit status 1)\n");
}

TEST_F(CheckBesideAirports, TheScenarioOfAirportMistakesAsThePilotReadsIt) {
  EXPECT_EQ(Check(Scenario("airport_mistakes.ini")), kCheckWarnings);
  // The module's own findings come first, then the nearest-airport table, then the airport
  // findings. The verdict's 8 warnings are the latitude off the earth, two decimal-comma fields,
  // port 4 misplaced, the repeated label, and three airport warnings. Port 4's decimal-comma
  // finding is a note because port 4 is already warned of. The verdict names ports 2 and 4 as
  // misplaced.
  EXPECT_EQ(
      output_,
      "Qel.ini: 5 ports as the module will hold them\n"
      "   port  line  label      latitude   longitude  threshold km   range km\n"
      "      1     1  \"UUEE\"    55.972599   37.414600      5.500000  25.000000\n"
      "      2     2  \"KSFO\"  -122.375000   37.618999      5.500000  25.000000\n"
      "      3     3  \"SYD\"     33.946098  151.177002      5.500000  25.000000\n"
      "      4     4  \"EGLL\"    51.000000   -0.000000      5.500000  25.000000\n"
      "      5     5  \"EGLL\"    51.148102   -0.190278      5.500000  25.000000\n"
      "Qel.ini:2: warning: latitude -122.375000 lies outside -90..90: the module takes it as "
      "written, so port 2 is not where it seems\n"
      "Qel.ini:4: warning: the latitude field \"51,4706\" has text after its number: read as "
      "\"51\", the rest ignored; a decimal comma: write numbers with a decimal point "
      "(\"51.4706\")\n"
      "Qel.ini:4: warning: the longitude field \"-0,461941\" has text after its number: read as "
      "\"-0\", the rest ignored; a decimal comma: write numbers with a decimal point "
      "(\"-0.461941\")\n"
      "Qel.ini:4: warning: port 4 is misplaced: the module puts it 61.4 km from where the "
      "numbers with decimal points put it\n"
      "Qel.ini:5: warning: port 5 \"EGLL\" has the same label as port 4 (line 4): the log "
      "cannot tell them apart\n"
      "Qel.ini:5: note: port 5 \"EGLL\" overlaps port 4 \"EGLL\" (line 4): 21.170 km apart, "
      "ranges 25 + 25 km; both thresholds put the light on below 4 miles, so where both are in "
      "range they agree\n"
      "Qel.ini: the known airport nearest each port\n"
      "   port  line  label   nearest      km  airport\n"
      "      1     1  \"UUEE\"  UUEE        0.0  Sheremetyevo International Airport (RU)\n"
      "      2     2  \"KSFO\"  -             -  the port is off the earth\n"
      "      3     3  \"SYD\"   RJAA     1004.9  Narita International Airport (JP)\n"
      "      4     4  \"EGLL\"  EGKK       21.2  London Gatwick Airport (GB)\n"
      "      5     5  \"EGLL\"  EGKK        0.0  London Gatwick Airport (GB)\n"
      "Qel.ini:2: warning: port 2 \"KSFO\" is off the earth, far from KSFO San Francisco "
      "International Airport (US), the airport its label names; with latitude and longitude "
      "swapped (37.618999;-122.375000) it would lie 0.0 km from it\n"
      "Qel.ini:3: warning: no known airport lies within 100 km of port 3 \"SYD\" (the nearest "
      "is RJAA Narita International Airport (JP), 1004.9 km away): is a sign wrong, or latitude "
      "and longitude swapped? with the latitude's sign changed (-33.946098;151.177002) it would "
      "lie 0.0 km from YSSY Sydney Kingsford Smith International Airport (AU)\n"
      "Qel.ini:4: note: the decimal commas put port 4 \"EGLL\" at 51.000000;-0.000000, 21.2 km "
      "from the nearest known airport, EGKK London Gatwick Airport (GB); with decimal points it "
      "would lie 0.0 km from EGLL London Heathrow Airport (GB)\n"
      "Qel.ini:5: warning: port 5 \"EGLL\" lies 40.5 km from EGLL London Heathrow Airport (GB), "
      "the airport its label names, farther than its range of 25 km; it lies 0.0 km from EGKK "
      "London Gatwick Airport (GB): is the label or the position wrong?\n"
      "Qel.ini: 5 ports, 8 warnings, 2 notes: ports 2 and 4 are misplaced, 1 port far from the "
      "airport its label names, 1 port that a swap or sign change would put on an airport: the "
      "module loads the list, but fix the warnings before flying (exit status 1)\n");
}

TEST(PortLines, SixDecimalsAndTheIdentifierAsLabel) {
  AirportTable table = SmallTable();
  std::vector<std::string> idents;
  std::string error;
  // Blanks around the pieces are trimmed and their case is kept. The later look-up accepts lower
  // case and the IATA code "lgw".
  ASSERT_TRUE(SplitIdentifiers("egll, UUEE,lgw", &idents, &error)) << error;
  std::vector<const Airport*> airports;
  ASSERT_TRUE(ResolveAirports(table, idents, "", &airports, &error)) << error;
  EXPECT_EQ(PortLine(*airports[0], kDefaultPortThresholdKm, kDefaultPortRangeKm),
            "51.470600;-0.461941;5.5;25.0;EGLL");
  EXPECT_EQ(PortLine(*airports[1], 2.25, 30), "55.972599;37.414600;2.25;30.0;UUEE");
  // Given by its IATA code, the port keeps the identifier as its label.
  EXPECT_EQ(PortLine(*airports[2], kDefaultPortThresholdKm, kDefaultPortRangeKm),
            "51.148102;-0.190278;5.5;25.0;EGKK");
  // The defaults sit between two of the module's visibility steps, and in 20..30 km.
  EXPECT_GT(kDefaultPortThresholdKm, VisibilityKm(300));
  EXPECT_LT(kDefaultPortThresholdKm, VisibilityKm(400));
  EXPECT_GE(kDefaultPortRangeKm, 20);
  EXPECT_LE(kDefaultPortRangeKm, 30);
  EXPECT_TRUE(PortLineWarnings(kDefaultPortThresholdKm, kDefaultPortRangeKm).empty());
}

// A piece holding a blank, semicolon or slash is refused as two identifiers run together. The
// message quotes the whole list, then the piece, then a comma-separated version. A mistyped single
// identifier is let through for the look-up to name.
TEST(PortLines, ListsAreSplitAtCommasAndOtherSeparatorsNamed) {
  struct Case {
    const char* list;
    std::vector<std::string> idents;  // none: refused with `error`
    const char* error;
  } cases[] = {
      {"EGLL,EGKK", {"EGLL", "EGKK"}, ""},
      {" egll ,\tUUEE\t", {"egll", "UUEE"}, ""},
      {"EGLL\r\n", {"EGLL"}, ""},
      {"LHR,EGKK", {"LHR", "EGKK"}, ""},
      {"EG-LL", {"EG-LL"}, ""},  // one identifier mistyped: the look-up names it
      {"EGLL EGKK",
       {},
       "EGLL EGKK: \"EGLL EGKK\" holds 2 identifiers: separate them with commas "
       "(EGLL,EGKK)"},
      {"EGLL;EGKK",
       {},
       "EGLL;EGKK: \"EGLL;EGKK\" holds 2 identifiers: separate them with commas "
       "(EGLL,EGKK)"},
      {"UUEE,EGLL;EGKK",
       {},
       "UUEE,EGLL;EGKK: \"EGLL;EGKK\" holds 2 identifiers: separate them "
       "with commas (UUEE,EGLL,EGKK)"},
      {"LHR / LGW", {}, "\"LHR / LGW\" holds 2 identifiers: separate them with commas (LHR,LGW)"},
      {"EGLL,,UUEE", {}, "EGLL,,UUEE: identifier 2 is empty"},
      {"EGLL,\t", {}, "EGLL,\t: identifier 2 is empty"},
      {"", {}, ": identifier 1 is empty"},
  };
  for (const Case& c : cases) {
    // EscapeText shows the tabs and line ends of a failing case readably in the trace.
    SCOPED_TRACE(EscapeText(c.list));
    std::vector<std::string> idents;
    std::string error;
    bool split = SplitIdentifiers(c.list, &idents, &error);
    // Splitting must succeed exactly when the case lists identifiers, so a case with none expects
    // a refusal.
    EXPECT_EQ(split, !c.idents.empty()) << error;
    if (split) {
      EXPECT_EQ(idents, c.idents);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(PortLines, UnknownAndEmptyIdentifiersAreRefused) {
  AirportTable table = SmallTable();
  std::vector<std::string> idents;
  std::string error;
  std::vector<const Airport*> airports;
  // Splitting does not judge the pieces, so the unknown ones only fail at resolving. The whole
  // error is built, not just the first.
  ASSERT_TRUE(SplitIdentifiers("EGLX,UUEE,YSYY,LHX", &idents, &error));
  EXPECT_FALSE(ResolveAirports(table, idents, "x: ", &airports, &error));
  // Every unknown piece gets its own block of five suggestions. Four-letter pieces are matched
  // against identifiers and three-letter ones against IATA codes, shown as "code: identifier".
  // UUEE, being known, is absent.
  EXPECT_EQ(error,
            "x: \"EGLX\" is not a known airport identifier; the closest known:\n"
            "  EGLL London Heathrow Airport (GB)\n"
            "  EGKK London Gatwick Airport (GB)\n"
            "  EGSS London Stansted Airport (GB)\n"
            "  KSFO San Francisco International Airport (US)\n"
            "  NFFN Nadi International Airport (FJ)\n"
            "x: \"YSYY\" is not a known airport identifier; the closest known:\n"
            "  YSSY Sydney Kingsford Smith International Airport (AU)\n"
            "  KSFO San Francisco International Airport (US)\n"
            "  PASY Eareckson Air Station (US)\n"
            "  EGKK London Gatwick Airport (GB)\n"
            "  EGLL London Heathrow Airport (GB)\n"
            "x: \"LHX\" is not a known IATA code; the closest known:\n"
            "  LHR: EGLL London Heathrow Airport (GB)\n"
            "  LGW: EGKK London Gatwick Airport (GB)\n"
            "  AKL: NZAA Auckland International Airport (NZ)\n"
            "  NAN: NFFN Nadi International Airport (FJ)\n"
            "  SFO: KSFO San Francisco International Airport (US)");
}

TEST(PortLines, AnIATACodeSharedByTwoAirportsIsNotTaken) {
  AirportTable table;
  std::string error;
  ASSERT_TRUE(
      table.Parse("ZZZB\tABC\tBee Field\tZZ\t1\t1\n"
                  "ZZZA\tABC\tAy Field\tZZ\t2\t2\n"
                  "ZZZC\tABD\tSea Field\tZZ\t3\t3\n",
                  "shared.tsv", &error))
      << error;
  std::vector<const Airport*> airports;
  // "abc" is refused because two airports share it, and the message quotes it as typed. The
  // candidates are listed in identifier order.
  EXPECT_FALSE(ResolveAirports(table, {"abc", "ABD"}, "--port: ", &airports, &error));
  EXPECT_EQ(error,
            "--port: \"abc\" is the IATA code of 2 airports, so it is not taken: give the "
            "identifier of one of them\n"
            "  ZZZA Ay Field (ZZ)\n"
            "  ZZZB Bee Field (ZZ)");
  // A code held by one airport still resolves, so ABD gives ZZZC.
  ASSERT_TRUE(ResolveAirports(table, {"ABD", "ZZZA"}, "", &airports, &error)) << error;
  EXPECT_EQ(airports[0]->ident, "ZZZC");
}

TEST(PortLines, AnAirportNamedTwiceIsRefused) {
  AirportTable table = SmallTable();
  struct Case {
    std::vector<std::string> idents;
    const char* error;  // empty: accepted
  } cases[] = {
      {{"EGLL", "EGKK"}, ""},
      {{"EGLL", "EGLL"},
       "--port: EGLL and EGLL (identifiers 1 and 2) both name EGLL London Heathrow Airport "
       "(GB): a port list holds each airport once"},
      {{"LHR", "EGKK", "egll"},
       "--port: LHR and egll (identifiers 1 and 3) both name EGLL London Heathrow Airport (GB)"},
      {{"EGLL", "EGKK", "EGLL", "LGW", "LHR"},
       "--port: EGLL, EGLL and LHR (identifiers 1, 3 and 5) all name EGLL London Heathrow "
       "Airport (GB): a port list holds each airport once\n"
       "--port: EGKK and LGW (identifiers 2 and 4) both name EGKK London Gatwick Airport (GB)"},
  };
  for (const Case& c : cases) {
    std::vector<const Airport*> airports;
    std::string error;
    ASSERT_TRUE(ResolveAirports(table, c.idents, "", &airports, &error)) << error;
    // The call must succeed exactly when no error is expected. For accepted cases the next check
    // always passes, since an empty string is found at position 0 of any text.
    EXPECT_EQ(EachAirportOnce(c.idents, airports, "--port: ", &error), *c.error == '\0');
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A range of 3.999 km draws one warning and 4 km none, so 4 km is the smallest range accepted
// without a warning. The last case shows a threshold of 4 km with a 30 km range is accepted too.
TEST(PortLines, AThresholdOrRangeAsCheckWouldWarnOfIsWarnedTheSame) {
  AirportTable table = SmallTable();
  const Airport& heathrow = *table.Find("EGLL");
  struct Case {
    double threshold, range;
    std::size_t warnings;
  } cases[] = {{4.827, 25, 1},  {3.218, 25, 1}, {1.609, 1, 2},
               {5.5, 3.999, 1}, {5.5, 4, 0},    {4.0, 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " km, " + std::to_string(c.range) + " km");
    std::vector<std::string> warned = PortLineWarnings(c.threshold, c.range);
    EXPECT_EQ(warned.size(), c.warnings);
    // What --check says of the line written.
    std::vector<std::string> checked;
    for (const CheckFinding& f :
         ExaminePortList(PortLine(heathrow, c.threshold, c.range) + "\r\n").findings) {
      checked.push_back(f.text);
    }
    // The warnings given when writing a line must match what --check later says of that line, word
    // for word and in the same order.
    EXPECT_EQ(warned, checked);
  }
}

// The flight a route makes, read back as --flight reads it.
Flight Fly(const RoutePlan& plan, RouteFlight* route) {
  // MakeRouteFlight writes the flight as CSV into route->csv. ParseFlight then reads it back as
  // --flight would, so a format the reader rejects fails here.
  std::string error;
  EXPECT_TRUE(MakeRouteFlight(plan, route, &error)) << error;
  Flight flight;
  EXPECT_TRUE(ParseFlight(route->csv, "route", &flight, &error)) << error;
  return flight;
}

TEST(RouteFlight, StandsAtBothEndsAndFliesTheGreatCircleAtTheSpeedGiven) {
  AirportTable table = SmallTable();
  const Airport* from = table.Find("EGLL");
  const Airport* to = table.Find("UUEE");
  RoutePlan plan{{from, to}, 480, {10}};
  RouteFlight route;
  Flight flight = Fly(plan, &route);
  const double total = GreatCircleKm(from->latitude, from->longitude, to->latitude, to->longitude);
  EXPECT_NEAR(route.distance_km, total, 1e-9);
  // 480 is taken in knots: 480 × 1.852 km/h divided by 3600 gives about 0.247 km/s. The moving
  // time is the distance at that pace, rounded to whole seconds.
  const double km_per_s = 480 * 1.852 / 3600;
  EXPECT_EQ(route.moving_seconds, std::lround(total / km_per_s));
  EXPECT_EQ(route.last_second, kRouteStandSeconds * 2 + route.moving_seconds);
  // The header "time,lat,lon,vis_sm" is 19 characters. With "\r\n" it makes the 21 compared here.
  EXPECT_EQ(route.csv.substr(0, 21), "time,lat,lon,vis_sm\r\n");
  EXPECT_EQ(flight.rows.back().time, route.last_second);
  for (const FlightRow& row : flight.rows) {
    double lat = LatitudeDeg(row.latitude_raw), lon = LongitudeDeg(row.longitude_raw);
    double flown = GreatCircleKm(from->latitude, from->longitude, lat, lon);
    double left = GreatCircleKm(lat, lon, to->latitude, to->longitude);
    // On the great circle: what was flown and what is left add up to the whole.
    EXPECT_NEAR(flown + left, total, 1e-3) << row.time;
    // Progress is linear in time. Before the first stand ends it is 0, after the moving time it is
    // the whole distance, and halfway through the moving time it is total / 2.
    double expected = std::clamp(static_cast<double>(row.time - kRouteStandSeconds), 0.0,
                                 static_cast<double>(route.moving_seconds)) *
                      total / route.moving_seconds;
    EXPECT_NEAR(flown, expected, 1e-3) << row.time;
    // Only rows strictly inside the moving time must fall on the row step. The rows that start and
    // end the stands may fall anywhere.
    if (row.time > kRouteStandSeconds && row.time < kRouteStandSeconds + route.moving_seconds) {
      EXPECT_EQ(row.time % kRouteRowSeconds, 0);
    }
  }
  // Standing still over each end for the whole stand.
  EXPECT_EQ(StateAt(flight, kRouteStandSeconds).latitude_raw, LatitudeRaw(from->latitude));
  EXPECT_EQ(StateAt(flight, route.last_second - kRouteStandSeconds).longitude_raw,
            LongitudeRaw(to->longitude));
}

TEST(RouteFlight, FlownBetweenItsRowsEverySecondKeepsThePlannedPace) {
  AirportTable table = SmallTable();
  const Airport* from = table.Find("EGLL");
  const Airport* to = table.Find("UUEE");
  RouteFlight route;
  Flight flight = Fly({{from, to}, 480, {10}}, &route);
  const double total = route.distance_km;
  // Every whole second is checked, including those between rows, so whatever StateAt does between
  // rows must keep to the planned pace.
  for (int second = 0; second <= route.last_second; ++second) {
    const FlightState state = StateAt(flight, second);
    const double lat = LatitudeDeg(state.latitude_raw), lon = LongitudeDeg(state.longitude_raw);
    const double flown = GreatCircleKm(from->latitude, from->longitude, lat, lon);
    const double expected = std::clamp(static_cast<double>(second - kRouteStandSeconds), 0.0,
                                       static_cast<double>(route.moving_seconds)) *
                            total / route.moving_seconds;
    // The rows' six decimals are a tenth of a metre.
    ASSERT_NEAR(flown, expected, 2e-3) << second;
    ASSERT_NEAR(flown + GreatCircleKm(lat, lon, to->latitude, to->longitude), total, 2e-3)
        << second;
  }
}

TEST(RouteFlight, PassesEachAirportOnTheWayAndCrossesTheAntimeridian) {
  AirportTable table = SmallTable();
  RoutePlan plan{{table.Find("NZAA"), table.Find("NFFN"), table.Find("PASY")}, 300, {10}};
  RouteFlight route;
  Flight flight = Fly(plan, &route);
  const double first_leg = GreatCircleKm(-37.008099, 174.792007, -17.7554, 177.442993);
  // Nadi should be reached after the stand plus its leg's share of the moving time. Rows within
  // one row step of that moment must lie within 3 km of it.
  int at_nadi = kRouteStandSeconds +
                static_cast<int>(std::lround(first_leg / route.distance_km * route.moving_seconds));
  bool passed = false;
  for (const FlightRow& row : flight.rows) {
    double lat = LatitudeDeg(row.latitude_raw), lon = LongitudeDeg(row.longitude_raw);
    double from_nadi = GreatCircleKm(lat, lon, -17.7554, 177.442993);
    if (std::abs(row.time - at_nadi) <= kRouteRowSeconds) {
      EXPECT_LT(from_nadi, 3.0) << row.time;
      passed = true;
    }
    // The Pacific leg never swings round the world the long way.
    EXPECT_TRUE(lon > 170 || lon < -170) << row.time << ": " << lon;
  }
  EXPECT_TRUE(passed);
}

TEST(RouteFlight, VisibilitiesHoldForEqualPartsOfTheWholeTime) {
  AirportTable table = SmallTable();
  RoutePlan plan{{table.Find("EGLL"), table.Find("EGKK")}, 250, {10, 0.5, 3}};
  RouteFlight route;
  Flight flight = Fly(plan, &route);
  // Runs of one visibility, second by second over the whole flight.
  std::vector<std::pair<std::uint16_t, int>> runs;
  for (int second = 0; second <= route.last_second; ++second) {
    std::uint16_t raw = StateAt(flight, second).visibility_raw;
    // Counts runs of one visibility, second by second. A value that came back after changing would
    // start a fourth run, which the size check rejects.
    if (runs.empty() || runs.back().first != raw) runs.push_back({raw, 0});
    ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 3u);
  const std::uint16_t expected[] = {1000, 50, 300};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, expected[i]);
    // The three runs split last_second + 1 seconds into thirds, each within one second of its
    // share.
    EXPECT_NEAR(runs[i].second, (route.last_second + 1) / 3.0, 1.0) << i;
  }
}

TEST(RouteFlight, TheSameAirportTwiceIsAStandstillAndAntipodesAreRefused) {
  AirportTable table = SmallTable();
  RouteFlight route;
  Flight flight = Fly({{table.Find("EGLL"), table.Find("EGLL")}, 250, {1}}, &route);
  // The same airport twice has zero distance, so the flight is just the two stands, held at
  // Heathrow throughout.
  EXPECT_EQ(route.moving_seconds, 0);
  EXPECT_EQ(route.last_second, 2 * kRouteStandSeconds);
  for (const FlightRow& row : flight.rows) EXPECT_EQ(row.latitude_raw, LatitudeRaw(51.4706));

  // These positions are exact antipodes: the latitude is negated and the longitude is 180 degrees
  // away (20 - 180 = -160). Every great circle through one passes through the other, so the route
  // is refused with that reason.
  Airport north{"NNNN", "North", "ZZ", 10, 20, ""}, south{"SSSS", "South", "ZZ", -10, -160, ""};
  std::string error;
  EXPECT_FALSE(MakeRouteFlight({{&north, &south}, 250, {10}}, &route, &error));
  EXPECT_EQ(error,
            "NNNN and SSSS lie at opposite ends of the earth: no single great circle joins them; "
            "add an airport between them");
}

}  // namespace
}  // namespace qel::sim
