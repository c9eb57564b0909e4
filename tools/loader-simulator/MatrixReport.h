// The matrix for a reader, with rows of one outcome folded, or as JSON, one
// object per row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/loader-simulator/Matrix.h"

namespace simulator {

// One line (UTF-8) for a run's outcome: "starts the 64-bit build, shell
// \"runas\"", "refused: system text with \"Windows XP\"", ... and
// a LaunchFailed note where a real Windows would not start the build.
// `package` is the package file, whose refusal texts it names.
std::string OutcomeLine(const SimulationResult& result, const std::vector<uint8_t>& package);

// The table: per architecture, the Windows, the users and the outcome. The
// users of one Windows with one outcome share a line, and Windows in a row
// with the same lines share them. Ends with a line break.
std::string FormatMatrix(const std::vector<MatrixRow>& rows, const std::vector<uint8_t>& package);

// One JSON object per row and line: windows, bits, administrator, silent,
// options, and result, the object that a single --json run prints.
std::string FormatMatrixJson(const std::vector<MatrixRow>& rows);

}  // namespace simulator
