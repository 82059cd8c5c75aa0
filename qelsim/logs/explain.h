// `qelsim --explain LOG`: reads a Qel.log that the module wrote in the simulator
// and tells the pilot what happened: the ports it loaded (with what --check would
// say of them), the cycles, each switch of the light, each failure with its
// meaning and remedy, and the longest stretch without a server.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace qel::sim {

constexpr int kExplainClean = 0;     // the log shows a session that went well
constexpr int kExplainProblems = 1;  // a log of the module, showing problems
constexpr int kExplainNotALog = 2;   // missing, unreadable, or not a log the module wrote

// Explains the log held in `bytes`, naming it `name` in every line.
int ExplainLogText(std::string_view bytes, const std::string& name, std::ostream& out);

// Reads the file at `path` and explains it.
int ExplainLog(const std::string& path, std::ostream& out);

}  // namespace qel::sim
