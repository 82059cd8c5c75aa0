// The map's text: the one rule for what a pilot's bytes show as, and the width
// table that keeps labels from running into each other whatever font draws them.
#include "qelsim/map/svg_text.h"

#include <cstdint>

#include "qelsim/base/text.h"

namespace qel::sim {

namespace {

// Characters a browser draws as nothing, or that reorder the text after them.
bool Unwanted(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x80, 0x9F},       {0xAD, 0xAD},       {0x34F, 0x34F},     {0x61C, 0x61C},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
      {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFDD0, 0xFDEF},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  if ((c & 0xFFFE) == 0xFFFE) return true;  // the last two of every plane
  for (const Range& r : kInvisible) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The length of the well-formed UTF-8 sequence at the start of `s` and its
// character, or 0 when there is none (shortest form only, no surrogates).
std::size_t DecodeUtf8(std::string_view s, std::uint32_t* c) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = at(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || at(1) < low || at(1) > high) return 0;
  std::uint32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    value = value << 6 | (at(i) & 0x3F);
  }
  *c = value;
  return length;
}

// Advance widths of the printable ASCII characters, ' ' to '~', in thousandths of
// an em: the larger of DejaVu Sans and Liberation Sans (metric twin of Arial),
// as Chromium measures them. Helvetica and Arial are Liberation's width, Verdana
// about DejaVu's.
constexpr short kRegularWidths[95] = {
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361,  318, 337, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 557, 1016, 685, 687, 723, 771, 667,
    611, 778, 752, 295, 500, 667, 558, 863, 749, 788, 667, 788, 723, 667,  611, 732, 685, 989, 686,
    667, 686, 391, 337, 391, 838, 557, 500, 613, 635, 550, 635, 616, 353,  635, 634, 278, 278, 580,
    278, 975, 634, 612, 635, 635, 394, 521, 393, 634, 592, 818, 592, 592,  525, 637, 337, 637, 838};
constexpr short kBoldWidths[95] = {
    349,  457, 521, 838, 696, 1002, 873, 307,  458, 458, 523, 838, 380, 416,  380, 366,
    696,  696, 696, 696, 696, 696,  696, 696,  696, 696, 400, 400, 838, 838,  838, 611,
    1000, 774, 763, 734, 831, 684,  684, 821,  837, 373, 557, 775, 638, 996,  837, 851,
    733,  851, 771, 721, 683, 813,  774, 1104, 771, 725, 726, 458, 366, 458,  838, 557,
    500,  675, 716, 593, 716, 679,  436, 716,  712, 343, 343, 666, 343, 1042, 712, 688,
    716,  716, 494, 596, 479, 712,  652, 924,  646, 652, 583, 712, 366, 712,  838};
// Room for a font a little wider than both, and for rounding to pixels.
constexpr double kWidthMargin = 1.15;
// Beyond ASCII a character may be a wide CJK one or come from a fallback font.
constexpr double kOtherCharacterEm = 2.0;

}  // namespace

std::string MapText(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += bytes[i++];
      continue;
    }
    std::uint32_t c = 0;
    std::size_t length = byte >= 0x80 ? DecodeUtf8(bytes.substr(i), &c) : 0;
    if (length > 0 && !Unwanted(c)) {
      out += bytes.substr(i, length);
      i += length;
      continue;
    }
    // EscapeText's escapes, so that the map and the terminal write a byte alike.
    for (std::size_t end = i + (length > 0 ? length : 1); i < end; ++i) {
      out += EscapeText(bytes.substr(i, 1));
    }
  }
  return out;
}

std::string XmlText(std::string_view shown) {
  std::string out;
  std::size_t i = 0;
  while (i < shown.size()) {
    char c = shown[i];
    if (const char* entity = MarkupEntity(c)) {
      out += entity;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      std::uint32_t character = 0;
      std::size_t length = DecodeUtf8(shown.substr(i), &character);
      if (length == 0) {
        // Not what MapText gives; still never a raw byte in the file.
        out += "&#xFFFD;";
      } else {
        out += Printf("&#x%X;", static_cast<unsigned>(character));
        i += length;
        continue;
      }
    }
    ++i;
  }
  return out;
}

double TextWidth(std::string_view shown, MapFont font) {
  const short* widths = font.bold ? kBoldWidths : kRegularWidths;
  double em = 0;
  for (char c : shown) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      em += widths[byte - 0x20] / 1000.0;
    } else if (byte < 0x80 || byte >= 0xC0) {  // a character's first byte
      em += kOtherCharacterEm;
    }
  }
  return em * font.size * kWidthMargin;
}

// DejaVu Sans reaches 0.928 em above the baseline and 0.236 below, Liberation
// Sans 0.905 and 0.212; Chromium rounds each out to whole pixels (at 12 px,
// DejaVu's descent becomes 4).
double TextAscent(MapFont font) {
  return 1.0 * font.size;
}
double TextDescent(MapFont font) {
  return 0.4 * font.size;
}

}  // namespace qel::sim
