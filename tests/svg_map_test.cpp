// The dry-run map: a well-formed, self-contained SVG with one circle per port,
// one mark per switch, the track coloured by the bit, and labels that cannot break it.
#include "qelsim/map/svg_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "light/evaluation.h"
#include "qelsim/map/svg_text.h"
#include "support/port_record.h"
#include "support/temp_dir.h"

namespace qel::sim {
namespace {

// One parsed element, with its attributes and character data already unescaped. It also keeps the
// index of its enclosing element, so callers can climb upward as InLegend does.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;  // values unescaped
  std::string text;                               // all character data inside, unescaped
  int parent = -1;                                // index in the document, -1 for the root

  // The class attribute is split on whitespace and matched word by word. So "switch-dot legend"
  // has both classes, but asking for "switch" does not match "switch-dot".
  bool HasClass(const std::string& wanted) const {
    auto it = attributes.find("class");
    if (it == attributes.end()) return false;
    std::istringstream words(it->second);
    for (std::string word; words >> word;) {
      if (word == wanted) return true;
    }
    return false;
  }
  // at() throws if the attribute is absent. strtod reads the leading number and ignores the rest,
  // so "12.5px" gives 12.5 and text with no number gives 0.
  double Number(const std::string& attribute) const {
    return std::strtod(attributes.at(attribute).c_str(), nullptr);
  }
};

// Just enough XML to hold the map to account: tags balance, attributes are
// quoted, and '<' and '&' appear in text only as the markup and entities they are.
class XmlDocument {
 public:
  // The whole parse runs inside the constructor, so xml_ is read only while the argument string,
  // even a temporary, is still alive.
  explicit XmlDocument(const std::string& xml) : xml_(xml) { ok_ = Parse(); }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::vector<Element>& elements() const { return elements_; }

  // Matches come back in document order. The tests rely on this when they pair ports[i] with
  // run.ports[i].
  std::vector<const Element*> Find(const std::string& name, const std::string& cls) const {
    std::vector<const Element*> found;
    for (const Element& e : elements_) {
      if (e.name == name && e.HasClass(cls)) found.push_back(&e);
    }
    return found;
  }

 private:
  // Keeps the reason with the current byte offset and returns false, so a caller can write return
  // Fail(...).
  bool Fail(const std::string& why) {
    error_ = why + " at byte " + std::to_string(at_);
    return false;
  }

  // A character reference as UTF-8; only characters XML 1.0 allows.
  static bool Utf8(unsigned long c, std::string* out) {
    // Code points outside XML 1.0's Char range, such as 0x1 or the surrogate 0xD800, are refused.
    // Worked examples: 0xFC becomes the two bytes C3 BC, and 0x4E2D becomes the three bytes E4 B8
    // AD.
    bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                   (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
    auto byte = [](unsigned long b) { return static_cast<char>(b); };
    if (c < 0x80) {
      *out += byte(c);
    } else if (c < 0x800) {
      *out += byte(0xC0 | c >> 6), *out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += byte(0xE0 | c >> 12), *out += byte(0x80 | (c >> 6 & 0x3F));
      *out += byte(0x80 | (c & 0x3F));
    } else {
      *out += byte(0xF0 | c >> 18), *out += byte(0x80 | (c >> 12 & 0x3F));
      *out += byte(0x80 | (c >> 6 & 0x3F)), *out += byte(0x80 | (c & 0x3F));
    }
    return true;
  }

  // Text is copied through until a '&', and the entity name then runs to the next ';'. So "&amp;"
  // adds '&', and "&#xFC;" adds the UTF-8 of U+00FC. Only hexadecimal references and the five
  // predefined names are known, so a decimal reference such as "&#252;" fails as an unknown
  // entity. A raw '<' fails too.
  bool Unescape(std::string_view raw, std::string* out) {
    static const std::map<std::string, char> kEntities = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<') return Fail("raw < in text");
      if (raw[i] != '&') {
        *out += raw[i];
        continue;
      }
      std::size_t semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) return Fail("unterminated entity");
      std::string name(raw.substr(i + 1, semicolon - i - 1));
      i = semicolon;
      // The hex-digit check rejects "#x" with nothing after it, and any other character after it,
      // so strtoul never stops early on a name that was accepted.
      if (name.rfind("#x", 0) == 0 && name.size() > 2 &&
          name.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string::npos) {
        // A very long digit string saturates strtoul at its maximum. That value lies outside the
        // allowed ranges, so it fails as a bad reference.
        if (!Utf8(std::strtoul(name.c_str() + 2, nullptr, 16), out)) return Fail("bad reference");
        continue;
      }
      auto entity = kEntities.find(name);
      if (entity == kEntities.end()) return Fail("unknown entity");
      *out += entity->second;
    }
    return true;
  }

