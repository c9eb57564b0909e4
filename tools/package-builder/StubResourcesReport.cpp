#include "tools/package-builder/StubResourcesReport.h"

#include <stdio.h>

namespace packagebuilder {
namespace {

void Line(const char* name, const std::string& value) { printf("  %-18s %s\n", name, value.c_str()); }

std::string Hex4(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Images(const IconGroupFacts& group) {
  std::string out;
  for (const packagewriter::IconImage& image : group.images) out += (out.empty() ? "" : ", ") + packagewriter::DescribeIcon(image);
  return out.empty() ? "no readable image" : out;
}

}  // namespace

void PrintStubFacts(const StubFacts& facts) {
  if (!facts.image) return Line("Resources", "not read: " + facts.problem);
  Line("Code identity", facts.codeIdentity.empty() ? std::string("none (its resource section cannot be rebuilt)")
                                                   : facts.codeIdentity);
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
    for (const auto& [key, value] : v.strings) printf("    %-16s %s\n", key.c_str(), value.c_str());
  }
  if (!facts.hasManifest) return Line("Manifest", "none");
  Line("Manifest", (facts.ownManifest ? "the stub's own: " : "not the stub's own: ") +
                       toolmanifest::DescribeManifest(facts.manifest));
}

void JsonStubFacts(TJsonWriter& json, const StubFacts& facts) {
  if (!facts.image) return json.Null();
  json.BeginObject();
  json.Key("readable"), json.Bool(facts.readable);
  json.Key("problem");
  if (facts.readable) json.Null();
  else json.String(facts.problem);
  json.Key("icons"), json.BeginArray();
  for (const IconGroupFacts& group : facts.icons) {
    json.BeginObject();
    json.Key("group"), json.String(group.name);
    json.Key("language"), json.Number(group.language);
    json.Key("images"), json.BeginArray();
    for (const packagewriter::IconImage& image : group.images) {
      json.BeginObject();
      json.Key("width"), json.Number(image.width);
      json.Key("height"), json.Number(image.height);
      json.Key("bitCount"), json.Number(image.bitCount);
      json.Key("format"), json.String(image.png ? "png" : "bmp");
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("version");
  if (facts.version) {
    const packagewriter::VersionInfo& v = *facts.version;
    json.BeginObject();
    json.Key("fileVersion"), json.String(packagewriter::VersionNumberText(v.fileVersion));
    json.Key("productVersion"), json.String(packagewriter::VersionNumberText(v.productVersion));
    json.Key("language"), json.Number(v.language);
    json.Key("codePage"), json.Number(v.codePage);
    json.Key("strings"), json.BeginObject();
    for (const auto& [key, value] : v.strings) json.Key(key), json.String(value);
    json.EndObject();
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("manifest");
  if (facts.hasManifest) {
    json.BeginObject();
    json.Key("requestedExecutionLevel"), json.String(facts.manifest.executionLevel);
    json.Key("uiAccess"), json.String(facts.manifest.uiAccess);
    json.Key("dpiAware"), json.String(facts.manifest.dpiAware);
    json.Key("supportedOS"), json.BeginArray();
    for (const std::string& system : facts.manifest.supportedOS) json.String(system);
    json.EndArray();
    json.Key("stubOwn"), json.Bool(facts.ownManifest);
    json.Key("differences"), json.BeginArray();
    for (const std::string& difference : facts.manifestDifferences) json.String(difference);
    json.EndArray();
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
}

}  // namespace packagebuilder
