// qelsim, the pilot's tool: the mode the arguments choose, run; any failure
// printed here, once; then, in a console of qelsim's own, a wait to read it.
#include <exception>
#include <iostream>

#include "qelsim/base/failure.h"
#include "qelsim/host/module_call.h"
#include "qelsim/modes/drop.h"
#include "qelsim/modes/options.h"

int main(int argc, char** argv) {
  using namespace qel::sim;
  Outcome<ExitStatus> ending = Refused("");
  try {
    ending = RunQelsim(argc, argv);
  } catch (const ModuleCallError& e) {
    ending = Failure{kExitProblems, e.what()};
  } catch (const std::exception& e) {
    ending = Refused(e.what());
  }
  if (!ending) {
    std::cout.flush();
    std::cerr << "qelsim: " << ending.failure().message << "\n";
  }
  const ExitStatus status = ending ? *ending : ending.failure().status;
  // Ctrl-C means stop: the window may close at once.
  if (status != kExitInterrupted) WaitIfConsoleIsOwn(std::cout, std::cin);
  return status;
}
