/*
 * Runs the simulator over a grid of cases. AllWindows expands the known editions into rows of
 * options, with 32-bit editions before 64-bit ones and with service packs or ReleaseIds where they
 * vary. RunMatrix crosses each row with administrator or not and silent or not. Each case's
 * options are spliced into the user's arguments, parsed again and simulated.
 */
#include "tools/loader-simulator/Matrix.h"

#include <algorithm>
#include <stdexcept>

#include "package/StubTypes.h"
#include "tools/common/KnownWindows.h"
#include "tools/loader-simulator/CodePage1252.h"
#include "tools/loader-simulator/SimulatorOptions.h"

namespace simulator {
namespace {

// One Windows column of the grid: its name without the bits, the bits, and the simulator options
// that set it up.
struct MatrixWindows {
  std::string name;
  int bits;
  std::vector<std::string> options;
};

// The ReleaseId range of the package; all releases when it has no header.
void ReleaseRange(const std::vector<uint8_t>& package, uint32_t& min, uint32_t& max) {
  // These defaults stand when the package header cannot be read.
  min = 0;
  max = 0xFFFF;
  loader::PackageHeader header;
  if (!ReadPackageHeader(package, header)) return;
  min = header.MinReleaseId();
  max = header.MaxReleaseId();
}

// Windows 10's releases: both edges of the range, just outside them where
// there is an outside, and no ReleaseId at all.
std::vector<std::pair<std::string, std::string>> Releases(const std::vector<uint8_t>& package) {
  uint32_t min, max;
  ReleaseRange(package, min, max);
  std::vector<uint32_t> numbers;
  if (min > 0) numbers.push_back(min - 1);
  numbers.push_back(min);
  if (max != min) numbers.push_back(max);
  // Example: a range of 5..9 gives 4, 5, 9, 10 and then no ReleaseId. A range of 0..0xFFFF gives
  // only 0 and 0xFFFF, since neither edge has an outside.
  if (max < 0xFFFF) numbers.push_back(max + 1);
  std::vector<std::pair<std::string, std::string>> releases;  // name suffix, option
  for (uint32_t n : numbers) releases.push_back({" " + std::to_string(n), "--release-id=" + std::to_string(n)});
  releases.push_back({" (no ReleaseId)", "--no-release-id"});
  return releases;
}

std::vector<MatrixWindows> AllWindows(const std::vector<uint8_t>& package) {
  std::vector<MatrixWindows> all;
  for (const bool want64 : {false, true}) {
    for (const knownwindows::Edition& e : knownwindows::Editions()) {
      if (e.is64 != want64) continue;
      std::string name = e.name;
      for (const char* bits : {" 32-bit", " 64-bit"})
        if (name.size() > 7 && name.compare(name.size() - 7, 7, bits) == 0) name.resize(name.size() - 7);
      std::vector<std::string> options = {"--windows=" + std::to_string(e.major) + "." + std::to_string(e.minor),
                                          "--platform-id=" + std::to_string(e.platformId),
                                          e.is64 ? "--wow64" : "--no-wow64"};
      // Editions that lack these calls get options that hide them.
      if (!e.hasIsWow64Process) options.push_back("--no-IsWow64Process");
      if (!e.hasCheckTokenMembership) options.push_back("--no-CheckTokenMembership");
      const int bits = e.is64 ? 64 : 32;
      auto add = [&](const std::string& suffix, const std::string& option) {
        std::vector<std::string> o = options;
        if (!option.empty()) o.push_back(option);
        all.push_back({name + suffix, bits, o});
      };
      if (e.element == loader::Windows2000) {
        add(" no SP", "--service-pack=0");
        add(" SP3", "--service-pack=3");
        add(" SP4", "--service-pack=4");
      } else if (std::string(e.name) == "Windows 11") {
        // This is checked before the major-10 case, since Windows 11 also reports 10.0; it gets a
        // single row with a fixed ReleaseId.
        add("", "--release-id=2009");
      } else if (e.major == 10) {
        for (const auto& release : Releases(package)) add(release.first, release.second);
      } else {
        add("", "");
      }
    }
  }
  return all;
}

}  // namespace

const std::vector<std::string>& MatrixOwnedOptions() {
  static const std::vector<std::string> kOwned = {
      "--windows", "--platform-id",  "--version-query-fails", "--service-pack", "--no-service-pack-query",
      "--release-id", "--release-id-hex", "--no-release-id", "--wow64", "--no-wow64", "--no-IsWow64Process",
      "--admin", "--no-admin", "--no-CheckTokenMembership"};
  return kOwned;
}

std::vector<MatrixRow> RunMatrix(const std::vector<std::string>& arguments, const std::vector<uint8_t>& package) {
  const ParsedOptions base = ParseSimulatorOptions(arguments);
  // A bad command line throws, with the parser's message, before any row runs.
  if (!base.ok) throw std::invalid_argument(base.error);
  // Silent rows add /S after whatever command line was given (UTF-8 as
  // given with --code-page, else in code page 1252).
  std::string given;
  if (base.options.arguments)
    given = (base.options.codePage ? *base.options.arguments : CodePage1252ToUtf8(*base.options.arguments)) + " ";
  const std::string silentLine = "--command-line=" + given + "/S";

  std::vector<MatrixRow> rows;
  for (const MatrixWindows& windows : AllWindows(package)) {
    // Each Windows gives four rows: administrator, then not, and for each, first interactive and
    // then silent.
    for (const bool administrator : {true, false}) {
      for (const bool silent : {false, true}) {
        MatrixRow row;
        row.windows = windows.name;
        row.bits = windows.bits;
        row.administrator = administrator;
        row.silent = silent;
        row.options = windows.options;
        row.options.push_back(administrator ? "--admin" : "--no-admin");
        if (silent) row.options.push_back(silentLine);
        // After the given options, so the silent command line wins, but
        // before a "--" that ends them.
        std::vector<std::string> all = arguments;
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(base.optionsEnd), row.options.begin(), row.options.end());
        // Every row parses a fresh copy of the arguments, so no row's options leak into the next;
        // a parse failure throws.
        const ParsedOptions parsed = ParseSimulatorOptions(all);
        if (!parsed.ok) throw std::invalid_argument(parsed.error);
        row.result = Simulate(parsed.options, package);
        rows.push_back(row);
      }
    }
  }
  return rows;
}

}  // namespace simulator
