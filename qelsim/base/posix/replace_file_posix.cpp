// Replacing a file on POSIX systems: rename() replaces its target in one step.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qelsim/base/files.h"

namespace qel::sim {

bool RenameOver(const std::string& from, const std::string& to, std::string* reason) {
  errno = 0;
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = errno != 0 ? std::strerror(errno) : "cannot rename";
  return false;
}

}  // namespace qel::sim
