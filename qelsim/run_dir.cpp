/*
 * Provides filesystem helpers for a run: a check that a path can be written before the run needs
 * it, a whole-file write, and a fresh temporary directory that removes itself unless kept. Errors
 * come back as text with the system's reason when errno has one.
 */
#include "qelsim/run_dir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace qel::sim {

namespace fs = std::filesystem;

bool ProbeWritable(const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = path + ": cannot write it: it is a directory";
    return false;
  }
  bool existed = fs::exists(path, ec);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) {
    *error = path + ": cannot write it: " + (errno != 0 ? std::strerror(errno) : "open failed");
    return false;
  }
  out.close();
  // A file that only the probe created is removed again, and append mode leaves an existing file's
  // content as it was.
  if (!existed) fs::remove(path, ec);
  return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* reason) {
  errno = 0;
  // Truncates any existing file; a failed open, write or close all show up in the stream's state.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    *reason = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
  }
  return true;
}

TemporaryDir::TemporaryDir() {
  std::random_device entropy;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    // Names take up to eight random digits; when a name is already taken, create_directory returns
    // false and the loop draws again.
    fs::path candidate = base / ("qelsim-" + std::to_string(entropy() % 100000000));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
}

TemporaryDir::~TemporaryDir() {
  if (keep_) return;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  fs::path mine(path_);
  // The process leaves the directory when it is in it or below it, before removal; the trailing
  // separator from mine / "" keeps a sibling that shares the name's prefix from counting as a
  // child.
  if (!ec && (here == mine || here.string().starts_with((mine / "").string()))) {
    fs::current_path(previous_, ec);
  }
  fs::remove_all(path_, ec);
}

}  // namespace qel::sim
