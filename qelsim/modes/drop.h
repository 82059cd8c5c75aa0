// The drop: qelsim started with one file and no option, as Explorer starts a
// program that a file is dropped on, or with no argument at all (a double-click).
// The file's content decides the mode; the report goes beside it and opens.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "qelsim/base/failure.h"

namespace qel::sim {

enum class DroppedKind {
  kPortList,  // the module would read a port from it: checked
  kLog,       // it begins with the module's first line: explained
  kFlight,    // its first line names the flight columns: dry-run
  kReport,    // a page qelsim wrote
  kUnknown,
};

// What the bytes hold. A UTF-16 file is decided by what it decodes to, and then
// goes to the mode that names its encoding; a flight whose first line has its
// columns separated by semicolons, or is preceded by a UTF-8 byte order mark, is a
// flight too, for the flight reader to say what is wrong with it.
DroppedKind KindOfContent(std::string_view bytes);

// The file at `path` decided by its first megabyte. A folder, a missing, unreadable
// or empty file, or one of no kind above, is a failure (exit status 2) naming the
// file and what qelsim takes.
Outcome<DroppedKind> KindOfFile(const std::string& path);

// Whether the file at `path` is a page qelsim wrote: its generator mark near the
// start. Only such a file is ever replaced by a report.
bool IsQelsimReport(const std::string& path);

// Where the report on `input` goes: "<name>.report.html" beside it, unless a file
// of that name is there that qelsim did not write; then "<name>.report-2.html",
// "-3" and so on, the first that is free or a page of qelsim's.
Outcome<std::string> ReportBeside(const std::string& input);

// Ends a run whose console is qelsim's own (ConsoleIsOwn) with "Press Enter to
// close", then waits for a line on `in`, or its end.
void WaitIfConsoleIsOwn(std::ostream& out, std::istream& in);

}  // namespace qel::sim
