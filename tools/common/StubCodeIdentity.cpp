/*
 * Works on a copy of the stub. It clears the certificate-table entry, drops icon, icon-group and
 * version resources, rebuilds the resource section from what is left, and hashes the result as a
 * stub identity.
 */
#include "tools/common/StubCodeIdentity.h"

#include "tools/pe-layout/PeResources.h"
#include "tools/pe-layout/ResourceSection.h"
#include "tools/common/StubIdentity.h"

namespace toolhash {

bool StubCodeIdentity(const std::vector<uint8_t>& stub, std::string& identity, std::string& error) {
  std::vector<uint8_t> image = stub;
  pe::PeImage headers;
  if (!pe::ReadPeImage(image, headers, error)) return false;
  // A signed package's headers name the signature after the package; signing
  // changes nothing else of the stub.
  if (headers.Directory(pe::kDirectorySecurity).Rva != 0 || headers.Directory(pe::kDirectorySecurity).Size != 0) {
    const size_t entry = headers.DirectoryEntryOffset(pe::kDirectorySecurity);
    // The eight bytes cleared are the entry's address and size.
    pe::Write32(image, entry, 0);
    pe::Write32(image, entry + 4, 0);
  }
  std::vector<pe::ResourceItem> items, kept;
  if (!pe::ReadResources(image, headers, items, error)) return false;
  for (const pe::ResourceItem& item : items) {
    // Only numeric type ids are compared, so a resource whose type is a text name is always kept.
    const bool brand = !item.type.IsText() && (item.type.id == pe::kResourceIcon || item.type.id == pe::kResourceGroupIcon ||
                                               item.type.id == pe::kResourceVersion);
    if (!brand) kept.push_back(item);
  }
  std::vector<uint8_t> canonical;
  // Any failure here returns false with `error` set and leaves `identity` untouched.
  if (!pe::ReplaceResources(image, kept, canonical, error)) return false;
  identity = StubIdentity(canonical);
  return true;
}

}  // namespace toolhash
