// The Windows releases a package meets, each edition as the loader sees it:
// its version numbers, its platform, whether it is 64-bit, and the element
// of SupportedSystems that accepts it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace knownwindows {

struct Edition {
  const char* name;     // "Windows 7 64-bit", "Windows XP x64"; the bits only where the release came in both
  const char* release;  // "Windows 7": the name without the edition
  const char* systemsName;  // the release's name in package-builder's --systems: "7"
  unsigned element;     // its SupportedSystems element
  uint32_t major, minor, platformId;
  bool is64;
  bool hasIsWow64Process;       // XP and later
  bool hasCheckTokenMembership;  // 2000 and later
};

// Windows 95 to 11 in release order, 32-bit editions before 64-bit ones.
// Windows 11 reports 10.0, as Windows 10 does.
const std::vector<Edition>& Editions();

// "Windows 95, 98 and ME": the first name whole, "Windows " left out of the
// others.
std::string ListNames(const std::vector<const Edition*>& editions);

}  // namespace knownwindows
