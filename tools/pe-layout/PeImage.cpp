/*
 * Reads PE headers and import lists from a byte vector, little-endian, and maps RVAs to file
 * offsets. LocateOptionalHeader finds only the signature and the optional header's magic.
 * ReadPeHeaders adds the file and optional header fields and the data directories, and ReadPeImage
 * adds the section table, which RvaToOffset and ReadImports need. ComputeCheckSum works on the raw
 * bytes alone.
 */
#include "PeImage.h"

namespace pe {

// No bounds check here; callers check the range before reading or writing.
uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(Read16(bytes, at)) | (static_cast<uint32_t>(Read16(bytes, at + 2)) << 16);
}

void Write16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Write16(bytes, at, static_cast<uint16_t>(value));
  Write16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

bool HasPeSignature(const std::vector<uint8_t>& bytes, size_t at) {
  // `at <= size` comes first, so the subtraction cannot wrap when e_lfanew points past the file.
  return at <= bytes.size() && bytes.size() - at >= 4 && Read32(bytes, at) == kPeSignature;
}

bool LocateOptionalHeader(const std::vector<uint8_t>& bytes, OptionalHeaderPlace& place, std::string& error) {
  place = OptionalHeaderPlace();
  // 64 bytes hold the whole DOS header, including e_lfanew at 0x3C.
  if (bytes.size() < 64) {
    error = "no DOS header";
    return false;
  }
  const size_t nt = Read32(bytes, kNewHeaderPointerOffset);
  // The 24 bytes are the signature and the 20-byte file header that follow it.
  if (!HasPeSignature(bytes, nt) || bytes.size() - nt < 24) {
    error = "no PE signature at the offset the DOS header gives";
    return false;
  }
  const size_t opt = nt + 24;  // "PE\0\0" and the 20-byte file header
  if (bytes.size() - opt < 2) {
    error = "headers cut short";
    return false;
  }
  const uint16_t magic = Read16(bytes, opt);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
    error = "not a PE32 or PE32+ image";
    return false;
  }
  place.Offset = opt;
  place.Magic = magic;
  return true;
}

bool DeclaresDirectory(const std::vector<uint8_t>& bytes, const OptionalHeaderPlace& place, unsigned index) {
  // The count sits in the four bytes just before DirectoriesOffset, so that offset lying inside
  // `bytes` makes it readable. A count above `index` declares the entry, whether or not it is
  // filled in.
  return place.DirectoriesOffset() <= bytes.size() && Read32(bytes, place.DirectoryCountOffset()) > index;
}

size_t PeImage::DirectoryEntryOffset(unsigned index) const {
  return OptionalHeaderPlace{OptionalHeaderOffset, Magic}.DirectoryEntryOffset(index);
}

bool ReadPeHeaders(const std::vector<uint8_t>& bytes, PeImage& image, std::string& error) {
  image = PeImage();
  // Unlike LocateOptionalHeader, a full read also requires "MZ" at the start.
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
    error = "no DOS header";
    return false;
  }
  OptionalHeaderPlace place;
  if (!LocateOptionalHeader(bytes, place, error)) return false;
  image.NtHeaderOffset = Read32(bytes, kNewHeaderPointerOffset);
  const size_t nt = image.NtHeaderOffset;
  // Offsets from the signature: Machine at 4, section count at 6, symbol table pointer at 12,
  // optional header size at 20, Characteristics at 22.
  image.Machine = Read16(bytes, nt + 4);
  image.NumberOfSections = Read16(bytes, nt + 6);
  image.PointerToSymbolTable = Read32(bytes, nt + 12);
  image.SizeOfOptionalHeader = Read16(bytes, nt + 20);
  image.Characteristics = Read16(bytes, nt + 22);
  image.OptionalHeaderOffset = place.Offset;
  image.Magic = place.Magic;
  const size_t opt = place.Offset;
  // 96 for PE32, 112 for PE32+. Both the declared optional header size and the file must reach it,
  // so the fields read below and the directory count lie inside.
  const size_t directories = place.DirectoriesOffset() - opt;
  if (image.SizeOfOptionalHeader < directories || bytes.size() - opt < directories) {
    error = "headers cut short";
    return false;
  }
  image.SectionAlignment = Read32(bytes, opt + 32);
  image.FileAlignment = Read32(bytes, opt + 36);
  image.MajorOperatingSystemVersion = Read16(bytes, opt + 40);
  image.MinorOperatingSystemVersion = Read16(bytes, opt + 42);
  image.MajorSubsystemVersion = Read16(bytes, opt + 48);
  image.MinorSubsystemVersion = Read16(bytes, opt + 50);
  image.SizeOfHeaders = Read32(bytes, opt + 60);
  image.CheckSum = Read32(bytes, place.CheckSumOffset());
  image.Subsystem = Read16(bytes, opt + 68);
  const uint32_t directoryCount = Read32(bytes, place.DirectoryCountOffset());
  // The 64-bit product keeps a huge count from wrapping. Sixteen directories need 96 + 128 = 224
  // bytes in PE32 and 240 in PE32+.
  if (directories + 8ull * directoryCount > image.SizeOfOptionalHeader ||
      directories + 8ull * directoryCount > bytes.size() - opt) {
    error = "data directories overrun the optional header";
    return false;
  }
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const size_t entry = place.DirectoryEntryOffset(i);
    image.Directories.push_back({Read32(bytes, entry), Read32(bytes, entry + 4)});
  }
  return true;
}

bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage& image, std::string& error) {
  if (!ReadPeHeaders(bytes, image, error)) return false;
  const size_t opt = image.OptionalHeaderOffset;
  // HeadersEnd covers every 40-byte section entry, so the reads in the loop stay inside `bytes`.
  if (bytes.size() < image.HeadersEnd()) {
    error = "headers cut short";
    return false;
  }
  for (unsigned i = 0; i < image.NumberOfSections; ++i) {
    const size_t at = opt + image.SizeOfOptionalHeader + 40u * i;
    Section section;
    section.Name.assign(reinterpret_cast<const char*>(&bytes[at]), 8);
    // Trimmed at the first NUL; an eight-character name has none and keeps all 8 bytes.
    section.Name.resize(section.Name.find('\0') == std::string::npos ? 8 : section.Name.find('\0'));
    section.VirtualSize = Read32(bytes, at + 8);
    section.VirtualAddress = Read32(bytes, at + 12);
    section.RawSize = Read32(bytes, at + 16);
    section.RawOffset = Read32(bytes, at + 20);
    section.HeaderOffset = at;
    // Sections with no raw data skip the check; all others must lie wholly inside the file.
    if (section.RawSize != 0 && (section.RawOffset > bytes.size() || bytes.size() - section.RawOffset < section.RawSize)) {
      error = "section " + section.Name + " lies beyond the end of the file";
      return false;
    }
    image.Sections.push_back(section);
  }
  return true;
}

bool RvaToOffset(const std::vector<uint8_t>& bytes, const PeImage& image, uint32_t rva, size_t& offset) {
  for (const Section& section : image.Sections) {
    // Only raw data count, not VirtualSize, so an RVA past RawSize maps nowhere. The first section
    // holding the RVA wins, and `offset` is set even when it lies past the file and false is
    // returned.
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.RawSize) {
      offset = section.RawOffset + (rva - section.VirtualAddress);
      return offset < bytes.size();
    }
  }
  return false;
}

namespace {

bool ReadName(const std::vector<uint8_t>& bytes, const PeImage& image, uint32_t rva, std::string& name) {
  size_t at = 0;
  if (!RvaToOffset(bytes, image, rva, at)) return false;
  name.clear();
  while (at < bytes.size() && bytes[at] != 0) name.push_back(static_cast<char>(bytes[at++]));
  return at < bytes.size();
}

}  // namespace

bool ReadImports(const std::vector<uint8_t>& bytes, const PeImage& image, std::vector<ImportedDll>& imports,
                 std::string& error) {
  imports.clear();
  const DataDirectory directory = image.Directory(kDirectoryImport);
  // An image with no import directory gives an empty list and no error.
  if (directory.Rva == 0) return true;
  size_t at = 0;
  if (!RvaToOffset(bytes, image, directory.Rva, at)) {
    error = "import directory outside every section";
    return false;
  }
  for (;; at += 20) {
    if (at + 20 > bytes.size()) {
      error = "import directory runs past the end of the file";
      return false;
    }
    const uint32_t lookupRva = Read32(bytes, at);
    const uint32_t nameRva = Read32(bytes, at + 12);
    const uint32_t addressRva = Read32(bytes, at + 16);
    // Each 20-byte descriptor has the lookup list at 0, the DLL name at 12 and the address list at
    // 16; an all-zero descriptor ends the table.
    if (lookupRva == 0 && nameRva == 0 && addressRva == 0) return true;
    ImportedDll dll;
    if (!ReadName(bytes, image, nameRva, dll.Name)) {
      error = "unreadable import DLL name";
      return false;
    }
    size_t thunk = 0;
    // The lookup list is read when present, otherwise the address list.
    if (!RvaToOffset(bytes, image, lookupRva != 0 ? lookupRva : addressRva, thunk)) {
      error = "unreadable import list of " + dll.Name;
      return false;
    }
    // The list ends at a zero entry or at the file's end.
    for (; thunk + 4 <= bytes.size(); thunk += 4) {
      const uint32_t entry = Read32(bytes, thunk);
      if (entry == 0) break;
      // With the top bit set the entry imports by ordinal, taken from its low 16 bits. Otherwise
      // it is the RVA of a 2-byte hint followed by the name, hence the + 2.
      if (entry & 0x80000000u) {
        dll.Functions.push_back("#" + std::to_string(entry & 0xFFFF));
        continue;
      }
      std::string function;
      if (!ReadName(bytes, image, entry + 2, function)) {
        error = "unreadable function name imported from " + dll.Name;
        return false;
      }
      dll.Functions.push_back(function);
    }
    imports.push_back(dll);
  }
}

uint32_t ComputeCheckSum(const std::vector<uint8_t>& bytes, size_t checkSumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Skipping both words of the CheckSum field counts them as zero.
    if (i == checkSumOffset || i == checkSumOffset + 2) continue;
    uint32_t word = bytes[i];
    // An odd final byte counts as a word whose high byte is zero.
    if (i + 1 < bytes.size()) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    sum += word;
    // Carries fold back into the low 16 bits at each step: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The folded 16-bit sum plus the file's length in bytes.
  return static_cast<uint32_t>(sum) + static_cast<uint32_t>(bytes.size());
}

}  // namespace pe
