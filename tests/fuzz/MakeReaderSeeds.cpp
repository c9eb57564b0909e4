// Writes the seed corpus of the package-reader fuzz target: packages made
// with the package writer on the fuzz stub, carrying ZIP archives inside and
// after the checksum range, and one command line; each with the flags byte
// in front (PackageReader_fuzz.cpp).
//   make-reader-seeds OUTPUT-FOLDER
#include <stdio.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "tests/sdk/ZipFixture.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

using packagewriter::Bytes;
using zipfixture::Entry;

// A ZIP archive of three entries: a 40-byte file, an empty folder entry and a 300-byte file inside
// that folder whose name holds UTF-8 bytes above 0x7F. `comment` is passed on to zipfixture::Write
// and is empty by default.
Bytes Archive(const std::string& comment = "") {
  const std::vector<Entry> entries = {
      {"readme.txt", Bytes(40, 'r')}, {"docs/", {}}, {"docs/Gr\xC3\xBC\xC3\x9F" "e.txt", Bytes(300, 'g')}};
  return zipfixture::Write(entries, comment).bytes;
}

// One seed. `name` is its file name in the output folder, `flags` is the byte written in front of
// the package, and `inputs` is what the row changes in the plan.
struct SeedRow {
  const char* name;
  uint8_t flags;
  std::function<void(packagewriter::PackagePlan&)> inputs;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make-reader-seeds OUTPUT-FOLDER\n");
    return 2;
  }
  const std::vector<SeedRow> rows = {
      {"archive-inside", 0, [](auto& s) { s.extraInside = Archive(), s.extraOutside = Bytes(20, 'o'); }},
      {"archive-after", 0, [](auto& s) { s.extraOutside = Archive(), s.extraInside = Bytes(20, 'i'); }},
      {"archive-with-comment-detached", 0, [](auto& s) { s.extraInside = Archive("a comment"), s.detached = true; }},
      {"no-data-32-bit-only", 0, [](auto& s) { s.setup64.reset(); }},
      {"stored-checksum", 1, [](auto& s) { s.extraInside = Archive(); }},
  };
  for (const SeedRow& row : rows) {
    packagewriter::PackagePlan plan;
    plan.stub = fuzz::Stub();
    plan.setup32 = Bytes(200, 'a');
    plan.setup64 = Bytes(300, 'b');
    plan.systemMessage = packagewriter::TextFromUtf8("Not on %USER%.");
    // Every row shares preset 0 and a 4096-byte (1 << 12) dictionary.
    plan.lzma.preset = 0;
    plan.lzma.dictionarySize = 1u << 12;
    row.inputs(plan);
    // The flags byte comes first, followed by the whole built package.
    Bytes seed{row.flags};
    const Bytes file = packagewriter::BuildPackage(plan).bytes;
    seed.insert(seed.end(), file.begin(), file.end());
    std::ofstream(std::string(argv[1]) + "/" + row.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  // The command-line seed holds a quoted path, a second quoted path, a quoted pair of words,
  // quotes in the middle of a word and an empty pair of quotes.
  const std::string line = "\x01\"C:\\Temp\\setup.exe\" \"C:\\Downloads\\setup.exe\" /S \"two words\" a\"b c\"d \"\" /temp";
  std::ofstream(std::string(argv[1]) + "/command-line", std::ios::binary) << line;
  return 0;
}
