// SVG drawing of a dry run. Positions are projected to kilometres east and north
// of the map's middle, so a port's range in km is its circle's radius as it stands.
// The drawing is laid out first (marks, lines, then each label where it is free)
// and written after, shifted when a label grew the frame up or to the left.
#include "qelsim/map/svg_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"
#include "qelsim/map/label_layout.h"
#include "qelsim/map/svg_text.h"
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
// Switches whose marks would overlap are one mark.
constexpr double kSameSwitchPlace = 12;
// The white edge drawn around a map label's letters, and the room its box keeps for it.
constexpr double kHalo = 2;

// Half the size of each mark, for the boxes labels keep off.
constexpr double kPortDot = 3;
constexpr double kDiamond = 14;
constexpr double kEndMark = 9;
constexpr double kSwitchDot = 6;
constexpr double kSwitchRing = 10;
constexpr double kMarkEdge = 1;  // the white stroke around a mark

constexpr const char* kStyle =
    ".background{fill:#ffffff}"
    ".frame{fill:#f4f7fa;stroke:#c8d0d8;stroke-width:1}"
    ".port,.legend-port{fill:#2a6fdb;fill-opacity:0.08;stroke:#2a6fdb;stroke-width:2}"
    ".port-centre{fill:#2a6fdb}"
    ".port-label{fill:#1b4a94}"
    ".track-on{fill:none;stroke:#f0a000;stroke-width:4;stroke-linejoin:round;"
    "stroke-linecap:round}"
    ".track-off{fill:none;stroke:#8c8c8c;stroke-width:4;stroke-linejoin:round;"
    "stroke-linecap:round}"
    ".dot-on{fill:#f0a000}.dot-off{fill:#8c8c8c}"
    ".switch-dot{fill:#d0021b;stroke:#ffffff;stroke-width:1.5}"
    ".switch-ring{fill:none;stroke:#d0021b;stroke-width:2}"
    ".switch-label{fill:#8a0012}"
    ".leader{stroke:#8a0012;stroke-width:1}"
    ".start{fill:#1a9850;stroke:#ffffff;stroke-width:1.5}"
    ".end{fill:#222222;stroke:#ffffff;stroke-width:1.5}"
    ".end-label{fill:#222222}"
    ".port-label,.switch-label,.end-label,.airport-label{paint-order:stroke;stroke:#ffffff;"
    "stroke-width:3px;stroke-linejoin:round}"
    ".legend-note{fill:#8a0012}"
    ".scale-bar{stroke:#333333;stroke-width:2}";
// Only in maps of a planned route.
constexpr const char* kRouteStyle =
    ".airport{fill:#6a3d9a;stroke:#ffffff;stroke-width:1.5}"
    ".airport-label{fill:#4a2a6e}";

