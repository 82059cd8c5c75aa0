// Ctrl-C on Windows: a console control handler for Ctrl-C, Ctrl-Break and the
// console's closing, and the C runtime's SIGINT (what raise() delivers), both
// leaving a note.
#include <windows.h>

#include <csignal>

#include "qelsim/base/interrupt.h"
#include "qelsim/base/interrupt_flag.h"

namespace qel::sim {

namespace {

BOOL WINAPI NoteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_interrupted = 1;
      return TRUE;
    default:
      return FALSE;
  }
}

void NoteSignal(int) {
  g_interrupted = 1;
  std::signal(SIGINT, NoteSignal);  // the C runtime resets it to the default each time
}

}  // namespace

void CatchInterrupts() {
  std::signal(SIGINT, NoteSignal);
  ::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

}  // namespace qel::sim
