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

AirportTable SmallTable() {
  AirportTable table;
  std::string error;
  EXPECT_TRUE(table.Parse(kSmallTable, "small.tsv", &error)) << error;
  return table;
}

TEST(AirportTable, ReadsLfAndCrLfLinesCommentsAndALastLineWithoutEnd) {
  AirportTable table = SmallTable();
  ASSERT_EQ(table.airports().size(), 9u);
  // Sorted by identifier, upper case whatever the file had.
  EXPECT_EQ(table.airports().front().ident, "EGKK");
  const Airport* stansted = table.Find("EGSS");
  ASSERT_NE(stansted, nullptr);
  EXPECT_EQ(stansted->name, "London Stansted Airport");
  EXPECT_EQ(stansted->country, "GB");
  EXPECT_EQ(stansted->iata, "STN");
  const Airport* eareckson = table.Find("PASY");
  ASSERT_NE(eareckson, nullptr);
  EXPECT_DOUBLE_EQ(eareckson->longitude, 174.113998);
  EXPECT_EQ(eareckson->iata, "");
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
  for (const Case& c : cases) {
    AirportTable table;
    std::string error;
    EXPECT_FALSE(table.Parse(c.bytes, "t.tsv", &error)) << c.bytes;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.bytes;
    // Nothing half-read is left to look up.
    EXPECT_TRUE(table.airports().empty());
    EXPECT_EQ(table.Find("EGLL"), nullptr);
    EXPECT_TRUE(table.WithIata("LHR").empty());
  }
}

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
  for (const char* unknown : {"LHX", "", "EGLL", "LH"})
    EXPECT_TRUE(table.WithIata(unknown).empty());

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
  EXPECT_EQ(table.Closest("EGLL", 100).size(), table.airports().size());
  // Three characters are weighed against the IATA codes, of the airports that have one.
  EXPECT_EQ(idents("LHX", 1), std::vector<std::string>{"EGLL"});
  EXPECT_EQ(idents("SDY", 1), std::vector<std::string>{"YSSY"});
  EXPECT_EQ(idents("LGX", 2), (std::vector<std::string>{"EGKK", "EGLL"}));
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
  for (const Pair& p : pairs) {
    EXPECT_NEAR(GreatCircleKm(p.lat1, p.lon1, p.lat2, p.lon2),
                DistanceKm(p.lat1, p.lon1, p.lat2, p.lon2), 1e-6);
  }
}

// A plain search over every airport: what the grid must agree with.
NearAirport BruteNearest(const AirportTable& table, double lat, double lon) {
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
  for (int i = 0; i < 3000; ++i) {
    double a = lat(random), o = lon(random) * (i % 7 == 0 ? 3 : 1);  // longitudes past 180 too
    if (i % 4 == 1) a = std::copysign(88 + 2 * std::fabs(edge(random)), edge(random));
    if (i % 4 == 2) o = std::copysign(180 - std::fabs(edge(random)), edge(random));
    auto found = table.Nearest(a, o);
    ASSERT_TRUE(found.has_value());
    NearAirport plain = BruteNearest(table, a, o);
    ASSERT_NEAR(found->km, plain.km, 1e-9)
        << a << "," << o << ": " << found->airport->ident << " instead of " << plain.airport->ident;
  }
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
  ASSERT_TRUE(table.Load(std::string(QEL_EXAMPLES_DIR) + "/../data/airports.tsv", &error)) << error;
  EXPECT_EQ(table.airports().size(), 4955u);
  const Airport* heathrow = table.Find("EGLL");
  ASSERT_NE(heathrow, nullptr);
  EXPECT_EQ(PortLine(*heathrow, 5, 30), "51.470600;-0.461941;5.0;30.0;EGLL");
  // The IATA codes pilots and tickets use, each naming its airport.
  struct Code {
    const char* iata;
    const char* ident;
  } codes[] = {{"LHR", "EGLL"}, {"LGW", "EGKK"}, {"SVO", "UUEE"}, {"JFK", "KJFK"}, {"SYD", "YSSY"}};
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
    EXPECT_LT(GreatCircleKm(a->latitude, a->longitude, k.lat, k.lon), 0.1) << k.ident;
  }
}

// --check's airport findings for a port list, by line.
std::vector<AirportFinding> AirportFindings(const std::string& ports) {
  return ExamineAirports(ExaminePortList(ports), SmallTable());
}

