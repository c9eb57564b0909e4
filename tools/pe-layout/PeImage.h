// A small reader of PE images: the DOS and NT headers, the section table and
// the import list (PeResources reads the resource tree on top of it). The one
// reader of every tool that looks into a PE image: the pe-layout step, the
// checks of the stub image, the tools' checks of setup programs, which may be
// 64-bit (PE32+) images, the package writer's check of a stub, the branding
// of the stub, and the stub identity and signature check, which find the
// fields signing changes as signing tools do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at);
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at);
void Write16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void Write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

constexpr size_t kNewHeaderPointerOffset = 0x3C;  // e_lfanew in the DOS header
constexpr uint32_t kPeSignature = 0x00004550;     // "PE\0\0", read as a little-endian number
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint16_t kSubsystemWindowsConsole = 3;
constexpr uint16_t kFileDll = 0x2000;  // Characteristics: the image is a DLL
constexpr unsigned kDirectoryImport = 1;
constexpr unsigned kDirectoryResource = 2;
constexpr unsigned kDirectorySecurity = 4;
constexpr unsigned kDirectoryDebug = 6;

struct Section {
  std::string Name;
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t RawSize;
  uint32_t RawOffset;
  size_t HeaderOffset;  // where its 40-byte entry stands in the file
};

struct DataDirectory {
  uint32_t Rva;
  uint32_t Size;
};

// The functions imported from one DLL; an import by ordinal reads "#n".
struct ImportedDll {
  std::string Name;
  std::vector<std::string> Functions;
};

// The headers of a PE32 or PE32+ image, as read; offsets are file offsets.
struct PeImage {
  uint32_t NtHeaderOffset = 0;  // e_lfanew
  uint16_t Machine = 0;
  uint16_t NumberOfSections = 0;
  uint32_t PointerToSymbolTable = 0;
  uint16_t SizeOfOptionalHeader = 0;
  uint16_t Characteristics = 0;
  size_t OptionalHeaderOffset = 0;
  uint16_t Magic = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint16_t MajorOperatingSystemVersion = 0;
  uint16_t MinorOperatingSystemVersion = 0;
  uint16_t MajorSubsystemVersion = 0;
  uint16_t MinorSubsystemVersion = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t CheckSum = 0;
  uint16_t Subsystem = 0;
  std::vector<DataDirectory> Directories;
  std::vector<Section> Sections;

  // File offset of the CheckSum field.
  size_t CheckSumOffset() const { return OptionalHeaderOffset + 64; }
  // File offset of the SizeOfHeaders field.
  size_t SizeOfHeadersOffset() const { return OptionalHeaderOffset + 60; }
  // The end of the section table: everything the headers occupy.
  size_t HeadersEnd() const { return OptionalHeaderOffset + SizeOfOptionalHeader + 40u * NumberOfSections; }
  DataDirectory Directory(unsigned index) const {
    return index < Directories.size() ? Directories[index] : DataDirectory{0, 0};
  }
  // File offset of the 8-byte entry of data directory `index`.
  size_t DirectoryEntryOffset(unsigned index) const;
};

// Whether "PE\0\0" stands at `at`.
bool HasPeSignature(const std::vector<uint8_t>& bytes, size_t at);

// Where the optional header of a PE32 or PE32+ image stands, and the places
// of its fields that both kinds share or that only move.
struct OptionalHeaderPlace {
  size_t Offset = 0;   // file offset of the optional header
  uint16_t Magic = 0;  // kMagicPe32 or kMagicPe32Plus

  // File offset of the CheckSum field, the same in both kinds.
  size_t CheckSumOffset() const { return Offset + 64; }
  // File offset of the data directories: PE32+ widens the image base and the
  // four stack and heap sizes to 64 bits, which moves them 16 bytes on.
  size_t DirectoriesOffset() const { return Offset + (Magic == kMagicPe32Plus ? 112 : 96); }
  // File offset of NumberOfRvaAndSizes, just before the directories.
  size_t DirectoryCountOffset() const { return DirectoriesOffset() - 4; }
  // File offset of the 8-byte entry of data directory `index`.
  size_t DirectoryEntryOffset(unsigned index) const { return DirectoriesOffset() + 8u * index; }
};

// Finds the optional header as signing tools do: "PE\0\0" where the DOS
// header's pointer leads, then a magic of either kind; nothing else is read
// (not even "MZ"), so it serves headers that are otherwise damaged or cut.
// False, with the reason in `error`, when there is none.
bool LocateOptionalHeader(const std::vector<uint8_t>& bytes, OptionalHeaderPlace& place, std::string& error);

// Whether the image declares data directory `index` (NumberOfRvaAndSizes is
// above it), read from `bytes` as far as they hold the count.
bool DeclaresDirectory(const std::vector<uint8_t>& bytes, const OptionalHeaderPlace& place, unsigned index);

// Reads the DOS header, the file header and the optional header of a PE32 or
// PE32+ image, but not the section table, so the first few kilobytes of a
// file are enough. False, with the reason in `error`, when they are not one.
bool ReadPeHeaders(const std::vector<uint8_t>& bytes, PeImage& image, std::string& error);

// Reads the headers and the section table of a PE32 or PE32+ image. False,
// with the reason in `error`, when the bytes are not one.
bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage& image, std::string& error);

// The file offset of `rva` inside a section's raw data; false when no section
// holds it.
bool RvaToOffset(const std::vector<uint8_t>& bytes, const PeImage& image, uint32_t rva, size_t& offset);

// The import list. False, with the reason in `error`, when it cannot be read.
bool ReadImports(const std::vector<uint8_t>& bytes, const PeImage& image, std::vector<ImportedDll>& imports,
                 std::string& error);

// The PE checksum of the file, with the CheckSum field at `checkSumOffset`
// counted as zero.
uint32_t ComputeCheckSum(const std::vector<uint8_t>& bytes, size_t checkSumOffset);

}  // namespace pe
