// loader-simulator --matrix: one package run on every Windows that matters,
// each as an administrator and not, silent and not. Every row is the run a
// single loader-simulator invocation makes with the row's options.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/loader-simulator/Simulation.h"

namespace simulator {

struct MatrixRow {
  std::string windows;  // "Windows 10 1809", "Windows 2000 SP3", "Windows XP x64"
  int bits = 32;        // the Windows: 32-bit or 64-bit
  bool administrator = false;
  bool silent = false;  // "/S" added to the command line
  std::vector<std::string> options;  // the row's own options, such as --windows=6.1
  SimulationResult result;
};

// The options that set the Windows or the user, which a row sets itself.
const std::vector<std::string>& MatrixOwnedOptions();

// Runs every row on `package` (the bytes of the file `arguments` name).
// `arguments` are the simulator's arguments; each row parses them with its
// own options added after the given ones, as a single run does, and
// simulates (--matrix and --json change nothing there). Windows 10's rows follow the package's ReleaseId range. Throws
// std::invalid_argument when a row's arguments do not parse.
std::vector<MatrixRow> RunMatrix(const std::vector<std::string>& arguments, const std::vector<uint8_t>& package);

}  // namespace simulator