  // One left-to-right scan. The text up to the next '<' is unescaped and added to the open
  // elements. Then either an end tag pops the stack, or a start tag is read with its attributes
  // and pushed unless it is self-closing. open holds indices into elements_ rather than pointers,
  // because push_back may reallocate.
  bool Parse() {
    // Only a declaration that begins exactly with "<?xml " is skipped; at_ then lands just past
    // its "?>".
    if (xml_.rfind("<?xml ", 0) == 0) at_ = xml_.find("?>") + 2;
    std::vector<std::size_t> open;
    int roots = 0;
    while (at_ < xml_.size()) {
      std::size_t lt = xml_.find('<', at_);
      // When no '<' remains, lt is npos, and the min makes the text run to the end of the input.
      std::string_view text(xml_.data() + at_, std::min(lt, xml_.size()) - at_);
      std::string unescaped;
      if (!Unescape(text, &unescaped)) return false;
      // Text joins every open ancestor, not only the innermost element. So a g element's text
      // includes the words of everything nested in it, which is how the switch tests search a
      // group's text.
      for (std::size_t index : open) elements_[index].text += unescaped;
      // Only spaces and newlines may stand outside the root; a tab or any other character there
      // fails.
      if (open.empty() && text.find_first_not_of(" \n") != std::string_view::npos)
        return Fail("text outside the root");
      if (lt == std::string::npos) break;
      at_ = lt + 1;
      // At the very end of the input, compare gives nonzero. A trailing '<' therefore falls to the
      // start-tag branch and fails there as a tag without a name.
      if (xml_.compare(at_, 1, "/") == 0) {
        std::size_t gt = xml_.find('>', at_);
        if (gt == std::string::npos) return Fail("unterminated end tag");
        // The end tag's name is everything between "</" and '>', so "</svg >" with a space does
        // not match and fails as stray.
        std::string name = xml_.substr(at_ + 1, gt - at_ - 1);
        if (open.empty() || elements_[open.back()].name != name) return Fail("stray </" + name);
        open.pop_back();
        at_ = gt + 1;
        continue;
      }
      Element element;
      // Names are letters and digits only, which fits the map's tags: svg, g, circle, rect,
      // polygon, polyline, line and text.
      while (at_ < xml_.size() && std::isalnum(static_cast<unsigned char>(xml_[at_])))
        element.name += xml_[at_++];
      if (element.name.empty()) return Fail("tag without a name");
      // Attributes are separated only by spaces, and each must read name="value". The value is
      // unescaped by the same rules as text, so a raw '<' inside a quoted value fails too.
      for (;;) {
        while (at_ < xml_.size() && xml_[at_] == ' ') ++at_;
        if (at_ >= xml_.size()) return Fail("unterminated tag");
        if (xml_.compare(at_, 2, "/>") == 0 || xml_[at_] == '>') break;
        // The '=' is searched from the attribute's start and must be followed at once by a double
        // quote, so single-quoted values fail as unquoted.
        std::size_t eq = xml_.find('=', at_);
        if (eq == std::string::npos || xml_.compare(eq + 1, 1, "\"") != 0)
          return Fail("unquoted attribute");
        std::string name = xml_.substr(at_, eq - at_);
        std::size_t close = xml_.find('"', eq + 2);
        if (close == std::string::npos) return Fail("unterminated attribute");
        std::string value;
        if (!Unescape(std::string_view(xml_).substr(eq + 2, close - eq - 2), &value)) return false;
        // emplace keeps the first value and reports false on a repeat, so a duplicated attribute
        // fails the document.
        if (!element.attributes.emplace(name, value).second) return Fail("repeated " + name);
        at_ = close + 1;
      }
      // Here xml_[at_] is either the '/' of "/>" or a '>', because the loop above breaks only on
      // those two.
      bool empty = xml_[at_] == '/';
      at_ += empty ? 2 : 1;
      // roots counts top-level elements. The post-increment lets the first one through and fails
      // on the second.
      if (open.empty() && roots++ > 0) return Fail("second root");
      // parent is the index of the innermost open element, or -1 at the top level; InLegend climbs
      // these indices.
      element.parent = open.empty() ? -1 : static_cast<int>(open.back());
      elements_.push_back(element);
      if (!empty) open.push_back(elements_.size() - 1);
    }
    if (!open.empty()) return Fail("unclosed <" + elements_[open.back()].name + ">");
    // A document with no elements fails here because roots is 0; the || stops before front() is
    // reached on an empty list.
    if (roots != 1 || elements_.front().name != "svg") return Fail("no svg root");
    return true;
  }

  const std::string& xml_;
  std::size_t at_ = 0;
  bool ok_ = false;
  std::string error_;
  std::vector<Element> elements_;
};

// Port(...) is MakePort under a shorter name, so the port lists read as tables.
constexpr auto& Port = qel::test::MakePort;

// Every track point carries a visibility of 3.218; only the second, the position and the light bit
// vary.
TrackPoint At(int second, double latitude, double longitude, bool on) {
  return TrackPoint{second, latitude, longitude, 3.218, on};
}

// A short flight through two ports near Moscow, the bit switching on and off.
DryRun AFlight() {
  // The track heads south-east from 56.3 N, 37.3 E, moving 0.016 degrees south and 0.01 degrees
  // east each second. Second 60 is therefore at 55.34 N, 37.9 E. The bit is on for seconds 16 to
  // 47.
  DryRun run;
  run.ports = {Port(55.97, 37.41, 5, 30, "UUEE"), Port(55.41, 37.90, 3, 25, "UUDD"),
               Port(55.60, 38.10, 2, 10, "ZHUK")};
  for (int s = 1; s <= 60; ++s) {
    double latitude = 56.3 - 0.016 * s;
    run.track.push_back(At(s, latitude, 37.3 + 0.01 * s, s >= 16 && s < 48));
  }
  // track[15] is second 16 and track[47] is second 48, so each switch sits on the point where the
  // bit changed.
  run.switches = {{16, run.track[15].latitude, run.track[15].longitude, 3.218, true},
                  {48, run.track[47].latitude, run.track[47].longitude, 6.436, false}};
  return run;
}

// With no script, no href, no url() pointing outside the document and no @import, the file can be
// drawn without fetching or running anything.
void ExpectSelfContained(const std::string& svg) {
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  // url() may only point inside the document, as the frame's clip path does.
  for (std::size_t at = svg.find("url("); at != std::string::npos; at = svg.find("url(", at + 1)) {
    EXPECT_EQ(svg.compare(at, 5, "url(#"), 0) << svg.substr(at, 40);
  }
  EXPECT_EQ(svg.find("@import"), std::string::npos);
  // The SVG namespace is the one URL allowed. Only its first copy is cut out, so a second copy or
  // any other http text fails the check.
  std::string rest = svg;
  const std::string kNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";
  std::size_t ns = rest.find(kNamespace);
  // ASSERT_NE in a void helper returns only from this function; the calling test goes on.
  ASSERT_NE(ns, std::string::npos);
  rest.erase(ns, kNamespace.size());
  EXPECT_EQ(rest.find("http"), std::string::npos);
}

// Every coordinate a browser is given is a number it can draw.
void ExpectFiniteGeometry(const XmlDocument& doc) {
  for (const Element& e : doc.elements()) {
    for (const auto& [name, value] : e.attributes) {
      // These are the geometric attributes. printf writes non-finite values as nan or inf, and
      // each contains one of the letters n, a, i or f. So any value holding those letters fails.
      if (name == "cx" || name == "cy" || name == "r" || name == "x" || name == "y" ||
          name == "x1" || name == "x2" || name == "y1" || name == "y2" || name == "width" ||
          name == "height" || name == "points" || name == "viewBox") {
        EXPECT_EQ(value.find_first_of("naif"), std::string::npos)
            << e.name << " " << name << "=" << value;
      }
    }
  }
}

// The map as its layout reserves it: each text's box from its font's widths and
// its anchor, each mark's box with its stroke. The browser test measures the same
// on the rendered page; this one runs everywhere, on more maps.
struct Box {
  // Coordinates are in drawing units, with y growing downward as in SVG, so top is less than
  // bottom.
  double left, top, right, bottom;
};

// The comparisons are strict, so boxes that only touch do not overlap: one ending at x 10 and the
// next starting at 10 pass.
bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Edges may coincide, so a box that exactly fills the frame counts as inside it.
bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

std::string Show(const Box& b) {
  std::ostringstream out;
  out << "(" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << ")";
  return out.str();
}

bool InLegend(const XmlDocument& doc, const Element& e) {
  // Climbs parent indices until -1, so a text nested at any depth under a g of class legend counts
  // as in the legend.
  for (int i = e.parent; i >= 0; i = doc.elements()[static_cast<std::size_t>(i)].parent) {
    const Element& up = doc.elements()[static_cast<std::size_t>(i)];
    if (up.name == "g" && up.HasClass("legend")) return true;
  }
  return false;
}

