/*
 * Text helpers for terminal, map and page output. Printf sizes its output with a first vsnprintf
 * pass, and EscapeText, Quoted and QuotedCut build on one another. Fixed and AppendFixed write
 * with to_chars, falling back to Printf. SplitLines and ParseDecimal read the pilot's files,
 * DetectUtf16 judges their encoding from NUL placement, and AlignedRows sets rows into padded
 * columns.
 */
#include "qelsim/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace qel::sim {

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass only measures and uses up `args`, so the copy serves the second. A negative
  // length (an encoding error) gives an empty string.
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size plus one lets vsnprintf write its NUL into the string's own terminating slot.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// "a,,b" gives "a", "", "b"; a trailing separator adds an empty last piece, and empty text gives
// one empty piece.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

const char* MarkupEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string EscapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        // A UTF-8 "é" (C3 A9) comes out as \xC3\xA9.
        if (byte < 0x20 || byte >= 0x7F) {
          out += Printf("\\x%02X", byte);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  // Appended rather than `"\"" + ...`: GCC 12 at -O3 for i686 takes the
  // insert at the front for an overlapping copy (-Wrestrict, a false alarm).
  std::string quoted = "\"";
  quoted += EscapeText(text);
  quoted += '"';
  return quoted;
}

std::string QuotedCut(std::string_view text, std::size_t max) {
  std::string quoted = Quoted(text.substr(0, max));
  // `max` counts bytes before escaping: "abcdef" with max 3 gives "abc" in quotes, then ....
  if (text.size() > max) quoted += "...";
  return quoted;
}

void AppendFixed(std::string* out, double value, int decimals) {
  char buffer[400];  // the longest double, 1.8e308, and its decimals
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // to_chars fails only when the buffer is too small.
  if (ec != std::errc()) {
    *out += Printf("%.*f", decimals, value);
    return;
  }
  out->append(buffer, end);
}

std::string Fixed(double value, int decimals) {
  std::string out;
  AppendFixed(&out, value, decimals);
  return out;
}

std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  int number = 0;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A CR is dropped even from a last line with no LF.
    const bool crlf = line.ends_with('\r');
    if (crlf) line.remove_suffix(1);
    lines.push_back({++number, line, lf != std::string_view::npos, crlf});
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool ParseDecimal(std::string_view text, double low, double high, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Fixed format stops at an exponent, so "1e3" leaves stop short of end and is refused; empty
  // text is refused by begin != end.
  auto [stop, ec] = std::from_chars(begin, end, *value, std::chars_format::fixed);
  return ec == std::errc() && stop == end && begin != end && std::isfinite(*value) &&
         *value >= low && *value <= high;
}

std::optional<Utf16Form> DetectUtf16(std::string_view bytes) {
  const bool little_mark = bytes.starts_with("\xFF\xFE"), big_mark = bytes.starts_with("\xFE\xFF");
  if (little_mark || big_mark) bytes.remove_prefix(2);
  // The first few thousand characters tell as well as the whole file would.
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 4096);
  std::size_t little = 0, big = 0;  // pairs shaped as ASCII in either order
  for (std::size_t i = 0; i < pairs; ++i) {
    const bool first_nul = bytes[2 * i] == '\0', second_nul = bytes[2 * i + 1] == '\0';
    if (!first_nul && second_nul) ++little;
    if (first_nul && !second_nul) ++big;
  }
  const bool marked = little_mark || big_mark;
  // "\xFF\xFE" alone gives little-endian with a mark.
  if (marked && pairs < 2) return Utf16Form{big_mark, true};
  const std::size_t shaped = marked ? (big_mark ? big : little) : std::max(little, big);
  // 100 pairs need at least 75 in the expected shape.
  if (pairs < 2 || shaped < 2 || 4 * shaped < 3 * pairs) return std::nullopt;
  // Unmarked, the majority decides the order; a tie counts as little-endian.
  return Utf16Form{marked ? big_mark : big > little, marked};
}

std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; widths grow to the longest.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    // This space and the two before each column give three leading spaces: {"a","10"} and
    // {"bb","5"} with column 0 left give "   a   10" and "   bb   5".
    std::string line = " ";
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string padding(widths[c] - row[c].size(), ' ');
      line += "  ";
      if (std::find(left.begin(), left.end(), c) != left.end()) {
        line += row[c];
        line += padding;
      } else {
        line += padding;
        line += row[c];
      }
    }
    while (line.ends_with(' ')) line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace qel::sim
