// Text for the pilot's terminal and map: numbers written printf-style, and rows
// set in columns (the summary's switches, the port tables, the nearest airports).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel::sim {

// snprintf into a string of whatever length the text needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each row as one line starting with three spaces, the columns two spaces apart:
// the columns named in `left` (words) read from the left, the others (numbers)
// line up on the right; nothing trails a line, and each line ends in a newline.
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left);

}  // namespace qel::sim