// The first kind in kTextKinds whose class the text carries gives the font. The width comes from
// TextWidth of the unescaped text, and the box reaches the font's ascent above the baseline y and
// its descent below. Example: with x 100 and width 40, "middle" spans 80 to 120, "end" spans 60 to
// 100, and "start" spans 100 to 140. A text of no listed class gives nullopt.
std::optional<Box> TextBox(const Element& text) {
  for (const TextKind& kind : kTextKinds) {
    if (!text.HasClass(kind.css_class)) continue;
    double width = TextWidth(text.text, kind.font), x = text.Number("x"), y = text.Number("y");
    auto anchor = text.attributes.find("text-anchor");
    // A missing text-anchor means SVG's default, start, where x is the left edge.
    std::string how = anchor == text.attributes.end() ? "start" : anchor->second;
    double left = how == "end" ? x - width : how == "middle" ? x - width / 2 : x;
    return Box{left, y - TextAscent(kind.font), left + width, y + TextDescent(kind.font)};
  }
  return std::nullopt;
}

// Collects the boxes of the non-text marks a label must avoid, each grown to take in its stroke.
// Circles grow 1 beyond r, the end square and airport diamonds grow by 1, and legend lines grow by
// 2. A circle of r 6 at (50, 50) gives (43, 43, 57, 57). Port circles themselves are not marks,
// only their centres, so a label may lie over a port's area.
std::vector<std::pair<std::string, Box>> Marks(const XmlDocument& doc) {
  std::vector<std::pair<std::string, Box>> marks;
  for (const Element& e : doc.elements()) {
    // The full class string names the mark in failure messages.
    std::string cls = e.attributes.count("class") ? e.attributes.at("class") : "";
    if (e.name == "circle" &&
        (e.HasClass("port-centre") || e.HasClass("start") || e.HasClass("switch-dot") ||
         e.HasClass("switch-ring") || e.HasClass("legend-port"))) {
      double r = e.Number("r") + 1;
      marks.push_back(
          {cls, {e.Number("cx") - r, e.Number("cy") - r, e.Number("cx") + r, e.Number("cy") + r}});
    } else if (e.name == "rect" && e.HasClass("end")) {
      marks.push_back({cls,
                       {e.Number("x") - 1, e.Number("y") - 1, e.Number("x") + e.Number("width") + 1,
                        e.Number("y") + e.Number("height") + 1}});
    } else if (e.name == "polygon" && e.HasClass("airport")) {
      // The box starts inverted at the infinities, so the first point sets every edge.
      Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
      std::istringstream points(e.attributes.at("points"));
      for (std::string point; points >> point;) {
        // Each point reads as "x,y": stod reads x and stops at the comma, and the text after the
        // comma gives y.
        double x = std::stod(point), y = std::stod(point.substr(point.find(',') + 1));
        b = {std::min(b.left, x - 1), std::min(b.top, y - 1), std::max(b.right, x + 1),
             std::max(b.bottom, y + 1)};
      }
      marks.push_back({cls, b});
    } else if (e.name == "line" && InLegend(doc, e)) {
      marks.push_back({cls,
                       {std::min(e.Number("x1"), e.Number("x2")) - 2,
                        std::min(e.Number("y1"), e.Number("y2")) - 2,
                        std::max(e.Number("x1"), e.Number("x2")) + 2,
                        std::max(e.Number("y1"), e.Number("y2")) + 2}});
    }
  }
  return marks;
}

// at(0) throws if the map has no rect of class frame.
Box FrameOf(const XmlDocument& doc) {
  const Element* frame = doc.Find("rect", "frame").at(0);
  return {frame->Number("x"), frame->Number("y"), frame->Number("x") + frame->Number("width"),
          frame->Number("y") + frame->Number("height")};
}

// Every label inside the frame and every legend text inside the drawing, none
// over a mark or another text.
void ExpectLabelsClear(const std::string& svg) {
  // Each text is checked against every mark and against the texts before it, so each pair of texts
  // is compared once.
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  // The viewBox's four numbers are read in order into left, top, right and bottom; "0 0 1000 700"
  // gives the box from (0, 0) to (1000, 700).
  std::istringstream view(doc.elements().front().attributes.at("viewBox"));
  Box drawing{};
  view >> drawing.left >> drawing.top >> drawing.right >> drawing.bottom;
  const Box frame = FrameOf(doc);
  const auto marks = Marks(doc);
  std::vector<std::pair<std::string, Box>> texts;
  for (const Element& e : doc.elements()) {
    if (e.name != "text") continue;
    std::optional<Box> box = TextBox(e);
    // A text of any class TextBox cannot measure stops the test, so a new kind of text needs an
    // entry in kTextKinds.
    ASSERT_TRUE(box.has_value()) << "text of no known kind: " << e.text;
    bool legend = InLegend(doc, e);
    // Legend texts may lie anywhere in the drawing; every other text must lie within the frame.
    EXPECT_TRUE(Inside(*box, legend ? drawing : frame))
        << "'" << e.text << "' " << Show(*box) << " reaches outside the "
        << (legend ? "drawing " : "frame ") << Show(legend ? drawing : frame);
    for (const auto& [cls, mark] : marks) {
      EXPECT_FALSE(Overlap(*box, mark))
          << "'" << e.text << "' " << Show(*box) << " lies over " << cls << " " << Show(mark);
    }
    for (const auto& [other, other_box] : texts) {
      EXPECT_FALSE(Overlap(*box, other_box)) << "'" << e.text << "' " << Show(*box) << " and '"
                                             << other << "' " << Show(other_box) << " overlap";
    }
    texts.emplace_back(e.text, *box);
  }
}

TEST(SvgMap, AFlightGivesOneCirclePerPortAndOneMarkPerSwitch) {
  DryRun run = AFlight();
  std::string svg = RenderSvgMap(run);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  ExpectSelfContained(svg);
  ExpectFiniteGeometry(doc);

  std::vector<const Element*> ports = doc.Find("circle", "port");
  // Circles are paired with ports by position, so the i-th circle must carry port i's data.
  ASSERT_EQ(ports.size(), run.ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // data-port counts from 1.
    EXPECT_EQ(ports[i]->attributes.at("data-port"), std::to_string(i + 1));
    EXPECT_EQ(ports[i]->attributes.at("data-label"), run.ports[i].label);
  }
  std::vector<const Element*> switches = doc.Find("g", "switch");
  ASSERT_EQ(switches.size(), run.switches.size());
  // The switch group's text takes in the text of everything inside it, so the description is found
  // there.
  EXPECT_NE(switches[0]->text.find("second 16: light switched on, visibility 3.218 km"),
            std::string::npos)
      << switches[0]->text;
  EXPECT_NE(switches[1]->text.find("second 48: light switched off, visibility 6.436 km"),
            std::string::npos);
  // The labels are on the map, beside the circles.
  int labels = 0;
  for (const Element* label : doc.Find("text", "port-label")) {
    // Adding the bool counts the labels whose text is one of the three port labels.
    labels += label->text == "UUEE" || label->text == "UUDD" || label->text == "ZHUK";
  }
  EXPECT_EQ(labels, 3);
  EXPECT_FALSE(doc.Find("g", "legend").empty());
}

