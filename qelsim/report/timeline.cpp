// Three bands share one time axis: visibility with the thresholds, distance with
// the range, and the light bit; switches cross all three. Each look is a hit area
// whose tooltip gives its values, which the page's script also shows below.
#include "qelsim/report/timeline.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "qelsim/base/text.h"
#include "qelsim/ports/check.h"
#include "qelsim/report/html.h"

namespace qel::sim {

namespace {

// The drawing's layout in viewBox units: the bands span x from kLeft to kWidth - kRight (910
// wide), stacked downward as top margin, visibility, gap, distance, gap, light, then the axis, so
// the whole height comes to 466.
constexpr double kWidth = 1000;
constexpr double kLeft = 70, kRight = 20;
constexpr double kTop = 28;
constexpr double kVisHeight = 170, kDistHeight = 130, kLightHeight = 36;
constexpr double kGap = 34;
constexpr double kAxis = 34;

// The series' colours, kept in one place for the lines and the legend's swatches.
constexpr const char* kVisColour = "#1f5fbf";
constexpr const char* kDistColour = "#0f766e";
constexpr const char* kLightColour = "#f0a000";
constexpr const char* kSwitchColour = "#d0021b";
constexpr const char* kUnknownColour = "#c4ccd4";
constexpr const char* kFailureColour = "#3d4752";
constexpr const char* kThresholdColours[] = {"#c2410c", "#7c3aed", "#be185d",
                                             "#4d7c0f", "#0e7490", "#854d0e"};

// Port numbers start at 1, so port 1 takes the first colour, and the six colours repeat from port
// 7 on.
const char* ThresholdColour(int port) {
  constexpr int kCount = sizeof kThresholdColours / sizeof *kThresholdColours;
  return kThresholdColours[(port - 1) % kCount];
}

// A round step for about `count` ticks over `span`.
double NiceStep(double span, int count) {
  // A zero, negative or NaN span fails the test and gets a step of 1, so log10 never sees it.
  if (!(span > 0)) return 1;
  // The step is the first of 1, 2 or 5 times a power of ten that is at least span / count; for
  // example 110 over 4 gives 27.5, decade 10, and a step of 50.
  double raw = span / count;
  double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * decade >= raw) return m * decade;
  }
  return 10 * decade;
}

// Coordinates go to two decimals, which is finer than a unit of the 1000-wide drawing.
std::string Num(double value) {
  return Fixed(value, 2);
}

// An SVG path of steps, each value held from one x to the next. A stretch of equal
// values is one segment, so a long flight's steady hours cost a few bytes.
class StepPath {
 public:
  // Hold(0,10,5), Hold(10,20,5), Hold(20,30,8) then Take() give "M0.00 5.00H20.00V8.00H30.00": the
  // second call only extends the run, and the third starts where the last one ended, so it needs
  // just a vertical move. The equality tests work because callers pass X() of the same seconds,
  // which comes out bit-for-bit the same.
  void Hold(double from, double to, double y) {
    if (open_ && from == to_ && y == y_) {
      to_ = to;
      return;
    }
    // A step that does not start where the last one ended begins a new subpath with M, which
    // leaves a gap in the line.
    const bool joined = open_ && from == to_;
    Close();
    d_ += joined ? "V" : "M";
    if (!joined) {
      d_ += Num(from);
      d_ += ' ';
    }
    d_ += Num(y);
    open_ = true;
    y_ = y;
    to_ = to;
  }
  // After Break the next Hold always starts with M, even at the same x, so a look with no value
  // leaves a gap.
  void Break() {
    Close();
    open_ = false;
  }
  // The path text is moved out, so each StepPath gives its text once.
  std::string Take() {
    Break();
    return std::move(d_);
  }

 private:
  void Close() {
    if (!open_) return;
    d_ += 'H';
    d_ += Num(to_);
  }
  std::string d_;
  bool open_ = false;
  double y_ = 0, to_ = 0;
};

// Port numbers index ports from 1; a number outside the list is still named, as "port N".
std::string PortText(const std::vector<PortRecord>& ports, int port) {
  if (port >= 1 && static_cast<std::size_t>(port) <= ports.size())
    return PortName(static_cast<std::size_t>(port), ports[static_cast<std::size_t>(port) - 1]);
  return "port " + std::to_string(port);
}

