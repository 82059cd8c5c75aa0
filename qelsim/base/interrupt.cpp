/*
 * Keeps the note that each platform's handler sets and reads it back; RaiseInterrupt sends a real
 * SIGINT.
 */
#include "qelsim/base/interrupt.h"

#include <csignal>

#include "qelsim/base/interrupt_flag.h"

namespace qel::sim {

volatile std::sig_atomic_t g_interrupted = 0;

bool Interrupted() {
  return g_interrupted != 0;
}

void RaiseInterrupt() {
  std::raise(SIGINT);
}

}  // namespace qel::sim
