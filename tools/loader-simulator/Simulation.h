// One simulated run of the loader: the simulated Windows set up from the
// options, the loader's own code run on the package, and what it did.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "tools/loader-simulator/SimulatorOptions.h"

namespace simulator {

// What the loader did. 8-bit strings hold code page 1252 bytes.
struct SimulationResult {
  enum class Outcome {
    Launch,   // the setup program was started
    Fatal,    // one of the loader's own four errors
    Message,  // the package's refusal text
    Ended,    // the process ended with neither (the heap refused a block)
  };
  Outcome outcome = Outcome::Ended;
  // With --code-page every text below is UTF-8 already.
  bool textIsUtf8 = false;

  // Fatal and Message: the box.
  std::string errorName;  // Fatal: PackageDamaged, PackageTruncated, TempCopyFailed, LaunchFailed
  std::string text;
  std::string caption;
  uint32_t style = 0;
  size_t boxCount = 0;  // boxes shown; the loader shows at most one

  // Launch.
  int payloadBits = 0;  // 32 or 64; 0 when the copy matches neither descriptor
  std::string temporaryCopy;
  bool shellRoad = false;
  std::string commandLine;       // direct
  std::string currentDirectory;  // direct
  std::string verb;              // shell
  std::string parameters;        // shell
  bool waits = false;            // waits for the setup program
  bool deletesCopy = false;      // deletes the copy afterwards
  // Why a real Windows of this version and architecture would not start the
  // copy (its machine, its subsystem version, ...), so the run would end in
  // LaunchFailed there; "" when it would start it.
  std::string notStartedBecause;

  // Every file of the simulated Windows when the process has ended.
  std::vector<std::string> filesAfter;

  // Hints for a human reader (UTF-8): why a copy or a start failed.
  std::vector<std::string> notes;
};

// One of the 8-bit texts of `result` as UTF-8: as it is with --code-page,
// else read as code page 1252.
std::string ResultUtf8(const SimulationResult& result, const std::string& text);

// Runs the loader on `package` (the loader file's bytes) in a simulated
// Windows described by `options`. Throws std::invalid_argument when the
// simulated Windows cannot be set up as described (a path it cannot take).
SimulationResult Simulate(const SimulatorOptions& options, const std::vector<uint8_t>& package);

// The package's header, found through the locator as the loader finds it;
// false when the file holds none.
bool ReadPackageHeader(const std::vector<uint8_t>& package, loader::PackageHeader& header);

// One line (UTF-8) describing the simulated Windows of `options`.
std::string DescribeWindows(const SimulatorOptions& options);

// The name of the loader's fatal error whose text is `text` ("PackageDamaged"
// ...), or "" when it is none of the four.
std::string FatalErrorName(const std::string& text);

}  // namespace simulator
