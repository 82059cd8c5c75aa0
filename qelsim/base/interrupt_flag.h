// The note the interrupt handlers of each platform leave for Interrupted().
#pragma once

#include <csignal>

namespace qel::sim {

extern volatile std::sig_atomic_t g_interrupted;

}  // namespace qel::sim
