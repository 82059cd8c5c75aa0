// The pilot's files checked before a mode runs: every input readable (and not
// empty where it cannot serve so), every output writable and never the same file
// on disk as an input, another output or a file the run itself writes.
#pragma once

#include <string>
#include <vector>

#include "qelsim/base/failure.h"
#include "qelsim/modes/options.h"

namespace qel::sim {

struct PilotFile {
  std::string what;  // the option ("--flight") or what it is ("the module's log")
  std::string path;
  FileRole role;                        // kInput, kOutput; kNone for a file the run writes itself
  const char* empty_refusal = nullptr;  // an input that cannot serve when empty
  bool checked = true;  // false: only never to be overwritten (DIR's own Qel.ini, whatever it is)
};

// The first problem of the files, in their order: inputs and outputs each on their
// own, then each output against every other file.
Problem CheckPilotFiles(const std::vector<PilotFile>& files);

}  // namespace qel::sim
