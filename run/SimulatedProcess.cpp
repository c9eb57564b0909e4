/*
 * Runs RunLoader as a simulated process, ending through EndProcess should it return.
 */
#include "run/SimulatedProcess.h"

#include "run/StubCore.h"

namespace loader {

sim::ProcessResult RunLoaderProcess() {
  return sim::RunProcess([] {
    RunLoader();
    EndProcess();
  });
}

}  // namespace loader
