// The cycle's quick out-of-range tests must never turn away a port that the full
// distance puts in range: ports laid on both sides of their range's edge, all round
// the aircraft, at the poles and across the antimeridian.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "light/evaluation.h"
#include "light/range_screen.h"
#include "qelsim/flights/flight.h"
#include "support/module_fixture.h"
#include "support/test_names.h"

namespace qel {
namespace {

class CycleShortcutTest : public test::ModuleFixture {};

struct Place {
  double latitude;
  double longitude;
};

TEST_F(CycleShortcutTest, DecidesAsTheFullDistanceDoes) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Place aircraft_places[] = {{55.97, 37.41}, {0.0, 0.0},      {-45.5, 179.95},
                                   {89.5, -120.0}, {-89.99, 10.0},  {12.0, -179.99},
                                   {89.999, 0.0},  {-89.999, 45.0}, {100.0, 30.0}};
  bool started_once = false;
  for (const Place& place : aircraft_places) {
    // Where the module will find the aircraft after the raw round trip.
    const double latitude = LatitudeDeg(sim::LatitudeRaw(place.latitude));
    const double longitude = LongitudeDeg(sim::LongitudeRaw(place.longitude));
    std::string ini;
    std::vector<PortRecord> ports;
    for (int i = 0; i < 400; ++i) {
      PortRecord port{};
      const double spread = i % 4 == 0 ? 0.01 : i % 4 == 1 ? 1.0 : i % 4 == 2 ? 10.0 : 90.0;
      // Latitudes are taken as written: beyond a pole is a place too.
      port.latitude = latitude + spread * (2 * unit(random) - 1);
      if (i % 5 == 0) port.latitude = latitude;  // on the aircraft's parallel
      port.longitude = longitude + std::min(spread * 4, 180.0) * (2 * unit(random) - 1);
      if (i % 7 == 0) port.longitude += i % 2 == 0 ? 360.0 : -360.0;  // written a turn away
      const double distance = DistanceKm(port.latitude, port.longitude, latitude, longitude);
      // The range right at the distance, one float step either side, or anywhere.
      float range = static_cast<float>(distance);
      if (i % 3 == 0) range = std::nextafter(range, 0.0f);
      if (i % 3 == 1) range = std::nextafter(range, 1e9f);
      if (i % 11 == 0) range = static_cast<float>(3000 * unit(random));
      port.range = range;
      ports.push_back(port);
      char line[100];
      std::snprintf(line, sizeof line, "%.17g;%.17g;5;%.9g;P\n", port.latitude, port.longitude,
                    static_cast<double>(port.range));
      ini += line;
    }
    std::set<int> expected;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const PortRecord& port = ports[i];
      if (InRange(port, DistanceKm(port.latitude, port.longitude, latitude, longitude))) {
        expected.insert(static_cast<int>(i) + 1);
      }
    }

    if (started_once) Stop();
    Start(ini.c_str());
    started_once = true;
    Fly(place.latitude, place.longitude, 100);
    Tick(16);
    // The port numbers of the LIGHTS lines. Read without std::regex, whose
    // std::function GCC 12 takes for uninitialised under the sanitizers.
    std::set<int> acted_on;
    const std::string log = Log();
    for (std::size_t at = log.find("LIGHTS O"); at != std::string::npos;
         at = log.find("LIGHTS O", at + 1)) {
      const std::size_t port = log.find(": Port ", at);
      acted_on.insert(std::atoi(log.c_str() + port + 7));
    }
    EXPECT_EQ(acted_on, expected) << "aircraft at " << place.latitude << ", " << place.longitude;
    EXPECT_FALSE(expected.empty());
  }
}

// Places the quick tests once got wrong: beyond a pole, where the meridian arc is no
// lower bound, and coordinates so large that the double reading is off by metres.
struct EdgeCase {
  const char* what;
  const char* ini;
  std::int64_t latitude_raw;
  std::int64_t longitude_raw;
  const char* line;
  friend void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.what; }
};

