// The example setup program's archive reader (examples/hello-setup/
// stored_zip.c) over packages made by the package writer: every entry of a
// stored archive read back wherever the archive lies, an archive that 7-Zip
// made, and each archive it must refuse, with its result.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "stored_zip.h"
#include "tests/sdk/ZipFixture.h"
#include "tests/support/Packages.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

namespace fs = std::filesystem;
using packagewriter::Bytes;
using zipfixture::Entry;

// Copies `size` bytes at `offset` out of the Bytes that `context` points at, returning 0 on
// success and 1 when any part falls outside. The check subtracts rather than adds, so a huge
// offset or size cannot wrap: with 10 bytes, offset 8 and size 3 fail because 3 > 10 - 8.
int ReadMemory(void* context, uint64_t offset, void* buffer, size_t size) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (offset > bytes.size() || size > bytes.size() - offset) return 1;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, static_cast<uint8_t*>(buffer));
  return 0;
}

// A package carrying `archive` inside the checksum range, or after it.
struct Carrier {
  Bytes file;
  sp_package package{};
  // Puts `archive` in one region and 33 filler bytes in the other, then opens the package through
  // ReadMemory over `file` and expects it to verify.
  explicit Carrier(const Bytes& archive, bool after = false) {
    packagewriter::PackagePlan plan = fixtures::DefaultPlan();
    (after ? plan.extraOutside : plan.extraInside) = archive;
    (after ? plan.extraInside : plan.extraOutside) = Bytes(33, 'x');
    file = packagewriter::BuildPackage(plan).bytes;
    const sp_source source{ReadMemory, &file, file.size()};
    EXPECT_EQ(sp_open_source(&package, &source), SP_OK);
    EXPECT_EQ(sp_verify(&package, nullptr, nullptr), SP_OK);
  }
  Carrier(const Carrier&) = delete;
  // Takes the same `after` as the constructor, so the range returned is the one that holds the
  // archive.
  sp_range Range(bool after = false) const { return after ? package.outside : package.inside; }
};

struct Walked {
  std::string name;
  bool folder, utf8;
  Bytes data;
};

// Every entry of the archive in `range`, and the result that ended the walk
// (ZIP_END when all went well).
zip_result Walk(const sp_package& package, sp_range range, std::vector<Walked>& entries) {
  zip_archive archive;
  // zip_open's result guards the loop: when it fails, zip_next is never called and that failure is
  // returned. Otherwise the walk runs until zip_next returns anything but ZIP_OK.
  zip_result result = zip_open(&archive, &package, range);
  zip_entry entry;
  while (result == ZIP_OK && (result = zip_next(&archive, &entry)) == ZIP_OK) {
    // Each entry's data is read back through the package and its CRC compared with the recorded
    // one, so a misplaced range shows up as a mismatch.
    Walked w{entry.name, entry.is_folder != 0, entry.utf8 != 0, Bytes(static_cast<size_t>(entry.data.size))};
    EXPECT_EQ(sp_read(&package, entry.data, 0, w.data.data(), w.data.size()), SP_OK);
    EXPECT_EQ(sp_crc32(0, w.data.data(), w.data.size()), entry.crc32) << entry.name;
    entries.push_back(w);
  }
  return result;
}

// Each byte is the top eight bits of a 32-bit linear congruential state, so one seed always gives
// the same data.
Bytes Data(size_t size, uint8_t seed) {
  Bytes bytes(size);
  uint32_t state = seed;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(StoredZip, ReadsEveryEntryWhereverTheArchiveLies) {
  // The entry with flags 0 must come back with utf8 false. The archive comment means the end
  // record is not at the archive's last bytes.
  const std::vector<Entry> entries = {
      {"readme.txt", Text("Hello.\r\n")},
      {"docs/", {}},
      {"docs/Gr\xC3\xBC\xC3\x9F" "e.txt", Text("Gr\xC3\xBC\xC3\x9F" "e")},
      {"data/empty.txt", {}},
      {"data/big.bin", Data(150000, 1)},
      {"LEGACY.TXT", Text("a name in code page 437"), 0},
  };
  const Bytes archive = zipfixture::Write(entries, "a comment after the directory").bytes;
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "after the checksum range" : "inside the checksum range");
    const Carrier carrier(archive, after);
    std::vector<Walked> walked;
    EXPECT_EQ(Walk(carrier.package, carrier.Range(after), walked), ZIP_END);
    ASSERT_EQ(walked.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(walked[i].name, entries[i].name);
      EXPECT_EQ(walked[i].folder, entries[i].name.back() == '/');
      EXPECT_EQ(walked[i].utf8, entries[i].flags == 0x800);
      EXPECT_EQ(walked[i].data, entries[i].data) << entries[i].name;
    }
  }
}