class TimelineWriter {
 public:
  // end_ is at least 1 so that X never divides by zero for an empty or zero-length log. The band
  // tops cover every visibility seen and, for each port ever in range, its finite threshold and
  // range and each distance logged, so none of those lines lands above its band.
  explicit TimelineWriter(const Timeline& t) : t_(t) {
    end_ = std::max(t.end_second, 1);
    for (const LoggedLook& look : t.looks) {
      if (look.visibility_km) vis_max_ = std::max(vis_max_, *look.visibility_km);
      for (const PortInRange& p : look.in_range) {
        if (const PortRecord* port = Port(p.port)) {
          if (std::isfinite(port->threshold))
            vis_max_ = std::max(vis_max_, double(port->threshold));
          if (std::isfinite(port->range)) dist_max_ = std::max(dist_max_, double(port->range));
        }
        dist_max_ = std::max(dist_max_, p.distance_km);
        in_range_ports_.insert(p.port);
      }
    }
    // For example, a top value of 100 gives 110 and a step of 50, so the band's top becomes 150.
    vis_max_ = TopOf(vis_max_);
    dist_max_ = TopOf(dist_max_);
    // The bands stack down from kTop; the total height includes the axis strip under the light
    // band.
    vis_top_ = kTop;
    dist_top_ = vis_top_ + kVisHeight + kGap;
    light_top_ = dist_top_ + kDistHeight + kGap;
    height_ = light_top_ + kLightHeight + kAxis;
  }