class CycleShortcutEdges : public CycleShortcutTest,
                           public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(CycleShortcutEdges, GiveTheFullTestsDecision) {
  const EdgeCase& c = GetParam();
  Start(c.ini);
  server_->SetState({.hour = 12,
                     .visibility_raw = 200,
                     .latitude_raw = c.latitude_raw,
                     .longitude_raw = c.longitude_raw,
                     .light_word = 0x0000});
  Tick(16);
  const std::string log = Log();
  EXPECT_EQ(log.substr(log.find("Sys_1Hz")),
            std::string("Sys_1Hz: Click! Time: FS clock = 12:00:00 \r\n") + c.line + "\r\n");
  EXPECT_EQ(server_->LightWord(), 0x8000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CycleShortcutEdges,
    ::testing::Values(
        EdgeCase{"port beyond the north pole", "90.05;90;5;6;NP\r\n", sim::LatitudeRaw(89.99), 0,
                 "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 90.050000, lon: 90.000000, "
                 "Aircraft lat: 89.990000, lon: 0.000000, Range:  5.671448 km"},
        EdgeCase{"port at 100 degrees", "100;180;5;30\r\n", sim::LatitudeRaw(80.05), 0,
                 "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 100.000000, lon: 180.000000, "
                 "Aircraft lat: 80.050000, lon: 0.000000, Range:  5.561313 km"},
        EdgeCase{"aircraft at 100 degrees", "80.05;180;5;30\r\n", 47730210169742222, 0,
                 "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 80.050000, lon: 180.000000, "
                 "Aircraft lat: 100.000000, lon: 0.000000, Range:  5.561313 km"},
        EdgeCase{"huge latitude", "179632712187.904;10;5;9.2858;HLAT\r\n",
                 sim::LatitudeRaw(27.987291708311616), sim::LongitudeRaw(10),
                 "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 179632712187.903992, "
                 "lon: 10.000000, Aircraft lat: 27.987292, lon: 10.000000, Range:  9.285698 km"},
        EdgeCase{"huge longitude", "10;392452636.672;5;2.694643\r\n", sim::LatitudeRaw(10),
                 sim::LongitudeRaw(76.6966),
                 "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 10.000000, lon: "
                 "392452636.672000, Aircraft lat: 10.000000, lon: 76.696600, Range:  2.694643 km"}),
    [](const ::testing::TestParamInfo<EdgeCase>& param) {
      return test::CamelCaseName(param.param.what);
    });

// Random positions of every kind a port file or the raw conversion can give, and
// kinds neither can: the quick tests may turn a port away only when the full test
// finds it out of range too.
class AnyPlace {
 public:
  explicit AnyPlace(std::uint64_t seed) : random_(seed) {}

  double Latitude() {
    switch (Pick(9)) {
      case 0:
        return Uniform(-90, 90);
      case 1:
        return Sign() * (90 - std::ldexp(Unit(), -Pick(60)));  // just short of a pole
      case 2:
        return Sign() * (90 + std::ldexp(Unit(), -Pick(60)));  // just beyond one
      case 3:
        return Sign() * std::nextafter(90.0, Pick(2) ? 0.0 : 180.0);
      case 4:
        return Uniform(-200, 200);
      case 5:
        return Huge();
      case 6:
        return Special();
      case 7:
        return LatitudeDeg(static_cast<std::int64_t>(random_()));
      default:
        return Sign() * 90.0;
    }
  }
  double Longitude() {
    switch (Pick(8)) {
      case 0:
        return Uniform(-180, 180);
      case 1:
        return Sign() * Uniform(180, 540);  // a turn or so out
      case 2:
        return Sign() * (720 + Uniform(-1e-6, 1e-6));  // two turns out
      case 3:
        return Sign() * std::pow(10.0, Uniform(3, 12));
      case 4:
        return Huge();
      case 5:
        return Special();
      default:
        return LongitudeDeg(static_cast<std::int64_t>(random_()));
    }
  }
  // A port near the aircraft, up to four turns away at times, or anywhere at all.
  PortRecord PortNear(double latitude, double longitude) {
    PortRecord port{};
    if (Pick(4) == 0) {
      port.latitude = Latitude();
      port.longitude = Longitude();
    } else {
      const double scale = std::pow(10.0, Uniform(-9, 1.5));
      port.latitude = latitude + scale * Uniform(-1, 1);
      port.longitude = longitude + scale * Uniform(-1, 1) + 360.0 * (Pick(9) - 4) * (Pick(3) == 0);
    }
    const double distance = DistanceKm(port.latitude, port.longitude, latitude, longitude);
    // Mostly right at the edge: the range one float step either side of the distance.
    switch (Pick(8)) {
      case 0:
        port.range = static_cast<float>(Uniform(0, 25000));
        break;
      case 1:
        port.range = static_cast<float>(Special());
        break;
      case 2:
        port.range = Pick(2) ? 0.0f : -5.0f;
        break;
      default: {
        port.range = static_cast<float>(distance);
        if (Pick(2)) port.range = std::nextafter(port.range, Pick(2) ? 0.0f : 1e9f);
      }
    }
    return port;
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  double Unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  double Uniform(double low, double high) { return low + (high - low) * Unit(); }
  double Sign() { return Pick(2) ? 1.0 : -1.0; }
  double Huge() { return Sign() * std::pow(10.0, Uniform(3, 308)); }
  double Special() {
    switch (Pick(3)) {
      case 0:
        return std::numeric_limits<double>::infinity();
      case 1:
        return -std::numeric_limits<double>::infinity();
      default:
        return std::numeric_limits<double>::quiet_NaN();
    }
  }

  std::mt19937_64 random_;
};

TEST(RangeScreen, NeverTurnsAwayAPortTheFullTestPutsInRange) {
  AnyPlace any(20261212);
  int screened = 0, in_range = 0, wrong = 0;
  for (int aircraft_at = 0; aircraft_at < 3000; ++aircraft_at) {
    const double latitude = any.Latitude();
    const double longitude = any.Longitude();
    const ScreenedAircraft aircraft = ScreenAircraft(latitude, longitude);
    for (int i = 0; i < 100; ++i) {
      const PortRecord port = any.PortNear(latitude, longitude);
      const bool full =
          InRange(port, DistanceKm(port.latitude, port.longitude, latitude, longitude));
      const bool turned_away = SurelyOutOfRange(port, aircraft);
      screened += turned_away;
      in_range += full;
      if (turned_away && full && ++wrong <= 10) {
        ADD_FAILURE() << std::setprecision(17) << "port " << port.latitude << ", " << port.longitude
                      << " range " << port.range << ", aircraft " << latitude << ", " << longitude;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The comparison means something only when both kinds of port are common.
  EXPECT_GT(screened, 10000);
  EXPECT_GT(in_range, 10000);
}

}  // namespace
}  // namespace qel
