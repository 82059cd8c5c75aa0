/*
 * Sets rows of text in columns, each as wide as its widest cell, padding word columns on the right
 * and number columns on the left.
 */
#include "qelsim/text_table.h"

#include <algorithm>

namespace qel::sim {

std::string AlignedRows(const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& left) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    // Rows {"a","10"} and {"bcd","5"} with left {0} give "   a    10" and "   bcd   5".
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
