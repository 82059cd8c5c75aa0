// Replacing a file on Windows: rename() refuses an existing target there, while
// MoveFileEx replaces it.
#include <windows.h>

#include <string>

#include "qelsim/base/files.h"

namespace qel::sim {

bool RenameOver(const std::string& from, const std::string& to, std::string* reason) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *reason = "cannot rename a file into place (error " + std::to_string(::GetLastError()) + ")";
  return false;
}

}  // namespace qel::sim