  // Order matters: later elements paint over earlier ones, so the hit areas come after every
  // series to take the pointer. The cursor line starts hidden and ignores the pointer so the hit
  // areas under it still receive it. Render also fills drawn_, which Legend reads.
  std::string Render() {
    std::string svg = Printf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"sans-serif\" font-size=\"13\" role=\"img\" "
        "aria-label=\"timeline of the flight\">\n",
        kWidth, height_);
    svg += Printf("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
                  kWidth, height_);
    svg += Band("visibility the module saw, km", vis_top_, kVisHeight, vis_max_);
    svg += Band("distance to the deciding port, km", dist_top_, kDistHeight, dist_max_);
    svg += LightBand();
    svg += TimeAxis();
    svg += Thresholds();
    svg += RangesAndDistances();
    svg += Visibility();
    svg += Light();
    svg += Switches();
    svg += Failures();
    svg += HitAreas();
    svg += Printf(
        "<line class=\"q-cursor\" x1=\"0\" x2=\"0\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#37424d\" "
        "stroke-width=\"1\" visibility=\"hidden\" pointer-events=\"none\"/>\n",
        vis_top_, light_top_ + kLightHeight);
    svg += "</svg>\n";
    return svg;
  }

  // The legend lists only series in drawn_, so it must be built after Render.
  std::string Legend() const {
    std::string out = "<ul class=\"q-legend\">\n";
    auto entry = [&](const std::string& series, const char* colour, bool dashed, bool box,
                     const std::string& text) {
      out += "<li data-series=\"" + series +
             "\"><svg width=\"22\" height=\"12\" aria-hidden=\"true\">";
      if (box) {
        out += Printf("<rect x=\"0\" y=\"1\" width=\"22\" height=\"10\" fill=\"%s\"/>", colour);
      } else {
        out += Printf(
            "<line x1=\"0\" y1=\"6\" x2=\"22\" y2=\"6\" stroke=\"%s\" stroke-width=\"3\"%s/>",
            colour, dashed ? " stroke-dasharray=\"5 3\"" : "");
      }
      out += "</svg><span>" + text + "</span></li>\n";
    };
    // Only what is drawn: a flight that never came in range has no threshold to show.
    if (drawn_.count("visibility")) {
      entry("visibility", kVisColour, false, false, "visibility the module saw");
    }
    // in_range_ports_ is a std::set, so threshold entries come in port-number order, matching the
    // order Thresholds draws them in.
    for (int port : in_range_ports_) {
      if (!drawn_.count("threshold-" + std::to_string(port))) continue;
      entry("threshold-" + std::to_string(port), ThresholdColour(port), true, false,
            "threshold of " + Html(PortText(t_.ports, port)));
    }
    if (drawn_.count("distance")) {
      entry("distance", kDistColour, false, false, "distance to the deciding port");
    }
    if (drawn_.count("range"))
      entry("range", kDistColour, true, false, "range of the deciding port");
    if (drawn_.count("light")) entry("light", kLightColour, false, true, "light bit on");
    if (drawn_.count("light-unknown")) {
      entry("light-unknown", kUnknownColour, false, true, "light bit not shown by the log");
    }
    if (drawn_.count("failure")) entry("failure", kFailureColour, false, true, "a failure line");
    if (drawn_.count("switch"))
      entry("switch", kSwitchColour, false, false, "a switch of the light bit");
    out += "</ul>\n";
    return out;
  }

 private:
  const PortRecord* Port(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > t_.ports.size()) return nullptr;
    return &t_.ports[static_cast<std::size_t>(number) - 1];
  }

  // The top is 10% above the largest value, rounded up to a multiple of a round step; zero,
  // negative, NaN or infinite input gets a top of 1.
  static double TopOf(double value) {
    if (!(value > 0) || !std::isfinite(value)) return 1;
    double step = NiceStep(value * 1.1, 4);
    return std::ceil(value * 1.1 / step) * step;
  }

  double X(double second) const {
    // Seconds are clamped to [0, end_] and mapped linearly onto the plot; with end_ 3600, second
    // 1800 lands at 70 + 910 * 0.5 = 525.
    return kLeft + (kWidth - kLeft - kRight) * std::clamp(second, 0.0, double(end_)) / end_;
  }
  // A value on a band, clamped so a huge one stays on the drawing.
  static double Y(double value, double top, double height, double max) {
    // Values below zero sit on the band's floor; those above max stop 4% above its top, in the
    // gap, instead of running off the drawing.
    return top + height - height * std::clamp(value / max, 0.0, 1.04);
  }

  // The next look's second, or the end: a look's values hold until then.
  double Until(std::size_t i) const {
    // The last look holds until end_.
    return i + 1 < t_.looks.size() ? t_.looks[i + 1].second : end_;
  }

  std::string Band(const char* title, double top, double height, double max) const {
    std::string out = Printf(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f6f8fa\" "
        "stroke=\"#d0d7de\"/>\n",
        kLeft, top, kWidth - kLeft - kRight, height);
    out += Printf(
        "<text class=\"q-band-title\" x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">%s</text>\n",
        kLeft, top - 8, title);
    // Grid lines at multiples of the step from 0 to max; the step / 1000 slack keeps the top line
    // when repeated addition falls just short of max. With max 150 the step is 50, giving lines at
    // 0, 50, 100 and 150.
    double step = NiceStep(max, 4);
    for (double v = 0; v <= max + step / 1000; v += step) {
      double y = Y(v, top, height, max);
      out += Printf("<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#e1e6eb\"/>\n",
                    kLeft, kWidth - kRight, y, y);
      out += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#52606d\">%g</text>\n",
                    kLeft - 6, y + 4, v);
    }
    return out;
  }

  std::string LightBand() const {
    std::string out = Printf(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f6f8fa\" "
        "stroke=\"#d0d7de\"/>\n",
        kLeft, light_top_, kWidth - kLeft - kRight, kLightHeight);
    out += Printf(
        "<text class=\"q-band-title\" x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">light "
        "bit</text>\n",
        kLeft, light_top_ - 8);
    out += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#52606d\">on</text>\n",
                  kLeft - 6, light_top_ + 14);
    out += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#52606d\">off</text>\n",
                  kLeft - 6, light_top_ + kLightHeight - 4);
    return out;
  }

  std::string TimeLabel(double second) const {
    if (t_.clock_origin) {
      // Both within a day and three years of seconds: an int holds them.
      const int at = *t_.clock_origin + static_cast<int>(std::lround(second));
      const int in_day = at % 86400;
      std::string clock = Printf("%02d:%02d", in_day / 3600, in_day / 60 % 60);
      // Seconds are shown only when the drawing spans at most 15 minutes.
      if (end_ <= 900) clock += Printf(":%02d", in_day % 60);
      // The day is named once the clock has passed midnight within the drawing.
      if (*t_.clock_origin + end_ >= 86400) clock = Printf("day %d ", at / 86400 + 1) + clock;
      return clock;
    }
    // Without a clock, the unit follows the drawing's length: hours above three hours, minutes
    // above 15 minutes, otherwise seconds.
    if (end_ > 3 * 3600) return Printf("%g h", second / 3600);
    if (end_ > 900) return Printf("%g min", second / 60);
    return Printf("%g s", second);
  }

  std::string TimeAxis() const {
    // About eight ticks in the unit the labels use; for example end_ 7200 gives unit 60,
    // NiceStep(120, 8) of 20, so a tick every 1200 s.
    double unit = end_ > 3 * 3600 ? 3600 : end_ > 900 ? 60 : 1;
    double step = NiceStep(end_ / unit, 8) * unit;
    double first = 0;
    if (t_.clock_origin) {
      // Ticks on round times of the clock, the first after the log's start.
      if (end_ > 900) step = std::max(60.0, std::round(step / 60) * 60);
      if (end_ > 3 * 3600) step = std::max(3600.0, std::round(step / 3600) * 3600);
      first = std::ceil(*t_.clock_origin / step) * step - *t_.clock_origin;
    }
    std::string out;
    double bottom = light_top_ + kLightHeight;
    for (double s = first; s <= end_ + step / 1000; s += step) {
      double x = X(s);
      out += Printf("<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#8c959f\"/>\n",
                    x, x, bottom, bottom + 5);
      // A label too wide to centre on the last tick ends there (a clock is wide).
      const std::string label = TimeLabel(s);
      // Label width is taken as 4.5 units per character.
      const bool ends = x + 4.5 * static_cast<double>(label.size()) > kWidth;
      out += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" fill=\"#52606d\">%s</text>\n",
                    x, bottom + 20, ends ? "end" : "middle", label.c_str());
    }
    return out;
  }

  // A series' path, and that it is drawn; nothing for a series without a value.
  std::string Path(const std::string& series, const std::string& d, const char* colour,
                   double width, bool dashed) {
    // An empty path draws nothing and is left out of drawn_, so the legend shows no entry for it.
    if (d.empty()) return "";
    drawn_.insert(series);
    return Printf(
        "<path data-series=\"%s\" d=\"%s\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"%g\"%s/>\n",
        series.c_str(), d.c_str(), colour, width, dashed ? " stroke-dasharray=\"6 4\"" : "");
  }

  // Each port's threshold, drawn while the port was in range.
  std::string Thresholds() {
    std::string out;
    // Each threshold is a dashed horizontal line at the port's threshold height, broken wherever a
    // look does not list the port in range. A port with no record or a non-finite threshold gets
    // no line.
    for (int port : in_range_ports_) {
      const PortRecord* record = Port(port);
      if (record == nullptr || !std::isfinite(record->threshold)) continue;
      StepPath path;
      double y = Y(record->threshold, vis_top_, kVisHeight, vis_max_);
      for (std::size_t i = 0; i < t_.looks.size(); ++i) {
        const auto& in = t_.looks[i].in_range;
        if (std::none_of(in.begin(), in.end(),
                         [&](const PortInRange& p) { return p.port == port; })) {
          path.Break();
          continue;
        }
        path.Hold(X(t_.looks[i].second), X(Until(i)), y);
      }
      out += Path("threshold-" + std::to_string(port), path.Take(), ThresholdColour(port), 2, true);
    }
    return out;
  }

  // A series of values held from each look to the next, broken where a look has none.
  template <typename ValueOf>
  std::string Steps(ValueOf value_of, double top, double height, double max) const {
    StepPath path;
    for (std::size_t i = 0; i < t_.looks.size(); ++i) {
      std::optional<double> v = value_of(t_.looks[i]);
      // A missing or non-finite value breaks the line, so no segment bridges the gap.
      if (!v || !std::isfinite(*v)) {
        path.Break();
        continue;
      }
      path.Hold(X(t_.looks[i].second), X(Until(i)), Y(*v, top, height, max));
    }
    return path.Take();
  }

  std::string Visibility() {
    std::string d =
        Steps([](const LoggedLook& l) { return l.visibility_km; }, vis_top_, kVisHeight, vis_max_);
    return Path("visibility", d, kVisColour, 2.5, false);
  }

  std::string RangesAndDistances() {
    // The deciding port is taken to be the last one in a look's in_range list.
    auto deciding = [](const LoggedLook& l) -> const PortInRange* {
      return l.in_range.empty() ? nullptr : &l.in_range.back();
    };
    // The range line needs a record for the deciding port; a non-finite range is dropped by Steps.
    // Range and distance share a colour; only the dash tells them apart.
    std::string range = Steps(
        [&](const LoggedLook& l) -> std::optional<double> {
          const PortInRange* p = deciding(l);
          const PortRecord* record = p ? Port(p->port) : nullptr;
          if (record == nullptr) return std::nullopt;
          return double(record->range);
        },
        dist_top_, kDistHeight, dist_max_);
    std::string distance = Steps(
        [&](const LoggedLook& l) -> std::optional<double> {
          const PortInRange* p = deciding(l);
          if (p == nullptr) return std::nullopt;
          return p->distance_km;
        },
        dist_top_, kDistHeight, dist_max_);
    return Path("range", range, kDistColour, 2, true) +
           Path("distance", distance, kDistColour, 2.5, false);
  }

  // The bit as the switches leave it, from the start to the end.
  std::string Light() {
    std::string out;
    // The switches are walked in order from the starting state, drawing a bar for each stretch
    // that ends on; a stretch of zero or negative length draws nothing.
    bool on = t_.light_at_start;
    double from = 0;
    auto close = [&](double to) {
      if (on && to > from) {
        // Bars are at least 0.5 units wide, so a short stretch stays visible on a long drawing.
        out += Printf("<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>\n",
                      X(from), light_top_ + 4, std::max(X(to) - X(from), 0.5), kLightHeight - 8,
                      kLightColour);
      }
    };
    for (const TimelineSwitch& s : t_.switches) {
      close(s.second);
      on = s.on;
      from = s.second;
    }
    close(end_);
    std::string unknown;
    // Stretches where the log does not show the bit are drawn after the on bars, so they cover
    // them.
    for (const UnknownLight& u : t_.light_unknown) {
      if (u.to <= u.from) continue;
      unknown += Printf(
          "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>\n", X(u.from),
          light_top_ + 4, std::max(X(u.to) - X(u.from), 0.5), kLightHeight - 8, kUnknownColour);
    }
    if (!unknown.empty()) {
      drawn_.insert("light-unknown");
      unknown = "<g data-series=\"light-unknown\">\n" + unknown + "</g>\n";
    }
    // Each group carries data-series for the page to address it; an empty group is left out.
    if (out.empty()) return unknown;
    drawn_.insert("light");
    return "<g data-series=\"light\">\n" + out + "</g>\n" + unknown;
  }

  // A mark under the light band at each failure line's look.
  std::string Failures() {
    if (t_.failures.empty()) return "";
    drawn_.insert("failure");
    std::string out = "<g data-series=\"failure\">\n";
    const double base = light_top_ + kLightHeight;
    // Each failure is a small triangle pointing up at the light band's bottom edge; its tooltip
    // holds the failure line's text, passed through HtmlFileText.
    for (const TimelineFailure& f : t_.failures) {
      const double x = X(f.second);
      out += Printf(
          "<path class=\"q-failure\" data-second=\"%d\" d=\"M%.2f %.1fL%.2f %.1fL%.2f %.1fZ\" "
          "fill=\"%s\"><title>",
          f.second, x, base - 7, x - 5, base + 2, x + 5, base + 2, kFailureColour);
      out += Printf("second %d: ", f.second) + HtmlFileText(f.text) + "</title></path>\n";
    }
    return out + "</g>\n";
  }

  std::string Switches() {
    // Only marked switches are drawn, as lines crossing all three bands; with none, the series is
    // left out of drawn_.
    if (std::none_of(t_.switches.begin(), t_.switches.end(),
                     [](const TimelineSwitch& s) { return s.marked; }))
      return "";
    drawn_.insert("switch");
    std::string out = "<g data-series=\"switch\">\n";
    for (const TimelineSwitch& s : t_.switches) {
      if (!s.marked) continue;
      double x = X(s.second);
      out += Printf(
          "<line class=\"q-switch\" data-second=\"%d\" data-on=\"%d\" x1=\"%.2f\" x2=\"%.2f\" "
          "y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\"><title>",
          s.second, s.on ? 1 : 0, x, x, vis_top_, light_top_ + kLightHeight, kSwitchColour);
      out += Printf("second %d: light %s", s.second, s.on ? "on" : "off");
      // A port number of 0 or less adds no port to the tooltip.
      if (s.port > 0) out += " by " + Html(PortText(t_.ports, s.port));
      out += "</title></line>\n";
    }
    out += "</g>\n";
    return out;
  }

  // The readout is plain text; HitAreas escapes all of it once.
  std::string Readout(const LoggedLook& look) const {
    std::string text = "second " + std::to_string(look.second);
    if (!look.clock.empty()) text += " (clock " + look.clock + ")";
    text += ": ";
    if (look.visibility_km) text += Printf("visibility %.3f km; ", *look.visibility_km);
    if (look.in_range.empty()) text += "no port in range; ";
    for (const PortInRange& p : look.in_range) {
      text += PortText(t_.ports, p.port);
      const PortRecord* record = Port(p.port);
      text += Printf(" %.3f km away", p.distance_km);
      if (record != nullptr) {
        text += Printf(" (range %g km, threshold %g km)", double(record->range),
                       double(record->threshold));
      }
      // Each in-range port's entry ends by saying whether it set or cleared the bit.
      text += p.on ? " sets the bit; " : " clears it; ";
    }
    if (look.failed) text += "a request failed; ";
    text += look.light_on ? "light on" : "light off";
    return text;
  }

  // One area per look to point at, but never two in one unit of the drawing: a
  // flight of days has more looks than the drawing has room for, and the pointer
  // then shows the first look of each unit.
  std::string HitAreas() const {
    // A look is shown only if it falls in a later whole unit of x than the last one shown; that
    // also skips any look that is not later than the one before. With end_ 86400 over 910 units,
    // each unit is about 95 s, so looks every 10 s keep about one in ten.
    std::vector<std::size_t> shown;
    double last_unit = -1;
    for (std::size_t i = 0; i < t_.looks.size(); ++i) {
      double unit = std::floor(X(t_.looks[i].second));
      if (unit <= last_unit) continue;
      last_unit = unit;
      shown.push_back(i);
    }
    std::string out = "<g class=\"q-looks\">\n";
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const LoggedLook& look = t_.looks[shown[k]];
      double left = X(look.second);
      // Each area reaches the next shown look, or end_ for the last, and is at least one unit
      // wide.
      double right = k + 1 < shown.size() ? X(t_.looks[shown[k + 1]].second) : X(end_);
      right = std::max(right, left + 1);
      // A flight of hours has thousands of looks: AppendFixed writes what "%.2f" does.
      out += "<rect class=\"q-hit\" data-x=\"";
      AppendFixed(&out, left, 2);
      out += "\" x=\"";
      AppendFixed(&out, left, 2);
      out += "\" y=\"";
      AppendFixed(&out, vis_top_, 1);
      out += "\" width=\"";
      AppendFixed(&out, right - left, 2);
      out += "\" height=\"";
      AppendFixed(&out, light_top_ + kLightHeight - vis_top_, 1);
      // A fully transparent fill still makes the area catch the pointer; data-x gives the script
      // its left edge.
      out += "\" fill=\"#000000\" fill-opacity=\"0\"><title>";
      out += Html(Readout(look));
      out += "</title></rect>\n";
    }
    out += "</g>\n";
    return out;
  }

  // t_ is held by reference, so the Timeline must outlive the writer.
  const Timeline& t_;
  int end_ = 1;
  double vis_max_ = 0, dist_max_ = 0;
  double vis_top_ = 0, dist_top_ = 0, light_top_ = 0, height_ = 0;
  std::set<int> in_range_ports_;
  // drawn_ is filled by Render and read by Legend.
  std::set<std::string> drawn_;  // the series drawn, for the legend
};

}  // namespace

std::string TimelineHtml(const Timeline& timeline) {
  // Render runs before Legend because the legend is built from the series that Render drew.
  TimelineWriter writer(timeline);
  std::string out =
      "<div class=\"q-timeline\">\n<div class=\"q-scroll\"><div class=\"q-figure\">\n";
  out += writer.Render();
  out += "</div></div>\n";
  out += writer.Legend();
  // The output element starts with a prompt, for the page's script to replace with a look's
  // values.
  out +=
      "<output class=\"q-readout\">Point at the timeline to read the values of a look.</output>\n";
  out += "</div>\n";
  return out;
}

}  // namespace qel::sim
