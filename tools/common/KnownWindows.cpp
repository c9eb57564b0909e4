/*
 * Holds the fixed table of Windows editions that the tools check against, and joins a list of them
 * into one readable phrase. The table is built once and shared by reference.
 */
#include "tools/common/KnownWindows.h"

#include "package/StubTypes.h"

namespace knownwindows {

const std::vector<Edition>& Editions() {
  using namespace loader;
  // Fields in order: name, release, systemsName, SupportedSystems element, major, minor,
  // platformId, is64, IsWow64Process, CheckTokenMembership. platformId is 1 for 95, 98 and ME and
  // 2 for the others. XP x64 reports 5.2 but keeps XP's element and systems name, and Windows 11
  // reuses Windows 10's element and systems name.
  static const std::vector<Edition> kEditions = {
      {"Windows 95", "Windows 95", "95", Windows95, 4, 0, 1, false, false, false},
      {"Windows 98", "Windows 98", "98", Windows98, 4, 10, 1, false, false, false},
      {"Windows ME", "Windows ME", "me", WindowsME, 4, 90, 1, false, false, false},
      {"Windows NT 4", "Windows NT 4", "nt4", WindowsNT4, 4, 0, 2, false, false, false},
      {"Windows 2000", "Windows 2000", "2000", Windows2000, 5, 0, 2, false, false, true},
      {"Windows XP", "Windows XP", "xp", WindowsXP, 5, 1, 2, false, true, true},
      {"Windows XP x64", "Windows XP", "xp", WindowsXP, 5, 2, 2, true, true, true},
      {"Windows Vista 32-bit", "Windows Vista", "vista", WindowsVista, 6, 0, 2, false, true, true},
      {"Windows Vista 64-bit", "Windows Vista", "vista", WindowsVista, 6, 0, 2, true, true, true},
      {"Windows 7 32-bit", "Windows 7", "7", Windows7, 6, 1, 2, false, true, true},
      {"Windows 7 64-bit", "Windows 7", "7", Windows7, 6, 1, 2, true, true, true},
      {"Windows 8 32-bit", "Windows 8", "8", Windows8, 6, 2, 2, false, true, true},
      {"Windows 8 64-bit", "Windows 8", "8", Windows8, 6, 2, 2, true, true, true},
      {"Windows 8.1 32-bit", "Windows 8.1", "8.1", Windows81, 6, 3, 2, false, true, true},
      {"Windows 8.1 64-bit", "Windows 8.1", "8.1", Windows81, 6, 3, 2, true, true, true},
      {"Windows 10 32-bit", "Windows 10", "10", Windows10, 10, 0, 2, false, true, true},
      {"Windows 10 64-bit", "Windows 10", "10", Windows10, 10, 0, 2, true, true, true},
      {"Windows 11", "Windows 11", "10", Windows10, 10, 0, 2, true, true, true},
  };
  return kEditions;
}

std::string ListNames(const std::vector<const Edition*>& editions) {
  std::string out;
  for (size_t i = 0; i < editions.size(); ++i) {
    std::string name = editions[i]->name;
    // Only names after the first lose their "Windows " prefix; a name without that prefix is kept
    // whole.
    if (i > 0 && name.compare(0, 8, "Windows ") == 0) name.erase(0, 8);
    // The separator depends on position: none first, " and " before the last, ", " otherwise. For
    // 95, 98 and ME this gives "Windows 95, 98 and ME"; one edition gives its name alone, and none
    // gives "".
    out += (i == 0 ? "" : i + 1 == editions.size() ? " and " : ", ") + name;
  }
  return out;
}

}  // namespace knownwindows