TEST(SvgMap, TheFrameHoldsTheFlightNotAContinentOfPorts) {
  // A port list across Europe and a 30 km flight near one of them: the flight
  // must not shrink to a dot, and the far ports still have their circles.
  DryRun run = AFlight();
  run.ports.push_back(Port(51.47, -0.45, 5, 30, "EGLL"));
  std::string svg = RenderSvgMap(run);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  ExpectSelfContained(svg);
  EXPECT_EQ(doc.Find("circle", "port").size(), run.ports.size());
  // A port outside the frame is named in the map by its 1-based number and its label; port 1 lies
  // inside and has no such note.
  EXPECT_NE(svg.find("port 4 EGLL lies outside the frame"), std::string::npos);
  EXPECT_EQ(svg.find("port 1 UUEE lies outside"), std::string::npos);
  // The near ports' 30 km circle fills a good part of the 1000-unit-wide drawing.
  const Element* near = doc.Find("circle", "port")[0];
  // A radius above 60 units for 30 km means more than 2 units per km, so the frame is sized to the
  // flight and not to EGLL.
  EXPECT_GT(std::stod(near->attributes.at("r")), 60.0);
}

TEST(SvgMap, TheTrackChangesColourWhereTheBitSwitched) {
  DryRun run;
  const bool bits[] = {false, false, true, true, false, false};
  // Six points 0.01 degrees apart northward, with the bit off, off, on, on, off, off.
  for (int s = 0; s < 6; ++s) run.track.push_back(At(s + 1, 50.0 + 0.01 * s, 10.0, bits[s]));
  XmlDocument doc(RenderSvgMap(run));
  ASSERT_TRUE(doc.ok()) << doc.error();

  std::vector<std::pair<std::string, std::size_t>> legs;
  for (const Element& e : doc.elements()) {
    if (e.name != "polyline") continue;
    // Points are counted as whitespace-separated "x,y" tokens.
    std::istringstream points(e.attributes.at("points"));
    std::size_t count = std::distance(std::istream_iterator<std::string>(points),
                                      std::istream_iterator<std::string>());
    legs.emplace_back(e.attributes.at("class"), count);
  }
  // A leg runs to the point where the bit changed; the next starts there.
  std::vector<std::pair<std::string, std::size_t>> expected = {
      {"track-off", 3}, {"track-on", 3}, {"track-off", 2}};
  // Legs share their boundary point. The off leg runs through points 1 to 3, where the bit turned
  // on; the on leg through 3 to 5; and the last off leg through 5 and 6.
  EXPECT_EQ(legs, expected);
}

// Returns each polyline's class with its points as the exact "x,y" strings written, in document
// order, so tests compare points exactly.
std::vector<std::pair<std::string, std::vector<std::string>>> Legs(const XmlDocument& doc) {
  std::vector<std::pair<std::string, std::vector<std::string>>> legs;
  for (const Element& e : doc.elements()) {
    if (e.name != "polyline") continue;
    std::istringstream points(e.attributes.at("points"));
    legs.emplace_back(e.attributes.at("class"),
                      std::vector<std::string>(std::istream_iterator<std::string>(points),
                                               std::istream_iterator<std::string>()));
  }
  return legs;
}

TEST(SvgMap, APlaceTheAircraftStoodAtIsWrittenOnce) {
  // Ten seconds at each of three places; the bit switches on while at the second.
  DryRun run;
  for (int s = 0; s < 40; ++s) {
    // Points s 0 to 9 are at 50.0, 10 to 29 at 50.1, and 30 to 39 at 50.2. The bit turns on at s
    // 20, halfway through the stay at the second place.
    double latitude = 50.0 + 0.1 * (s < 10 ? 0 : s < 30 ? 1 : 2);
    run.track.push_back(At(s + 1, latitude, 10.0, s >= 20));
  }
  XmlDocument doc(RenderSvgMap(run));
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto legs = Legs(doc);
  // Repeated points collapse to one vertex. The off leg is the first place and the second, the on
  // leg the second and the third, two points each.
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(legs[0].first, "track-off");
  EXPECT_EQ(legs[0].second.size(), 2u);
  EXPECT_EQ(legs[1].first, "track-on");
  ASSERT_EQ(legs[1].second.size(), 2u);
  EXPECT_EQ(legs[1].second[0], legs[0].second[1]) << "the second leg starts where the first ended";
}

TEST(SvgMap, TheFlightsStartAndEndAreMarked) {
  DryRun run = AFlight();
  XmlDocument doc(RenderSvgMap(run));
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto legs = Legs(doc);
  ASSERT_FALSE(legs.empty());
  std::vector<const Element*> start = doc.Find("circle", "start");
  std::vector<const Element*> end = doc.Find("rect", "end");
  ASSERT_EQ(start.size(), 2u) << "the mark and its legend entry";
  ASSERT_EQ(end.size(), 2u);
  char first[64], last[64];
  // The start circle's centre must be the first track point. The end square's corner plus 9 in
  // each direction is taken as its centre and must be the last. Both are formatted to two decimals
  // to match the track's points.
  std::snprintf(first, sizeof first, "%.2f,%.2f", start[0]->Number("cx"), start[0]->Number("cy"));
  std::snprintf(last, sizeof last, "%.2f,%.2f", end[0]->Number("x") + 9, end[0]->Number("y") + 9);
  EXPECT_EQ(first, legs.front().second.front());
  EXPECT_EQ(last, legs.back().second.back());
  int named = 0;
  for (const Element* text : doc.Find("text", "end-label")) {
    named += text->text == "start" || text->text == "end";
  }
  EXPECT_EQ(named, 2);
}

