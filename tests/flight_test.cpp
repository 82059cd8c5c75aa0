// The flight file as pilots write it, the aircraft flown between its rows, and what
// the flight reader says of a flight beside the ports.
#include "qelsim/flights/flight.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/base/geo.h"
#include "support/port_record.h"
#include "support/utf16.h"

namespace qel::sim {
namespace {

using test::Utf16;

// Parses with the fixed name "flight.csv" so that messages begin "flight.csv:"; a refusal is
// recorded as a test failure carrying the reader's message, yet the flight is still returned as
// the parser left it.
Flight Read(const std::string& text) {
  Flight flight;
  std::string error;
  EXPECT_TRUE(ParseFlight(text, "flight.csv", &flight, &error)) << error;
  return flight;
}

// A reader case is taken exactly when refusal is empty; notes are the reader's remarks on a flight
// it takes, compared in order.
struct ReaderCase {
  const char* name;
  std::string text;
  std::string refusal;  // empty when the flight is taken
  std::vector<std::string> notes = {};
};

class FlightAsPilotsWriteIt : public ::testing::TestWithParam<ReaderCase> {};

// The refusal must match word for word, and a taken flight must start at 51.8 degrees, so every
// accepted case below begins with a row at that latitude.
TEST_P(FlightAsPilotsWriteIt, IsReadOrNamedForWhatItIs) {
  const ReaderCase& c = GetParam();
  Flight flight;
  std::string error;
  const bool taken = ParseFlight(c.text, "flight.csv", &flight, &error);
  EXPECT_EQ(error, c.refusal);
  EXPECT_EQ(taken, c.refusal.empty());
  if (taken) {
    EXPECT_EQ(flight.notes, c.notes);
    ASSERT_FALSE(flight.rows.empty());
    EXPECT_EQ(flight.rows.front().latitude_raw, LatitudeRaw(51.8));
  }
}

// Two rows 600 s apart, from north of Heathrow to near Gatwick; later tests reuse them as an
// ordinary flight.
const std::string kRows = "0,51.8,-0.4619,1\r\n600,51.1481,-0.1903,1\r\n";
const std::string kUtf16Refusal = "flight.csv:1: saved as Unicode (UTF-16): save it as ANSI";
// The tail of the clock refusal: each case adds "flight.csv:2: clock '" and the bad value in
// front, and this text closes the quote.
const char* const kClockRefusal =
    "' is not a time of day H:M:S, hours from 0 to 23, minutes and seconds from 0 to 59";

INSTANTIATE_TEST_SUITE_P(
    Cases, FlightAsPilotsWriteIt,
    ::testing::Values(
        ReaderCase{"Plain", "time,lat,lon,vis_sm\r\n" + kRows, "", {}},
        // Excel's "CSV UTF-8" writes a byte order mark before the column names.
        ReaderCase{"ExcelCsvUtf8",
                   "\xEF\xBB\xBFtime,lat,lon,vis_sm\r\n" + kRows,
                   "",
                   {"flight.csv:1: note: a UTF-8 byte order mark (as Excel's \"CSV UTF-8\" "
                    "writes) before the column names: skipped"}},
        // Excel where the decimal mark is a comma separates the columns with semicolons.
        ReaderCase{"ExcelSemicolons", "time;lat;lon;vis_sm\r\n0;51,8;-0,4619;1\r\n",
                   "flight.csv:1: the columns are separated by semicolons: save the file with "
                   "commas"},
        ReaderCase{"ExcelCsvUtf8Semicolons", "\xEF\xBB\xBF\r\ntime;lat;lon;vis_sm\r\n0;1;2;3\r\n",
                   "flight.csv:2: the columns are separated by semicolons: save the file with "
                   "commas"},
        ReaderCase{"Empty", "", "flight.csv:1: empty file: the first line must name the columns"},
        ReaderCase{"BlankLinesOnly", "\r\n  \r\n\r\n",
                   "flight.csv:1: empty file: the first line must name the columns"},
        ReaderCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF",
                   "flight.csv:1: empty file: the first line must name the columns"},
        ReaderCase{"ClockBeyondADay", "time,lat,lon,vis_sm,clock\r\n0,51.8,-0.4619,1,99:99:99\r\n",
                   std::string("flight.csv:2: clock '99:99:99") + kClockRefusal},
        ReaderCase{"ClockAtHour24", "time,lat,lon,vis_sm,clock\r\n0,51.8,-0.4619,1,24:00:00\r\n",
                   std::string("flight.csv:2: clock '24:00:00") + kClockRefusal},
        ReaderCase{"ClockAtMinute60", "time,lat,lon,vis_sm,clock\r\n0,51.8,-0.4619,1,12:60:00\r\n",
                   std::string("flight.csv:2: clock '12:60:00") + kClockRefusal},
        ReaderCase{"ClockAtSecond60", "time,lat,lon,vis_sm,clock\r\n0,51.8,-0.4619,1,12:00:60\r\n",
                   std::string("flight.csv:2: clock '12:00:60") + kClockRefusal},
        ReaderCase{"ClockAtTheDaysEnds",
                   "time,lat,lon,vis_sm,clock\r\n0,51.8,-0.4619,1,23:59:59\r\n1,51.8,-0.4619,1,"
                   "0:0:0\r\n",
                   "",
                   {}},
        // Notepad's "Unicode", either byte order, with or without its mark: one finding.
        ReaderCase{"Utf16LittleEndianWithMark",
                   Utf16("time,lat,lon,vis_sm\r\n" + kRows, false, true), kUtf16Refusal},
        ReaderCase{"Utf16BigEndianWithMark", Utf16("time,lat,lon,vis_sm\r\n" + kRows, true, true),
                   kUtf16Refusal},
        ReaderCase{"Utf16LittleEndianWithoutMark",
                   Utf16("time,lat,lon,vis_sm\r\n" + kRows, false, false), kUtf16Refusal},
        ReaderCase{"Utf16BigEndianWithoutMark",
                   Utf16("time,lat,lon,vis_sm\r\n" + kRows, true, false), kUtf16Refusal},
        // No single great circle joins two rows at opposite ends of the earth.
        ReaderCase{"RowsAtOppositeEnds",
                   "time,lat,lon,vis_sm\r\n0,51.8,-0.4619,1\r\n\r\n"
                   "60,-51.8,179.5381,1\r\n",
                   "flight.csv:4: this row and the one at line 2 lie at opposite ends of the "
                   "earth: no single great circle joins them; add a row between them"}),
    [](const ::testing::TestParamInfo<ReaderCase>& param) { return param.param.name; });

// Where the server puts the aircraft at `second`, in degrees.
GeoPlace At(const Flight& flight, std::int64_t second) {
  // StateAt gives raw server values; these are turned back into degrees so that distances can be
  // measured.
  FlightState state = StateAt(flight, second);
  return {LatitudeDeg(state.latitude_raw), LongitudeDeg(state.longitude_raw)};
}

// Great-circle distance in km between two places, used as the ruler for the interpolation checks.
double Km(GeoPlace a, GeoPlace b) {
  return GreatCircleKm(a.latitude, a.longitude, b.latitude, b.longitude);
}

// Checks all 601 seconds: the aircraft must lie on the arc (from-to-here sums equal the whole
// within 1e-3 km) and have flown its share of it, e.g. at 300 s half the total.
TEST(FlightBetweenRows, FliesTheGreatCircleAtASteadySpeed) {
  const Flight flight = Read("time,lat,lon,vis_sm\r\n" + kRows);
  const GeoPlace from{51.8, -0.4619}, to{51.1481, -0.1903};
  const double total = Km(from, to);
  for (int second = 0; second <= 600; ++second) {
    SCOPED_TRACE(second);
    const GeoPlace here = At(flight, second);
    // On the great circle: what was flown and what is left add up to the whole.
    EXPECT_NEAR(Km(from, here) + Km(here, to), total, 1e-3);
    EXPECT_NEAR(Km(from, here), total * second / 600, 1e-3);
  }
  // Halfway, the great circle's midpoint: the two ends' directions added.
  auto direction = [](GeoPlace p) {
    // Unit vector of a place on the sphere; two such vectors added point at the midpoint of the
    // shorter arc between them, which atan2 turns back into latitude and longitude.
    const double phi = p.latitude * std::numbers::pi / 180,
                 lambda = p.longitude * std::numbers::pi / 180;
    return std::array<double, 3>{std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda),
                                 std::sin(phi)};
  };
  const auto a = direction(from), b = direction(to);
  const double x = a[0] + b[0], y = a[1] + b[1], z = a[2] + b[2];
  // At 300 s, half of the 600 s leg, the server's place must match that midpoint to 1e-9 degrees.
  const GeoPlace half = At(flight, 300);
  EXPECT_NEAR(half.latitude, std::atan2(z, std::hypot(x, y)) * 180 / std::numbers::pi, 1e-9);
  EXPECT_NEAR(half.longitude, std::atan2(y, x) * 180 / std::numbers::pi, 1e-9);
}

