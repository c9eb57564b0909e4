/*
 * Reads a stub's PE image and resource tree into StubFacts: the section table, the code identity,
 * each icon group with its images, the first readable version resource and the first manifest.
 * Damaged icon or version data do not stop the walk. Each fault becomes a line in problems, which
 * is joined with the found items into resourcesDetail. The manifest is compared with the stub's
 * own to set manifestDetail, and the two warning flags follow from both results.
 */
#include "tools/package-builder/StubResources.h"

#include "platform/unicode/UnicodeText.h"
#include "tools/common/StubCodeIdentity.h"
#include "tools/pe-layout/PeImage.h"
#include "tools/pe-layout/PeResources.h"

namespace packagebuilder {
namespace {

std::string NameText(const pe::ResourceName& name) {
  // Text names are converted from UTF-16 with malformed units replaced, and numeric names print as
  // their id, such as "1".
  return name.IsText() ? *unicode::Utf8FromUtf16(name.text, unicode::Malformed::Replace) : std::to_string(name.id);
}

// The images a group lists, each found among the RT_ICON resources and read;
// what does not agree goes to `problems`.
IconGroupFacts ReadGroup(const pe::ResourceItem& group, const std::vector<pe::ResourceItem>& items,
                         std::vector<std::string>& problems) {
  IconGroupFacts facts;
  facts.name = NameText(group.name);
  facts.language = group.language;
  const std::string where = "icon group " + facts.name;
  std::vector<packagewriter::IconGroupEntry> entries;
  std::string error;
  // A group whose directory cannot be parsed keeps its name and language but no images, plus one
  // problem.
  if (!packagewriter::ReadIconGroup(group.data, entries, error)) {
    problems.push_back(where + ": " + error);
    return facts;
  }
  for (const packagewriter::IconGroupEntry& entry : entries) {
    const std::string image = where + ", icon " + std::to_string(entry.id);
    const pe::ResourceItem* icon = nullptr;
    // The first RT_ICON with a numeric name equal to the entry's id is used, whatever its
    // language. Later matches are ignored.
    for (const pe::ResourceItem& item : items)
      if (!item.type.IsText() && item.type.id == pe::kResourceIcon && !item.name.IsText() && item.name.id == entry.id)
        icon = icon ? icon : &item;
    if (!icon) {
      problems.push_back(image + " is missing");
      continue;
    }
    packagewriter::IconImage described;
    if (!packagewriter::DescribeIconImage(icon->data, described, error)) {
      problems.push_back(image + " is " + error);
      continue;
    }
    // A mismatch is reported, but the image is still kept as its own data describe it.
    if (described.width != entry.width || described.height != entry.height || icon->data.size() != entry.size)
      problems.push_back(image + ": the group says " + std::to_string(entry.width) + "x" + std::to_string(entry.height) +
                         " in " + std::to_string(entry.size) + " bytes, its data are " + packagewriter::DescribeIcon(described) +
                         " in " + std::to_string(icon->data.size()));
    // Once described, the pixel data are dropped, so facts keep only size, depth and format.
    described.data.clear();
    facts.images.push_back(described);
  }
  return facts;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

}  // namespace

StubFacts InspectStub(const std::vector<uint8_t>& stub) {
  StubFacts facts;
  pe::PeImage image;
  std::vector<pe::ResourceItem> items;
  // A stub that is not a PE image leaves image false with the reason in problem and nothing else
  // filled.
  if (!pe::ReadPeImage(stub, image, facts.problem)) return facts;
  facts.image = true;
  std::string error;
  // An empty codeIdentity is what the report shows as having none.
  if (!toolhash::StubCodeIdentity(stub, facts.codeIdentity, error)) facts.codeIdentity.clear();
  // When the resource tree cannot be read, both checks warn and readable stays false.
  if (!pe::ReadResources(stub, image, items, facts.problem)) {
    facts.resourcesWarning = facts.manifestWarning = true;
    facts.resourcesDetail = "the stub's resources cannot be read: " + facts.problem;
    facts.manifestDetail = "not read";
    return facts;
  }
  facts.readable = true;

  std::vector<std::string> problems, found;
  for (const pe::ResourceItem& item : items) {
    // Resources whose type is a name rather than an id are skipped.
    if (item.type.IsText()) continue;
    if (item.type.id == pe::kResourceGroupIcon) {
      facts.icons.push_back(ReadGroup(item, items, problems));
      const size_t images = facts.icons.back().images.size();
      found.push_back("icon group " + facts.icons.back().name + " (" + std::to_string(images) +
                      (images == 1 ? " image)" : " images)"));
    }
    // A version resource that fails to parse adds a problem and leaves version empty, so a later
    // one is still tried. A manifest, by contrast, is taken from its first occurrence whatever it
    // holds.
    if (item.type.id == pe::kResourceVersion && !facts.version) {
      packagewriter::VersionInfo version;
      if (packagewriter::ReadVersionResource(item.data, version, error)) {
        facts.version = version;
        found.push_back("version " + packagewriter::VersionNumberText(version.fileVersion));
      } else {
        problems.push_back("version resource: " + error);
      }
    }
    if (item.type.id == pe::kResourceManifest && !facts.hasManifest) {
      const std::string text(item.data.begin(), item.data.end());
      facts.hasManifest = true;
      facts.manifest = toolmanifest::ReadManifestFacts(text);
      // The stub's own manifest is recognized only by byte-for-byte equality with StubManifest().
      facts.ownManifest = text == toolmanifest::StubManifest();
      found.push_back("manifest");
    }
  }
  facts.resourcesWarning = !problems.empty();
  // This gives, for example, "icon group 1 (2 images), manifest; version resource: ..." or "none"
  // when nothing was found.
  facts.resourcesDetail = (found.empty() ? std::string("none") : Joined(found, ", ")) +
                          (problems.empty() ? "" : "; " + Joined(problems, "; "));

  const toolmanifest::ManifestFacts own = toolmanifest::ReadManifestFacts(toolmanifest::StubManifest());
  if (!facts.hasManifest) {
    facts.manifestWarning = true;
    facts.manifestDetail = "none: the loader would see Windows 8.1 and later as Windows 8";
  } else if (facts.ownManifest) {
    facts.manifestDetail = "the stub's own";
  } else {
    facts.manifestDifferences = toolmanifest::ManifestDifferences(facts.manifest, own);
    // A manifest whose facts match but whose text differs is listed as differing in "its text", so
    // the detail always names a difference.
    if (facts.manifestDifferences.empty()) facts.manifestDifferences.push_back("its text");
    facts.manifestWarning = true;
    facts.manifestDetail = "differs from the stub's own: " + Joined(facts.manifestDifferences, "; ");
  }
  return facts;
}

}  // namespace packagebuilder
