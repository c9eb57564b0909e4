/*
 * Reads a PE resource tree into a flat list of items, each carrying its type, name, language, code
 * page and data, and builds a new resource section from such a list. ReadResources bounds the tree
 * by the raw data of the section that holds the resource directory. ReadDirectory descends the
 * three levels, filling one shared ResourceItem as it goes and appending a copy at each data
 * entry. BuildResourceSection sorts and deduplicates the items, regroups them into types, names
 * and languages, fixes every offset in one pass and writes tables, data entries, strings and data
 * in a second.
 */
#include "PeResources.h"

#include <algorithm>
#include <map>

namespace pe {

bool ResourceName::operator<(const ResourceName& other) const {
  // Text names sort before numbered ones, the order a directory table keeps: its named entries,
  // counted at byte 12, precede its numbered ones, counted at byte 14.
  if (IsText() != other.IsText()) return IsText();
  return IsText() ? text < other.text : id < other.id;
}

namespace {

constexpr size_t kMaxResources = 10000;
constexpr size_t kMaxEntries = 100000;  // directory entries visited, however the tree is shared
constexpr uint32_t kSubdirectory = 0x80000000u;

// The resource section as the tree's offsets see it: offsets are relative to
// its start and must stay inside its raw data.
struct TreeView {
  const std::vector<uint8_t>& bytes;
  size_t base;  // file offset of the tree's root
  size_t end;   // file offset where the section's raw data end
  size_t entries = 0;    // directory entries visited so far
  // One TreeView is passed by reference through the whole recursion, so both totals cover the
  // entire tree.
  uint64_t dataSize = 0; // bytes of resource data so far

  // Works in 64 bits and compares against the room left, so offset plus length cannot wrap. With
  // base 0x400 and end 0x600, offset 0x1F0 holds 16 bytes but not 17.
  bool Holds(uint64_t offset, uint64_t length) const { return base + offset <= end && length <= end - base - offset; }
};

bool ReadName(const TreeView& tree, uint32_t field, ResourceName& name, std::string& error) {
  name = ResourceName();
  if (!(field & 0x80000000u)) {
    name.id = field;
    return true;
  }
  // The low 31 bits give the offset, from the tree's root, of a 16-bit length followed by that
  // many UTF-16 units.
  const uint32_t at = field & 0x7FFFFFFFu;
  if (!tree.Holds(at, 2) || !tree.Holds(at + 2ull, 2ull * Read16(tree.bytes, tree.base + at))) {
    error = "a resource name lies outside the resource section";
    return false;
  }
  const unsigned length = Read16(tree.bytes, tree.base + at);
  for (unsigned i = 0; i < length; ++i) name.text += static_cast<char16_t>(Read16(tree.bytes, tree.base + at + 2 + 2 * i));
  if (name.text.empty()) {
    error = "a resource has an empty name";
    return false;
  }
  return true;
}

// Reads the directory at `offset` of level `level` (0 types, 1 names, 2
// languages) with everything under it.
bool ReadDirectory(TreeView& tree, const std::vector<uint8_t>& bytes, const PeImage& image, uint32_t offset,
                   int level, ResourceItem& path, std::vector<ResourceItem>& items, std::string& error) {
  if (!tree.Holds(offset, 16)) {
    error = "a resource directory lies outside the resource section";
    return false;
  }
  const size_t at = tree.base + offset;
  // The 16-byte table header ends with the named count at 12 and the numbered count at 14; 8-byte
  // entries follow it.
  const unsigned count = Read16(bytes, at + 12) + Read16(bytes, at + 14);
  if (!tree.Holds(offset + 16ull, 8ull * count)) {
    error = "a resource directory's entries run past the resource section";
    return false;
  }
  for (unsigned i = 0; i < count; ++i) {
    // Directories may share subdirectories and data: the visits and the
    // bytes read are bounded so that a small tree cannot make a huge list.
    if (++tree.entries > kMaxEntries) {
      error = "the resource tree has more than " + std::to_string(kMaxEntries) + " entries";
      return false;
    }
    const size_t entry = at + 16 + 8u * i;
    const uint32_t nameField = Read32(bytes, entry), target = Read32(bytes, entry + 4);
    ResourceName name;
    if (!ReadName(tree, nameField, name, error)) return false;
    if (level == 0) path.type = name;
    if (level == 1) path.name = name;
    if (level == 2) {
      if (name.IsText() || name.id > 0xFFFF) {
        error = "a resource language is not a number below 65536";
        return false;
      }
      path.language = static_cast<uint16_t>(name.id);
    }
    const bool subdirectory = target & kSubdirectory;
    // Entries for types and names must lead to subdirectories and entries for languages to data,
    // so recursion never goes deeper than three levels.
    if (subdirectory != (level < 2)) {
      error = level < 2 ? "a resource tree is shallower than three levels" : "a resource tree is deeper than three levels";
      return false;
    }
    if (subdirectory) {
      // `path` keeps the type and name of the enclosing levels, so every item pushed below carries
      // them.
      if (!ReadDirectory(tree, bytes, image, target & ~kSubdirectory, level + 1, path, items, error)) return false;
      continue;
    }
    if (!tree.Holds(target, 16)) {
      error = "a resource data entry lies outside the resource section";
      return false;
    }
    // A data entry holds the data's RVA, its size and its code page. The RVA is mapped through the
    // sections, not the tree, so the data may lie outside the resource section.
    const uint32_t dataRva = Read32(bytes, tree.base + target), size = Read32(bytes, tree.base + target + 4);
    size_t data = 0;
    // Empty data need no mapping and keep offset 0.
    if ((size != 0 && !RvaToOffset(bytes, image, dataRva, data)) || bytes.size() - data < size) {
      error = "the data of a resource lies outside the file";
      return false;
    }
    if (items.size() == kMaxResources) {
      error = "more than " + std::to_string(kMaxResources) + " resources";
      return false;
    }
    // Total data is capped at the file's size, so a leaf shared by many entries cannot multiply
    // the bytes copied.
    if ((tree.dataSize += size) > bytes.size()) {
      error = "the resources' data come to more bytes than the file has";
      return false;
    }
    path.codePage = Read32(bytes, tree.base + target + 8);
    path.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                     bytes.begin() + static_cast<std::ptrdiff_t>(data + size));
    items.push_back(path);
  }
  return true;
}

size_t Align(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) { Write16(out, at, static_cast<uint16_t>(value)); }

}  // namespace