TEST(SvgMap, SwitchLabelsStayOffTheTrackAndTheCircles) {
  // Switches at a port's centre and on its circle, on a track through both.
  DryRun run;
  // One 10 km port at 55 N, 37 E. The track runs due north along 37 E from 54.8, 0.005 degrees a
  // second, so point 40 lies exactly on the port's centre.
  run.ports = {Port(55.0, 37.0, 5, 10, "MIDL")};
  for (int s = 0; s < 60; ++s) {
    run.track.push_back(At(s + 1, 54.8 + 0.005 * s, 37.0, s >= 10 && s < 40));
  }
  for (int s : {10, 40}) {
    // Switches at track[10] (second 11, on) and track[40] (second 41, at the port's centre, off).
    run.switches.push_back({s + 1, run.track[s].latitude, run.track[s].longitude, 3.218, s == 10});
  }
  // On the circle's southern edge, where its outline runs level with a label.
  run.switches.push_back(
      {42, 55.0 - 10.0 / (kEarthRadiusM / 1000.0 * kPi / 180.0), 37.0, 3.218, true});
  std::string svg = RenderSvgMap(run);
  ExpectLabelsClear(svg);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Element* circle = doc.Find("circle", "port")[0];
  double cx = circle->Number("cx"), cy = circle->Number("cy"), r = circle->Number("r");
  // The track runs due north, so every point shares the x of the first.
  const double track_x = std::stod(Legs(doc).front().second.front());
  std::vector<const Element*> labels = doc.Find("text", "switch-label");
  ASSERT_EQ(labels.size(), 3u);
  for (const Element* label : labels) {
    Box box = *TextBox(*label);
    // The track runs straight north: it meets the box only where its x lies within.
    EXPECT_FALSE(track_x > box.left && track_x < box.right) << label->text;
    // near is the box point closest to the centre and far is the box corner farthest from it. The
    // outline crosses the box when near lies within r and far lies at or beyond it. A box whose
    // nearest point is 3 units from the centre and whose far corner is 12 away crosses a circle of
    // r 10.
    double near_x = std::clamp(cx, box.left, box.right) - cx;
    double near_y = std::clamp(cy, box.top, box.bottom) - cy;
    double far_x = std::max(std::fabs(cx - box.left), std::fabs(cx - box.right));
    double far_y = std::max(std::fabs(cy - box.top), std::fabs(cy - box.bottom));
    bool crosses_outline =
        near_x * near_x + near_y * near_y <= r * r && far_x * far_x + far_y * far_y >= r * r;
    EXPECT_FALSE(crosses_outline) << label->text;
  }
}

// A switch of the light at the `index`th point of the track.
SwitchMark SwitchAt(const DryRun& run, std::size_t index, double visibility) {
  // The second, position and light bit come from that track point, so the switch lies exactly on
  // the track.
  const TrackPoint& p = run.track.at(index);
  return {p.second, p.latitude, p.longitude, visibility, p.light_on};
}

// A sparse track (a log's looks) flown west, level, at several spacings, with the
// port on it or beside it and the switch at each point: the piece into the switch,
// drawn in the light's old colour, keeps the label off as every other piece does.
TEST(SvgMap, SwitchLabelsStayOffThePieceOfTrackIntoTheSwitch) {
  // Six spacings, four port longitudes and three switch points make 72 maps.
  for (double step : {0.2, 0.1, 0.05, 0.02, 0.01, 0.005}) {
    for (double port_lon : {9.0, 9.5, 10.0, 10.5}) {
      for (int switch_at : {1, 2, 3}) {
        DryRun run;
        run.ports = {Port(50.0, port_lon, 5, 30, "WEST")};
        for (int i = 0; i < 4; ++i)
          run.track.push_back(At(i + 1, 50.0, 10.3 - step * i, i >= switch_at));
        run.switches = {SwitchAt(run, static_cast<std::size_t>(switch_at), 3.0)};
        std::string svg = RenderSvgMap(run);
        XmlDocument doc(svg);
        ASSERT_TRUE(doc.ok()) << doc.error();
        // The track is level, so every point has the same y and the last one read stands for all;
        // west and east bound its x.
        double track_y = 0, west = 1e9, east = -1e9;
        for (const auto& [kind, points] : Legs(doc)) {
          for (const std::string& point : points) {  // "x,y"
            const double x = std::stod(point);
            west = std::min(west, x);
            east = std::max(east, x);
            track_y = std::stod(point.substr(point.find(',') + 1));
          }
        }
        std::vector<const Element*> labels = doc.Find("text", "switch-label");
        ASSERT_EQ(labels.size(), 1u);
        Box box = *TextBox(*labels[0]);
        // The label lies over the track when the track's y falls strictly inside the box's height
        // and the box's x range meets the track's.
        EXPECT_FALSE(track_y > box.top && track_y < box.bottom && box.left < east &&
                     box.right > west)
            << step << " " << port_lon << " " << switch_at << " " << labels[0]->text << " at "
            << box.left << "," << box.top << "-" << box.bottom << " over the track at y " << track_y
            << " from x " << west << " to " << east;
      }
    }
  }
}

// A flight from (lat0, lon0) to (lat1, lon1), one point a second.
DryRun Straight(double lat0, double lon0, double lat1, double lon1, int seconds) {
  DryRun run;
  for (int s = 0; s < seconds; ++s) {
    // t runs from 0 to 1, so the first and last points are exactly the given ends; this needs
    // seconds of at least 2.
    double t = s / double(seconds - 1);
    run.track.push_back(At(s + 1, lat0 + (lat1 - lat0) * t, lon0 + (lon1 - lon0) * t, false));
  }
  return run;
}

// Standing at one place, the visibility on a step: the light on and off again
// every 16 seconds.
void AddStepSwitches(DryRun* run, double latitude, double longitude, int count) {
  for (int i = 0; i < count; ++i) {
    bool on = i % 2 == 0;
    // Switches at seconds 16, 32 and so on, all at one place: even-numbered ones turn on at 3.218
    // km, odd ones turn off at 4.827 km. With count 17 the last is at 16 + 16 × 16 = 272, and it
    // turns on.
    run->switches.push_back({16 + 16 * i, latitude, longitude, on ? 3.218 : 4.827, on});
  }
}

