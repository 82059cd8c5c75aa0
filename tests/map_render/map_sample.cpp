// Writes made-up dry-run maps for the browser to render: a short flight between
// two ports, a crowded one whose labels must spread out, and a page of text
// set in the map's fonts beside the widths the map reserves for it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qelsim/base/files.h"
#include "qelsim/base/text.h"
#include "qelsim/map/svg_map.h"
#include "qelsim/map/svg_text.h"
#include "support/port_record.h"

namespace {

constexpr auto& Port = qel::test::MakePort;

// Two ports, the light switched on and off again between them.
qel::sim::DryRun TwoPorts() {
  qel::sim::DryRun run;
  run.ports = {Port(55.97, 37.41, 5, 30, "UUEE"), Port(55.41, 37.90, 3, 25, "UUDD")};
  bool was_on = false;
  for (int second = 1; second <= 480; ++second) {
    double latitude = 56.40 - 0.0025 * second;
    double longitude = 37.20 + 0.0016 * second;
    bool on = second >= 112 && second < 320;
    double visibility = on ? 3.218 : 8.045;
    run.track.push_back({second, latitude, longitude, visibility, on});
    if (on != was_on) run.switches.push_back({second, latitude, longitude, visibility, on});
    was_on = on;
  }
  return run;
}

// Everything at once in a small space: a dozen ports on one spot, among them
// labels of markup, UTF-8 and control bytes; airports under the start and the
// end; a switch every few seconds along the track, and a pile of them on the
// edge of the frame.
qel::sim::DryRun Crowded() {
  qel::sim::DryRun run;
  const char* labels[] = {"<&\">", "Z\xC3\xBCr", "A\x01\n", "WWWW", "MMMM", "@@@@",
                          "P007",  "P008",       "P009",    "P010", "P011", "P012"};
  for (int i = 0; i < 12; ++i) {
    run.ports.push_back(Port(51.47 + 0.001 * i, -0.45, 5, 8.0f + static_cast<float>(i), labels[i]));
  }
  run.ports.push_back(Port(51.15, -0.19, 5, 25, "EGKK"));
  run.airports = {{"EGLL", "London Heathrow Airport", 51.4706, -0.461941},
                  {"EGKK", "London Gatwick Airport", 51.148102, -0.190278}};
  const int seconds = 600;
  for (int second = 1; second <= seconds; ++second) {
    double t = (second - 1) / double(seconds - 1);
    double latitude = 51.4706 + (51.148102 - 51.4706) * t;
    double longitude = -0.461941 + (-0.190278 + 0.461941) * t;
    bool on = second / 40 % 2 == 1;
    run.track.push_back({second, latitude, longitude, on ? 3.218 : 8.045, on});
    if (second > 1 && on != run.track[second - 2].light_on) {
      run.switches.push_back({second, latitude, longitude, on ? 3.218 : 8.045, on});
    }
  }
  // Standing at the end, the visibility on a step.
  for (int second = seconds + 1; second <= seconds + 17 * 16; second += 16) {
    bool on = (second - seconds) / 16 % 2 == 0;
    run.track.push_back({second, 51.148102, -0.190278, on ? 4.827 : 6.436, on});
    run.switches.push_back({second, 51.148102, -0.190278, on ? 4.827 : 6.436, on});
  }
  return run;
}

// Text of every kind in each font a browser may choose, each with the box the
// map would reserve for it.
std::string FontPage() {
  const char* families[] = {"sans-serif", "DejaVu Sans", "Liberation Sans", "Arial"};
  std::string samples[] = {"16 s: vis 4.827 km",
                           "17 switches, 16 s to 272 s: vis 3.218 km",
                           "<&\">",
                           "WWWW",
                           "MMMM",
                           "@@@@",
                           "port 1 UUEE lies outside the frame"};
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  // Drawn at one pixel a unit: far smaller, pixel rounding would blur what is measured.
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1400\" height=\"86000\" "
      "viewBox=\"0 0 1400 86000\" font-family=\"sans-serif\" "
      "text-rendering=\"geometricPrecision\">\n";
  double y = 40;
  auto add = [&](const char* family, const qel::sim::TextKind& kind, const std::string& shown) {
    svg += qel::sim::Printf(
        "<text x=\"10\" y=\"%.0f\" font-family=\"%s\" font-size=\"%g\" font-weight=\"%s\" "
        "data-width=\"%.3f\" data-ascent=\"%.3f\" data-descent=\"%.3f\">",
        y, family, kind.font.size, kind.font.bold ? "bold" : "normal",
        qel::sim::TextWidth(shown, kind.font), qel::sim::TextAscent(kind.font),
        qel::sim::TextDescent(kind.font));
    svg += qel::sim::XmlText(shown) + "</text>\n";
    y += 30;
  };
  for (const char* family : families) {
    for (const qel::sim::TextKind& kind : qel::sim::kTextKinds) {
      add(family, kind, printable);
      for (const std::string& sample : samples) add(family, kind, sample);
      // Each character alone, eight times over, so that no wide one hides in an average.
      for (char c = '!'; c <= '~'; ++c) add(family, kind, std::string(8, c));
    }
  }
  return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc == 3 ? argv[1] : "";
  if (!(argc == 2 || (argc == 3 && (kind == "--crowded" || kind == "--fonts")))) {
    std::fprintf(stderr, "usage: %s [--crowded|--fonts] FILE.svg\n", argv[0]);
    return 2;
  }
  std::string path = argv[argc - 1];
  std::string error;
  if (kind == "--fonts") {
    if (!qel::sim::WriteFileBytes(path, FontPage(), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (!qel::sim::WriteSvgMap(path, kind == "--crowded" ? Crowded() : TwoPorts(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
