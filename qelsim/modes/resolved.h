// The files a mode uses when the pilot names none: beside qelsim (the module, the
// airport table, the bundled examples), and the list of every file a mode reads
// or writes, for the checks before it runs.
#pragma once

#include <string>
#include <vector>

#include "qelsim/modes/options.h"
#include "qelsim/modes/pilot_files.h"

namespace qel::sim {

std::string AirportTablePath(const Options& options);
std::string ModulePath(const Options& options);
// A bundled example, found beside qelsim only (the build and the package put them there).
std::string BundledExample(const char* name);

// The port list a dry run flies with: --ini, else DIR's own, else the bundled
// example; empty for --ini none.
std::string PortListPath(const Options& options);

// Every file the chosen mode reads or writes, given or found, in the order checked.
std::vector<PilotFile> FilesInPlay(const ParsedArguments& arguments);

}  // namespace qel::sim
