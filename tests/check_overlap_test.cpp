// --check's overlap findings on long lists, where only ports near in latitude are
// measured against each other: every overlapping pair must still be named, once,
// in port order, whatever the ranges and wherever the ports lie.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/ports/check.h"

namespace qel::sim {
namespace {

TEST(CheckOverlaps, EveryOverlappingPairIsNamedAsAPlainSearchFindsIt) {
  std::mt19937 random(14);
  std::uniform_real_distribution<double> lat(-60, 60), lon(-180, 180), unit(0, 1);
  std::string list;
  char line[128];
  const int kPorts = 600;
  for (int i = 0; i < kPorts; ++i) {
    // Clusters, so that many pairs overlap; a few ports with wide ranges, ports near
    // the poles and one off the earth, where a band of latitude says nothing.
    double a = i % 3 == 0 ? 51 + unit(random) : lat(random);
    double o = i % 3 == 0 ? unit(random) : lon(random);
    if (i % 97 == 5) a = 89.9 - unit(random) * 0.2;
    if (i == 300) a = 95;
    double range = i % 50 == 7 ? 2500 + unit(random) * 100 : 5 + unit(random) * 40;
    std::snprintf(line, sizeof line, "%.6f;%.6f;5;%.3f;P%03d\r\n", a, o, range, i);
    list += line;
  }
  PortListCheck check = ExaminePortList(list);
  ASSERT_EQ(check.ports.size(), static_cast<std::size_t>(kPorts));

  std::vector<std::string> expected;
  for (std::size_t j = 0; j < check.ports.size(); ++j) {
    const PortRecord& later = check.ports[j].record;
    for (std::size_t i = 0; i < j; ++i) {
      const PortRecord& earlier = check.ports[i].record;
      double apart =
          DistanceKm(earlier.latitude, earlier.longitude, later.latitude, later.longitude);
      if (apart < static_cast<double>(earlier.range) + static_cast<double>(later.range)) {
        expected.push_back("port " + std::to_string(j + 1) + " \"" + std::string(LabelOf(later)) +
                           "\" overlaps port " + std::to_string(i + 1) + " ");
      }
    }
  }
  std::vector<std::string> found;
  for (const CheckFinding& f : check.findings) {
    std::size_t at = f.text.find(" overlaps port ");
    if (at == std::string::npos) continue;
    std::size_t end = f.text.find(' ', at + 15);
    found.push_back(f.text.substr(0, end + 1));
  }
  EXPECT_GT(expected.size(), 1000u);  // the clusters and wide ranges did their part
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace qel::sim
