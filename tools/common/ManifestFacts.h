// What an application manifest asks of Windows, as far as the loader cares:
// the execution level, DPI awareness and the Windows versions it declares,
// the last of which decide whether Windows 8.1 and 10 report their real
// version to the loader. Read from the text with a small scan (comments
// skipped), not a full XML parser.
#pragma once

#include <string>
#include <vector>

namespace toolmanifest {

struct ManifestFacts {
  std::string executionLevel;  // requestedExecutionLevel's level, "" when absent
  std::string uiAccess;        // its uiAccess, "" when absent
  std::string dpiAware;        // the dpiAware element's text, "" when absent
  std::vector<std::string> supportedOS;  // "Vista", "7", "8", "8.1", "10", or the Id of another

  bool operator==(const ManifestFacts& other) const;
};

ManifestFacts ReadManifestFacts(const std::string& text);

// "asInvoker, uiAccess false, dpiAware true, supportedOS Vista, 7, 8, 8.1, 10".
std::string DescribeManifest(const ManifestFacts& facts);

// How `facts` differ from `stub`'s, one phrase each: "requestedExecutionLevel
// requireAdministrator (the stub's: asInvoker)". Empty when they agree.
std::vector<std::string> ManifestDifferences(const ManifestFacts& facts, const ManifestFacts& stub);

// The stub's own manifest (resources/loader.manifest), byte for byte as the
// stub carries it.
const std::string& StubManifest();

}  // namespace toolmanifest