// Raw columns skip the degree conversion, so extreme values reach StateAt untouched, including
// INT64_MIN as a longitude.
TEST(FlightBetweenRows, EachRowsOwnSecondIsExactlyTheRowAndTheEndsHold) {
  // Raw values as given, one latitude beyond the pole's as a damaged server might hold.
  const Flight flight = Read(
      "time,lat_raw,lon_raw,vis_raw\r\n"
      "10,123456789012345,-987654321098765432,150\r\n"
      "17,9000000000000000000,4611686018427387905,250\r\n"
      "40,-42957189152768000,-9223372036854775808,350\r\n");
  // At each row's own second the state must be that row's raw values, bit for bit, with no
  // interpolation rounding.
  for (const FlightRow& row : flight.rows) {
    FlightState state = StateAt(flight, row.time);
    EXPECT_EQ(state.latitude_raw, row.latitude_raw) << row.time;
    EXPECT_EQ(state.longitude_raw, row.longitude_raw) << row.time;
    EXPECT_EQ(state.visibility_raw, row.visibility_raw) << row.time;
  }
  // Before the first row (0 and 9 s) the first row's place holds.
  for (std::int64_t second : {0, 9}) {
    EXPECT_EQ(StateAt(flight, second).latitude_raw, 123456789012345) << second;
  }
  // After the last row (41 s and far beyond) the last row's place holds.
  for (std::int64_t second : {41, 1000000}) {
    EXPECT_EQ(StateAt(flight, second).longitude_raw, INT64_MIN) << second;
  }
  // Between them, places on the sphere.
  for (std::int64_t second = 11; second < 40; ++second) {
    // Second 17 is a row whose latitude lies beyond the pole's by design, so only the seconds
    // strictly between rows must stay within 90 degrees.
    if (second == 17) continue;
    const GeoPlace here = At(flight, second);
    EXPECT_LE(std::fabs(here.latitude), 90.0) << second;
  }
}

