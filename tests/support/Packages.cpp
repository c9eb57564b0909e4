#include "tests/support/Packages.h"

#include <algorithm>

namespace fixtures {

// The fields follow ProgramHeaders' order: x86-64, subsystem 2, version 5.2, not a DLL.
ProgramHeaders Program64() { return ProgramHeaders{0x8664, 2, 5, 2, false}; }

packagewriter::Bytes SetupProgram(size_t size, uint8_t seed, const ProgramHeaders& headers) {
  packagewriter::Bytes bytes(size);
  uint32_t state = 0x9E3779B9u ^ seed;
  // Of every 64 bytes, the first 40 follow the state and the last 24 repeat the seed.
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    // Runs of repeated bytes keep it compressible, like real programs.
    bytes[i] = static_cast<uint8_t>((i % 64) < 40 ? (state >> 24) : seed);
  }
  // The headers: a DOS header pointing to "PE\0\0" at 0x80, the file header,
  // and an optional header with 16 empty data directories.
  const bool pe32Plus = headers.machine == 0x8664;
  // The head is 0x80 + 24 + 240 = 392 bytes for PE32+ and 0x80 + 24 + 224 = 376 for PE32.
  const size_t optionalSize = pe32Plus ? 240 : 224, nt = 0x80;
  packagewriter::Bytes head(nt + 24 + optionalSize, 0);
  head[0] = 'M';
  head[1] = 'Z';
  loader::WriteLittle32(head.data() + 0x3C, nt);
  loader::WriteLittle32(head.data() + nt, 0x00004550);
  loader::WriteLittle16(head.data() + nt + 4, headers.machine);
  loader::WriteLittle16(head.data() + nt + 20, static_cast<uint16_t>(optionalSize));
  // Characteristics: executable image, and 32-bit machine or large addresses.
  loader::WriteLittle16(head.data() + nt + 22,
                        static_cast<uint16_t>((pe32Plus ? 0x0022 : 0x0102) | (headers.dll ? 0x2000 : 0)));
  uint8_t* opt = head.data() + nt + 24;
  loader::WriteLittle16(opt, pe32Plus ? 0x20B : 0x10B);
  loader::WriteLittle32(opt + 32, 0x1000);  // SectionAlignment
  loader::WriteLittle32(opt + 36, 0x200);   // FileAlignment
  // Offsets 40 and 48 of the optional header are the operating system and subsystem versions, and
  // both get the same pair.
  loader::WriteLittle16(opt + 40, headers.subsystemMajor);
  loader::WriteLittle16(opt + 42, headers.subsystemMinor);
  loader::WriteLittle16(opt + 48, headers.subsystemMajor);
  loader::WriteLittle16(opt + 50, headers.subsystemMinor);
  loader::WriteLittle32(opt + 60, 0x200);  // SizeOfHeaders
  loader::WriteLittle16(opt + 68, headers.subsystem);
  loader::WriteLittle32(opt + (pe32Plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  // A program shorter than the head keeps only the head's first `size` bytes.
  std::copy(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(size, head.size())), bytes.begin());
  return bytes;
}

packagewriter::PackagePlan DefaultPlan() {
  packagewriter::PackagePlan inputs;
  inputs.stub = packagewriter::MinimalStub();
  inputs.setup32 = SetupProgram(3000, 32);
  inputs.setup64 = SetupProgram(5000, 64, Program64());
  inputs.architectureMessage = Text("This program does not run on this architecture.");
  inputs.systemMessage = Text("This program does not run on %USER%.");
  return inputs;
}

void InstallLoader(sim::SimulatedWindows& win, const packagewriter::BuiltPackage& package) {
  win.AddFile(win.modulePath, package.bytes);
}

std::u16string Text(const std::string& utf8) { return packagewriter::TextFromUtf8(utf8); }

}  // namespace fixtures