bool ReadResources(const std::vector<uint8_t>& bytes, const PeImage& image, std::vector<ResourceItem>& items,
                   std::string& error) {
  items.clear();
  const DataDirectory directory = image.Directory(kDirectoryResource);
  if (directory.Rva == 0) return true;
  for (const Section& section : image.Sections) {
    if (directory.Rva < section.VirtualAddress || directory.Rva - section.VirtualAddress >= section.RawSize) continue;
    // The root lies at the directory's place within the section; the tree may use everything up to
    // the end of that section's raw data.
    TreeView tree{bytes, section.RawOffset + (directory.Rva - section.VirtualAddress),
                  static_cast<size_t>(section.RawOffset) + section.RawSize};
    ResourceItem path;
    // Only the first section whose raw data hold the directory's RVA is tried.
    return ReadDirectory(tree, bytes, image, 0, 0, path, items, error);
  }
  error = "the resource directory lies outside every section";
  return false;
}

// The first item with this numbered type, as a pointer into `items`.
const ResourceItem* FindResourceItem(const std::vector<ResourceItem>& items, uint32_t type) {
  for (const ResourceItem& item : items)
    if (!item.type.IsText() && item.type.id == type) return &item;
  return nullptr;
}

std::vector<uint8_t> BuildResourceSection(std::vector<ResourceItem> items, uint32_t sectionRva) {
  // Sorting by type, name and language groups each directory's entries together, named before
  // numbered. Being stable, it keeps equal items in input order.
  std::stable_sort(items.begin(), items.end(), [](const ResourceItem& a, const ResourceItem& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  // Of items with the same type, name and language, only the one given first is kept.
  items.erase(std::unique(items.begin(), items.end(),
                          [](const ResourceItem& a, const ResourceItem& b) {
                            return a.type == b.type && a.name == b.name && a.language == b.language;
                          }),
              items.end());

  // The tree: types, each with its names, each with its languages (indices
  // into `items`).
  struct NameNode {
    ResourceName name;
    std::vector<size_t> languages;
  };
  struct TypeNode {
    ResourceName type;
    std::vector<NameNode> names;
  };
  std::vector<TypeNode> types;
  for (size_t i = 0; i < items.size(); ++i) {
    // Since the list is sorted, a new group starts whenever the type or name differs from the
    // last.
    if (types.empty() || !(types.back().type == items[i].type)) types.push_back({items[i].type, {}});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !(names.back().name == items[i].name)) names.push_back({items[i].name, {}});
    names.back().languages.push_back(i);
  }

  // Offsets: the root, every type directory, every name directory, the data
  // entries, the strings, the data.
  size_t at = 16 + 8 * types.size();
  // The root takes 16 bytes plus 8 per type, each type directory 16 plus 8 per name, each name
  // directory 16 plus 8 per language. One type, one name, one language and 10 bytes of data put
  // the type directory at 24, the name directory at 48, the data entry at 72 and the data at 88:
  // 98 bytes in all.
  std::vector<size_t> typeAt, nameAt;
  for (const TypeNode& t : types) typeAt.push_back(at), at += 16 + 8 * t.names.size();
  for (const TypeNode& t : types)
    for (const NameNode& n : t.names) nameAt.push_back(at), at += 16 + 8 * n.languages.size();
  const size_t entriesAt = at;
  // One 16-byte data entry per item, in item order, so item i's entry lies at entriesAt + 16 * i.
  at += 16 * items.size();
  std::map<std::u16string, size_t> stringAt;
  const auto placeString = [&](const ResourceName& name) {
    // Each distinct name text is stored once, unaligned, as a 2-byte length and its units.
    if (name.IsText() && !stringAt.count(name.text)) stringAt[name.text] = at, at += 2 + 2 * name.text.size();
  };
  for (const TypeNode& t : types) {
    placeString(t.type);
    for (const NameNode& n : t.names) placeString(n.name);
  }
  std::vector<size_t> dataAt;
  // Each item's data starts on an 8-byte boundary.
  for (const ResourceItem& item : items) at = Align(at, 8), dataAt.push_back(at), at += item.data.size();

  // The buffer starts zeroed, so characteristics, time stamps, versions and the data entries'
  // reserved fields stay 0.
  std::vector<uint8_t> out(at, 0);
  const auto nameField = [&](const ResourceName& name) {
    // A text name becomes its string's offset with the top bit set; an id is written as is.
    return name.IsText() ? static_cast<uint32_t>(0x80000000u | stringAt.at(name.text)) : name.id;
  };
  // A directory table: no characteristics, stamp or version; the counts of
  // named and numbered entries, then the entries.
  const auto entry = [&](size_t directory, size_t index, uint32_t name, size_t target) {
    Write32(out, directory + 16 + 8 * index, name);
    Write32(out, directory + 16 + 8 * index + 4, static_cast<uint32_t>(target));
  };
  const auto counts = [&](size_t directory, size_t named, size_t total) {
    Put16(out, directory + 12, static_cast<uint32_t>(named));
    Put16(out, directory + 14, static_cast<uint32_t>(total - named));
  };
  counts(0, std::count_if(types.begin(), types.end(), [](const TypeNode& t) { return t.type.IsText(); }), types.size());
  // Walks nameAt in the same type-then-name order used to lay the offsets out.
  size_t nameIndex = 0;
  for (size_t ti = 0; ti < types.size(); ++ti) {
    const TypeNode& t = types[ti];
    entry(0, ti, nameField(t.type), kSubdirectory | typeAt[ti]);
    counts(typeAt[ti], std::count_if(t.names.begin(), t.names.end(), [](const NameNode& n) { return n.name.IsText(); }),
           t.names.size());
    for (size_t ni = 0; ni < t.names.size(); ++ni, ++nameIndex) {
      const NameNode& n = t.names[ni];
      entry(typeAt[ti], ni, nameField(n.name), kSubdirectory | nameAt[nameIndex]);
      // Language directories hold numbered entries only.
      counts(nameAt[nameIndex], 0, n.languages.size());
      for (size_t li = 0; li < n.languages.size(); ++li)
        entry(nameAt[nameIndex], li, items[n.languages[li]].language, entriesAt + 16 * n.languages[li]);
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    // The entry holds an RVA, which is right only if the section is placed at `sectionRva`.
    Write32(out, entriesAt + 16 * i, static_cast<uint32_t>(sectionRva + dataAt[i]));
    Write32(out, entriesAt + 16 * i + 4, static_cast<uint32_t>(items[i].data.size()));
    Write32(out, entriesAt + 16 * i + 8, items[i].codePage);
    std::copy(items[i].data.begin(), items[i].data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataAt[i]));
  }
  for (const auto& [text, offset] : stringAt) {
    // Each string is a count of UTF-16 units followed by the units.
    Put16(out, offset, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) Put16(out, offset + 2 + 2 * i, text[i]);
  }
  return out;
}

}  // namespace pe
