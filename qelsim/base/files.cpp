#include "qelsim/base/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace qel::sim {

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  bytes->clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    *error = path + ": does not exist";
    return false;
  }
  if (status.type() == fs::file_type::directory) {
    *error = path + ": is a folder";
    return false;
  }
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot be read: " + (errno != 0 ? std::strerror(errno) : "cannot open it");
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
    *error = path + ": cannot be read: " + (reason != 0 ? std::strerror(reason) : "read error");
    return false;
  }
  return true;
}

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
  if (!existed) fs::remove(path, ec);
  return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* reason) {
  errno = 0;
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
  if (!ec && (here == mine || here.string().starts_with((mine / "").string()))) {
    fs::current_path(previous_, ec);
  }
  fs::remove_all(path_, ec);
}

}  // namespace qel::sim
