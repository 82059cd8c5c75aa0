/*
 * Holds small text helpers: printf formatting into a std::string, splitting at a separator, strict
 * parsing of decimals within bounds, and setting table rows in aligned columns.
 */
#include "qelsim/text.h"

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
  // vsnprintf consumes its va_list, so a copy is kept for the second pass, which writes the text
  // the first pass measured.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A format error (negative length) or empty output gives an empty string.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed is one larger, so vsnprintf's terminating null lands on the string's own
  // terminator.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t at = text.find(separator);
    // The piece after the last separator is always added: "a,,b" gives "a", "", "b", and "" gives
    // one empty piece.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool ParseDecimal(std::string_view text, double low, double high, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // The fixed format takes no exponent, so "1e3" stops early and fails the whole-text check, as a
  // decimal comma does.
  auto [stop, ec] = std::from_chars(begin, end, *value, std::chars_format::fixed);
  return ec == std::errc() && stop == end && begin != end && std::isfinite(*value) &&
         *value >= low && *value <= high;
}

std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; each column is as wide as its widest cell.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    // One leading space plus the two before each column make the three-space indent.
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
