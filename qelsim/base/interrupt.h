// Ctrl-C for qelsim: the handler only notes it; the dry run looks at the note
// every simulated second and ends the run properly (stop entry, no output written,
// its temporary folder removed) instead of dying half-way.
#pragma once

namespace qel::sim {

// From now on Ctrl-C (SIGINT; on Windows also Ctrl-Break and closing the
// console) is noted instead of ending the process.
void CatchInterrupts();

// Whether Ctrl-C came since CatchInterrupts.
bool Interrupted();

// Raises a real Ctrl-C signal in this process, as a test hook does.
void RaiseInterrupt();

}  // namespace qel::sim