TEST(SvgMap, NoLabelLeavesTheFrameOrLiesOverAMarkOrAnotherLabel) {
  struct Case {
    const char* name;
    DryRun run;
  };
  std::vector<Case> cases;
  cases.push_back({"a flight between ports", AFlight()});

  // Ports under the route's diamonds, the start and the end, as --port and
  // --route give them, and a switch on the first second.
  DryRun route = Straight(51.4706, -0.461941, 51.148102, -0.190278, 400);
  route.ports = {Port(51.4706, -0.461941, 5.5f, 25, "EGLL"),
                 Port(51.148102, -0.190278, 5.5f, 25, "EGKK")};
  route.airports = {{"EGLL", "London Heathrow Airport", 51.4706, -0.461941},
                    {"EGKK", "London Gatwick Airport", 51.148102, -0.190278}};
  // The route's switches sit on its first point, with visibility 0, and on its last, under the
  // diamonds and ports at both ends.
  route.switches = {SwitchAt(route, 0, 0.0), SwitchAt(route, 399, 16.09)};
  cases.push_back({"a route, ports under its diamonds", route});

  // Across the world: the marks and labels at the frame's corners.
  DryRun world = Straight(51.4706, -0.461941, -33.946098, 151.177002, 3000);
  world.ports = {Port(51.4706, -0.461941, 5.5f, 25, "EGLL"),
                 Port(-33.946098, 151.177002, 5.5f, 25, "YSSY")};
  world.airports = {
      {"EGLL", "London Heathrow Airport", 51.4706, -0.461941},
      {"YSSY", "Sydney Kingsford Smith International Airport", -33.946098, 151.177002}};
  world.switches = {SwitchAt(world, 0, 0.0), SwitchAt(world, 2999, 16.09)};
  cases.push_back({"EGLL to YSSY", world});

  // 640 seconds drifting 0.004 degrees south along 0.30 W; the 17 switches at 51.518 lie on this
  // track.
  DryRun step = Straight(51.52, -0.30, 51.516, -0.30, 640);
  step.ports = {Port(51.4706, -0.461941, 4.827f, 25, "EGLL")};
  AddStepSwitches(&step, 51.518, -0.30, 17);
  cases.push_back({"17 switches at one place", step});

  // A dozen ports on one spot, with labels of markup, bytes and wide letters.
  DryRun pile = Straight(51.4706, -0.461941, 51.148102, -0.190278, 600);
  const char* labels[] = {"<&\">", "Z\xC3\xBCr", "A\x01\n", "WWWW", "MMMM", "@@@@",
                          "P007",  "P008",       "P009",    "P010", "P011", "P012"};
  for (int i = 0; i < 12; ++i) {
    // Twelve ports 0.001 degrees apart in latitude with ranges 8 to 19 km, so the circles nest and
    // the labels crowd one spot.
    pile.ports.push_back(Port(51.4706 + 0.001 * i, -0.461941, 5, 8.0f + float(i), labels[i]));
  }
  // Switches every 40 points from 40 to 560, 14 in all, plus 18 at the route's end.
  for (std::size_t i = 40; i < 600; i += 40) pile.switches.push_back(SwitchAt(pile, i, 3.218));
  AddStepSwitches(&pile, 51.148102, -0.190278, 18);
  cases.push_back({"a pile of ports and switches", pile});

  // Two hundred ports on one spot: their labels cannot all lie near it.
  DryRun crowd = Straight(51.0, 0.0, 51.1, 0.1, 100);
  for (int i = 0; i < 200; ++i) {
    char label[5];
    // %04d with a 5-byte buffer gives "0000" to "0199", four characters each.
    std::snprintf(label, sizeof label, "%04d", i);
    crowd.ports.push_back(Port(51.05, 0.05, 5, 10, label));
  }
  cases.push_back({"two hundred ports on one spot", crowd});

  // A long legend: ports far off, the route's airports, notes to wrap.
  DryRun legend = AFlight();
  for (int i = 0; i < 30; ++i) {
    // Thirty ports from 40 S to 11 S at 100 E lie far outside the frame, and each is named in the
    // map as lying outside it.
    legend.ports.push_back(Port(-40.0 + i, 100.0, 5, 30, "FAR"));
    legend.airports.push_back({std::to_string(100 + i), "Somewhere", 56.0, 37.5});
  }
  cases.push_back({"a long legend", legend});

  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's name to any failure raised inside ExpectLabelsClear.
    SCOPED_TRACE(c.name);
    ExpectLabelsClear(RenderSvgMap(c.run));
  }
}

TEST(SvgMap, TheFrameGrowsWhenItsLabelsCannotAllLieInside) {
  DryRun one = Straight(51.0, 0.0, 51.1, 0.1, 100);
  one.ports.push_back(Port(51.05, 0.05, 5, 10, "P000"));
  DryRun crowd = one;
  for (int i = 1; i < 400; ++i) {
    char label[5];
    // P001 to P399, which with P000 makes 400 ports on one spot.
    std::snprintf(label, sizeof label, "P%03d", i);
    crowd.ports.push_back(Port(51.05, 0.05, 5, 10, label));
  }
  XmlDocument alone(RenderSvgMap(one));
  std::string svg = RenderSvgMap(crowd);
  XmlDocument crowded(svg);
  ASSERT_TRUE(alone.ok() && crowded.ok()) << alone.error() << crowded.error();
  Box small = FrameOf(alone), large = FrameOf(crowded);
  // The crowded map's frame must cover a larger area than the lone port's.
  EXPECT_GT((large.right - large.left) * (large.bottom - large.top),
            (small.right - small.left) * (small.bottom - small.top));
  EXPECT_EQ(crowded.Find("text", "port-label").size(), 400u);
  ExpectLabelsClear(svg);
  // The map drawn to the same scale, only with more room around it.
  EXPECT_NEAR(crowded.Find("circle", "port")[0]->Number("r"),
              alone.Find("circle", "port")[0]->Number("r"), 0.01);
}

TEST(SvgMap, SwitchesAtOnePlaceAreOneMarkWithTheirCountAndSeconds) {
  // The track runs south along 0.30 W from 51.52 to 51.40. The 17 step switches stand at 51.50,
  // and one more at point 550 (second 551) lies farther south.
  DryRun run = Straight(51.52, -0.30, 51.40, -0.30, 600);
  run.ports = {Port(51.4706, -0.461941, 4.827f, 25, "EGLL")};
  AddStepSwitches(&run, 51.50, -0.30, 17);
  run.switches.push_back(SwitchAt(run, 550, 6.436));
  std::string svg = RenderSvgMap(run);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  std::vector<const Element*> groups = doc.Find("g", "switch");
  ASSERT_EQ(groups.size(), 2u);
  // A pile's group carries its first second, its count and its last second; a lone switch has no
  // data-count.
  EXPECT_EQ(groups[0]->attributes.at("data-second"), "16");
  EXPECT_EQ(groups[0]->attributes.at("data-count"), "17");
  EXPECT_EQ(groups[0]->attributes.at("data-last"), "272");
  EXPECT_EQ(groups[1]->attributes.count("data-count"), 0u);
  // Every switch of the pile is in its mark's title, line by line.
  EXPECT_NE(groups[0]->text.find("17 switches at one place:\n"
                                 "second 16: light switched on, visibility 3.218 km\n"
                                 "second 32: light switched off, visibility 4.827 km\n"),
            std::string::npos)
      << groups[0]->text;
  EXPECT_NE(groups[0]->text.find("second 272: light switched on, visibility 3.218 km"),
            std::string::npos);
  std::vector<std::string> labels;
  for (const Element* label : doc.Find("text", "switch-label")) labels.push_back(label->text);
  // A pile's label gives its count, its first and last seconds, and its visibilities from low to
  // high.
  EXPECT_EQ(labels, (std::vector<std::string>{"17 switches, 16 s to 272 s: vis 3.218 to 4.827 km",
                                              "551 s: vis 6.436 km"}));
  EXPECT_EQ(doc.Find("circle", "switch-ring").size(), 2u) << "the pile's mark and its legend entry";
  ExpectLabelsClear(svg);
}

