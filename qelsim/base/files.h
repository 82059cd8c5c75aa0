// The pilot's files as every tool reads and writes them: a whole file read with
// a reason a pilot understands when it cannot be, the outputs checked before a
// run, and the temporary simulator directory a run without --dir gets.
#pragma once

#include <string>
#include <string_view>

namespace qel::sim {

// Reads the whole file at `path` into `bytes`. When it cannot, `error` names the
// file and says why: "<path>: is a folder", "<path>: does not exist" or
// "<path>: cannot be read: <reason>". Never throws.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Whether a file can be written at `path`: opened for appending, so an existing
// file keeps its bytes, and removed again when it did not exist before.
bool ProbeWritable(const std::string& path, std::string* error);

// Writes `bytes` as the whole file at `path`; false with `reason` (why, without
// the path) when it cannot.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* reason);

// A new qelsim-NNNN folder in the temporary directory. Unless kept, it is removed
// on destruction, with the current directory first moved back out of it (Windows
// cannot remove a process's current directory).
class TemporaryDir {
 public:
  TemporaryDir();
  ~TemporaryDir();
  TemporaryDir(const TemporaryDir&) = delete;
  TemporaryDir& operator=(const TemporaryDir&) = delete;

  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  std::string previous_;
  bool keep_ = false;
};

}  // namespace qel::sim
