// A fresh simulator directory for a test: qelsim's temporary folder with its
// modules folder, made the current directory for the test's duration.
#pragma once

#include <string>

#include "qelsim/base/files.h"

namespace qel::test {

class TempSimDir {
 public:
  TempSimDir();
  ~TempSimDir();
  TempSimDir(const TempSimDir&) = delete;
  TempSimDir& operator=(const TempSimDir&) = delete;

  const std::string& path() const { return folder_.path(); }
  // Writes bytes as they stand to modules/<name>.
  void WriteModuleFile(const std::string& name, const std::string& bytes) const;
  std::string ReadModuleFile(const std::string& name) const;
  void RemoveModuleFile(const std::string& name) const;

 private:
  sim::TemporarySimDir folder_{"qel-test"};
};

}  // namespace qel::test
