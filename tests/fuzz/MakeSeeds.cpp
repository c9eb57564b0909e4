// Writes the seed corpus of the whole-run fuzz target: packages made with the
// package writer on the fuzz stub, each with a Windows profile and a command
// line, one file per seed named "<outcome>-<what>", so that every defined
// outcome has a seed that reaches it (check-seeds.sh proves it).
//   make-seeds OUTPUT-FOLDER
#include <stdio.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "tests/fuzz/FuzzInput.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

using packagewriter::Bytes;

// A stand-in setup program: "MZ" and bytes that compress a little.
Bytes Program(size_t size, uint8_t seed) {
  // A linear congruential step (multiplier 1664525, increment 1013904223) drives the bytes. In
  // each run of 32 positions the first 20 take the state's top byte and the last 12 repeat `seed`;
  // with seed 32, position 52 (52 % 32 = 20) holds 32. The first two bytes are then overwritten
  // with "MZ", so `size` must be at least 2.
  Bytes bytes(size);
  uint32_t state = 0x2545F491u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>((i % 32) < 20 ? (state >> 24) : seed);
  }
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

// The plan every row starts from: both slots filled (700 and 900 bytes), both messages set, the
// system message using %USER% and %user%, and LZMA preset 1 with a 64 KiB (1 << 16) dictionary.
packagewriter::PackagePlan BasePlan() {
  packagewriter::PackagePlan inputs;
  inputs.stub = fuzz::Stub();
  inputs.setup32 = Program(700, 32);
  inputs.setup64 = Program(900, 64);
  inputs.architectureMessage = packagewriter::TextFromUtf8("Needs another architecture.");
  inputs.systemMessage = packagewriter::TextFromUtf8("%USER% is not supported.\n%user% users: please upgrade.");
  inputs.lzma.preset = 1;
  inputs.lzma.dictionarySize = 1u << 16;
  return inputs;
}

// A run of `package` on the Windows of `profile`.
fuzz::RunProfile Seed(const packagewriter::BuiltPackage& package, fuzz::RunProfile profile) {
  // The profile keeps the locator bytes, kLocatorSize of them from kLocatorAt, and every byte
  // after the first kStubSize. The stub itself is not copied, and the profile's other fields stay
  // as the row set them.
  profile.locator.assign(package.bytes.begin() + fuzz::kLocatorAt,
                         package.bytes.begin() + fuzz::kLocatorAt + fuzz::kLocatorSize);
  profile.package.assign(package.bytes.begin() + fuzz::kStubSize, package.bytes.end());
  return profile;
}

struct SeedRow {
  const char* name;  // "<outcome>-<what>"
  std::function<void(packagewriter::PackagePlan&)> inputs;
  std::function<void(packagewriter::BuiltPackage&)> patch;  // after building; the harness repairs the checksum
  std::function<void(fuzz::RunProfile&)> profile;
};

