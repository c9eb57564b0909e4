/*
 * Renders StubFacts for inspect in two forms. PrintStubFacts prints aligned name/value lines to
 * stdout and stops at the first stage that could not be read. StubFactsJson builds the
 * "stubResources" value, with its keys present and null for parts the stub lacks.
 */
#include "tools/package-builder/StubResourcesReport.h"

#include <stdio.h>

namespace packagebuilder {
namespace {

// The name is padded to 18 columns after a two-space indent, so values line up under one another.
void Line(const char* name, const std::string& value) { printf("  %-18s %s\n", name, value.c_str()); }

// Four uppercase hex digits: language 1033 prints as "0409".
std::string Hex4(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Images(const IconGroupFacts& group) {
  std::string out;
  for (const packagewriter::IconImage& image : group.images) out += (out.empty() ? "" : ", ") + packagewriter::DescribeIcon(image);
  // A group whose images all failed to read still gets a line, saying "no readable image".
  return out.empty() ? "no readable image" : out;
}

}  // namespace

void PrintStubFacts(const StubFacts& facts) {
  // A stub that is not a PE image prints only the Resources line with the reason, not even the
  // code identity.
  if (!facts.image) return Line("Resources", "not read: " + facts.problem);
  Line("Code identity", facts.codeIdentity.empty() ? std::string("none (its resource section cannot be rebuilt)")
                                                   : facts.codeIdentity);
  // Once the image was read, the code identity is printed even when the resource tree could not be
  // read.
  if (!facts.readable) return Line("Resources", "not read: " + facts.problem);
  if (facts.icons.empty()) Line("Icon", "none");
  for (const IconGroupFacts& group : facts.icons)
    Line("Icon", "group " + group.name + ", language " + Hex4(group.language) + ": " + Images(group));
  if (!facts.version) {
    Line("Version", "none");
  } else {
    const packagewriter::VersionInfo& v = *facts.version;
    Line("Version", "file " + packagewriter::VersionNumberText(v.fileVersion) + ", product " +
                        packagewriter::VersionNumberText(v.productVersion) + ", language " + Hex4(v.language) +
                        ", code page " + std::to_string(v.codePage));
    // Each version string is indented beneath the Version line, key padded to 16 columns.
    for (const auto& [key, value] : v.strings) printf("    %-16s %s\n", key.c_str(), value.c_str());
  }
  // The manifest line says whether it is the stub's own and then describes its facts.
  if (!facts.hasManifest) return Line("Manifest", "none");
  Line("Manifest", (facts.ownManifest ? "the stub's own: " : "not the stub's own: ") +
                       toolmanifest::DescribeManifest(facts.manifest));
}

tooljson::Json StubFactsJson(const StubFacts& facts) {
  using tooljson::Json;
  // A stub that is not a PE image gives JSON null instead of an object.
  if (!facts.image) return nullptr;
  Json json;
  json["readable"] = facts.readable;
  // problem is null exactly when the resources were read, and otherwise carries the reason.
  json["problem"] = facts.readable ? Json(nullptr) : Json(facts.problem);
  json["icons"] = Json::array();
  for (const IconGroupFacts& group : facts.icons) {
    Json images = Json::array();
    for (const packagewriter::IconImage& image : group.images)
      images.push_back({{"width", image.width},
                        {"height", image.height},
                        {"bitCount", image.bitCount},
                        {"format", image.png ? "png" : "bmp"}});
    json["icons"].push_back({{"group", group.name}, {"language", group.language}, {"images", images}});
  }
  // version and manifest are set to null first, so both keys exist even when the stub has neither.
  json["version"] = nullptr;
  if (facts.version) {
    const packagewriter::VersionInfo& v = *facts.version;
    Json strings = Json::object();
    for (const auto& [key, value] : v.strings) strings[key] = value;
    json["version"] = {{"fileVersion", packagewriter::VersionNumberText(v.fileVersion)},
                       {"productVersion", packagewriter::VersionNumberText(v.productVersion)},
                       {"language", v.language},
                       {"codePage", v.codePage},
                       {"strings", strings}};
  }
  json["manifest"] = nullptr;
  if (facts.hasManifest)
    json["manifest"] = {{"requestedExecutionLevel", facts.manifest.executionLevel},
                        {"uiAccess", facts.manifest.uiAccess},
                        {"dpiAware", facts.manifest.dpiAware},
                        {"supportedOS", facts.manifest.supportedOS},
                        {"stubOwn", facts.ownManifest},
                        {"differences", facts.manifestDifferences}};
  return json;
}

}  // namespace packagebuilder
