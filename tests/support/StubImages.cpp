/*
 * Builds a loader image in memory: a 0x400-byte header block with the PE headers at 256, then the
 * sections one after another at 0x200 file alignment and 0x1000 section alignment. The resource
 * and base relocation directories are pointed at their sections as each is placed. The resource
 * section is built for RVA 0x2000 in advance, which holds because the code section before it fits
 * in one page. SizeOfImage and the checksum are written only after every section is in place.
 */
#include "tests/support/StubImages.h"

#include "tools/pe-layout/PeImage.h"
#include "tools/pe-layout/PeResources.h"
#include "tests/support/TestIcon.h"
#include "tools/common/ManifestFacts.h"

namespace fixtures {

packagewriter::Bytes PeStub(const StubShape& shape) {
  const unsigned sections = shape.dataAfterResources ? 4 : 3;
  const size_t nt = 256, opt = nt + 24, optionalSize = shape.pe32Plus ? 240 : 224;
  // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
  // one, and their count sits in the four bytes before them.
  const size_t table = opt + optionalSize, directories = opt + (shape.pe32Plus ? 112 : 96);
  packagewriter::Bytes bytes(0x400, 0);
  bytes[0] = 'M', bytes[1] = 'Z';
  for (size_t i = 64; i < 128; ++i) bytes[i] = 0xCC;  // a DOS stub program
  pe::Write32(bytes, 0x3C, 256);
  pe::Write32(bytes, nt, 0x00004550);
  pe::Write16(bytes, nt + 4, shape.pe32Plus ? pe::kMachineAmd64 : pe::kMachineI386);
  pe::Write16(bytes, nt + 6, static_cast<uint16_t>(sections));
  pe::Write16(bytes, nt + 20, static_cast<uint16_t>(optionalSize));
  pe::Write16(bytes, nt + 22, shape.pe32Plus ? 0x0022 : 0x0102);
  pe::Write16(bytes, opt, shape.pe32Plus ? pe::kMagicPe32Plus : pe::kMagicPe32);
  pe::Write32(bytes, opt + 16, 0x1000);  // AddressOfEntryPoint
  pe::Write32(bytes, opt + 32, 0x1000);  // SectionAlignment
  pe::Write32(bytes, opt + 36, 0x200);   // FileAlignment
  for (size_t field : {40, 48}) pe::Write16(bytes, opt + field, 4);  // Windows 4.0
  pe::Write32(bytes, opt + 60, 0x400);   // SizeOfHeaders
  pe::Write16(bytes, opt + 68, pe::kSubsystemWindowsGui);
  pe::Write16(bytes, opt + 70, 0x0140);  // ASLR, DEP
  pe::Write32(bytes, directories - 4, 16);

  // Sections: code, resources, (data), relocations; 0x200 bytes of file and
  // a page each, the resources as long as they come.
  std::vector<pe::ResourceItem> items(3);
  items[0].type.id = pe::kResourceManifest, items[0].name.id = 1;
  const std::string& manifest = toolmanifest::StubManifest();
  items[0].data.assign(manifest.begin(), manifest.end());
  items[1].type.id = pe::kResourceIcon, items[1].name.id = 1;
  items[1].data = testicon::ImageData({32, 4, false}, 7);
  items[2].type.id = pe::kResourceGroupIcon, items[2].name.id = 1;
  // A group icon directory with one 32x32, 16-colour, 4-bit entry; the four size bytes and the id
  // 1 appended below tie it to items[1].
  items[2].data = {0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0};
  const uint32_t iconSize = static_cast<uint32_t>(items[1].data.size());
  for (int i = 0; i < 4; ++i) items[2].data.push_back(static_cast<uint8_t>(iconSize >> (8 * i)));
  items[2].data.insert(items[2].data.end(), {1, 0});
  for (pe::ResourceItem& item : items) item.language = 0x0409;
  const packagewriter::Bytes resources = pe::BuildResourceSection(items, 0x2000);

  struct Layout {
    const char* name;
    packagewriter::Bytes data;
    uint32_t characteristics;
  };
  packagewriter::Bytes code(kPeStubCodeSize), data(0x80, 0x5A), relocations(12, 0);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 13 + 5);
  // The block covers page 0x1000, is 12 bytes long, and holds type-3 entries at offsets 0x10 and
  // 0x20.
  pe::Write32(relocations, 0, 0x1000);  // one block for the code page: two HIGHLOW entries
  pe::Write32(relocations, 4, 12);
  pe::Write16(relocations, 8, 0x3010);
  pe::Write16(relocations, 10, 0x3020);
  std::vector<Layout> layout = {{".text", code, 0x60000020}, {".rsrc", resources, 0xC0000040}};
  if (shape.dataAfterResources) layout.push_back({".data", data, 0xC0000040});
  layout.push_back({".reloc", relocations, 0x42000040});
  uint32_t rva = 0x1000;
  for (size_t s = 0; s < layout.size(); ++s) {
    // `raw` is the file offset where this section's bytes land: 0x400 for the code, the value of
    // kPeStubCodeOffset.
    const size_t header = table + 40 * s, raw = bytes.size();
    const uint32_t size = static_cast<uint32_t>(layout[s].data.size());
    for (size_t i = 0; layout[s].name[i]; ++i) bytes[header + i] = static_cast<uint8_t>(layout[s].name[i]);
    pe::Write32(bytes, header + 8, size);
    pe::Write32(bytes, header + 12, rva);
    pe::Write32(bytes, header + 16, (size + 0x1FF) / 0x200 * 0x200);
    pe::Write32(bytes, header + 20, static_cast<uint32_t>(raw));
    pe::Write32(bytes, header + 36, layout[s].characteristics);
    bytes.insert(bytes.end(), layout[s].data.begin(), layout[s].data.end());
    bytes.resize((bytes.size() + 0x1FF) / 0x200 * 0x200, 0);
    // Section 1 is always the resources, whatever follows it.
    if (s == 1) pe::Write32(bytes, directories + 8 * pe::kDirectoryResource, rva), pe::Write32(bytes, directories + 8 * pe::kDirectoryResource + 4, size);
    // Directory entry 5, at +40, is the base relocation table, and it is given to whichever
    // section comes last.
    if (s + 1 == layout.size()) pe::Write32(bytes, directories + 40, rva), pe::Write32(bytes, directories + 44, size);
    // The next RVA rounds up to a whole page: the 0x200-byte code section moves it from 0x1000 to
    // 0x2000.
    rva += (size + 0xFFF) / 0x1000 * 0x1000;
  }
  pe::Write32(bytes, opt + 56, rva);  // SizeOfImage
  pe::Write32(bytes, opt + 64, pe::ComputeCheckSum(bytes, opt + 64));
  return bytes;
}

}  // namespace fixtures
