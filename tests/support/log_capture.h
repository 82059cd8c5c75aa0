// A log stream that the tests read back: a fresh file in a temporary simulator
// folder of its own, removed afterwards, so that what a test reads is what the
// stream wrote to a file, CR LF and all.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/log_stream.h"
#include "qelsim/base/files.h"

namespace qel::test {

class LogCapture {
 public:
  LogCapture() {
    path_ = folder_.ModulePath("Qel.log");
    log_.file = std::fopen(path_.c_str(), "wb");
    if (log_.file == nullptr) throw std::runtime_error("cannot open " + path_);
  }
  ~LogCapture() { LogClose(&log_); }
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
  sim::TemporarySimDir folder_{"qel-log"};
  std::string path_;
  LogStream log_;
};

}  // namespace qel::test
