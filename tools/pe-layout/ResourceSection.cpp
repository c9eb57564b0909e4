#include "ResourceSection.h"

#include <algorithm>

namespace pe {
namespace {

constexpr unsigned kDirectoryBaseRelocation = 5;

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

bool Holds(const Section& section, uint32_t rva) {
  return rva >= section.VirtualAddress && rva - section.VirtualAddress < std::max(section.VirtualSize, section.RawSize);
}

// Whether the section after the resources may move: it holds the base
// relocations and no other directory's data. Code and data are reached by
// addresses fixed at link time; the relocations only through their entry.
bool Movable(const PeImage& image, const Section& section) {
  const DataDirectory relocations = image.Directory(kDirectoryBaseRelocation);
  if (relocations.Rva == 0 || !Holds(section, relocations.Rva)) return false;
  for (unsigned i = 0; i < image.Directories.size(); ++i) {
    if (i == kDirectoryBaseRelocation || i == kDirectorySecurity) continue;  // the certificate table is a file offset
    if (image.Directories[i].Rva != 0 && Holds(section, image.Directories[i].Rva)) return false;
  }
  return true;
}

// Every page that the base relocations patch lies below `limit`.
bool RelocationsBelow(const std::vector<uint8_t>& bytes, const PeImage& image, uint32_t limit, std::string& error) {
  const DataDirectory relocations = image.Directory(kDirectoryBaseRelocation);
  if (relocations.Rva == 0) return true;
  size_t at = 0;
  if (!RvaToOffset(bytes, image, relocations.Rva, at) || bytes.size() - at < relocations.Size) {
    error = "the base relocations lie outside the file";
    return false;
  }
  for (size_t end = at + relocations.Size; end - at >= 8;) {
    const uint32_t page = Read32(bytes, at), blockSize = Read32(bytes, at + 4);
    if (blockSize < 8 || blockSize > end - at) {
      error = "a block of the base relocations has a wrong size";
      return false;
    }
    if (page >= limit && blockSize > 8) {
      error = "the base relocations patch the resource section or what follows it";
      return false;
    }
    at += blockSize;
  }
  return true;
}

}  // namespace

bool ReplaceResources(const std::vector<uint8_t>& bytes, const std::vector<ResourceItem>& items,
                      std::vector<uint8_t>& out, std::string& error) {
  PeImage image;
  if (!ReadPeImage(bytes, image, error)) return false;
  const DataDirectory resources = image.Directory(kDirectoryResource);
  const auto first = std::find_if(image.Sections.begin(), image.Sections.end(), [&](const Section& s) {
    return resources.Rva != 0 && s.VirtualAddress == resources.Rva;
  });
  if (first == image.Sections.end()) {
    error = "the image has no resource section";
    return false;
  }
  if (image.Directory(kDirectorySecurity).Size != 0) {
    error = "the image is signed, and a new resource section would break the signature";
    return false;
  }
  if (image.PointerToSymbolTable != 0) {
    error = "the image carries COFF symbols";
    return false;
  }
  if (image.FileAlignment == 0 || image.SectionAlignment == 0) {
    error = "the image has no file or section alignment";
    return false;
  }
  const size_t index = static_cast<size_t>(first - image.Sections.begin());
  const Section resourceSection = *first;
  for (size_t i = 0; i < index; ++i) {
    const Section& s = image.Sections[i];
    if (s.RawSize != 0 && s.RawOffset + uint64_t(s.RawSize) > resourceSection.RawOffset) {
      error = "section " + s.Name + " lies after the resource section in the file";
      return false;
    }
  }
  for (size_t i = index + 1; i < image.Sections.size(); ++i) {
    const Section& s = image.Sections[i];
    if (!Movable(image, s)) {
      error = "section " + s.Name + " follows the resource section and cannot move";
      return false;
    }
    const Section& before = image.Sections[i - 1];
    if (s.VirtualAddress < before.VirtualAddress || (s.RawSize != 0 && s.RawOffset < before.RawOffset + before.RawSize)) {
      error = "the sections after the resource section are out of order";
      return false;
    }
  }
  if (!RelocationsBelow(bytes, image, resourceSection.VirtualAddress, error)) return false;

  const std::vector<uint8_t> section = BuildResourceSection(items, resourceSection.VirtualAddress);
  const uint32_t rawSize = RoundUp(static_cast<uint32_t>(section.size()), image.FileAlignment);
  // Where the old section's data and what followed it ended in the file;
  // anything after the last section (not mapped) is kept at the end.
  size_t oldEnd = static_cast<size_t>(resourceSection.RawOffset) + resourceSection.RawSize;
  for (size_t i = index + 1; i < image.Sections.size(); ++i)
    oldEnd = std::max(oldEnd, static_cast<size_t>(image.Sections[i].RawOffset) + image.Sections[i].RawSize);

  out.assign(bytes.begin(), bytes.begin() + resourceSection.RawOffset);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(resourceSection.RawOffset + rawSize, 0);
  Write32(out, resourceSection.HeaderOffset + 8, static_cast<uint32_t>(section.size()));  // VirtualSize
  Write32(out, resourceSection.HeaderOffset + 16, rawSize);                               // SizeOfRawData

  uint32_t nextRva = RoundUp(resourceSection.VirtualAddress + static_cast<uint32_t>(section.size()), image.SectionAlignment);
  int64_t relocationShift = 0;
  for (size_t i = index + 1; i < image.Sections.size(); ++i) {
    const Section& s = image.Sections[i];
    const uint32_t rawOffset = s.RawSize != 0 ? static_cast<uint32_t>(out.size()) : 0;
    out.insert(out.end(), bytes.begin() + s.RawOffset, bytes.begin() + s.RawOffset + s.RawSize);
    relocationShift = int64_t(nextRva) - s.VirtualAddress;
    Write32(out, s.HeaderOffset + 12, nextRva);
    Write32(out, s.HeaderOffset + 20, rawOffset);
    nextRva = RoundUp(nextRva + std::max(s.VirtualSize, s.RawSize), image.SectionAlignment);
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(oldEnd, bytes.size())), bytes.end());

  const size_t opt = image.OptionalHeaderOffset;
  Write32(out, opt + 8, Read32(bytes, opt + 8) + rawSize - resourceSection.RawSize);  // SizeOfInitializedData
  uint32_t imageEnd = 0;
  for (const Section& s : image.Sections) {
    const uint32_t rva = Read32(out, s.HeaderOffset + 12), size = Read32(out, s.HeaderOffset + 8);
    imageEnd = std::max(imageEnd, RoundUp(rva + std::max(size, Read32(out, s.HeaderOffset + 16)), image.SectionAlignment));
  }
  Write32(out, opt + 56, imageEnd);  // SizeOfImage
  Write32(out, image.DirectoryEntryOffset(kDirectoryResource), resourceSection.VirtualAddress);
  Write32(out, image.DirectoryEntryOffset(kDirectoryResource) + 4, static_cast<uint32_t>(section.size()));
  const DataDirectory relocations = image.Directory(kDirectoryBaseRelocation);
  if (relocations.Rva != 0 && relocations.Rva > resourceSection.VirtualAddress)
    Write32(out, image.DirectoryEntryOffset(kDirectoryBaseRelocation),
            static_cast<uint32_t>(relocations.Rva + relocationShift));
  Write32(out, image.CheckSumOffset(), ComputeCheckSum(out, image.CheckSumOffset()));
  PeImage written;
  return ReadPeImage(out, written, error);
}

}  // namespace pe
