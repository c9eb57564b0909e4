// The simulator's command line: the package file and the Windows it is run on.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

// The temporary folder that GetTempPathA reports unless --temp says otherwise.
constexpr const char* kDefaultTempPath = "C:\\Users\\User\\AppData\\Local\\Temp\\";
// The ReleaseId value unless --release-id, --release-id-hex or
// --no-release-id says otherwise.
constexpr const char* kDefaultReleaseId = "2009";

// Every 8-bit string below holds code page 1252 bytes, as the loader sees it;
// with --code-page the texts stay UTF-8 and the simulated Windows converts
// them, so that they may hold names its code page cannot spell.
struct SimulatorOptions {
  std::optional<uint32_t> codePage;  // --code-page: one of sim::KnownCodePages()

  std::string packagePath;  // on the real disk, as given

  uint32_t majorVersion = 10;
  uint32_t minorVersion = 0;
  uint32_t platformId = 2;
  bool versionQueryFails = false;
  uint16_t servicePackMajor = 0;
  bool servicePackQueryFails = false;

  enum class ReleaseIdForm { Text, RawBytes, Missing };
  ReleaseIdForm releaseIdForm = ReleaseIdForm::Text;
  std::string releaseId = kDefaultReleaseId;  // the text (stored with a NUL) or the raw bytes

  std::optional<bool> wow64;  // unset: WOW64 when the major version is 6 or more
  bool hasIsWow64Process = true;
  bool administrator = false;
  bool hasCheckTokenMembership = true;

  std::string loaderPath;  // GetModuleFileNameA; defaults to C:\Downloads\ + the package's name
  std::string tempPath = kDefaultTempPath;
  std::map<char, std::string> networkDrives;  // upper-case letter -> \\server\share
  std::vector<std::string> existingPaths;     // a trailing backslash makes a folder
  // Short forms a real Windows gave (with --code-page): UTF-8 long path of a
  // file or folder -> its whole short path, which gives its folders' short
  // forms too. Names not given get one made as ____~1 from their ASCII letters.
  std::map<std::string, std::string> shortPaths;

  bool openFails = false;
  bool createFails = false;
  bool writeShort = false;
  bool startFails = false;

  std::optional<std::string> arguments;  // what follows the quoted loader path and a space

  bool json = false;
  bool matrix = false;  // every Windows of the matrix instead of one run

  // Whether the simulated loader runs under WOW64.
  bool RunsUnderWow64() const { return wow64 ? *wow64 : majorVersion >= 6; }
};

struct ParsedOptions {
  bool ok = false;    // false: `error` holds a one-line reason
  bool help = false;  // --help was asked for; nothing else is looked at
  bool version = false;  // --version was asked for; no package is needed
  std::string error;
  SimulatorOptions options;
  std::vector<std::string> given;  // the options given, by their names in --help
  size_t optionsEnd = 0;           // the index of a "--" that ended the options, else the count
};

// Parses the arguments after the program name (UTF-8). Later options override
// earlier ones; --map, --exists and --short-path add up.
ParsedOptions ParseSimulatorOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string SimulatorHelpText();

}  // namespace simulator
