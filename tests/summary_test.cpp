// The summary at the end of a dry run, from what the module logged each second.
#include "qelsim/run/summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qel::sim {
namespace {

PortRecord Port(const char* label) {
  PortRecord port{};
  std::memcpy(port.label, label, std::strlen(label));
  return port;
}

std::string Lights(const char* on_off, int port, double visibility, double distance) {
  char line[256];
  std::snprintf(line, sizeof line,
                "LIGHTS %s: Port %d, Visibility - %f km: lat: 1.000000, lon: 2.000000, Aircraft "
                "lat: 1.000000, lon: 2.000000, Range:  %f km\r\n",
                on_off, port, visibility, distance);
  return line;
}

const std::uint8_t kNoon[3] = {12, 0, 16};
const std::uint8_t kLater[3] = {12, 0, 32};

TEST(RunSummary, ListsTheSecondsTheBitChangedWithTheDecidingPort) {
  RunSummary summary({Port("AAAA"), Port("BB")}, 0x0000);
  summary.Start("Module init OK!\r\n");
  for (int s = 1; s < 16; ++s) summary.Record(s, kNoon, 0, "");
  // Two ports in range: the bit goes on and off again within the second, no change.
  summary.Record(16, kNoon, 0x0000,
                 "Sys_1Hz: Click! Time: FS clock = 12:00:16 \r\n" + Lights("ON", 1, 3.218, 5) +
                     Lights("OFF", 2, 3.218, 7));
  summary.Record(32, kLater, 0x8000,
                 "Sys_1Hz: Click! Time: FS clock = 12:00:32 \r\n" + Lights("ON", 2, 1.609, 2.5));
  EXPECT_EQ(summary.Text(),
            "cycles run: 2 in 32 seconds (seconds 16 to 32, one every 16)\n"
            "light bit: switched once\n"
            "   second  clock     light  port    visibility  distance\n"
            "       32  12:00:32  on     2 \"BB\"    1.609 km  2.500 km\n"
            "failures: none\n");
}

TEST(RunSummary, CountsFailuresByKindAndAMissingPortList) {
  RunSummary summary({}, 0x8000);
  summary.Start("Module init OK!\r\nUnable open QEL.INI!\r\n");
  const std::string not_opened = "Sys_1Hz: Click! QEL module IPC server not opened !\r\n";
  summary.Record(16, kNoon, 0x8000, not_opened);
  summary.Record(32, kNoon, 0x8000,
                 "Sys_1Hz: Click! Request for time failed: IPC timed out all retries\r\n");
  summary.Record(48, kNoon, 0x0000, not_opened);
  EXPECT_EQ(summary.Text(),
            "cycles run: 3 in 48 seconds (seconds 16 to 48, one every 16)\n"
            "light bit: switched once\n"
            "   second  clock     light  port  visibility  distance\n"
            "       48  12:00:16  off    -              -         -\n"
            "failures: 4\n"
            "  1 x Unable open QEL.INI!\n"
            "  2 x QEL module IPC server not opened !\n"
            "  1 x Request for time failed: IPC timed out all retries\n");
}

TEST(DescribeCycle, NamesThePortsThatActedAndTheFailures) {
  EXPECT_EQ(DescribeCycle("Sys_1Hz: Click! Time: FS clock = 12:00:16 \r\n"), "no port in range");
  EXPECT_EQ(DescribeCycle(Lights("ON", 1, 1, 1) + Lights("OFF", 3, 1, 1) +
                          "Request for lights failed: IPC timed out all retries\r\n"),
            "port 1 ON, port 3 OFF; Request for lights failed: IPC timed out all retries");
}

}  // namespace
}  // namespace qel::sim
