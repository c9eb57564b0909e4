// What the stub of a package carries besides the loader's code: its icons,
// its version resource and its manifest, and its code identity. inspect
// shows them, warns when the manifest is not the stub's own (a package that
// asks for elevation, say) and when the icon or version data are damaged.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/common/ManifestFacts.h"
#include "tools/package-writer/IconFile.h"
#include "tools/package-writer/VersionResource.h"

namespace packagebuilder {

struct IconGroupFacts {
  std::string name;  // "1", or the group's name
  uint16_t language = 0;
  std::vector<packagewriter::IconImage> images;  // those whose data could be read, without the data
};

struct StubFacts {
  bool image = false;    // the stub is a PE image whose section table was read
  bool readable = false; // and its resource tree was read
  std::string problem;   // why not
  std::string codeIdentity;  // "" when it cannot be computed
  std::vector<IconGroupFacts> icons;
  std::optional<packagewriter::VersionInfo> version;
  bool hasManifest = false;
  toolmanifest::ManifestFacts manifest;
  bool ownManifest = false;                      // byte for byte the stub's own
  std::vector<std::string> manifestDifferences;  // how it differs from the stub's own

  // The two checks inspect adds for a PE stub: "resources" (the tree, the
  // icons and the version resource read) and "manifest" (the stub's own).
  std::string resourcesDetail, manifestDetail;
  bool resourcesWarning = false, manifestWarning = false;
};

// Reads the stub image `stub` (a package's first HeaderOffset bytes).
StubFacts InspectStub(const std::vector<uint8_t>& stub);

}  // namespace packagebuilder
