// Ctrl-C on POSIX systems: a SIGINT handler that leaves a note.
#include <signal.h>

#include "qelsim/base/interrupt.h"
#include "qelsim/base/interrupt_flag.h"

namespace qel::sim {

namespace {

void NoteInterrupt(int) {
  g_interrupted = 1;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace qel::sim