TEST(SvgMap, SwitchLabelsSayTheSecondAndTheVisibility) {
  struct Case {
    const char* name;
    std::vector<double> visibilities;  // of switches 16 s apart at one place
    std::string label;
  };
  // For switches at 6.436 and then 4.827 the label reads "4.827 to 6.436": the range is written
  // low to high whatever the order.
  const Case cases[] = {
      {"one switch", {4.827}, "16 s: vis 4.827 km"},
      {"one switch in thick fog", {0.0}, "16 s: vis 0.000 km"},
      {"three at one visibility", {4.827, 4.827, 4.827}, "3 switches, 16 s to 48 s: vis 4.827 km"},
      {"two visibilities", {6.436, 4.827}, "2 switches, 16 s to 32 s: vis 4.827 to 6.436 km"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DryRun run = Straight(50.0, 10.0, 50.1, 10.0, 100);
    for (std::size_t i = 0; i < c.visibilities.size(); ++i) {
      // Switches 16 s apart at one point on the track, alternating and starting with on.
      run.switches.push_back(
          {16 + 16 * static_cast<int>(i), 50.05, 10.0, c.visibilities[i], i % 2 == 0});
    }
    XmlDocument doc(RenderSvgMap(run));
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::vector<const Element*> labels = doc.Find("text", "switch-label");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text, c.label);
  }
}

TEST(SvgMap, SwitchesAreOneMarkOnlyWhereTheirMarksWouldOverlap) {
  // Along a parallel, at the map's latitude: drawing units a km are the port
  // circle's radius over its range.
  DryRun run = Straight(50.0, 10.0, 50.0, 10.5, 100);
  run.ports = {Port(50.0, 10.25, 5, 10, "MIDL")};
  // Kilometres per degree of longitude at 50 N: a degree along the meridian scaled by cos 50.
  const double km_per_degree = kEarthRadiusM / 1000.0 * kPi / 180.0 * std::cos(50.0 * kPi / 180.0);
  XmlDocument plain(RenderSvgMap(run));
  ASSERT_TRUE(plain.ok()) << plain.error();
  // The port's 10 km circle gives units per km, which turns a distance in drawing units back into
  // degrees.
  const double units_per_km = plain.Find("circle", "port")[0]->Number("r") / 10.0;
  const double dot = 12;  // two switch marks' radii
  struct Case {
    double apart;  // in drawing units
    std::size_t marks;
  };
  // Taking 12 units as two marks' radii, the switches merge into one mark at 10 units apart and
  // stay two at 14.
  for (const Case& c : {Case{dot - 2, 1}, Case{dot + 2, 2}}) {
    SCOPED_TRACE(c.apart);
    DryRun pair = run;
    double degrees = c.apart / units_per_km / km_per_degree;
    pair.switches = {{20, 50.0, 10.1, 3.218, true}, {40, 50.0, 10.1 + degrees, 6.436, false}};
    XmlDocument doc(RenderSvgMap(pair));
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc.Find("g", "switch").size(), c.marks);
    EXPECT_EQ(doc.Find("text", "switch-label").size(), c.marks);
  }
}

TEST(SvgMap, CirclesAreRoundAndTrueToScaleAtTheMapsLatitude) {
  // Ports a quarter of a degree north and south of 60 degrees, and one degree of
  // longitude apart along 60.25: at 60 degrees a degree of longitude is half a
  // degree of latitude long. The map's middle lies at 60.
  DryRun run;
  run.ports = {Port(59.75, 10.0, 5, 10, "SOUT"), Port(60.25, 10.0, 5, 10, "NORT"),
               Port(60.25, 11.0, 5, 10, "EAST"), Port(60.0, 10.5, 5, 20, "MIDL")};
  XmlDocument doc(RenderSvgMap(run));
  ASSERT_TRUE(doc.ok()) << doc.error();
  std::vector<const Element*> ports = doc.Find("circle", "port");
  ASSERT_EQ(ports.size(), 4u);
  // Units per km come from SOUT's 10 km circle, so MIDL's 20 km circle must be twice that radius.
  double per_km = ports[0]->Number("r") / 10.0;
  EXPECT_NEAR(ports[3]->Number("r"), 20.0 * per_km, 0.05);

  // SVG's y grows downward, so SOUT's cy minus NORT's is the half-degree northward distance, and
  // it is positive.
  double north = ports[0]->Number("cy") - ports[1]->Number("cy");
  double east = ports[2]->Number("cx") - ports[1]->Number("cx");
  EXPECT_NEAR(ports[2]->Number("cy"), ports[1]->Number("cy"), 0.01);
  EXPECT_NEAR(ports[0]->Number("cx"), ports[1]->Number("cx"), 0.01);
  double half_degree_km = 0.5 * kEarthRadiusM / 1000.0 * kPi / 180.0;
  EXPECT_NEAR(north, half_degree_km * per_km, 0.05);
  // At 60 degrees the cosine is 0.5, so one degree of longitude (NORT to EAST) equals half a
  // degree of latitude (SOUT to NORT). Equal distances here mean the map is not stretched
  // east-west.
  EXPECT_NEAR(east, north, 0.05);
}

TEST(SvgMap, ATrackOverTheDateLineStaysInOnePiece) {
  DryRun run;
  for (int s = 0; s < 5; ++s) {
    double longitude = 179.8 + 0.1 * s;
    // Longitudes past 180 wrap to negative values, so the track crosses from +180 to -180.
    if (longitude > 180) longitude -= 360;
    run.track.push_back(At(s + 1, -17.0, longitude, false));
  }
  XmlDocument doc(RenderSvgMap(run));
  ASSERT_TRUE(doc.ok()) << doc.error();
  std::vector<const Element*> legs = doc.Find("polyline", "track-off");
  ASSERT_EQ(legs.size(), 1u);
  std::istringstream points(legs[0]->attributes.at("points"));
  std::vector<double> xs;
  for (std::string point; points >> point;) xs.push_back(std::strtod(point.c_str(), nullptr));
  ASSERT_EQ(xs.size(), 5u);
  for (std::size_t i = 1; i < xs.size(); ++i) {
    // Equal steps in x mean the wrapped points carry on eastward instead of jumping back across
    // the map.
    EXPECT_NEAR(xs[i] - xs[i - 1], xs[1] - xs[0], 0.05) << "point " << i;
  }
}

