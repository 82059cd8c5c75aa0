// Text for the pilot's terminal and map: numbers written printf-style, and rows
// set in columns (the summary's switches, the port tables, the nearest airports).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// snprintf into a string of whatever length the text needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The pieces of `text` between the separators (one piece, maybe empty, for each).
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// A decimal number written with a point, the whole text, within [low, high].
bool ParseDecimal(std::string_view text, double low, double high, double* value);

// Each row as one line starting with three spaces, the columns two spaces apart:
// the columns named in `left` (words) read from the left, the others (numbers)
// line up on the right; nothing trails a line, and each line ends in a newline.
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left);

}  // namespace qel::sim
