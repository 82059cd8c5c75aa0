// Text on the map: what a pilot's bytes show as, written once as XML wants, and
// how much room a browser may take to draw it.
#pragma once

#include <string>
#include <string_view>

namespace qel::sim {

// What the map shows of `bytes`. Printable ASCII stands as it is, the backslash
// and the double quote included; a well-formed UTF-8 sequence stands as its
// character, unless that character is invisible or turns the text around (C1
// controls, format and bidirectional controls, variation selectors, noncharacters).
// Every other byte is an escape the pilot can read: \t, \r, \n for those (SVG would
// draw them as blanks), \xNN for other control bytes, DEL, and each byte of a
// malformed, overlong or unwanted UTF-8 sequence. The result is valid UTF-8.
std::string MapText(std::string_view bytes);

// Shown text as XML character data or an attribute value: the five markup
// characters as entities and every character beyond ASCII as a character
// reference, so that the file stays ASCII whatever the labels hold.
std::string XmlText(std::string_view shown);

// Both of the above: a pilot's bytes as the map writes them.
inline std::string SvgText(std::string_view bytes) {
  return XmlText(MapText(bytes));
}

struct MapFont {
  double size;  // in drawing units
  bool bold;
};

// The kinds of text the map sets, by class: the one home of their fonts, which the
// map's style sheet and its label boxes both take from here.
struct TextKind {
  const char* css_class;
  MapFont font;
};
inline constexpr TextKind kPortLabel{"port-label", {14, true}};
inline constexpr TextKind kAirportLabel{"airport-label", {12, true}};
inline constexpr TextKind kEndLabel{"end-label", {12, true}};
inline constexpr TextKind kSwitchLabel{"switch-label", {12, false}};
inline constexpr TextKind kLegendTitle{"legend-title", {14, true}};
inline constexpr TextKind kLegendText{"legend-text", {14, false}};
inline constexpr TextKind kLegendNote{"legend-note", {14, false}};
inline constexpr TextKind kTextKinds[] = {kPortLabel,   kAirportLabel, kEndLabel,  kSwitchLabel,
                                          kLegendTitle, kLegendText,   kLegendNote};

// At least the advance width of `shown` in any sans-serif font a browser picks
// for the map (DejaVu Sans and Liberation Sans, the wider of them, with room to
// spare); a character beyond ASCII counts two em.
double TextWidth(std::string_view shown, MapFont font);
// At least how far a browser's text box reaches above and below the baseline.
double TextAscent(MapFont font);
double TextDescent(MapFont font);

}  // namespace qel::sim