TEST(SvgMap, LabelsAreEscapedOnceAndCannotBreakTheDocument) {
  DryRun run;
  run.ports = {Port(10, 10, 5, 30, "<&\">"), Port(10.2, 10, 5, 30, "\"'\\"),
               Port(10.4, 10, 5, 30, "A\x01\n"), Port(10.6, 10, 5, 30, "\xC3\xBC]]"),
               Port(10.8, 10, 5, 30, "\xFC\xE2\x80\xAE")};
  run.track = {At(1, 10.4, 10, false)};
  std::string svg = RenderSvgMap(run);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  // Written once as XML wants, and read back as the pilot wrote it.
  EXPECT_NE(svg.find(">&lt;&amp;&quot;&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<&\">"), std::string::npos);
  // Control bytes and invalid UTF-8 are shown as backslash-x escapes, while the well-formed
  // two-byte letter is kept as it is.
  const std::vector<std::string> shown = {"<&\">", "\"'\\", "A\\x01\\n", "\xC3\xBC]]",
                                          "\\xFC\\xE2\\x80\\xAE"};
  std::vector<const Element*> ports = doc.Find("circle", "port");
  std::vector<const Element*> labels = doc.Find("text", "port-label");
  ASSERT_EQ(ports.size(), shown.size());
  ASSERT_EQ(labels.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(ports[i]->attributes.at("data-label"), shown[i]);
    EXPECT_EQ(labels[i]->text, shown[i]);
  }
  // Whatever a label holds, the file is ASCII: beyond it, character references.
  for (char c : svg) {
    auto byte = static_cast<unsigned char>(c);
    // Every byte of the file must be printable ASCII or a newline.
    ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte};
  }
  ExpectLabelsClear(svg);
}

TEST(SvgMap, MapTextShowsBytesAsThePilotReadsThem) {
  struct Case {
    const char* bytes;
    const char* shown;  // as MapText gives it
    const char* xml;    // as the file holds it
  };
  const Case cases[] = {
      {"<&\">'", "<&\">'", "&lt;&amp;&quot;&gt;&apos;"},
      {"a\\b", "a\\b", "a\\b"},
      {"\t\r\n", "\\t\\r\\n", "\\t\\r\\n"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F", "\\x01\\x1F\\x7F"},
      // Well-formed UTF-8 of a visible character stays that character.
      {"Z\xC3\xBCr", "Z\xC3\xBCr", "Z&#xFC;r"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "&#x4E2D;"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "&#x1F600;"},
      // A byte of Windows-1252, a sequence cut short, overlong or a surrogate.
      {"\xFC", "\\xFC", "\\xFC"},
      {"Z\xC3", "Z\\xC3", "Z\\xC3"},
      {"\xE2\x82", "\\xE2\\x82", "\\xE2\\x82"},
      {"\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
      // Characters drawn as nothing or that turn the text around.
      {"\xC2\x85", "\\xC2\\x85", "\\xC2\\x85"},
      {"\xC2\xAD", "\\xC2\\xAD", "\\xC2\\xAD"},
      {"\xE2\x80\x8B", "\\xE2\\x80\\x8B", "\\xE2\\x80\\x8B"},
      {"\xE2\x80\xAE"
       "ab",
       "\\xE2\\x80\\xAE"
       "ab",
       "\\xE2\\x80\\xAE"
       "ab"},
      {"\xEF\xBB\xBF", "\\xEF\\xBB\\xBF", "\\xEF\\xBB\\xBF"},
      {"\xEF\xBF\xBF", "\\xEF\\xBF\\xBF", "\\xEF\\xBF\\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // MapText gives the text as shown on the map. SvgText also escapes it for XML and writes
    // non-ASCII characters as hexadecimal references.
    EXPECT_EQ(MapText(c.bytes), c.shown);
    EXPECT_EQ(SvgText(c.bytes), c.xml);
  }
  // The three-character string keeps the embedded NUL, which is shown as \x00; a C string would
  // have ended there.
  EXPECT_EQ(MapText(std::string("a\0b", 3)), "a\\x00b");
}

TEST(SvgMap, PortsThatCannotBeDrawnStillHaveTheirCircleAndAreNamed) {
  DryRun run;
  run.ports = {Port(10, 10, 5, 0, "ZERO"),        Port(10.5, 10, 5, -4, "NEGR"),
               Port(11, 11, 5, INFINITY, "INFR"), Port(INFINITY, 10, 5, 30, "INFL"),
               Port(NAN, 10, 5, 30, "NANL"),      Port(12, 12, 5, 30, "GOOD")};
  std::string svg = RenderSvgMap(run);
  XmlDocument doc(svg);
  ASSERT_TRUE(doc.ok()) << doc.error();
  ExpectFiniteGeometry(doc);
  std::vector<const Element*> ports = doc.Find("circle", "port");
  ASSERT_EQ(ports.size(), 6u);
  // A zero, negative or infinite range, and an infinite or NaN latitude, each give a circle of
  // radius 0, so the geometry stays finite while the legend names the cause.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ports[i]->Number("r"), 0.0) << run.ports[i].label;
  EXPECT_GT(ports[5]->Number("r"), 0.0);

  std::string legend;
  // The notes are joined with newlines, so each expected sentence is searched across the whole
  // legend.
  for (const Element* note : doc.Find("text", "legend-note")) legend += note->text + "\n";
  for (const char* said :
       {"port 1 ZERO has a range of 0 or less", "port 2 NEGR has a range of 0 or less",
        "port 3 INFR has an infinite range", "port 4 INFL is not drawn",
        "port 5 NANL is not drawn"}) {
    EXPECT_NE(legend.find(said), std::string::npos) << said << "\n" << legend;
  }
}

TEST(SvgMap, NothingToDrawIsStillAMap) {
  struct Case {
    const char* name;
    DryRun run;
    std::vector<const char*> notes;
  };
  DryRun no_track;
  no_track.ports = {Port(55.97, 37.41, 5, 30, "UUEE")};
  DryRun no_ports;
  no_ports.track = {At(1, 55.0, 37.0, false)};
  const Case cases[] = {
      {"empty", DryRun{}, {"no track", "no ports"}},
      {"no track", no_track, {"no track"}},
      {"no ports, one second", no_ports, {"no ports"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string svg = RenderSvgMap(c.run);
    XmlDocument doc(svg);
    ASSERT_TRUE(doc.ok()) << doc.error();
    ExpectSelfContained(svg);
    ExpectFiniteGeometry(doc);
    // Even with nothing to draw, each port still has its circle and no switch mark appears.
    EXPECT_EQ(doc.Find("circle", "port").size(), c.run.ports.size());
    EXPECT_TRUE(doc.Find("g", "switch").empty());
    // The notes are searched in the raw SVG, so they must appear there as written.
    for (const char* note : c.notes) EXPECT_NE(svg.find(note), std::string::npos) << note;
  }
}

TEST(SvgMap, WriteSvgMapWritesTheRenderedMapOrSaysWhyNot) {
  // The temporary directory is the current directory, so the relative map.svg lands inside it.
  test::TempSimDir dir;
  DryRun run = AFlight();
  std::string error;
  ASSERT_TRUE(WriteSvgMap("map.svg", run, &error)) << error;
  std::ifstream in("map.svg", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must hold exactly the bytes that RenderSvgMap returns for the same run.
  EXPECT_EQ(written, RenderSvgMap(run));

  // A missing folder makes the write fail, and the error names the path as it was given.
  EXPECT_FALSE(WriteSvgMap("no/such/folder/map.svg", run, &error));
  EXPECT_NE(error.find("cannot write no/such/folder/map.svg"), std::string::npos) << error;
}

}  // namespace
}  // namespace qel::sim
