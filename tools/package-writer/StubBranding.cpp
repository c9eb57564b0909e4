/*
 * Replaces the icon and version resources of a loader image. It reads the PE image and its
 * resources, then keeps every item the branding does not supersede. It appends the new icon
 * images, their group and the version resource, and rebuilds the resource section with
 * pe::ReplaceResources. The result is then checked with pe::CheckStubLayout, so an image that
 * breaks the loader's layout is refused. Every failure throws std::runtime_error with the prefix
 * "the stub cannot be branded: ".
 */
#include "tools/package-writer/StubBranding.h"

#include <stdexcept>
#include <string>

#include "tools/pe-layout/PeImage.h"
#include "tools/pe-layout/PeResources.h"
#include "tools/pe-layout/ResourceSection.h"
#include "tools/pe-layout/StubLayout.h"

namespace packagewriter {

Bytes BrandStub(const Bytes& stub, const StubBranding& branding) {
  const auto fail = [](const std::string& why) { throw std::runtime_error("the stub cannot be branded: " + why); };
  pe::PeImage image;
  std::string error;
  std::vector<pe::ResourceItem> items;
  if (!pe::ReadPeImage(stub, image, error) || !pe::ReadResources(stub, image, items, error)) fail(error);

  std::vector<pe::ResourceItem> kept;
  pe::ResourceName groupName;
  groupName.id = 1;
  // These are used when the stub has no icon group: name id 1 and language 0x0409.
  uint16_t iconLanguage = 0x0409;
  if (const pe::ResourceItem* group = pe::FindResourceItem(items, pe::kResourceGroupIcon)) {
    groupName = group->name;
    iconLanguage = group->language;
  }
  for (const pe::ResourceItem& item : items) {
    // Items whose type is a text name never count as icons or versions, so they are always kept.
    const bool icon = !item.type.IsText() && (item.type.id == pe::kResourceIcon || item.type.id == pe::kResourceGroupIcon);
    const bool version = !item.type.IsText() && item.type.id == pe::kResourceVersion;
    if ((icon && !branding.icon.empty()) || (version && branding.version)) continue;
    kept.push_back(item);
  }
  // The image ids run from 1 up to the image count, and IconGroupData is asked to number from 1,
  // so at most 65535 images can be numbered.
  if (branding.icon.size() > 0xFFFF) fail("an icon of more than 65535 images");
  for (size_t i = 0; i < branding.icon.size(); ++i) {
    pe::ResourceItem item;
    item.type.id = pe::kResourceIcon;
    item.name.id = static_cast<uint32_t>(i + 1);
    item.language = iconLanguage;
    item.data = branding.icon[i].data;
    kept.push_back(item);
  }
  if (!branding.icon.empty()) {
    pe::ResourceItem group;
    group.type.id = pe::kResourceGroupIcon;
    group.name = groupName;
    group.language = iconLanguage;
    group.data = IconGroupData(branding.icon, 1);
    kept.push_back(group);
  }
  if (branding.version) {
    pe::ResourceItem version;
    version.type.id = pe::kResourceVersion;
    version.name.id = 1;
    version.language = branding.version->language;
    version.data = BuildVersionResource(*branding.version);
    kept.push_back(version);
  }

  Bytes branded;
  if (!pe::ReplaceResources(stub, kept, branded, error)) fail(error);
  if (!pe::CheckStubLayout(branded, error)) fail("the result would not keep the loader's layout: " + error);
  return branded;
}

}  // namespace packagewriter
