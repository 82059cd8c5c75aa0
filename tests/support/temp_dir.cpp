// Temporary simulator directories for tests that touch the module's files.
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qel::test {

namespace fs = std::filesystem;

// Enter makes the temporary folder the current directory, so relative paths used by a test resolve
// inside it.
TempSimDir::TempSimDir() {
  folder_.Enter();
}

TempSimDir::~TempSimDir() = default;

void TempSimDir::WriteModuleFile(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps the bytes as given, so UTF-16 or CR LF text reaches the file unchanged, and
  // trunc drops any earlier contents. A failed open or write surfaces as the exception below.
  std::ofstream out(fs::path(path()) / "modules" / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + name);
}

std::string TempSimDir::ReadModuleFile(const std::string& name) const {
  std::ifstream in(fs::path(path()) / "modules" / name, std::ios::binary);
  // A missing or unreadable file gives an empty string, not an error, because the failed stream
  // yields no characters.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempSimDir::RemoveModuleFile(const std::string& name) const {
  // Errors are swallowed, so removing a file that is not there does nothing.
  std::error_code ignored;
  fs::remove(fs::path(path()) / "modules" / name, ignored);
}

}  // namespace qel::test
