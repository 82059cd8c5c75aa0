// Text for the pilot's terminal, map and pages: numbers written printf-style,
// counts and quotes in words, lines split as the module's files hold them, rows
// set in columns (the summary's switches, the port tables, the nearest airports),
// and the one word said of a pilot's file saved in the wrong encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// snprintf into a string of whatever length the text needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `value` with `decimals` digits after the point, exactly as printf's "%.Nf" writes
// it (both round the exact binary value), at a fraction of its cost: a drawing
// writes thousands of coordinates.
std::string Fixed(double value, int decimals);
// The same, appended to `out`.
void AppendFixed(std::string* out, double value, int decimals);

// The pieces of `text` between the separators (one piece, maybe empty, for each).
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// The entity of one of the five characters that XML and HTML give a meaning to
// (& < > " '), or null for any other: every page and drawing qelsim writes
// escapes through it.
const char* MarkupEntity(char c);

// "1 port", "3 ports".
std::string Count(std::size_t n, const char* one, const char* many);

// Text as a pilot can read it on a terminal or a map: control characters, the
// backslash, the double quote and bytes outside ASCII written as escapes (\t, \r,
// \n, \\, \", \xNN).
std::string EscapeText(std::string_view text);
// Text in double quotes, escaped as above.
std::string Quoted(std::string_view text);
// The same, cut after `max` characters of the text with "..." added: a foreign
// file's lines may be of any length.
std::string QuotedCut(std::string_view text, std::size_t max);

// One line of a text: its 1-based number and its bytes without the LF or CR LF
// that ended it. A final piece without a newline is a line (`ended` false), its
// last CR dropped too (a CR LF cut in half); an empty text has no line.
struct TextLine {
  int number;
  std::string_view text;
  bool ended;  // by a LF
  bool crlf;   // a CR came off its end
};
std::vector<TextLine> SplitLines(std::string_view text);

// A decimal number written with a point, the whole text, within [low, high].
bool ParseDecimal(std::string_view text, double low, double high, double* value);

// What every tool says of a file saved as UTF-16 (Notepad's "Unicode"), once, in
// place of a finding for every NUL byte and line of it.
constexpr const char* kSavedAsUtf16 = "saved as Unicode (UTF-16): save it as ANSI";

struct Utf16Form {
  bool big_endian = false;
  bool byte_order_mark = false;
};
// Whether `bytes` are UTF-16 text: a NUL byte takes the same half of three pairs of
// bytes in four or more, as UTF-16 does for each character of ASCII, after its byte
// order mark (FF FE or FE FF, which then decides the half) if it has one. A mark
// alone, or with a character at most, is taken for UTF-16 too. A file of single
// bytes that merely starts with those two bytes, or holds a stray NUL here and
// there, is not.
std::optional<Utf16Form> DetectUtf16(std::string_view bytes);

// Each row as one line starting with three spaces, the columns two spaces apart:
// the columns named in `left` (words) read from the left, the others (numbers)
// line up on the right; nothing trails a line, and each line ends in a newline.
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left);

}  // namespace qel::sim
