// The whole loader as one process of the simulated Windows: the host build's
// counterpart of run/Entry.cpp, for the tests, the simulator, the fuzz target
// and the benches. Not part of the stub.
#pragma once

#include "platform/simulated/SimulatedWindows.h"

namespace loader {

// Runs RunLoader, then EndProcess, as one process of the current simulated
// Windows; returns how it ended.
sim::ProcessResult RunLoaderProcess();

}  // namespace loader
