// The pilot's files as every tool reads and writes them: a whole file read with
// a reason a pilot understands when it cannot be, inputs and outputs checked
// before a run, outputs put in place whole or not at all, and the temporary
// simulator folder that qelsim, the tests and the benchmarks share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// A path as the narrow text that names it to the C library and to every call here:
// on Windows in the code page a narrow path is read in (std::filesystem::path's
// string() gives UTF-8 there, which names another file as soon as a character lies
// outside ASCII: "Flüge", "José"); elsewhere its bytes.
std::string PathText(const std::filesystem::path& path);

// Reads the whole file at `path` into `bytes`. When it cannot, `error` names the
// file and says why: "<path>: is a folder", "<path>: does not exist" or
// "<path>: cannot be read: <reason>". Never throws.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Why the file at `path` cannot serve as an input, without the path: "is a
// folder", "does not exist", "cannot be read: <reason>"; empty when it can be
// opened for reading. `size` gets its length in bytes. Never throws.
std::string InputProblem(const std::string& path, unsigned long long* size);

// Why a file cannot be written at `path`, without the path: "the folder <dir>
// does not exist", "is a folder", "cannot be written: <reason>"; empty when a
// new file beside it can be made (and is removed again). Never throws.
std::string OutputProblem(const std::string& path);

// Whether two paths name the same file on disk: existing files by identity (hard
// links, symbolic links and other spellings alike, on Windows letter case too),
// others by their absolute, normalised paths (on Windows case-insensitively).
bool SameFile(const std::string& a, const std::string& b);

// Writes `bytes` as the whole file at `path`: first into a new file beside it,
// then renamed over it, so that a failed or interrupted write leaves the old file
// whole. False with `reason` (why, without the path) when it cannot.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* reason);

// One of several outputs of a run, and the name its failure is told under
// ("--report out.html").
struct PendingOutput {
  std::string path;
  std::string_view bytes;
  std::string told_as;
};

// Writes the outputs together: every one first into a new file beside its target,
// and only when all are whole is each renamed over its target, so that a write
// that fails (a full disk) leaves every target as it was. False with `error`
// ("<told_as>: <reason>", or the reason alone) when one cannot be written.
bool WriteFilesTogether(const std::vector<PendingOutput>& outputs, std::string* error);

// Renames `from` over `to`, replacing a file there: the platform's part (not
// ReplaceFile, which <windows.h> takes for a macro).
bool RenameOver(const std::string& from, const std::string& to, std::string* reason);

// A new <prefix>-NNNN folder in the temporary directory, with its modules folder,
// for a dry run, a test or a benchmark. Unless kept, it is removed on destruction,
// with the current directory first moved back out of it (Windows cannot remove a
// process's current directory). Throws std::runtime_error, saying why, when no
// folder can be made.
class TemporarySimDir {
 public:
  explicit TemporarySimDir(std::string_view prefix = "qelsim");
  ~TemporarySimDir();
  TemporarySimDir(const TemporarySimDir&) = delete;
  TemporarySimDir& operator=(const TemporarySimDir&) = delete;

  const std::string& path() const { return path_; }
  // <path>/modules/<name>.
  std::string ModulePath(std::string_view name) const;
  void Keep() { keep_ = true; }
  // Makes the folder the current directory until destruction.
  void Enter();

 private:
  std::string path_;
  std::string previous_;
  bool keep_ = false;
};

}  // namespace qel::sim