TEST(FlightBetweenRows, VisibilityAndClockHoldUntilTheNextRow) {
  const Flight flight = Read(
      "time,lat,lon,vis_raw,clock\r\n"
      "0,10,20,1000,23:59:50\r\n"
      "20,10.1,20.05,250,23:59:59\r\n"
      "40,10,20.1,99,0:0:10\r\n");
  // Visibility and clock change in steps: each row's values hold through the second before the
  // next row, and the last row's values hold past its own time (40 to 60 s).
  struct Expected {
    std::int64_t from, to;
    std::uint16_t visibility;
    std::array<std::uint8_t, 3> clock;
  } spans[] = {{0, 19, 1000, {23, 59, 50}}, {20, 39, 250, {23, 59, 59}}, {40, 60, 99, {0, 0, 10}}};
  for (const Expected& span : spans) {
    for (std::int64_t second = span.from; second <= span.to; ++second) {
      FlightState state = StateAt(flight, second);
      EXPECT_EQ(state.visibility_raw, span.visibility) << second;
      EXPECT_EQ((std::array<std::uint8_t, 3>{state.clock[0], state.clock[1], state.clock[2]}),
                span.clock)
          << second;
    }
  }
  // Without a clock column the clock runs with the flight's time.
  FlightState state = StateAt(Read("time,lat,lon,vis_sm\r\n" + kRows), 75);
  // With no clock column the clock starts at 12:00:00 and advances with flight time, so 75 s gives
  // 12:01:15.
  EXPECT_EQ((std::array<std::uint8_t, 3>{state.clock[0], state.clock[1], state.clock[2]}),
            (std::array<std::uint8_t, 3>{12, 1, 15}));
}

TEST(FlightBetweenRows, TakesTheShortWayAcrossTheAntimeridianAndOverThePole) {
  // From 179.5 E to 179.5 W the short way crosses the antimeridian, so every second's longitude
  // stays at or above 179.49 in magnitude instead of sweeping back through 0.
  const Flight date_line = Read("time,lat,lon,vis_sm\r\n0,10,179.5,1\r\n60,10,-179.5,1\r\n");
  for (int second = 0; second <= 60; ++second) {
    EXPECT_GE(std::fabs(At(date_line, second).longitude), 179.49) << second;
  }
  // 89 N on opposite meridians: the great circle runs over the pole.
  const Flight polar = Read("time,lat,lon,vis_sm\r\n0,89,0,1\r\n60,89,180,1\r\n");
  // Halfway along, at 30 s, the arc over the pole reaches 90 degrees; a quarter of the way it is
  // still on meridian 0, and at three quarters it is on meridian 180.
  EXPECT_NEAR(At(polar, 30).latitude, 90.0, 1e-6);
  EXPECT_NEAR(At(polar, 15).longitude, 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(At(polar, 45).longitude), 180.0, 1e-9);
}

