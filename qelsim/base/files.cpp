#include "qelsim/base/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "qelsim/base/text.h"

namespace qel::sim {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error, const char* otherwise) {
  return error != 0 ? std::strerror(error) : otherwise;
}

// A name beside `path` that no file has yet: ".<name>.<n>.tmp"; empty when none
// was found.
fs::path FreshNameBeside(const fs::path& path) {
  static std::mt19937 names{std::random_device{}()};
  const fs::path folder = path.parent_path();
  // Appended piece by piece rather than `"." + ...`: GCC 12 at -O2 for i686 takes
  // the insert at the front for an overlapping copy (-Wrestrict, a false alarm).
  auto name = [&](const std::string& number) {
    std::string text = ".";
    text += PathText(path.filename());
    text += number;
    text += ".tmp";
    return folder / text;
  };
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = name(Printf(".%u", static_cast<unsigned>(names() % 1000000)));
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return {};  // never a name taken: opening it would truncate a file or follow a link
}

constexpr const char* kNoFreeName = "every temporary name tried beside it is taken";

// Creates `path`, a name no file had a moment ago, and writes `bytes` into it.
bool WriteNew(const fs::path& path, std::string_view bytes, std::string* reason) {
  errno = 0;
  std::FILE* file = std::fopen(PathText(path).c_str(), "wb");
  if (file == nullptr) {
    *reason = Reason(errno, "cannot create it");
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    *reason = Reason(error, "write failed");
    std::error_code ec;
    fs::remove(path, ec);
  }
  return written;
}

fs::path Normalised(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  // The existing part resolved (links, "..") and the rest as written.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : resolved).lexically_normal();
}

}  // namespace

std::string PathText(const fs::path& path) {
#ifdef _WIN32
  // Back through the C library's own conversion, the one that made the path from
  // narrow text: the same code page both ways.
  const std::wstring& wide = path.native();
  const std::size_t size = std::wcstombs(nullptr, wide.c_str(), 0);
  if (size == static_cast<std::size_t>(-1)) return path.string();  // no narrow name names it
  std::string narrow(size, '\0');
  std::wcstombs(narrow.data(), wide.c_str(), size);
  return narrow;
#else
  return path.string();
#endif
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  bytes->clear();
  unsigned long long size = 0;
  if (std::string problem = InputProblem(path, &size); !problem.empty()) {
    *error = path + ": " + problem;
    return false;
  }
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot be read: " + Reason(errno, "cannot open it");
    return false;
  }
  bool failed = false;
  int reason = 0;
  try {
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
    failed = std::ferror(file) != 0;
    reason = errno;
  } catch (const std::exception& e) {  // a file too large to hold
    std::fclose(file);
    bytes->clear();
    *error = path + ": cannot be read: " + e.what();
    return false;
  }
  std::fclose(file);
  if (failed) {
    bytes->clear();
    *error = path + ": cannot be read: " + Reason(reason, "read error");
    return false;
  }
  return true;
}

std::string InputProblem(const std::string& path, unsigned long long* size) {
  *size = 0;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return "does not exist";
  if (status.type() == fs::file_type::directory) return "is a folder";
  if (ec) return "cannot be read: " + ec.message();
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot be read: " + Reason(errno, "cannot open it");
  // A read of one byte shows what opening does not (Windows opens a file another
  // program holds locked for reading, and fails at the read). Only of a file on
  // disk: a byte read from a pipe would be gone for the real read.
  bool failed = false;
  int error = 0;
  if (status.type() == fs::file_type::regular) {
    char byte;
    errno = 0;
    failed = std::fread(&byte, 1, 1, file) == 0 && std::ferror(file) != 0;
    error = errno;
  }
  std::fclose(file);
  if (failed) return "cannot be read: " + Reason(error, "read error");
  if (status.type() == fs::file_type::regular) {
    std::uintmax_t bytes = fs::file_size(path, ec);
    if (!ec) *size = bytes;
  } else {
    *size = 1;  // a device or a pipe: its length is unknown, and not nothing
  }
  return {};
}