// Every kind of text's font, from the one table the label boxes use too.
std::string FontStyle() {
  std::string style;
  for (const TextKind& kind : kTextKinds) {
    style += Printf(".%s{font-size:%gpx;font-weight:%s}", kind.css_class, kind.font.size,
                    kind.font.bold ? "bold" : "normal");
  }
  return style;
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

Rect Square(Point at, double half) {
  return {at.x - half, at.y - half, at.x + half, at.y + half};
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

// A label's text in its box: the box holds the letters and their halo.
struct LabelText {
  const TextKind* kind = nullptr;
  std::string shown;  // as the pilot reads it; escaped for XML when written
  bool drawn = false;
  Point anchor{0, 0};  // what it names
  PlacedLabel placed;

  double width() const { return TextWidth(shown, kind->font) + 2 * kHalo; }
  double height() const { return TextAscent(kind->font) + TextDescent(kind->font) + 2 * kHalo; }
};

// A line of the legend: pieces set left to right, each a swatch and its text.
enum class Swatch {
  kNone,
  kTrackOn,
  kTrackOff,
  kSwitch,
  kSwitchGroup,
  kPort,
  kStart,
  kEnd,
  kAirport,
  kScaleBar
};
struct LegendPiece {
  Swatch swatch;
  const TextKind* kind;
  std::string shown;
};

class SvgWriter {
 public:
  SvgWriter(const DryRun& run, const MapWording& wording)
      : run_(run),
        wording_(wording),
        projection_(run),
        map_{projection_.map_left(), kPad, projection_.map_left() + projection_.map_width(),
             kPad + projection_.map_height()},
        layout_(map_) {}

  std::string Render() {
    LayOutPorts();
    LayOutTrack();
    LayOutAirports();
    LayOutSwitches();
    PlaceLabels();
    const Rect frame = layout_.frame();

    std::vector<std::vector<LegendPiece>> legend = Legend();
    double width = std::max(kWidth, frame.width() + 2 * kPad);
    for (const auto& line : legend) width = std::max(width, Widest(line) + 2 * kPad);
    // The map centred across the drawing, its frame's top kPad down.
    dx_ = (width - frame.width()) / 2 - frame.left;
    dy_ = kPad - frame.top;
    double legend_top = frame.height() + 2 * kPad;
    std::string legend_svg = WriteLegend(legend, legend_top, width);
    double height = legend_top + static_cast<double>(legend_lines_) * kLegendLine + kPad;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += Printf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%%\" height=\"100%%\" "
        "viewBox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"xMidYMin meet\" "
        "font-family=\"sans-serif\" font-size=\"14\" text-rendering=\"geometricPrecision\">\n",
        std::ceil(width), std::ceil(height));
    svg += "<title>" + (wording_.name.empty() ? "Qelmarin dry run" : SvgText(wording_.name)) +
           "</title>\n";
    svg += std::string("<style>") + kStyle;
    if (!run_.airports.empty()) svg += kRouteStyle;
    svg += FontStyle() + "</style>\n";
    svg += Printf("<rect class=\"background\" x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\"/>\n",
                  std::ceil(width), std::ceil(height));
    std::string frame_box = Printf("x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"",
                                   X(frame.left), Y(frame.top), frame.width(), frame.height());
    svg += "<rect class=\"frame\" " + frame_box + "/>\n";
    // Ports far from the flight reach beyond the frame: they are cut off at it.
    svg += "<clipPath id=\"map-frame\"><rect " + frame_box +
           "/></clipPath>\n<g clip-path=\"url(#map-frame)\">\n";
    svg += WritePorts();
    svg += WriteTrack();
    svg += "</g>\n";
    // Marks and labels lie inside the frame, and on top of what it clips.
    svg += WriteAirports();
    svg += WriteEnds();
    svg += WriteSwitches();
    svg += WritePortLabels();
    svg += legend_svg;
    svg += "</svg>\n";
    return svg;
  }

 private:
  struct PortDrawing {
    bool placed = false;
    Point at{0, 0};
    double radius = 0;
    LabelText label;
  };
  struct TrackLeg {
    bool on;
    std::vector<Point> points;
  };
  struct AirportDrawing {
    const AirportMark* airport;
    Point at;
    LabelText label;
  };
  struct SwitchGroup {
    std::vector<const SwitchMark*> switches;
    Point at;
    LabelText label;
  };

  // Whether a point lies in the frame as the projection drew it; only a port whose
  // centre does gets its label beside it.
  bool InMap(Point p) const { return map_.Holds(p); }

  double X(double x) const { return x + dx_; }
  double Y(double y) const { return y + dy_; }

  void Mark(Point at, double half) { layout_.AddMark(Square(at, half + kMarkEdge)); }

  void Place(LabelText* label, Point at, double own, LabelLayout::Side side) {
    label->placed = layout_.Place(at, layout_.Clearance(at, own + kMarkEdge), label->width(),
                                  label->height(), side);
    label->drawn = true;
    label->anchor = at;
  }

  std::string Label(const LabelText& label) const {
    std::string out;
    const PlacedLabel& p = label.placed;
    if (p.leader) {
      out += Printf("<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                    X(p.from.x), Y(p.from.y), X(p.to.x), Y(p.to.y));
    }
    // The box is as wide as the widest font may draw the text: the text keeps to
    // the box's side nearest the anchor, so that a narrower font leaves no gap there.
    double x = p.box.left + kHalo;
    const char* anchor = "";
    if (p.box.right <= label.anchor.x) {
      x = p.box.right - kHalo, anchor = " text-anchor=\"end\"";
    } else if (p.box.left < label.anchor.x) {
      x = (p.box.left + p.box.right) / 2, anchor = " text-anchor=\"middle\"";
    }
    out += Printf("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\"%s>", label.kind->css_class, X(x),
                  Y(p.box.top + kHalo + TextAscent(label.kind->font)), anchor) +
           XmlText(label.shown) + "</text>";
    return out;
  }

  void LayOutPorts() {
    for (std::size_t i = 0; i < run_.ports.size(); ++i) {
      const PortRecord& port = run_.ports[i];
      PortDrawing drawing;
      // Text joined onto a string first: GCC 12 for mingw takes a literal in front
      // of a temporary for an overlapping copy (-Wrestrict, a false alarm).
      std::string number = "port ";
      number += std::to_string(i + 1);
      const std::string name = number + " " + MapText(LabelOf(port));
      drawing.label.kind = &kPortLabel;
      drawing.label.shown = LabelOf(port).empty() ? number : MapText(LabelOf(port));
      drawing.placed = Placeable(port.latitude, port.longitude);
      if (!drawing.placed) {
        Note(name + " is not drawn: its position is not a number");
        ports_.push_back(drawing);
        continue;
      }
      drawing.at = projection_(port.latitude, port.longitude);
      drawing.radius = projection_.Length(DrawnRangeKm(port));
      Mark(drawing.at, kPortDot);
      layout_.AddOutline(drawing.at, drawing.radius);
      double range = port.range;
      if (!projection_.InView(port)) {
        Note(name + " lies outside the frame, far from the flight");
      } else if (!InMap(drawing.at)) {
        Note(name + ": its centre lies outside the frame, its circle reaches in");
      }
      if (!(range > 0)) {
        Note(name + " has a range of 0 or less: never in range, drawn as its centre alone");
      } else if (std::isinf(range)) {
        Note(name + " has an infinite range: in range anywhere, drawn as its centre alone");
      }
      ports_.push_back(drawing);
    }
  }

  void LayOutTrack() {
    TrackLeg leg{false, {}};
    auto flush = [&] {
      if (!leg.points.empty()) legs_.push_back(leg);
      leg.points.clear();
    };
    for (const TrackPoint& p : run_.track) {
      if (!Placeable(p.latitude, p.longitude)) {
        flush();
        continue;
      }
      Point at = projection_(p.latitude, p.longitude);
      // Every piece of the track keeps labels off, the one into a switch too.
      if (!leg.points.empty()) {
        Point last = leg.points.back();
        if (last.x != at.x || last.y != at.y) layout_.AddLine(last, at);
      }
      // The bit a point shows holds until the next point's event, so a leg ends
      // on the point where the bit changed and the next leg starts there.
      if (!leg.points.empty() && p.light_on != leg.on) {
        leg.points.push_back(at);
        flush();
      }
      if (leg.points.empty()) leg.on = p.light_on;
      leg.points.push_back(at);
      if (!have_start_) start_ = at, have_start_ = true;
      end_ = at;
    }
    flush();
    if (run_.track.empty()) {
      Note(wording_.no_track.empty() ? "no track: the dry run recorded no second"
                                     : wording_.no_track);
    }
    if (have_start_) {
      // Larger than a switch's dot, so that one on the same spot leaves a ring of them.
      Mark(start_, kEndMark);
      Mark(end_, kEndMark);
    }
  }

  // The route's airports: a diamond each, larger than the start and end marks that
  // may lie on it, with its identifier unless a port of that label is on the spot.
  void LayOutAirports() {
    for (const AirportMark& a : run_.airports) {
      if (!Placeable(a.latitude, a.longitude)) continue;
      AirportDrawing drawing{&a, projection_(a.latitude, a.longitude), {}};
      drawing.label.kind = &kAirportLabel;
      drawing.label.shown = MapText(a.ident);
      Mark(drawing.at, kDiamond);
      airports_.push_back(drawing);
    }
  }

  void LayOutSwitches() {
    for (const SwitchMark& s : run_.switches) {
      if (!Placeable(s.latitude, s.longitude)) {
        unplaced_.push_back(&s);
        continue;
      }
      // The first group whose mark is near enough, looked for among the groups
      // filed in the cells around, so that a million switches take no longer
      // than a million looks.
      Point at = projection_(s.latitude, s.longitude);
      auto cell = [](double v) {
        return static_cast<std::int64_t>(std::floor(v / kSameSwitchPlace));
      };
      const std::int64_t cx = cell(at.x), cy = cell(at.y);
      std::size_t found = groups_.size();
      for (std::int64_t y = cy - 1; y <= cy + 1; ++y) {
        for (std::int64_t x = cx - 1; x <= cx + 1; ++x) {
          auto near = group_cells_.find({x, y});
          if (near == group_cells_.end()) continue;
          for (std::size_t g : near->second) {
            if (g < found &&
                std::hypot(groups_[g].at.x - at.x, groups_[g].at.y - at.y) < kSameSwitchPlace) {
              found = g;
            }
          }
        }
      }
      if (found == groups_.size()) {
        groups_.push_back({{}, at, {}});
        group_cells_[{cx, cy}].push_back(found);
      }
      groups_[found].switches.push_back(&s);
    }
    for (SwitchGroup& g : groups_) {
      Mark(g.at, g.switches.size() > 1 ? kSwitchRing : kSwitchDot);
      g.label.kind = &kSwitchLabel;
      g.label.shown = SwitchLabel(g);
    }
  }

  // "16 s: vis 4.827 km"; for several at one place their count, first and last
  // second and the visibilities they were decided at.
  static std::string SwitchLabel(const SwitchGroup& g) {
    const SwitchMark& first = *g.switches.front();
    const SwitchMark& last = *g.switches.back();
    double low = first.visibility_km, high = first.visibility_km;
    for (const SwitchMark* s : g.switches) {
      low = std::min(low, s->visibility_km), high = std::max(high, s->visibility_km);
    }
    std::string visibility = Printf("%.3f", low);
    if (Printf("%.3f", high) != visibility) visibility += Printf(" to %.3f", high);
    if (g.switches.size() == 1) return Printf("%d s: vis %s km", first.second, visibility.c_str());
    return std::to_string(g.switches.size()) + Printf(" switches, %d s to %d s: vis %s km",
                                                      first.second, last.second,
                                                      visibility.c_str());
  }

  // The longest labels first, while there is room near their marks: the switches
  // (those at one place with the most first), where the flight starts and ends,
  // then the ports and airports, whose names are short enough to fit in between.
  void PlaceLabels() {
    std::vector<SwitchGroup*> groups;
    for (SwitchGroup& g : groups_) groups.push_back(&g);
    std::stable_sort(groups.begin(), groups.end(), [](const SwitchGroup* a, const SwitchGroup* b) {
      return a->switches.size() > b->switches.size();
    });
    for (SwitchGroup* g : groups) {
      Place(&g->label, g->at, g->switches.size() > 1 ? kSwitchRing : kSwitchDot,
            LabelLayout::Side::kRight);
    }
    if (have_start_) {
      start_label_ = {&kEndLabel, "start", false, {}, {}};
      end_label_ = {&kEndLabel, "end", false, {}, {}};
      Place(&start_label_, start_, kEndMark, LabelLayout::Side::kRight);
      Place(&end_label_, end_, kEndMark, LabelLayout::Side::kRight);
    }
    for (PortDrawing& port : ports_) {
      if (port.placed && InMap(port.at)) {
        Place(&port.label, port.at, kPortDot, LabelLayout::Side::kAbove);
      }
    }
    for (AirportDrawing& a : airports_) {
      // A port of the same name on the spot already labels it.
      bool labelled = std::any_of(ports_.begin(), ports_.end(), [&](const PortDrawing& p) {
        return p.label.drawn && p.label.shown == a.label.shown &&
               std::hypot(p.at.x - a.at.x, p.at.y - a.at.y) < 4;
      });
      if (!labelled) Place(&a.label, a.at, kDiamond, LabelLayout::Side::kAbove);
    }
  }

  std::string WritePorts() const {
    std::string out = "<g class=\"ports\">\n";
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      const PortRecord& port = run_.ports[i];
      const PortDrawing& drawing = ports_[i];
      std::string number = std::to_string(i + 1);
      std::string label = SvgText(LabelOf(port));
      std::string title =
          "port " + number + " " + label +
          Printf(": threshold %g km, range %g km", static_cast<double>(port.threshold),
                 static_cast<double>(port.range));
      Point at = drawing.placed ? Point{X(drawing.at.x), Y(drawing.at.y)} : Point{0, 0};
      out += "<circle class=\"port\" data-port=\"" + number + "\" data-label=\"" + label +
             Printf("\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"><title>", at.x, at.y, drawing.radius) +
             title + "</title></circle>\n";
      if (drawing.placed) {
        out += Printf("<circle class=\"port-centre\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\"/>\n", at.x,
                      at.y, kPortDot);
      }
    }
    return out + "</g>\n";
  }

  std::string WriteTrack() const {
    std::string out = "<g class=\"track\">\n";
    for (const TrackLeg& leg : legs_) {
      // A point where the aircraft stood still is written once: the same place
      // again adds nothing to the line but bytes.
      // A track has a point a second: AppendFixed writes what printf's "%.2f" does,
      // at a fraction of its cost.
      std::vector<std::string> points;
      std::string point;
      for (Point p : leg.points) {
        point.clear();
        AppendFixed(&point, X(p.x), 2);
        point += ',';
        AppendFixed(&point, Y(p.y), 2);
        if (points.empty() || points.back() != point) points.push_back(point);
      }
      if (points.size() == 1) {
        Point p = leg.points.front();
        out += Printf("<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"3\"/>\n",
                      leg.on ? "dot-on" : "dot-off", X(p.x), Y(p.y));
        continue;
      }
      out += Printf("<polyline class=\"%s\" points=\"", leg.on ? "track-on" : "track-off");
      for (std::size_t i = 0; i < points.size(); ++i) out += (i == 0 ? "" : " ") + points[i];
      out += "\"/>\n";
    }
    return out + "</g>\n";
  }

  std::string WriteAirports() const {
    if (airports_.empty()) return "";
    std::string out = "<g class=\"airports\">\n";
    for (const AirportDrawing& a : airports_) {
      std::string ident = SvgText(a.airport->ident);
      Point at{X(a.at.x), Y(a.at.y)};
      out += "<g class=\"route-airport\" data-ident=\"" + ident + "\"><title>" + ident + " " +
             SvgText(a.airport->name) + "</title>";
      out += Printf(
          "<polygon class=\"airport\" points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f\"/>", at.x,
          at.y - kDiamond, at.x + kDiamond, at.y, at.x, at.y + kDiamond, at.x - kDiamond, at.y);
      if (a.label.drawn) out += Label(a.label);
      out += "</g>\n";
    }
    return out + "</g>\n";
  }

  // Where the flight starts and ends, so that its direction shows.
  std::string WriteEnds() const {
    if (!have_start_) return "";
    std::string out = "<g class=\"ends\">\n";
    out += Printf("<circle class=\"start\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\"/>", X(start_.x),
                  Y(start_.y), kEndMark);
    out += Label(start_label_) + "\n";
    out += Printf("<rect class=\"end\" x=\"%.2f\" y=\"%.2f\" width=\"%g\" height=\"%g\"/>",
                  X(end_.x - kEndMark), Y(end_.y - kEndMark), 2 * kEndMark, 2 * kEndMark);
    out += Label(end_label_) + "\n";
    return out + "</g>\n";
  }

  static std::string SwitchTitle(const SwitchMark& s) {
    return Printf("second %d: light switched %s, visibility %.3f km", s.second, s.on ? "on" : "off",
                  s.visibility_km);
  }

  std::string WriteSwitches() const {
    std::string out = "<g class=\"switches\">\n";
    for (const SwitchGroup& g : groups_) {
      const SwitchMark& first = *g.switches.front();
      Point at{X(g.at.x), Y(g.at.y)};
      if (g.switches.size() == 1) {
        out += Printf("<g class=\"switch\" data-second=\"%d\"><title>", first.second) +
               SwitchTitle(first) + "</title>";
      } else {
        const std::string count = std::to_string(g.switches.size());
        out += Printf("<g class=\"switch\" data-second=\"%d\" data-count=\"", first.second) +
               count + Printf("\" data-last=\"%d\"><title>", g.switches.back()->second) + count +
               " switches at one place:";
        for (const SwitchMark* s : g.switches) out += '\n', out += SwitchTitle(*s);
        out += "</title>";
        out += Printf("<circle class=\"switch-ring\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\"/>", at.x,
                      at.y, kSwitchRing - 1);
      }
      out += Printf("<circle class=\"switch-dot\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\"/>", at.x, at.y,
                    kSwitchDot);
      out += Label(g.label) + "</g>\n";
    }
    // Without a position there is no place to mark; the title still tells.
    for (const SwitchMark* s : unplaced_) {
      out += Printf("<g class=\"switch\" data-second=\"%d\"><title>", s->second) + SwitchTitle(*s) +
             "</title></g>\n";
    }
    return out + "</g>\n";
  }

  std::string WritePortLabels() const {
    std::string out = "<g class=\"port-labels\">\n";
    for (const PortDrawing& port : ports_) {
      if (port.label.drawn) out += Label(port.label) + "\n";
    }
    return out + "</g>\n";
  }

  // The legend's lines, before they are broken to the drawing's width.
  std::vector<std::vector<LegendPiece>> Legend() {
    std::vector<std::vector<LegendPiece>> lines;
    std::string title = wording_.title;
    if (title.empty()) {
      title = "Qelmarin dry run: " + Count(run_.ports.size(), "port", "ports") + ", " +
              Count(run_.track.size(), "second", "seconds") + ", " +
              Count(run_.switches.size(), "switch", "switches");
    }
    lines.push_back({{Swatch::kNone, &kLegendTitle, title}});
    std::vector<LegendPiece> keys = {
        {Swatch::kTrackOn, &kLegendText, "light on"},
        {Swatch::kTrackOff, &kLegendText, "light off"},
        {Swatch::kSwitch, &kLegendText, "light switched: second, visibility"}};
    if (std::any_of(groups_.begin(), groups_.end(),
                    [](const SwitchGroup& g) { return g.switches.size() > 1; })) {
      keys.push_back({Swatch::kSwitchGroup, &kLegendText, "switches at one place"});
    }
    keys.push_back({Swatch::kPort, &kLegendText, "port: range circle and label"});
    keys.push_back({Swatch::kStart, &kLegendText, "start"});
    keys.push_back({Swatch::kEnd, &kLegendText, "end"});
    lines.push_back(keys);
    bar_km_ = ScaleBarKm(200 / projection_.scale());
    lines.push_back({{Swatch::kScaleBar, &kLegendText,
                      Printf("%g km; north up, equirectangular, true to scale at latitude %.2f",
                             bar_km_, projection_.mid_latitude())}});
    if (!run_.airports.empty()) {
      std::string names;
      for (const AirportMark& a : run_.airports) {
        if (!names.empty()) names += ", ";
        names += MapText(a.ident);
      }
      const std::string what =
          wording_.airports.empty() ? "airports of the route" : wording_.airports;
      lines.push_back({{Swatch::kAirport, &kLegendText, what + ": " + names}});
    }
    if (run_.ports.empty()) Note("no ports: the module would never touch the light");
    for (const std::string& note : notes_) lines.push_back({{Swatch::kNone, &kLegendNote, note}});
    return lines;
  }

  double SwatchWidth(Swatch swatch) const {
    switch (swatch) {
      case Swatch::kNone:
        return 0;
      case Swatch::kTrackOn:
      case Swatch::kTrackOff:
        return 30;
      case Swatch::kScaleBar:
        return projection_.Length(bar_km_);
      case Swatch::kSwitchGroup:
        return 20;
      case Swatch::kPort:
      case Swatch::kAirport:
        return 16;
      default:
        return 12;
    }
  }

  // The widest piece that cannot be broken: a swatch with its text's first word,
  // or any later word.
  double Widest(const std::vector<LegendPiece>& line) const {
    double widest = 0;
    for (const LegendPiece& piece : line) {
      double start = SwatchWidth(piece.swatch) + (piece.swatch == Swatch::kNone ? 0 : 8);
      for (std::string_view word : SplitAt(piece.shown, ' ')) {
        widest = std::max(widest, start + TextWidth(word, piece.kind->font));
        start = 0;
      }
    }
    return widest;
  }

  std::string SwatchSvg(Swatch swatch, double x, double y) const {
    // `y` is the text's baseline; a swatch sits on the middle of its small letters.
    double mid = y - 5;
    switch (swatch) {
      case Swatch::kNone:
        return "";
      case Swatch::kTrackOn:
      case Swatch::kTrackOff:
        return Printf("<line class=\"%s\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                      swatch == Swatch::kTrackOn ? "track-on" : "track-off", x + 2, mid, x + 28,
                      mid);
      case Swatch::kSwitch:
        return Printf("<circle class=\"switch-dot\" cx=\"%.2f\" cy=\"%.2f\" r=\"6\"/>", x + 6, mid);
      case Swatch::kSwitchGroup:
        return Printf(
            "<circle class=\"switch-ring\" cx=\"%.2f\" cy=\"%.2f\" r=\"9\"/>"
            "<circle class=\"switch-dot\" cx=\"%.2f\" cy=\"%.2f\" r=\"6\"/>",
            x + 10, mid, x + 10, mid);
      case Swatch::kPort:
        return Printf("<circle class=\"legend-port\" cx=\"%.2f\" cy=\"%.2f\" r=\"7\"/>", x + 8,
                      mid);
      case Swatch::kStart:
        return Printf("<circle class=\"start\" cx=\"%.2f\" cy=\"%.2f\" r=\"6\"/>", x + 6, mid);
      case Swatch::kEnd:
        return Printf("<rect class=\"end\" x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\"/>", x,
                      mid - 6);
      case Swatch::kAirport:
        return Printf(
            "<polygon class=\"airport\" points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f\"/>",
            x + 8, mid - 8, x + 16, mid, x + 8, mid + 8, x, mid);
      case Swatch::kScaleBar:
        return Printf("<line class=\"scale-bar\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                      x, mid, x + SwatchWidth(swatch), mid);
    }
    return "";
  }

  // The legend set line by line from `top`, each line's pieces left to right and
  // broken between words where the drawing's width ends.
  std::string WriteLegend(const std::vector<std::vector<LegendPiece>>& lines, double top,
                          double width) {
    constexpr double kPieceGap = 24, kSwatchGap = 8;
    const double right = width - kPad;
    std::string out = "<g class=\"legend\">\n";
    auto baseline = [&] { return top + kLegendLine * legend_lines_ + 16; };
    for (const auto& line : lines) {
      double x = kPad;
      for (const LegendPiece& piece : line) {
        double swatch = SwatchWidth(piece.swatch);
        double gap = piece.swatch == Swatch::kNone ? 0 : kSwatchGap;
        std::vector<std::string_view> words = SplitAt(piece.shown, ' ');
        // A piece that does not fit after others starts a line; one longer than a
        // line is broken between its words.
        double whole = swatch + gap + TextWidth(piece.shown, piece.kind->font);
        if (x > kPad && x + whole > right) ++legend_lines_, x = kPad;
        out += SwatchSvg(piece.swatch, x, baseline());
        x += swatch + gap;
        // Words onto the line while they fit; the rest on lines of their own.
        const double indent = x;
        std::string text;
        for (std::string_view word : words) {
          std::string longer = text.empty() ? std::string(word) : text + " " + std::string(word);
          if (!text.empty() && x + TextWidth(longer, piece.kind->font) > right) {
            out += Printf("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\">", piece.kind->css_class, x,
                          baseline()) +
                   XmlText(text) + "</text>\n";
            ++legend_lines_, x = indent, text = std::string(word);
          } else {
            text = longer;
          }
        }
        out += Printf("<text class=\"%s\" x=\"%.2f\" y=\"%.2f\">", piece.kind->css_class, x,
                      baseline()) +
               XmlText(text) + "</text>\n";
        x += TextWidth(text, piece.kind->font) + kPieceGap;
      }
      ++legend_lines_;
    }
    return out + "</g>\n";
  }

  // Notes are shown text, escaped when written.
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  const DryRun& run_;
  const MapWording& wording_;
  Projection projection_;
  Rect map_;  // the frame before any label grew it
  LabelLayout layout_;
  std::vector<PortDrawing> ports_;
  std::vector<TrackLeg> legs_;
  std::vector<AirportDrawing> airports_;
  std::vector<SwitchGroup> groups_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> group_cells_;
  std::vector<const SwitchMark*> unplaced_;
  bool have_start_ = false;
  Point start_{0, 0}, end_{0, 0};
  LabelText start_label_, end_label_;
  std::vector<std::string> notes_;
  double bar_km_ = 0;
  double dx_ = 0, dy_ = 0;
  int legend_lines_ = 0;
};

}  // namespace

std::string RenderSvgMap(const DryRun& run, const MapWording& wording) {
  return SvgWriter(run, wording).Render();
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