// Only visibility changes between rows, so the place must come back as the exact raw values every
// second, with no drift from the great-circle arithmetic.
TEST(FlightBetweenRows, AStandstillHoldsEveryBit) {
  const Flight flight = Read(
      "time,lat,lon,vis_sm\r\n0,51.4706,-0.461941,10\r\n100,51.4706,-0.461941,1\r\n"
      "200,51.4706,-0.461941,10\r\n");
  for (int second = 0; second <= 200; ++second) {
    FlightState state = StateAt(flight, second);
    EXPECT_EQ(state.latitude_raw, LatitudeRaw(51.4706)) << second;
    EXPECT_EQ(state.longitude_raw, LongitudeRaw(-0.461941)) << second;
  }
}

// A port of the flight tests: only its place and range matter to them.
PortRecord Port(double latitude, double longitude, float range, const char* label) {
  // The third argument is fixed at 5.5 because only place and range matter here.
  return test::MakePort(latitude, longitude, 5.5f, range, label);
}

// Findings are the flight's notes followed by its warnings, compared exactly and in order.
struct FindingsCase {
  const char* name;
  std::string flight;
  std::vector<PortRecord> ports;
  std::vector<std::string> findings;
};

class FlightFindingsBesidePorts : public ::testing::TestWithParam<FindingsCase> {};

TEST_P(FlightFindingsBesidePorts, NameTheStretchesTooFastForTheSmallestRange) {
  const FindingsCase& c = GetParam();
  EXPECT_EQ(FlightFindings(Read(c.flight), c.ports), c.findings);
}

// Two ports with 25 km ranges; kFastLeg's middle leg exceeds that range, while the ten-minute
// kRows flight stays well inside it.
const std::vector<PortRecord> kLondon = {Port(51.4706, -0.461941, 25, "EGLL"),
                                         Port(51.148102, -0.190278, 25, "EGKK")};
// 0.3345 degrees of latitude: 37.2 km on the module's sphere.
const std::string kFastLeg =
    "time,lat,lon,vis_sm\r\n0,51,0,10\r\n16,51,0,10\r\n32,51.3345,0,10\r\n48,51.3345,0,10\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FlightFindingsBesidePorts,
    ::testing::Values(
        // Ten minutes from north of Heathrow to Gatwick: 2 km a look, well inside 25 km.
        FindingsCase{"TwoRowsToGatwick", "time,lat,lon,vis_sm\r\n" + kRows, kLondon, {}},
        FindingsCase{"OneFastLeg",
                     kFastLeg,
                     kLondon,
                     {"flight.csv:3-4: warning: the aircraft moves 37.2 km in 16 s here, farther "
                      "than the smallest range, 25 km of port 1 \"EGLL\": the module may never "
                      "see it in range"}},
        // Three fast legs in a row are one stretch, with the fastest; a slow leg parts two.
        FindingsCase{"StretchesOfFastLegs",
                     "time,lat,lon,vis_sm\r\n0,51,0,10\r\n16,51.2,0,10\r\n24,51.4,0,10\r\n"
                     "40,51.5,0,10\r\n1000,51.6,0,10\r\n1001,51.61,0,10\r\n",
                     {Port(0, 0, 30, "BIG"), Port(51, 0, 0, "ZERO"), Port(52, 0, 1.5f, "SMAL")},
                     {"flight.csv:2-5: warning: the aircraft moves up to 44.5 km in 16 s here, "
                      "farther than the smallest range, 1.5 km of port 3 \"SMAL\": the module "
                      "may never see it in range",
                      "flight.csv:6-7: warning: the aircraft moves 17.8 km in 16 s here, farther "
                      "than the smallest range, 1.5 km of port 3 \"SMAL\": the module may never "
                      "see it in range"}},
        // Ports the aircraft can never be in range of say nothing of its speed.
        FindingsCase{
            "NoPortInReach", kFastLeg, {Port(51, 0, 0, "ZERO"), Port(NAN, 0, 5, "NAN")}, {}},
        FindingsCase{"NoPorts", kFastLeg, {}, {}},
        // What the reader noted comes first.
        FindingsCase{"NoteThenWarning",
                     "\xEF\xBB\xBF" + kFastLeg,
                     kLondon,
                     {"flight.csv:1: note: a UTF-8 byte order mark (as Excel's \"CSV UTF-8\" "
                      "writes) before the column names: skipped",
                      "flight.csv:3-4: warning: the aircraft moves 37.2 km in 16 s here, farther "
                      "than the smallest range, 25 km of port 1 \"EGLL\": the module may never "
                      "see it in range"}}),
    [](const ::testing::TestParamInfo<FindingsCase>& param) { return param.param.name; });

}  // namespace
}  // namespace qel::sim
