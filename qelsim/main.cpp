// qelsim, the pilot's tool: the mode the arguments choose, run; any failure
// printed here, once.
#include <exception>
#include <iostream>

#include "qelsim/base/failure.h"
#include "qelsim/host/module_call.h"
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
  if (ending) return *ending;
  std::cout.flush();
  std::cerr << "qelsim: " << ending.failure().message << "\n";
  return ending.failure().status;
}
