// Rows of text set in columns for the pilot's terminal: the summary's switches
// and the airports nearest each port.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel::sim {

// Each row as one line starting with three spaces, the columns two spaces apart:
// the columns named in `left` (words) read from the left, the others (numbers)
// line up on the right; nothing trails a line, and each line ends in a newline.
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left);

}  // namespace qel::sim
