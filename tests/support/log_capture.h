// A log stream that the tests read back: a fresh file under the system's
// temporary folder, removed afterwards, so that what a test reads is what the
// stream wrote to a file, CR LF and all.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "common/log_stream.h"

namespace qel::test {

class LogCapture {
 public:
  LogCapture() {
    static std::mt19937 names{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    path_ = (base / ("qel-log-" + std::to_string(names()) + ".txt")).string();
    log_.file = std::fopen(path_.c_str(), "wb");
    if (log_.file == nullptr) throw std::runtime_error("cannot open " + path_);
  }
  ~LogCapture() {
    LogClose(&log_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  LogStream* stream() { return &log_; }

  // Closes the stream and returns everything it wrote.
  std::string Text() {
    LogClose(&log_);
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  LogStream log_;
};

}  // namespace qel::test