const std::vector<SeedRow>& Rows() {
  using Inputs = packagewriter::PackagePlan;
  using Built = packagewriter::BuiltPackage;
  using Profile = fuzz::RunProfile;
  // Built once, on the first call, and kept for main's second call that prints the count. Each
  // row's name begins with the outcome it is to reach.
  static const std::vector<SeedRow> rows = {
      {"started-both-builds", [](Inputs&) {}, [](Built&) {}, [](Profile&) {}},
      {"started-shell-runas", [](Inputs& s) { s.elevationMode = 1; }, [](Built&) {},
       [](Profile& p) {
         p.major = 6, p.administrator = false;
         p.arguments = "/S alpha";
       }},
      {"started-shell-noadmin", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         p.administrator = false, p.noCheckTokenMembership = true;
         // A quoted pair of words, an empty quoted argument and two spaces before /32.
         p.arguments = "\"two words\" \"\"  /32";
       }},
      {"started-shell-without-process", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         p.major = 6, p.minor = 3, p.administrator = false, p.shellGivesNoProcess = true;
       }},
      {"started-detached", [](Inputs& s) { s.detached = true; }, [](Built&) {}, [](Profile&) {}},
      {"started-end-marker-lc4",
       [](Inputs& s) {
         // With the 64-bit slot dropped and WOW64 off, only the 32-bit build is left. It is packed
         // with lc 4, lp 0, pb 0, an end marker and a 4096-byte dictionary.
         s.setup64.reset();
         s.lzma.lc = 4, s.lzma.lp = 0, s.lzma.pb = 0, s.lzma.endMarker = true, s.lzma.dictionarySize = 4096;
       },
       [](Built&) {}, [](Profile& p) { p.wow64 = false; }},
      {"started-temp-last", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         // /temp comes last, with no folder after it.
         p.arguments = "x /temp";
         p.copyNameTaken = true;
       }},
      {"started-network-drive", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         p.networkDrive = true, p.major = 5, p.minor = 1;
         // /temp is followed by a folder without a drive, and then a word with quotes inside it.
         p.arguments = "/temp \\Work a\"b c\"d";
       }},
      {"started-codepage932", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         p.codePage932 = true, p.versionQueryFails = true;
         // Bytes above 0x7F, read under code page 932 in this profile, appear both bare and inside
         // quotes.
         p.arguments = "\x81\x40\x82\xA0 /silent \"\x83\x5C\"";
       }},
      {"started-windows10-release", [](Inputs& s) { s.minReleaseId = 1507, s.maxReleaseId = 9999; }, [](Built&) {},
       [](Profile& p) { p.releaseId = std::string("2009\0", 5); }},
      {"message-architecture", [](Inputs& s) { s.setup32.reset(); }, [](Built&) {},
       [](Profile& p) { p.wow64 = false; }},
      {"message-refuses-64-bit", [](Inputs& s) { s.setup64.reset(), s.without64 = packagewriter::Declare64::RefuseOn64BitWindows; },
       [](Built&) {}, [](Profile& p) { p.arguments = "/32"; }},
      {"message-windows-xp", [](Inputs& s) { s.supportedSystems = (1ull << 6) | (1ull << 10) | (1ull << 63); },
       [](Built&) {}, [](Profile& p) { p.major = 5, p.minor = 1; }},
      {"message-release-1809", [](Inputs& s) { s.minReleaseId = 1903; }, [](Built&) {},
       [](Profile& p) { p.releaseId = std::string("1809\0", 5); }},
      {"message-release-text", [](Inputs& s) { s.minReleaseId = 1; }, [](Built&) {},
       [](Profile& p) { p.releaseId = std::string("abc%USER%%user%"); }},
      {"message-windows2000-sp3", [](Inputs& s) { s.supportedSystems = 1ull << 4; }, [](Built&) {},
       [](Profile& p) { p.major = 5, p.minor = 0, p.servicePack = 3; }},
      {"message-composed-name", [](Inputs& s) { s.supportedSystems = 0x7FF; }, [](Built&) {},
       [](Profile& p) { p.major = 0xFFFFFFFF, p.minor = 12; }},
      {"message-empty-text", [](Inputs& s) { s.setup32.reset(), s.architectureMessage.clear(); }, [](Built&) {},
       [](Profile& p) { p.noIsWow64Process = true; }},
      {"damaged-checksum", [](Inputs&) {}, [](Built& b) { b.bytes[b.locator.HeaderOffset() + 20] ^= 0x40; },
       [](Profile& p) { p.keepChecksum = true; }},
      {"damaged-no-package", [](Inputs&) {},
       [](Built& b) {
         // Only the locator is zeroed; b.header is untouched, so no Rewrite follows.
         for (size_t i = 0; i < fuzz::kLocatorSize; ++i) b.bytes[fuzz::kLocatorAt + i] = 0;
       },
       [](Profile&) {}},
      {"damaged-decoded-size", [](Inputs&) {},
       [](Built& b) {
         // Payload64 + 8 holds the decoded size, as the read of DecompressedSize shows; it is set
         // one above what the data decode to.
         loader::WriteLittle32(b.header.Bytes + loader::header_offset::Payload64 + 8,
                               b.header.Payload64().DecompressedSize + 1);
         // Rewrite follows every edit of b.header in these rows; rows that change b.bytes directly
         // do not call it.
         packagewriter::Rewrite(b);
       },
       [](Profile&) {}},
      {"damaged-lc-plus-lp", [](Inputs&) {},
       [](Built& b) {
         // By the LZMA properties formula (pb * 5 + lp) * 9 + lc, this is (2 * 5 + 1) * 9 + 4 =
         // 103, whose lc + lp is 5.
         b.header.Bytes[0] = (2 * 5 + 1) * 9 + 4;  // lc 4, lp 1, pb 2
         packagewriter::Rewrite(b);
       },
       [](Profile&) {}},
      {"damaged-message-offset", [](Inputs& s) { s.setup32.reset(); },
       [](Built& b) {
         // The architecture message's offset is set to 0x80000000. The 32-bit slot is gone and
         // WOW64 is off, so the run reaches that message.
         loader::WriteLittle32(b.header.Bytes + loader::header_offset::ArchitectureMessage, 0x80000000u);
         packagewriter::Rewrite(b);
       },
       [](Profile& p) { p.wow64 = false; }},
      // Ranges past the end of the file and a size the data never reach,
      // each beyond the heap: damaged, never a quiet end.
      {"damaged-payload-past-end", [](Inputs&) {},
       [](Built& b) {
         // Payload64 + 4 is set to 0x7F000000, a range past the file's end.
         loader::WriteLittle32(b.header.Bytes + loader::header_offset::Payload64 + 4, 0x7F000000u);
         packagewriter::Rewrite(b);
       },
       [](Profile&) {}},
      {"damaged-declared-size-beyond-heap", [](Inputs&) {},
       [](Built& b) {
         // The decoded size, at the same +8 as in damaged-decoded-size, is set to 0x7F000000.
         loader::WriteLittle32(b.header.Bytes + loader::header_offset::Payload64 + 8, 0x7F000000u);
         packagewriter::Rewrite(b);
       },
       [](Profile&) {}},
      {"damaged-text-past-end", [](Inputs& s) { s.setup32.reset(); },
       [](Built& b) {
         // Bytes 4 and 5 of the architecture message's record both become 0xFF, and the profile
         // also sets heapLimit to 1.
         b.header.Bytes[loader::header_offset::ArchitectureMessage + 4] = 0xFF;
         b.header.Bytes[loader::header_offset::ArchitectureMessage + 5] = 0xFF;
         packagewriter::Rewrite(b);
       },
       [](Profile& p) { p.wow64 = false, p.heapLimit = 1; }},
      {"truncated-cut-download", [](Inputs& s) { s.extraOutside = Bytes(64, 0xAB); },
       [](Built& b) { b.bytes.resize(b.bytes.size() - 10); }, [](Profile&) {}},
      {"tempcopyfailed-missing-folder", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) { p.arguments = "/temp C:\\nowhere"; }},
      {"tempcopyfailed-short-write", [](Inputs&) {}, [](Built&) {}, [](Profile& p) { p.writeLimit = 3; }},
      {"tempcopyfailed-disk-full", [](Inputs&) {}, [](Built&) {}, [](Profile& p) { p.freeDiskSpace = 1; }},
      {"launchfailed-not-a-program",
       [](Inputs& s) {
         // Setup bytes without the "MZ" that Program writes in front.
         s.setup32 = Bytes(300, 'x');
         s.setup64 = Bytes(400, 'y');
       },
       [](Built&) {}, [](Profile&) {}},
      {"launchfailed-start-fails", [](Inputs&) {}, [](Built&) {},
       [](Profile& p) {
         // Windows 6.1, a user who is not an administrator, and a start that fails.
         p.startFails = true, p.major = 6, p.minor = 1, p.administrator = false;
       }},
      {"outofmemory-window", [](Inputs&) {},
       [](Built& b) {
         // The four bytes after the properties byte become 0x7FFFFFFF.
         loader::WriteLittle32(b.header.Bytes + 1, 0x7FFFFFFF);
         packagewriter::Rewrite(b);
       },
       [](Profile&) {}},
      {"outofmemory-third-allocation", [](Inputs&) {}, [](Built&) {}, [](Profile& p) { p.failAllocation = 3; }},
      {"outofmemory-small-heap", [](Inputs& s) { s.setup64 = Program(300000, 64); }, [](Built&) {},
       [](Profile& p) { p.heapLimit = 4; }},
  };
  return rows;
}

}  // namespace

// Each row goes through the same order: the base plan, the row's plan changes, the build, the
// row's patch, then its profile, which Seed combines with the package before serializing. A row's
// seed file replaces any file of that name.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make-seeds OUTPUT-FOLDER\n");
    return 2;
  }
  for (const SeedRow& row : Rows()) {
    packagewriter::PackagePlan inputs = BasePlan();
    row.inputs(inputs);
    packagewriter::BuiltPackage package = packagewriter::BuildPackage(inputs);
    row.patch(package);
    fuzz::RunProfile profile;
    row.profile(profile);
    const std::vector<uint8_t> bytes = fuzz::SerializeRunInput(Seed(package, profile));
    const std::string path = std::string(argv[1]) + "/" + row.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This check comes after the write, so a folder that cannot be opened and a failed write both
    // end the run with exit code 1. Seeds written before that point are left in place.
    if (!out) {
      fprintf(stderr, "make-seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  printf("make-seeds: %zu seeds in %s\n", Rows().size(), argv[1]);
  return 0;
}
