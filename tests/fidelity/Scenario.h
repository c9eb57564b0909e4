// Random scenarios for the fidelity runs: a package, a command line, a
// Windows that Wine can show, the user and the files already in place. Each
// scenario depends only on the seed and its index, so any one of them can be
// made again on its own.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/loader-simulator/SimulatorOptions.h"
#include "tools/package-writer/PackageWriter.h"

namespace fidelity {

// A Windows version as Wine shows it to the loader.
struct WindowsChoice {
  std::string setting;  // a Wine preset ("win10") or "nt:MAJOR.MINOR:BUILD:SP" through the registry
  uint32_t major, minor, platformId;
  uint16_t servicePack;
};

// The programs and the view every scenario of a run shares.
struct RunSetup {
  uint64_t seed = 1;
  packagewriter::Bytes stub;     // the loader image the packages are built on
  packagewriter::Bytes setup32;  // the program in the 32-bit slot, its marker appended
  packagewriter::Bytes setup64;  // the same for the 64-bit slot
  bool wow64 = false;            // the loader runs under WOW64
};

struct Scenario {
  uint32_t index = 0;
  uint32_t codePage = 1252;   // the ANSI code page: 1252, 932, 936, 949 or 950
  // Names are UTF-8 and may lie outside the code page; the simulation is told
  // the code page, and Wine gets the command line through the wide calls.
  bool unicode = false;
  std::string caseFolder;     // C:\fid\INDEX-case
  std::string loaderFolder;   // under the case folder: "" or a name and a backslash; the current folder
  std::string tempFolder = "tmp";  // under the case folder: TMP and TEMP
  std::string loaderName;
  std::string arguments;      // what follows the quoted loader path: empty, or a space and more
  WindowsChoice windows;
  std::optional<std::string> releaseId;  // the value's bytes, NUL included; none: no value
  bool administrator = true;
  // Made in the case folder before the run, relative to it; a trailing
  // backslash makes a folder. The temporary folder "tmp\" is always there.
  std::vector<std::string> existing;
  std::string packageNote;    // how the package was made, for a human reader
  packagewriter::Bytes package;

  std::string LoaderPath() const { return caseFolder + "\\" + loaderFolder + loaderName; }
  std::string LoaderFolder() const { return caseFolder + "\\" + loaderFolder; }
  std::string TempFolder() const { return caseFolder + "\\" + tempFolder + "\\"; }
  // The paths whose short forms the simulation takes from Wine: every folder
  // from C:\fid on (the case folder's name may have a short form too), down
  // to the loader, the temporary folder and each entry made (a taken name's
  // short form takes the short name too).
  std::vector<std::string> ShortNameQueries() const;
};

// Short forms Wine gave: UTF-8 long path -> whole short path.
using ShortPaths = std::map<std::string, std::string>;

// The scenario `index` of the run.
Scenario MakeScenario(const RunSetup& setup, uint32_t index);

// `count` indices drawn from the seed over every index a run can reach (0 to
// 4294967294), a tenth each with 1 to 10 digits, so that scenarios whose
// case folder names are of every length are among them; distinct while they
// can be.
std::vector<uint32_t> SampledIndices(uint64_t seed, uint32_t count);

// The simulated Windows that shows the loader what Wine shows it.
// `shortPaths` are the short forms Wine made for the scenario's names.
simulator::SimulatorOptions SimulatedView(const RunSetup& setup, const Scenario& scenario,
                                          const ShortPaths& shortPaths = {});

// One line describing the scenario (its Windows, user, command line and package).
std::string Describe(const Scenario& scenario);

// A loader-simulator command line that runs the scenario's simulation, given
// where the package file lies.
std::string SimulatorCommand(const RunSetup& setup, const Scenario& scenario, const std::string& packageFile,
                             const ShortPaths& shortPaths = {});

// `bytes` for a line of text: backslashes doubled, control bytes and bytes
// above 0x7E as \xNN (bytes of 0x80 and above kept when `utf8`).
std::string Printable(const std::string& bytes, bool utf8 = false);

}  // namespace fidelity
