#include "tools/package-builder/BrandingOptions.h"

#include <stdexcept>
#include <string>

#include "tools/package-builder/Files.h"

namespace packagebuilder {
namespace {

// Runs `step`, putting `where` before the reason of its failure.
template <typename Step>
void Naming(const std::string& where, Step step) {
  try {
    step();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(where + ": " + e.what());
  }
}

}  // namespace

packagewriter::StubBranding ReadBranding(const BuildOptions& options) {
  packagewriter::StubBranding branding;
  if (options.icon) {
    const packagewriter::Bytes file = ReadWholeFile(*options.icon, "icon", 64u << 20);
    Naming("--icon " + *options.icon, [&] { branding.icon = packagewriter::ReadIconFile(file); });
  }
  if (options.versionInfo.empty() && !options.versionInfoFile) return branding;

  packagewriter::VersionInfo version;
  if (options.versionLanguage)
    Naming("--version-language", [&] { packagewriter::ParseVersionLanguage(*options.versionLanguage, version); });
  for (const std::string& keyValue : options.versionInfo)
    Naming("--version-info", [&] { packagewriter::AddVersionString(version, keyValue); });
  if (options.versionInfoFile) {
    // One KEY=VALUE a line; blank lines and lines starting with '#' are skipped.
    const packagewriter::Bytes bytes = ReadWholeFile(*options.versionInfoFile, "version-info file", 1u << 20);
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // an editor's byte-order mark
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      Naming("--version-info-file " + *options.versionInfoFile + " line " + std::to_string(number),
             [&] { packagewriter::AddVersionString(version, line); });
    }
  }
  Naming("--version-info", [&] { packagewriter::BuildVersionResource(version); });  // its size
  branding.version = version;
  return branding;
}

}  // namespace packagebuilder
