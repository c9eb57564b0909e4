/*
 * Runs one invocation of the simulator. It parses the options and answers --help or --version
 * before reading anything. Otherwise it reads the whole package file, then runs either the matrix
 * or a single simulation and writes the report to `out`. Every failure is one line on `err`,
 * prefixed "loader-simulator: ", and maps to an exit code. Option errors and std::invalid_argument
 * from setting up the Windows give kBadOption. An unreadable package or any other exception gives
 * kCannotSimulate.
 */
#include "tools/loader-simulator/SimulatorMain.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "tools/loader-simulator/Matrix.h"
#include "tools/loader-simulator/MatrixReport.h"
#include "tools/loader-simulator/Simulation.h"
#include "tools/loader-simulator/SimulationReport.h"
#include "tools/loader-simulator/SimulatorOptions.h"

namespace simulator {
namespace {

// Reads in 64 KiB chunks, appending each to `bytes`, until fread returns 0. Both end of file and a
// read error end the loop, so ferror tells them apart afterwards.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problem = strerror(errno);
    return false;
  }
  uint8_t buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
  const bool failed = ferror(file) != 0;
  // errno is saved before fclose, which could overwrite it.
  const int error = errno;  // a folder opens, and its first read fails
  fclose(file);
  // `problem` is set only on failure. On success `bytes` holds the whole file, which may be empty.
  if (failed) problem = strerror(error);
  return !failed;
}

}  // namespace

int SimulatorMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const std::function<std::string()>& versionText) {
  const ParsedOptions parsed = ParseSimulatorOptions(arguments);
  // Help and version are answered even when other options are bad, because the parser returns
  // early for them with ok set.
  if (parsed.help) {
    out << SimulatorHelpText();
    return kSimulated;
  }
  if (parsed.version) {
    // With no versionText, --version prints nothing and still exits with kSimulated.
    if (versionText) out << versionText();
    return kSimulated;
  }
  if (!parsed.ok) {
    err << "loader-simulator: " << parsed.error << "\n";
    return kBadOption;
  }
  const SimulatorOptions& options = parsed.options;

  std::vector<uint8_t> package;
  std::string problem;
  if (!ReadWholeFile(options.packagePath, package, problem)) {
    err << "loader-simulator: cannot read the package " << options.packagePath << ": " << problem << "\n";
    return kCannotSimulate;
  }

  // The options the matrix sets itself are looked up in parsed.given, the options named on the
  // command line, and naming any of them is refused.
  if (options.matrix) {
    for (const std::string& owned : MatrixOwnedOptions())
      if (std::find(parsed.given.begin(), parsed.given.end(), owned) != parsed.given.end()) {
        err << "loader-simulator: --matrix sets the Windows and the user of each row; leave out " << owned << "\n";
        return kBadOption;
      }
    try {
      // RunMatrix gets the raw arguments rather than the parsed options; each row is those
      // arguments with the row's own options added.
      const std::vector<MatrixRow> rows = RunMatrix(arguments, package);
      out << (options.json ? FormatMatrixJson(rows) : FormatMatrix(rows, package));
    } catch (const std::invalid_argument& error) {
      err << "loader-simulator: " << error.what() << "\n";
      return kBadOption;
    } catch (const std::exception& error) {
      err << "loader-simulator: the simulation failed: " << error.what() << "\n";
      return kCannotSimulate;
    }
    return kSimulated;
  }

  SimulationResult result;
  try {
    result = Simulate(options, package);
  } catch (const std::invalid_argument& error) {
    err << "loader-simulator: " << error.what() << "\n";
    return kBadOption;
  } catch (const std::exception& error) {
    err << "loader-simulator: the simulation failed: " << error.what() << "\n";
    return kCannotSimulate;
  }
  // A report is written whatever the loader did; the exit code says only that the run was
  // simulated.
  out << (options.json ? FormatJsonReport(result) : FormatReport(options, result));
  return kSimulated;
}

}  // namespace simulator