// 7-Zip, as an author would make the archive: the example's own files.
TEST(StoredZip, ReadsWhat7ZipMakes) {
  // Skips rather than fails when the shell cannot find the 7zz command.
  if (system("command -v 7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz (Debian's 7zip) is not installed";
  std::string folder = (fs::temp_directory_path() / "stored-zip-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const fs::path zip = fs::path(folder) / "files.zip";
  // -mx0 asks for stored entries and -mcu=on for UTF-8 names.
  const std::string command = "cd '" HELLO_FILES "' && 7zz a -tzip -mx0 -mcu=on '" + zip.string() + "' . >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  std::ifstream in(zip, std::ios::binary);
  // The archive is read into memory before its folder is removed; the extra parentheses keep this
  // declaration from parsing as a function.
  const Bytes archive((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(folder);

  std::map<std::string, Bytes> expected;
  for (const auto& item : fs::recursive_directory_iterator(HELLO_FILES)) {
    const std::string name = fs::relative(item.path(), HELLO_FILES).generic_string();
    // Folders get a trailing slash, as the walked folder names have.
    if (item.is_directory()) {
      expected[name + "/"] = {};
    } else {
      std::ifstream file(item.path(), std::ios::binary);
      expected[name] = Bytes((std::istreambuf_iterator<char>(file)), {});
    }
  }
  const Carrier carrier(archive);
  std::vector<Walked> walked;
  EXPECT_EQ(Walk(carrier.package, carrier.Range(), walked), ZIP_END);
  std::map<std::string, Bytes> found;
  for (const Walked& w : walked) {
    found[w.name] = w.data;
    // 7-Zip marks the names that need it as UTF-8.
    if (std::any_of(w.name.begin(), w.name.end(), [](char c) { return c & 0x80; })) EXPECT_TRUE(w.utf8) << w.name;
  }
  EXPECT_EQ(found, expected);
}

// Each row gives the entries to write, a change to the written bytes made at the record offsets
// Write reports, and the result the walk must end with.
struct RefusedRow {
  const char* what;
  std::vector<Entry> entries;
  std::function<void(zipfixture::Archive&)> damage;
  zip_result result;
};

const std::vector<Entry> kTwo = {{"a.txt", Text("first")}, {"b/c.txt", Text("second")}};
void Nothing(zipfixture::Archive&) {}

// Offsets follow Write's layout. In the end record, +4 is the disk number, +8 and +10 the entry
// counts, +12 the directory size, +16 the directory offset and +20 the comment length. In a
// directory record, +20 and +24 are the two sizes and +42 the local record's offset.
const std::vector<RefusedRow> kRefused = {
    {"other data", kTwo, [](auto& a) { a.bytes = Data(500, 2); }, ZIP_ERROR_NOT_ZIP},
    {"fewer bytes than an end record", kTwo, [](auto& a) { a.bytes.resize(21); }, ZIP_ERROR_NOT_ZIP},
    {"a comment length past the end", kTwo, [](auto& a) { a.bytes[a.end + 20] = 1; }, ZIP_ERROR_NOT_ZIP},
    {"a compressed entry", {{"a.txt", Text("x"), 0x800, 8}}, Nothing, ZIP_ERROR_COMPRESSED},
    {"an encrypted entry", {{"a.txt", Text("x"), 0x801}}, Nothing, ZIP_ERROR_COMPRESSED},
    {"split over disks", kTwo, [](auto& a) { a.bytes[a.end + 4] = 1; }, ZIP_ERROR_ZIP64},
    {"a ZIP64 directory offset", kTwo, [](auto& a) { zipfixture::Set32(a.bytes, a.end + 16, 0xFFFFFFFF); },
     ZIP_ERROR_ZIP64},
    {"a ZIP64 entry size", kTwo,
     [](auto& a) {
       zipfixture::Set32(a.bytes, a.directories[1] + 20, 0xFFFFFFFF);
       zipfixture::Set32(a.bytes, a.directories[1] + 24, 0xFFFFFFFF);
     },
     ZIP_ERROR_ZIP64},
    {"a directory reaching past its end record", kTwo,
     [](auto& a) { zipfixture::Set32(a.bytes, a.end + 12, static_cast<uint32_t>(a.end - a.directories[0] + 1)); },
     ZIP_ERROR_DAMAGED},
    {"more entries than records", kTwo,
     [](auto& a) {
       // Both counts go from 2 to 3 while the directory still holds two records.
       a.bytes[a.end + 8] = 3;
       a.bytes[a.end + 10] = 3;
     },
     ZIP_ERROR_DAMAGED},
    {"a local record at the directory", kTwo,
     [](auto& a) { zipfixture::Set32(a.bytes, a.directories[0] + 42, static_cast<uint32_t>(a.directories[0])); },
     ZIP_ERROR_DAMAGED},
    {"a local record without its signature", kTwo, [](auto& a) { a.bytes[a.locals[1]] = 'X'; }, ZIP_ERROR_DAMAGED},
    {"data reaching into the directory", kTwo,
     [](auto& a) {
       // The second entry holds six bytes in the last local record, so sizes of 100 run its data
       // on into the central directory.
       zipfixture::Set32(a.bytes, a.directories[1] + 20, 100);
       zipfixture::Set32(a.bytes, a.directories[1] + 24, 100);
     },
     ZIP_ERROR_DAMAGED},
    {"sizes that disagree", kTwo, [](auto& a) { zipfixture::Set32(a.bytes, a.directories[0] + 20, 4); },
     ZIP_ERROR_DAMAGED},
    {"a folder with data", {{"docs/", Text("x")}}, Nothing, ZIP_ERROR_DAMAGED},
    {"a name that climbs out", {{"../evil.exe", Text("x")}}, Nothing, ZIP_ERROR_UNSAFE_NAME},
    {"a name with a NUL", {{std::string("a\0b.txt", 7), Text("x")}}, Nothing, ZIP_ERROR_UNSAFE_NAME},
    {"a name too long", {{std::string(300, 'a'), Text("x")}}, Nothing, ZIP_ERROR_UNSAFE_NAME},
};

TEST(StoredZip, RefusesWhatItCannotTakeWhole) {
  for (const RefusedRow& row : kRefused) {
    SCOPED_TRACE(row.what);
    zipfixture::Archive archive = zipfixture::Write(row.entries);
    row.damage(archive);
    // Carrier still expects the package to verify, so the refusal has to come from the reader.
    const Carrier carrier(archive.bytes);
    std::vector<Walked> walked;
    EXPECT_EQ(Walk(carrier.package, carrier.Range(), walked), row.result);
  }
}

TEST(StoredZip, NamesSafeBelowAFolder) {
  for (const char* name : {"a", "a/b.txt", "docs/", "docs/sub/", ".hidden", "a.b/c", "Gr\xC3\xBC\xC3\x9F" "e.txt",
                           "with space.txt"})
    EXPECT_TRUE(zip_name_is_safe(name, strlen(name))) << name;
  // These cover empty names, absolute paths, . and .. segments, empty segments, backslashes,
  // colons, a trailing dot or space on a segment, control characters and the characters ?*|"<>.
  for (const char* name : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "..", ".", "a//b", "a\\b", "C:/x",
                           "file.txt:stream", "x.", "x ", "dir./y", "a\tb", "what?", "a*b", "pipe|", "q\"", "<x>", "/"})
    EXPECT_FALSE(zip_name_is_safe(name, strlen(name))) << name;
}

}  // namespace