TEST(AirportFindings, ACorrectListGivesNone) {
  EXPECT_TRUE(AirportFindings("51.470600;-0.461941;5.5;25.0;EGLL\r\n"
                              "51.2;-0.2;5.5;25.0;EGKK\r\n"   // 6 km off, within range
                              "51.5;-0.3;5.5;25.0;CITY\r\n")  // no airport's label
                  .empty());
}

TEST(AirportFindings, NameTheMistakeAndItsFix) {
  struct Case {
    const char* line;
    std::vector<std::string> fragments;  // all in one finding; none: no finding
  } cases[] = {
      {"-122.375;37.618999;5.5;25.0;KSFO\r\n",
       {"port 1 \"KSFO\" is off the earth, far from KSFO San Francisco International Airport",
        "with latitude and longitude swapped (37.618999;-122.375000) it would lie 0.0 km from it"}},
      {"33.946098;151.177002;5.5;25.0;SYD\r\n",
       {"no known airport lies within 100 km of port 1 \"SYD\"",
        "with the latitude's sign changed (-33.946098;151.177002) it would lie 0.0 km from YSSY"}},
      {"51.470600;0.461941;5.5;25.0;EGLL\r\n",
       {"port 1 \"EGLL\" lies 64.0 km from EGLL London Heathrow Airport (GB)",
        "farther than its range of 25 km",
        "with the longitude's sign changed (51.470600;-0.461941) it would lie 0.0 km from it"}},
      {"-37.618999;122.375;5.5;25.0;KSFO\r\n",
       {"with both signs changed (37.618999;-122.375000) it would lie 0.0 km from it"}},
      {"51.148102;-0.190278;5.5;3.0;EGLL\r\n",
       {"lies 40.5 km from EGLL", "farther than the 5 km allowed",
        "it lies 0.0 km from EGKK London Gatwick Airport (GB): is the label or the position "
        "wrong?"}},
      {"51.50;-0.46;5.5;3.0;EGLL\r\n", {}},  // 3.3 km off: within the 5 km allowed
      {"0.5;-30.0;5.5;25.0;MID\r\n",
       {"no known airport lies within 100 km",
        "no swap or sign change puts it on a known airport"}},
      {"51,4706;-0,461941;5.5;25.0;EGLL\r\n",
       {"the decimal commas put port 1 \"EGLL\" at 51.000000;-0.000000, 21.2 km from the "
        "nearest known airport, EGKK London Gatwick Airport (GB); with decimal points it would "
        "lie 0.0 km from EGLL London Heathrow Airport (GB)"}},
  };
  for (const Case& c : cases) {
    std::vector<AirportFinding> findings = AirportFindings(c.line);
    if (c.fragments.empty()) {
      EXPECT_TRUE(findings.empty()) << c.line << findings[0].text;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.line << (findings.empty() ? "" : findings[1].text);
    EXPECT_EQ(findings[0].line, 1);
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(findings[0].text.find(fragment), std::string::npos)
          << c.line << findings[0].text << "\n  lacks: " << fragment;
    }
  }
}

TEST(PortLines, SixDecimalsAndTheIdentifierAsLabel) {
  AirportTable table = SmallTable();
  std::vector<std::string> idents;
  std::string error;
  ASSERT_TRUE(SplitIdentifiers("egll, UUEE", &idents, &error)) << error;
  std::vector<const Airport*> airports;
  ASSERT_TRUE(ResolveAirports(table, idents, "", &airports, &error)) << error;
  EXPECT_EQ(PortLine(*airports[0], kDefaultPortThresholdKm, kDefaultPortRangeKm),
            "51.470600;-0.461941;5.5;25.0;EGLL");
  EXPECT_EQ(PortLine(*airports[1], 2.25, 30), "55.972599;37.414600;2.25;30.0;UUEE");
  // The defaults sit between two of the module's visibility steps, and in 20..30 km.
  EXPECT_GT(kDefaultPortThresholdKm, VisibilityKm(300));
  EXPECT_LT(kDefaultPortThresholdKm, VisibilityKm(400));
  EXPECT_GE(kDefaultPortRangeKm, 20);
  EXPECT_LE(kDefaultPortRangeKm, 30);
}

