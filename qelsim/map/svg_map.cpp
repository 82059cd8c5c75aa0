// SVG drawing of a dry run. Positions are projected to kilometres east and north
// of the map's middle, so a port's range in km is its circle's radius as it stands.
#include "qelsim/map/svg_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

// The drawing in user units; the root element scales it to the browser window.
constexpr double kWidth = 1000;
constexpr double kMaxMapHeight = 640;
constexpr double kPad = 16;
constexpr double kLegendLine = 24;
// Far from the poles the cos(latitude) scale stays usable; nearer, it would blow up.
constexpr double kMaxMidLatitude = 85;

constexpr const char* kStyle =
    ".background{fill:#ffffff}"
    ".frame{fill:#f4f7fa;stroke:#c8d0d8;stroke-width:1}"
    ".port,.legend-port{fill:#2a6fdb;fill-opacity:0.08;stroke:#2a6fdb;stroke-width:2}"
    ".port-centre{fill:#2a6fdb}"
    ".port-label{fill:#1b4a94;font-weight:bold;text-anchor:middle}"
    ".track-on{fill:none;stroke:#f0a000;stroke-width:4;stroke-linejoin:round;"
    "stroke-linecap:round}"
    ".track-off{fill:none;stroke:#8c8c8c;stroke-width:4;stroke-linejoin:round;"
    "stroke-linecap:round}"
    ".dot-on{fill:#f0a000}.dot-off{fill:#8c8c8c}"
    ".switch-dot{fill:#d0021b;stroke:#ffffff;stroke-width:1.5}"
    ".switch-label{fill:#8a0012;font-size:12px}"
    ".leader{stroke:#8a0012;stroke-width:1}"
    ".start{fill:#1a9850;stroke:#ffffff;stroke-width:1.5}"
    ".end{fill:#222222;stroke:#ffffff;stroke-width:1.5}"
    ".end-label{fill:#222222;font-size:12px;font-weight:bold}"
    ".legend-title{font-weight:bold}"
    ".legend-note{fill:#8a0012}"
    ".scale-bar{stroke:#333333;stroke-width:2}";
// Only in maps of a planned route, so that other maps keep their bytes.
constexpr const char* kRouteStyle =
    ".airport{fill:#6a3d9a;stroke:#ffffff;stroke-width:1.5}"
    ".airport-label{fill:#4a2a6e;font-size:12px;font-weight:bold}";