std::string OutputProblem(const std::string& path) {
  std::error_code ec;
  fs::path target(path);
  fs::path folder = fs::absolute(target, ec).parent_path();
  if (ec) return "cannot be written: " + ec.message();
  const fs::file_status status = fs::status(target, ec);
  if (status.type() == fs::file_type::directory) return "is a folder";
  const fs::file_status folder_status = fs::status(folder, ec);
  if (folder_status.type() == fs::file_type::not_found)
    return "the folder " + PathText(folder) + " does not exist";
  if (folder_status.type() != fs::file_type::directory)
    return "cannot be written: " + PathText(folder) + " is not a folder";
  // The output is written beside its target and renamed: both must be possible.
  fs::path probe = FreshNameBeside(fs::absolute(target, ec));
  if (probe.empty()) return std::string("cannot be written: ") + kNoFreeName;
  std::string reason;
  if (!WriteNew(probe, "", &reason)) return "cannot be written: " + reason;
  fs::remove(probe, ec);
  if (fs::exists(status)) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return "cannot be written: " + Reason(errno, "cannot open it");
    std::fclose(file);
  }
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  std::string left = PathText(Normalised(a)), right = PathText(Normalised(b));
#ifdef _WIN32
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  };
  return lower(left) == lower(right);
#else
  return left == right;
#endif
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* reason) {
  return WriteFilesTogether({{path, bytes, ""}}, reason);
}

bool WriteFilesTogether(const std::vector<PendingOutput>& outputs, std::string* error) {
  std::vector<std::pair<fs::path, fs::path>> staged;  // each temporary file and its target
  auto fail = [&](const PendingOutput& output, const std::string& reason) {
    std::error_code ec;
    for (const auto& [temporary, target] : staged) fs::remove(temporary, ec);
    *error = output.told_as.empty() ? reason : output.told_as + ": " + reason;
    return false;
  };
  for (const PendingOutput& output : outputs) {
    std::error_code ec;
    std::string reason;
    fs::path target = fs::absolute(output.path, ec);
    fs::path temporary;
    if (ec) {
      reason = ec.message();
    } else if (temporary = FreshNameBeside(target); temporary.empty()) {
      reason = kNoFreeName;
    } else if (WriteNew(temporary, output.bytes, &reason)) {
      staged.emplace_back(temporary, target);
      continue;
    }
    return fail(output, reason);
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    std::string reason;
    if (!RenameOver(PathText(staged[i].first), PathText(staged[i].second), &reason)) {
      // Those renamed are in place; the rest are not written.
      staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
      return fail(outputs[i], reason);
    }
  }
  return true;
}

TemporarySimDir::TemporarySimDir(std::string_view prefix) {
  std::random_device entropy;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  for (int attempt = 0; path_.empty(); ++attempt) {
    fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(entropy() % 100000000));
    if (fs::create_directory(candidate, ec)) {
      path_ = PathText(candidate);
    } else if (ec || attempt == 100) {
      throw std::runtime_error("cannot make a folder in " + PathText(base) + ": " +
                               (ec ? ec.message() : "every name tried is taken"));
    }
  }
  fs::create_directory(fs::path(path_) / "modules", ec);
  if (ec) {
    fs::remove_all(path_, ec);
    throw std::runtime_error("cannot make " + path_ + "/modules");
  }
  previous_ = PathText(fs::current_path(ec));
}

TemporarySimDir::~TemporarySimDir() {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  fs::path mine(path_);
  if (!ec && (here == mine || PathText(here).starts_with(PathText(mine / "")))) {
    fs::current_path(previous_, ec);
  }
  if (!keep_) fs::remove_all(path_, ec);
}

std::string TemporarySimDir::ModulePath(std::string_view name) const {
  return PathText(fs::path(path_) / "modules" / name);
}

void TemporarySimDir::Enter() {
  fs::current_path(path_);
}

}  // namespace qel::sim