TEST(PortLines, UnknownAndEmptyIdentifiersAreRefused) {
  AirportTable table = SmallTable();
  std::vector<std::string> idents;
  std::string error;
  EXPECT_FALSE(SplitIdentifiers("EGLL,,UUEE", &idents, &error));
  EXPECT_EQ(error, "EGLL,,UUEE: identifier 2 is empty");
  EXPECT_FALSE(SplitIdentifiers("", &idents, &error));
  std::vector<const Airport*> airports;
  ASSERT_TRUE(SplitIdentifiers("EGLX,UUEE,YSYY", &idents, &error));
  EXPECT_FALSE(ResolveAirports(table, idents, "x: ", &airports, &error));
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
            "  EGLL London Heathrow Airport (GB)");
}

// The flight a route makes, read back as --flight reads it.
Flight Fly(const RoutePlan& plan, RouteFlight* route) {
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
  const double km_per_s = 480 * 1.852 / 3600;
  EXPECT_EQ(route.moving_seconds, std::lround(total / km_per_s));
  EXPECT_EQ(route.last_second, kRouteStandSeconds * 2 + route.moving_seconds);
  EXPECT_EQ(route.csv.substr(0, 21), "time,lat,lon,vis_sm\r\n");
  EXPECT_EQ(flight.rows.back().time, route.last_second);
  for (const FlightRow& row : flight.rows) {
    double lat = LatitudeDeg(row.latitude_raw), lon = LongitudeDeg(row.longitude_raw);
    double flown = GreatCircleKm(from->latitude, from->longitude, lat, lon);
    double left = GreatCircleKm(lat, lon, to->latitude, to->longitude);
    // On the great circle: what was flown and what is left add up to the whole.
    EXPECT_NEAR(flown + left, total, 1e-3) << row.time;
    double expected = std::clamp(static_cast<double>(row.time - kRouteStandSeconds), 0.0,
                                 static_cast<double>(route.moving_seconds)) *
                      total / route.moving_seconds;
    EXPECT_NEAR(flown, expected, 1e-3) << row.time;
    if (row.time > kRouteStandSeconds && row.time < kRouteStandSeconds + route.moving_seconds) {
      EXPECT_EQ(row.time % kRouteRowSeconds, 0);
    }
  }
  // Standing still over each end for the whole stand.
  EXPECT_EQ(StateAt(flight, kRouteStandSeconds).latitude_raw, LatitudeRaw(from->latitude));
  EXPECT_EQ(StateAt(flight, route.last_second - kRouteStandSeconds).longitude_raw,
            LongitudeRaw(to->longitude));
}

TEST(RouteFlight, PassesEachAirportOnTheWayAndCrossesTheAntimeridian) {
  AirportTable table = SmallTable();
  RoutePlan plan{{table.Find("NZAA"), table.Find("NFFN"), table.Find("PASY")}, 300, {10}};
  RouteFlight route;
  Flight flight = Fly(plan, &route);
  const double first_leg = GreatCircleKm(-37.008099, 174.792007, -17.7554, 177.442993);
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
    if (runs.empty() || runs.back().first != raw) runs.push_back({raw, 0});
    ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 3u);
  const std::uint16_t expected[] = {1000, 50, 300};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, expected[i]);
    EXPECT_NEAR(runs[i].second, (route.last_second + 1) / 3.0, 1.0) << i;
  }
}

TEST(RouteFlight, TheSameAirportTwiceIsAStandstillAndAntipodesAreRefused) {
  AirportTable table = SmallTable();
  RouteFlight route;
  Flight flight = Fly({{table.Find("EGLL"), table.Find("EGLL")}, 250, {1}}, &route);
  EXPECT_EQ(route.moving_seconds, 0);
  EXPECT_EQ(route.last_second, 2 * kRouteStandSeconds);
  for (const FlightRow& row : flight.rows) EXPECT_EQ(row.latitude_raw, LatitudeRaw(51.4706));

  Airport north{"NNNN", "North", "ZZ", 10, 20, ""}, south{"SSSS", "South", "ZZ", -10, -160, ""};
  std::string error;
  EXPECT_FALSE(MakeRouteFlight({{&north, &south}, 250, {10}}, &route, &error));
  EXPECT_EQ(error,
            "NNNN and SSSS lie at opposite ends of the earth: no single great circle joins them; "
            "add an airport between them");
}

}  // namespace
}  // namespace qel::sim