// Text for element content and attribute values: escapes first make every byte
// printable ASCII, so no label can break the document's encoding.
std::string Xml(std::string_view text) {
  std::string out;
  for (char c : EscapeText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool Placeable(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude);
}

// The radius a port is drawn with: a range the aircraft can never be within, or
// one that reaches everywhere, has no circle to show.
double DrawnRangeKm(const PortRecord& port) {
  double range = port.range;
  return std::isfinite(range) && range > 0 ? range : 0.0;
}

struct Point {
  double x, y;
};

// Label boxes in drawing units: text of 12 units drawn from its baseline.
constexpr double kLabelCharWidth = 7.0;
constexpr double kLabelHeight = 12.0;

struct Rect {
  double left, top, right, bottom;
  bool Meets(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  bool Holds(Point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

// Whether the segment a-b passes through the rectangle (Liang-Barsky clipping).
bool SegmentMeets(Point a, Point b, const Rect& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      double t = q[i] / p[i];
      if (p[i] < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
      if (t0 > t1) return false;
    }
  }
  return true;
}

// Whether a circle's outline passes through the rectangle: its centre is nearer
// than the radius to some point of it and farther than the radius from another.
bool OutlineMeets(Point c, double radius, const Rect& r) {
  double nx = std::clamp(c.x, r.left, r.right) - c.x;
  double ny = std::clamp(c.y, r.top, r.bottom) - c.y;
  double fx = std::max(std::fabs(c.x - r.left), std::fabs(c.x - r.right));
  double fy = std::max(std::fabs(c.y - r.top), std::fabs(c.y - r.bottom));
  return nx * nx + ny * ny <= radius * radius && fx * fx + fy * fy >= radius * radius;
}

// A rectangle in km east and north; empty until something is put in it.
struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  bool valid() const { return min_x <= max_x && min_y <= max_y; }
  void Take(double x, double y, double r) {
    min_x = std::min(min_x, x - r), max_x = std::max(max_x, x + r);
    min_y = std::min(min_y, y - r), max_y = std::max(max_y, y + r);
  }
  bool Meets(const Box& other) const {
    return min_x <= other.max_x && other.min_x <= max_x && min_y <= other.max_y &&
           other.min_y <= max_y;
  }
};

// Equirectangular, scaled by cos(mid-latitude), in km from a reference meridian;
// longitudes are taken the short way round from it, so a track over the 180th
// meridian stays in one piece.
class Projection {
 public:
  explicit Projection(const DryRun& run) {
    reference_longitude_ = FirstLongitude(run);
    // The map frames the flight and the ports near it; a port list that spans a
    // continent would otherwise shrink the track to a dot. Ports farther off are
    // still drawn, clipped at the frame. Without a track, the frame holds every port.
    east_scale_ = 1;
    Box track = Bounds(run, /*ports=*/false, nullptr);
    const Box* near = nullptr;
    Box region;
    if (track.valid()) {
      double reach = std::max({track.max_x - track.min_x, track.max_y - track.min_y, 80.0}) / 2;
      region = {track.min_x - reach, track.max_x + reach, track.min_y - reach, track.max_y + reach};
      near = &region;
    }
    // The latitude band first, in degrees, for the scale east of the reference.
    Box band = Bounds(run, true, near);
    mid_latitude_ = band.valid() ? std::clamp((band.min_y + band.max_y) / 2 / kKmPerDegree,
                                              -kMaxMidLatitude, kMaxMidLatitude)
                                 : 0.0;
    east_scale_ = std::cos(mid_latitude_ * kPi / 180.0);
    if (near != nullptr) {
      track = Bounds(run, false, nullptr);
      double reach = std::max({track.max_x - track.min_x, track.max_y - track.min_y, 80.0}) / 2;
      region = {track.min_x - reach, track.max_x + reach, track.min_y - reach, track.max_y + reach};
    }
    view_ = Bounds(run, true, near);
    double min_x = view_.min_x, max_x = view_.max_x, min_y = view_.min_y, max_y = view_.max_y;
    if (!view_.valid()) min_x = -50, max_x = 50, min_y = -50, max_y = 50;
    // A single point, or a track along one line, still gets a map around it.
    double side = std::max({max_x - min_x, max_y - min_y, 2.0});
    double margin = side * 0.06;
    Widen(&min_x, &max_x, side);
    Widen(&min_y, &max_y, side / 4);
    min_x -= margin, max_x += margin, min_y -= margin, max_y += margin;
    view_ = {min_x, max_x, min_y, max_y};
    scale_ = std::min((kWidth - 2 * kPad) / (max_x - min_x), kMaxMapHeight / (max_y - min_y));
    width_ = (max_x - min_x) * scale_;
    height_ = (max_y - min_y) * scale_;
    left_ = (kWidth - width_) / 2 - min_x * scale_;
    top_ = kPad + max_y * scale_;
  }

  // Whether a port's circle shows, at least in part, inside the frame.
  bool InView(const PortRecord& port) const {
    if (!Placeable(port.latitude, port.longitude)) return false;
    Point p = Km(port.latitude, port.longitude);
    double r = DrawnRangeKm(port);
    return Box{p.x - r, p.x + r, p.y - r, p.y + r}.Meets(view_);
  }

  Point operator()(double latitude, double longitude) const {
    Point km = Km(latitude, longitude);
    return {left_ + km.x * scale_, top_ - km.y * scale_};
  }
  double Length(double km) const { return km * scale_; }
  double scale() const { return scale_; }
  double mid_latitude() const { return mid_latitude_; }
  double map_left() const { return (kWidth - width_) / 2; }
  double map_width() const { return width_; }
  double map_height() const { return height_; }

 private:
  // The box around the track and switches and, with `ports`, the circles of the
  // ports that meet `near` (all of them when it is null).
  Box Bounds(const DryRun& run, bool ports, const Box* near) const {
    Box box;
    for (const TrackPoint& p : run.track) {
      if (Placeable(p.latitude, p.longitude)) Put(&box, p.latitude, p.longitude, 0);
    }
    for (const SwitchMark& s : run.switches) {
      if (Placeable(s.latitude, s.longitude)) Put(&box, s.latitude, s.longitude, 0);
    }
    if (!ports) return box;
    for (const PortRecord& port : run.ports) {
      if (!Placeable(port.latitude, port.longitude)) continue;
      Point p = Km(port.latitude, port.longitude);
      double r = DrawnRangeKm(port);
      if (near == nullptr || Box{p.x - r, p.x + r, p.y - r, p.y + r}.Meets(*near)) {
        box.Take(p.x, p.y, r);
      }
    }
    return box;
  }

  void Put(Box* box, double latitude, double longitude, double r) const {
    Point p = Km(latitude, longitude);
    box->Take(p.x, p.y, r);
  }

  static double FirstLongitude(const DryRun& run) {
    for (const TrackPoint& p : run.track) {
      if (Placeable(p.latitude, p.longitude)) return p.longitude;
    }
    for (const PortRecord& port : run.ports) {
      if (Placeable(port.latitude, port.longitude)) return port.longitude;
    }
    return 0;
  }

  static void Widen(double* low, double* high, double at_least) {
    double missing = at_least - (*high - *low);
    if (missing > 0) *low -= missing / 2, *high += missing / 2;
  }

  Point Km(double latitude, double longitude) const {
    double east = std::remainder(longitude - reference_longitude_, 360.0);
    return {east * east_scale_ * kKmPerDegree, latitude * kKmPerDegree};
  }

  double reference_longitude_ = 0;
  double mid_latitude_ = 0;
  double east_scale_ = 1;
  double scale_ = 1;
  double width_ = 0, height_ = 0, left_ = 0, top_ = 0;
  Box view_;
};

// A round length for the scale bar, at most `longest` km.
double ScaleBarKm(double longest) {
  double decade = std::pow(10.0, std::floor(std::log10(longest)));
  for (double step : {5.0, 2.0, 1.0}) {
    if (step * decade <= longest) return step * decade;
  }
  return decade;
}

class SvgWriter {
 public:
  explicit SvgWriter(const DryRun& run) : run_(run), projection_(run) {}

  std::string Render() {
    DrawPorts();
    DrawTrack();
    DrawAirports();
    DrawSwitches();
    std::string map;
    map.swap(body_);
    double legend_top = kPad + projection_.map_height() + kPad;
    DrawLegend(legend_top);
    double height = legend_top + static_cast<double>(legend_lines_) * kLegendLine + kPad;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += Printf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%%\" height=\"100%%\" "
        "viewBox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"xMidYMin meet\" "
        "font-family=\"sans-serif\" font-size=\"14\">\n",
        kWidth, std::ceil(height));
    svg += "<title>Qelmarin dry run</title>\n";
    svg += std::string("<style>") + kStyle;
    if (!run_.airports.empty()) svg += kRouteStyle;
    svg += "</style>\n";
    svg += Printf("<rect class=\"background\" x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\"/>\n",
                  kWidth, std::ceil(height));
    svg += Printf("<rect class=\"frame\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                  projection_.map_left(), kPad, projection_.map_width(), projection_.map_height());
    // Ports far from the flight reach beyond the frame: they are cut off at it.
    svg += Printf(
        "<clipPath id=\"map-frame\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\"/></clipPath>\n<g clip-path=\"url(#map-frame)\">\n",
        projection_.map_left(), kPad, projection_.map_width(), projection_.map_height());
    svg += map;
    svg += "</g>\n";
    svg += body_;
    svg += "</svg>\n";
    return svg;
  }

 private:
  void DrawPorts() {
    body_ += "<g class=\"ports\">\n";
    for (std::size_t i = 0; i < run_.ports.size(); ++i) {
      const PortRecord& port = run_.ports[i];
      std::string number = std::to_string(i + 1);
      std::string label = Xml(LabelOf(port));
      std::string title =
          "port " + number + " " + label +
          Printf(": threshold %g km, range %g km", static_cast<double>(port.threshold),
                 static_cast<double>(port.range));
      bool placed = Placeable(port.latitude, port.longitude);
      double radius = placed ? projection_.Length(DrawnRangeKm(port)) : 0;
      Point at = placed ? projection_(port.latitude, port.longitude) : Point{0, 0};
      body_ += "<circle class=\"port\" data-port=\"" + number + "\" data-label=\"" + label +
               Printf("\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"><title>", at.x, at.y, radius) + title +
               "</title></circle>\n";
      if (!placed) {
        Note("port " + number + " " + label + " is not drawn: its position is not a number");
        continue;
      }
      outlines_.push_back({at, radius});
      taken_.push_back({at.x - 4, at.y - 4, at.x + 4, at.y + 4});
      double label_width = static_cast<double>(label.size()) * 9.0;
      taken_.push_back({at.x - label_width / 2, at.y - 22, at.x + label_width / 2, at.y - 4});
      body_ +=
          Printf("<circle class=\"port-centre\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\"/>\n", at.x, at.y);
      body_ += Printf("<text class=\"port-label\" x=\"%.2f\" y=\"%.2f\">", at.x, at.y - 8) + label +
               "</text>\n";
      double range = port.range;
      if (!projection_.InView(port)) {
        Note("port " + number + " " + label + " lies outside the frame, far from the flight");
      }
      if (!(range > 0)) {
        Note("port " + number + " " + label +
             " has a range of 0 or less: never in range, drawn as its centre alone");
      } else if (std::isinf(range)) {
        Note("port " + number + " " + label +
             " has an infinite range: in range anywhere, drawn as its centre alone");
      }
    }
    body_ += "</g>\n";
  }

  void DrawTrack() {
    body_ += "<g class=\"track\">\n";
    std::vector<Point> leg;
    bool leg_on = false;
    auto flush = [&] {
      if (leg.size() == 1) {
        body_ += Printf("<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\"/>\n",
                        leg_on ? "dot-on" : "dot-off", leg[0].x, leg[0].y);
      } else if (leg.size() > 1) {
        body_ += Printf("<polyline class=\"%s\" points=\"", leg_on ? "track-on" : "track-off");
        for (std::size_t i = 0; i < leg.size(); ++i) {
          if (i > 0) body_ += ' ';
          AppendFixed(&body_, leg[i].x, 2);
          body_ += ',';
          AppendFixed(&body_, leg[i].y, 2);
          if (i > 0) segments_.push_back({leg[i - 1], leg[i]});
        }
        body_ += "\"/>\n";
      }
      leg.clear();
    };
    // A point where the aircraft stood still is written once: the same place
    // again adds nothing to the line but bytes.
    auto same = [](Point a, Point b) {
      return Fixed(a.x, 2) == Fixed(b.x, 2) && Fixed(a.y, 2) == Fixed(b.y, 2);
    };
    for (const TrackPoint& p : run_.track) {
      if (!Placeable(p.latitude, p.longitude)) {
        flush();
        continue;
      }
      Point at = projection_(p.latitude, p.longitude);
      // The bit a point shows holds until the next point's event, so a leg ends
      // on the point where the bit changed and the next leg starts there.
      if (!leg.empty() && p.light_on != leg_on) {
        if (!same(leg.back(), at)) leg.push_back(at);
        flush();
      }
      if (leg.empty()) leg_on = p.light_on;
      if (leg.empty() || !same(leg.back(), at)) leg.push_back(at);
      if (!have_start_) start_ = at, have_start_ = true;
      end_ = at;
    }
    flush();
    body_ += "</g>\n";
    if (run_.track.empty()) Note("no track: the dry run recorded no second");
  }

  // The route's airports: a diamond each, larger than the start and end marks that
  // may lie on it, with its identifier unless a port of that label is on the spot;
  // the name in its title.
  void DrawAirports() {
    if (run_.airports.empty()) return;
    std::vector<Point> marks;
    for (const AirportMark& a : run_.airports) {
      if (!Placeable(a.latitude, a.longitude)) continue;
      Point at = projection_(a.latitude, a.longitude);
      marks.push_back(at);
      taken_.push_back({at.x - 14, at.y - 14, at.x + 14, at.y + 14});
    }
    body_ += "<g class=\"airports\">\n";
    std::size_t k = 0;
    for (const AirportMark& a : run_.airports) {
      if (!Placeable(a.latitude, a.longitude)) continue;
      Point at = marks[k++];
      std::string ident = Xml(a.ident);
      body_ += "<g class=\"route-airport\" data-ident=\"" + ident + "\"><title>" + ident + " " +
               Xml(a.name) + "</title>";
      body_ +=
          Printf("<polygon class=\"airport\" points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f\"/>",
                 at.x, at.y - 14, at.x + 14, at.y, at.x, at.y + 14, at.x - 14, at.y);
      // A port of the same name on the spot already labels it.
      bool labelled = std::any_of(run_.ports.begin(), run_.ports.end(), [&](const PortRecord& p) {
        if (LabelOf(p) != a.ident || !Placeable(p.latitude, p.longitude)) return false;
        Point q = projection_(p.latitude, p.longitude);
        return std::hypot(q.x - at.x, q.y - at.y) < 4;
      });
      if (!labelled) body_ += PlaceLabel(at, 15, ident, "airport-label", "leader");
      body_ += "</g>\n";
    }
    body_ += "</g>\n";
  }

  void DrawSwitches() {
    body_ += "<g class=\"switches\">\n";
    for (const SwitchMark& s : run_.switches) {
      if (Placeable(s.latitude, s.longitude)) {
        Point at = projection_(s.latitude, s.longitude);
        taken_.push_back({at.x - 7, at.y - 7, at.x + 7, at.y + 7});
      }
    }
    DrawEnds();
    for (const SwitchMark& s : run_.switches) {
      std::string text = Printf("second %d: light switched %s, visibility %.3f km", s.second,
                                s.on ? "on" : "off", s.visibility_km);
      body_ +=
          Printf("<g class=\"switch\" data-second=\"%d\"><title>", s.second) + text + "</title>";
      if (Placeable(s.latitude, s.longitude)) {
        Point at = projection_(s.latitude, s.longitude);
        std::string label = Printf("%d s, %.3f km", s.second, s.visibility_km);
        body_ +=
            Printf("<circle class=\"switch-dot\" cx=\"%.2f\" cy=\"%.2f\" r=\"6\"/>", at.x, at.y);
        body_ += PlaceLabel(at, 9, label, "switch-label", "leader");
      }
      body_ += "</g>\n";
    }
    body_ += "</g>\n";
  }

  // Where the flight starts and ends, so that its direction shows.
  void DrawEnds() {
    if (!have_start_) return;
    body_ += "<g class=\"ends\">\n";
    taken_.push_back({start_.x - 9, start_.y - 9, start_.x + 9, start_.y + 9});
    taken_.push_back({end_.x - 9, end_.y - 9, end_.x + 9, end_.y + 9});
    // Larger than a switch's dot, so that one on the same spot leaves a ring of them.
    body_ +=
        Printf("<circle class=\"start\" cx=\"%.2f\" cy=\"%.2f\" r=\"9\"/>", start_.x, start_.y);
    body_ += PlaceLabel(start_, 12, "start", "end-label", "leader") + "\n";
    body_ += Printf("<rect class=\"end\" x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"18\"/>",
                    end_.x - 9, end_.y - 9);
    body_ += PlaceLabel(end_, 12, "end", "end-label", "leader") + "\n";
    body_ += "</g>\n";
  }

  // Puts a label near `at` where it crosses no track, no range circle's outline,
  // no port's dot or label and no other label: the nearest free place of a ring
  // of candidates, with a leader line when it had to move away. When no place is
  // free, the one with the fewest crossings.
  std::string PlaceLabel(Point at, double near, const std::string& text, const char* text_class,
                         const char* leader_class) {
    const double width = static_cast<double>(text.size()) * kLabelCharWidth;
    Rect best_box{};
    int best_hits = -1;
    double best_distance = 0;
    for (double distance : {near, near + 14, near + 30, near + 52, near + 80}) {
      for (int step = 0; step < 16; ++step) {
        double angle = kPi / 8 * step;
        double dx = distance * std::cos(angle), dy = -distance * std::sin(angle);
        // The box hangs off the candidate point on the side facing away from `at`.
        double left = dx >= -0.01 ? at.x + dx : at.x + dx - width;
        double top = std::fabs(dy) < 0.01 ? at.y + dy - kLabelHeight / 2
                     : dy < 0             ? at.y + dy - kLabelHeight
                                          : at.y + dy;
        Rect box{left, top, left + width, top + kLabelHeight};
        int hits = Hits(box);
        if (best_hits < 0 || hits < best_hits) {
          best_hits = hits, best_box = box, best_distance = distance;
        }
        if (hits == 0) break;
      }
      if (best_hits == 0) break;
    }
    taken_.push_back(best_box);
    std::string out;
    if (best_distance > near) {
      Point end{std::clamp(at.x, best_box.left, best_box.right),
                std::clamp(at.y, best_box.top, best_box.bottom)};
      out += Printf("<line class=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                    leader_class, at.x, at.y, end.x, end.y);
    }
    out += Printf("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\">", text_class, best_box.left,
                  best_box.bottom - 2) +
           text + "</text>";
    return out;
  }

  int Hits(const Rect& box) const {
    int hits = 0;
    for (const auto& [a, b] : segments_) hits += SegmentMeets(a, b, box);
    for (const auto& [centre, radius] : outlines_)
      hits += radius > 0 && OutlineMeets(centre, radius, box);
    for (const Rect& taken : taken_) hits += taken.Meets(box);
    return hits;
  }

  void DrawLegend(double top) {
    body_ += "<g class=\"legend\">\n";
    double x = kPad;
    auto baseline = [&](int line) { return top + kLegendLine * line + 16; };
    body_ += Printf("<text class=\"legend-title\" x=\"%.0f\" y=\"%.2f\">", x, baseline(0)) +
             "Qelmarin dry run: " + Count(run_.ports.size(), "port", "ports") + ", " +
             Count(run_.track.size(), "second", "seconds") + ", " +
             Count(run_.switches.size(), "switch", "switches") + "</text>\n";

    double y = baseline(1);
    body_ += Printf("<line class=\"track-on\" x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\"/>", x,
                    y - 5, x + 30, y - 5);
    body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">light on</text>\n", x + 38, y);
    body_ += Printf("<line class=\"track-off\" x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\"/>",
                    x + 130, y - 5, x + 160, y - 5);
    body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">light off</text>\n", x + 168, y);
    body_ +=
        Printf("<circle class=\"switch-dot\" cx=\"%.0f\" cy=\"%.2f\" r=\"6\"/>", x + 270, y - 5);
    body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">light switched: second, visibility</text>\n",
                    x + 282, y);
    body_ +=
        Printf("<circle class=\"legend-port\" cx=\"%.0f\" cy=\"%.2f\" r=\"8\"/>", x + 545, y - 5);
    body_ +=
        Printf("<text x=\"%.0f\" y=\"%.2f\">port: range circle and label</text>\n", x + 560, y);
    body_ += Printf("<circle class=\"start\" cx=\"%.0f\" cy=\"%.2f\" r=\"6\"/>", x + 790, y - 5);
    body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">start</text>\n", x + 802, y);
    body_ += Printf("<rect class=\"end\" x=\"%.0f\" y=\"%.2f\" width=\"12\" height=\"12\"/>",
                    x + 854, y - 11);
    body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">end</text>\n", x + 872, y);

    y = baseline(2);
    double bar_km = ScaleBarKm(200 / projection_.scale());
    double bar = projection_.Length(bar_km);
    body_ += Printf("<line class=\"scale-bar\" x1=\"%.0f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                    x, y - 5, x + bar, y - 5);
    body_ += Printf(
        "<text x=\"%.2f\" y=\"%.2f\">%g km; north up, equirectangular, true to scale at "
        "latitude %.2f</text>\n",
        x + bar + 8, y, bar_km, projection_.mid_latitude());
    legend_lines_ = 3;
    if (!run_.airports.empty()) {
      y = baseline(legend_lines_++);
      body_ +=
          Printf("<polygon class=\"airport\" points=\"%.0f,%.2f %.0f,%.2f %.0f,%.2f %.0f,%.2f\"/>",
                 x + 8, y - 13, x + 16, y - 5, x + 8, y + 3, x, y - 5);
      std::string names;
      for (const AirportMark& a : run_.airports) {
        if (!names.empty()) names += ", ";
        names += Xml(a.ident);
      }
      body_ += Printf("<text x=\"%.0f\" y=\"%.2f\">", x + 24, y) +
               "airports of the route: " + names + "</text>\n";
    }
    if (run_.ports.empty()) Note("no ports: the module would never touch the light");
    for (const std::string& note : notes_) {
      body_ += Printf("<text class=\"legend-note\" x=\"%.0f\" y=\"%.2f\">", x,
                      baseline(legend_lines_++)) +
               note + "</text>\n";
    }
    body_ += "</g>\n";
  }

  // Notes are already XML text.
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  const DryRun& run_;
  Projection projection_;
  // What labels keep off, in drawing units.
  std::vector<std::pair<Point, Point>> segments_;
  std::vector<std::pair<Point, double>> outlines_;
  std::vector<Rect> taken_;
  bool have_start_ = false;
  Point start_{0, 0}, end_{0, 0};
  std::string body_;
  std::vector<std::string> notes_;
  int legend_lines_ = 0;
};

}  // namespace

std::string RenderSvgMap(const DryRun& run) {
  return SvgWriter(run).Render();
}

bool WriteSvgMap(const std::string& path, const DryRun& run, std::string* error) {
  std::string reason;
  if (!WriteFileBytes(path, RenderSvgMap(run), &reason)) {
    if (error != nullptr) *error = "cannot write " + path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace qel::sim
