// The setup program's library against packages made by the package writer:
// every layout the builder makes reads back field by field and range by
// range; damaged packages give their result codes, never a crash; the
// arguments it splits are the ones the loader passed on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launch/Arguments.h"
#include "launch/SetupCommandLine.h"
#include "package/CRC32.h"
#include "package/StubTypes.h"
#include "platform/simulated/SimulatedWindows.h"
#include "sdk/setup_package.h"
#include "tests/support/Packages.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

namespace fs = std::filesystem;
using packagewriter::Bytes;
using packagewriter::BuiltPackage;
using packagewriter::PackagePlan;

// Builds packages with the package writer, opens them through the setup library's `sp_` calls and
// checks what comes back against the writer's own record of the layout. Packages are read either
// from a file in a `TempFolder` or from memory through `SourceOf`, whose `ReadMemory` callback
// serves bytes out of a vector that must outlive the source. Each table-driven test starts from
// `fixtures::DefaultPlan()` or `SmallPlan()`, changes a few fields or bytes, and expects a given
// `sp_result` from open and then from verify. The argument tests build the loader's command line
// for a setup program under `SimulatedWindows` and split it back through both the narrow and the
// wide splitter. `Filled` gives the reproducible byte filler all of them use.
Bytes Filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  uint32_t state = 0x12345678u ^ seed;
  // Each byte is bits 23 to 30 of the state after one step of a linear congruential generator, so
  // the same size and seed always give the same bytes, and rows can compare what is read back with
  // the plan's data.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
  return bytes;
}

// Read callback for an `sp_source`: the context is the `Bytes` being served; returns 0 after
// copying and 1 when the request runs past the end.
int ReadMemory(void* context, uint64_t offset, void* buffer, size_t size) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  // Written as `size > bytes.size() - offset` rather than `offset + size > bytes.size()` so a huge
  // offset or size cannot wrap; `offset == bytes.size()` with size 0 still passes.
  if (offset > bytes.size() || size > bytes.size() - offset) return 1;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, static_cast<uint8_t*>(buffer));
  return 0;
}

// The source keeps a pointer to `bytes`, so the vector must outlive it; the `const_cast` only fits
// the `void*` context, and `ReadMemory` never writes through it.
sp_source SourceOf(const Bytes& bytes) { return {ReadMemory, const_cast<Bytes*>(&bytes), bytes.size()}; }

// Opens `bytes` and, when that passes, verifies: the first result that is not SP_OK.
sp_result OpenAndVerify(const Bytes& bytes, sp_package& package) {
  const sp_source source = SourceOf(bytes);
  sp_result result = sp_open_source(&package, &source);
  // Verify runs only after a successful open and without a progress callback, so a failed open's
  // code is returned unchanged.
  if (result == SP_OK) result = sp_verify(&package, nullptr, nullptr);
  return result;
}

// Reads the whole range from its offset 0; a failed read is only recorded as a test failure, and
// the zero-filled buffer is still returned.
Bytes ReadRange(const sp_package& package, sp_range range) {
  Bytes bytes(static_cast<size_t>(range.size));
  EXPECT_EQ(sp_read(&package, range, 0, bytes.data(), bytes.size()), SP_OK);
  return bytes;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "setup-package-XXXXXX").string();
    // `mkdtemp` fills in the XXXXXX in place, which is why the pattern is passed as a writable
    // buffer; when it fails `path_` stays empty.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const fs::path file = path_ / name;
    // The `ofstream` is a temporary, so it is flushed and closed at the end of this statement,
    // before the path is handed back for `sp_open_file`; an existing file of the same name is
    // replaced.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  fs::path path_;
};

// ---- Every layout the builder makes ----

struct LayoutRow {
  const char* what;
  std::function<void(PackagePlan&)> change;
};

// Each row starts from `fixtures::DefaultPlan()` and changes only the fields it names, so together
// the rows cover one or both builds, texts present or absent, and data inside the checksum range,
// after it, or both.
const std::vector<LayoutRow> kLayouts = {
    {"both builds, both texts, data inside and after the range",
     [](PackagePlan& s) {
       s.extraInside = Filled(3000, 1);
       s.extraOutside = Filled(2000, 2);
     }},
    {"the 32-bit build alone, no texts, no data",
     [](PackagePlan& s) {
       // Dropping a build leaves its payload descriptor to be compared as the writer recorded it.
       s.setup64.reset();
       s.architectureMessage.clear();
       s.systemMessage.clear();
     }},
    {"the 64-bit build alone, data inside only",
     [](PackagePlan& s) {
       s.setup32.reset();
       s.extraInside = Filled(100, 3);
     }},
    {"64-bit Windows refused, data after only",
     [](PackagePlan& s) {
       s.setup64.reset();
       s.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
       s.extraOutside = Filled(70, 4);
     }},
    {"detached, with data on both sides",
     [](PackagePlan& s) {
       s.detached = true;
       s.extraInside = Filled(1, 5);
       s.extraOutside = Filled(1, 6);
     }},
    {"a signature after the package",
     [](PackagePlan& s) {
       s.extraInside = Filled(500, 7);
       s.extraOutside = Filled(300, 8);
       s.trailing = Filled(4096, 9);
     }},
    {"every element, elevation 2, a narrow release range, an end marker",
     [](PackagePlan& s) {
       s.supportedSystems = 0x80000000000007E0ull;
       s.elevationMode = 2;
       s.minReleaseId = 1809;
       s.maxReleaseId = 2009;
       // The compressed stream ends with an LZMA end marker, which the reader must accept as well.
       s.lzma.endMarker = true;
       s.extraInside = Filled(10, 10);
     }},
};

void ExpectPayload(const sp_payload& actual, const loader::PayloadDescriptor& expected) {
  EXPECT_EQ(actual.offset, expected.FileOffset);
  EXPECT_EQ(actual.compressed_size, expected.CompressedSize);
  EXPECT_EQ(actual.decompressed_size, expected.DecompressedSize);
}

// Every row writes to the same file name, so each package replaces the previous one in the folder.
TEST(SetupPackage, ReadsEveryLayoutTheBuilderMakes) {
  TempFolder folder;
  for (const LayoutRow& row : kLayouts) {
    SCOPED_TRACE(row.what);
    PackagePlan plan = fixtures::DefaultPlan();
    row.change(plan);
    const BuiltPackage built = packagewriter::BuildPackage(plan);
    const std::string path = folder.Write("package.exe", built.bytes);

    sp_package package;
    ASSERT_EQ(sp_open_file(&package, path.c_str()), SP_OK);
    EXPECT_EQ(package.file_size, built.bytes.size());
    EXPECT_EQ(package.header_offset, built.locator.HeaderOffset());
    EXPECT_EQ(package.checksum_length, built.locator.ChecksumLength());
    EXPECT_EQ(package.checksum, built.locator.Checksum());
    EXPECT_EQ(package.expected_size_low, built.locator.ExpectedSizeLow());
    EXPECT_EQ(package.detached_file_size, built.locator.DetachedFileSize());
    // The first 70 header bytes must match byte for byte, on top of the decoded fields below.
    EXPECT_EQ(Bytes(package.header, package.header + 70), Bytes(built.header.Bytes, built.header.Bytes + 70));
    EXPECT_EQ(package.lzma_properties, built.header.LzmaPropertiesByte());
    EXPECT_EQ(package.dictionary_size, built.header.LzmaDictionarySize());
    EXPECT_EQ(package.supported_systems, plan.supportedSystems);
    EXPECT_EQ(package.min_release_id, plan.minReleaseId);
    EXPECT_EQ(package.max_release_id, plan.maxReleaseId);
    EXPECT_EQ(package.elevation_mode, plan.elevationMode);
    ExpectPayload(package.payload32, built.header.Payload32());
    ExpectPayload(package.payload64, built.header.Payload64());
    EXPECT_EQ(package.system_text.offset, built.systemMessageOffset);
    EXPECT_EQ(package.system_text.length, plan.systemMessage.size());
    EXPECT_EQ(package.architecture_text.length, plan.architectureMessage.size());
    EXPECT_EQ(package.package_end, built.packageEnd);

    // The data ranges hold exactly what was given, where the writer put it.
    EXPECT_EQ(package.inside.offset + package.inside.size, built.checksumRangeEnd);
    EXPECT_EQ(package.outside.offset, built.checksumRangeEnd);
    EXPECT_EQ(ReadRange(package, package.inside), plan.extraInside);
    EXPECT_EQ(ReadRange(package, package.outside), plan.extraOutside);

    // Opening alone leaves `verified` at 0; only a passing `sp_verify` sets it to 1.
    EXPECT_EQ(package.verified, 0);
    EXPECT_EQ(sp_verify(&package, nullptr, nullptr), SP_OK);
    EXPECT_EQ(package.verified, 1);
    sp_close(&package);
    EXPECT_EQ(package.file, nullptr);
    sp_close(&package);  // closing twice does no harm
  }
}

// ---- Damaged packages ----

namespace at = loader::header_offset;

// `verify` is only looked at when `open` is `SP_OK`; the rows whose open fails give `SP_OK` there
// as a filler.
struct DamageRow {
  const char* what;
  std::function<void(BuiltPackage&)> damage;
  sp_result open, verify;  // verify: after an open that passed
};

// Writes a little-endian field at a byte offset into the locator copy and calls `Rewrite`, as
// `SetHeader32` does for the header copy; `Flip` changes `p.bytes` directly instead.
void SetLocator(BuiltPackage& p, unsigned field, uint32_t value) {
  loader::WriteLittle32(p.locator.Bytes + field, value);
  packagewriter::Rewrite(p);
}
void SetHeader32(BuiltPackage& p, unsigned field, uint32_t value) {
  loader::WriteLittle32(p.header.Bytes + field, value);
  packagewriter::Rewrite(p);
}
// XOR with a nonzero mask always changes the byte, and flipping it twice restores it.
void Flip(BuiltPackage& p, uint64_t offset) { p.bytes[offset] ^= 0x5A; }

// The locator is the 24 bytes from 128 to 151; the rows write its fields at byte offsets 0, 4, 12,
// 16 and 20, as their descriptions name them, and flip the checksum at 8. Rows whose open fails
// never reach verify; the four checksum rows pass open and fail only in verify.
const std::vector<DamageRow> kDamage = {
    {"locator all zero: no package", [](BuiltPackage& p) { std::fill_n(p.bytes.begin() + 128, 24, 0); },
     SP_ERROR_NO_PACKAGE, SP_OK},
    {"file shorter than the locator", [](BuiltPackage& p) { p.bytes.resize(151); }, SP_ERROR_NO_PACKAGE, SP_OK},
    {"cut inside a payload", [](BuiltPackage& p) { p.bytes.resize(p.locator.HeaderOffset() + 100); },
     SP_ERROR_TRUNCATED, SP_OK},
    {"cut in the data after the range", [](BuiltPackage& p) { p.bytes.resize(p.packageEnd - 1); },
     SP_ERROR_TRUNCATED, SP_OK},
    {"detached size beyond the file",
     [](BuiltPackage& p) { SetLocator(p, 20, static_cast<uint32_t>(p.bytes.size() + 1)); }, SP_ERROR_TRUNCATED, SP_OK},
    {"header past the end of the file",
     [](BuiltPackage& p) { SetLocator(p, 0, static_cast<uint32_t>(p.bytes.size() - 10)); }, SP_ERROR_DAMAGED, SP_OK},
    {"HeaderOffset of 2^31", [](BuiltPackage& p) { SetLocator(p, 0, 0x80000000u); }, SP_ERROR_DAMAGED, SP_OK},
    {"ChecksumLength of 2^31", [](BuiltPackage& p) { SetLocator(p, 4, 0x80000000u); }, SP_ERROR_DAMAGED, SP_OK},
    {"checksum range past the package's end",
     [](BuiltPackage& p) { SetLocator(p, 12, p.checksumRangeEnd - 1); }, SP_ERROR_DAMAGED, SP_OK},
    {"a negative minimum size", [](BuiltPackage& p) { SetLocator(p, 16, 0x80000000u); }, SP_ERROR_DAMAGED, SP_OK},
    {"data starting inside the header",
     [](BuiltPackage& p) { SetHeader32(p, at::EndOfData, p.locator.HeaderOffset() + 69); }, SP_ERROR_DAMAGED, SP_OK},
    {"data starting past the checksum range",
     [](BuiltPackage& p) { SetHeader32(p, at::EndOfData, p.checksumRangeEnd + 1); }, SP_ERROR_DAMAGED, SP_OK},
    {"a payload reaching into the data",
     [](BuiltPackage& p) { SetHeader32(p, at::Payload64 + 4, p.header.Payload64().CompressedSize + 1000); },
     SP_ERROR_DAMAGED, SP_OK},
    {"a payload past the end of the file", [](BuiltPackage& p) { SetHeader32(p, at::Payload32, 0x7FFFFFF0u); },
     SP_ERROR_DAMAGED, SP_OK},
    {"a text reaching into the data",
     [](BuiltPackage& p) {
       // The system text's 16-bit length sits 4 bytes into its header entry; one more than was
       // written makes the text reach the first data byte.
       loader::WriteLittle16(p.header.Bytes + at::SystemMessage + 4, p.header.SystemMessage().Length + 1);
       packagewriter::Rewrite(p);
     },
     SP_ERROR_DAMAGED, SP_OK},
    {"a changed byte in a payload", [](BuiltPackage& p) { Flip(p, p.header.Payload32().FileOffset + 5); }, SP_OK,
     SP_ERROR_CHECKSUM},
    {"a changed byte in the data inside", [](BuiltPackage& p) { Flip(p, p.checksumRangeEnd - 1); }, SP_OK,
     SP_ERROR_CHECKSUM},
    {"a changed checksum", [](BuiltPackage& p) { Flip(p, 128 + 8); }, SP_OK, SP_ERROR_CHECKSUM},
    // The loader checks nothing after the range, and neither does sp_verify.
    {"a changed byte in the data after the range", [](BuiltPackage& p) { Flip(p, p.checksumRangeEnd); }, SP_OK,
     SP_OK},
};

// Small setup programs keep the byte-by-byte loops of the next test short; the 16 trailing bytes
// sit after the package's end, where a signature would go.
PackagePlan SmallPlan() {
  PackagePlan plan = fixtures::DefaultPlan();
  plan.setup32 = fixtures::SetupProgram(400, 32);
  plan.setup64 = fixtures::SetupProgram(500, 64, fixtures::Program64());
  plan.extraInside = Filled(64, 11);
  plan.extraOutside = Filled(48, 12);
  plan.trailing = Filled(16, 13);
  return plan;
}

TEST(SetupPackage, DamagedPackagesGiveTheirResultCodes) {
  for (const DamageRow& row : kDamage) {
    SCOPED_TRACE(row.what);
    // Each row damages its own freshly built package, because the damage functions change `built`
    // in place.
    BuiltPackage built = packagewriter::BuildPackage(SmallPlan());
    row.damage(built);
    const sp_source source = SourceOf(built.bytes);
    sp_package package;
    EXPECT_EQ(sp_open_source(&package, &source), row.open);
    if (row.open != SP_OK) {
      // A failed open must leave the read callback null, so a later verify or read sees a closed
      // package.
      EXPECT_EQ(package.source.read, nullptr) << "a failed open leaves the package closed";
      continue;
    }
    EXPECT_EQ(sp_verify(&package, nullptr, nullptr), row.verify);
    EXPECT_EQ(package.verified, row.verify == SP_OK ? 1 : 0);
  }
}

// Every cut and every changed byte of a small package: a result code each
// time; a cut passes only from the package's end on, a changed byte of the
// checksum range never passes, and whatever passes has its ranges inside the
// file.
TEST(SetupPackage, EveryCutAndEveryChangedByteEndsInAResultCode) {
  // One build is reused; each iteration copies its bytes, so the original is never changed.
  const BuiltPackage built = packagewriter::BuildPackage(SmallPlan());
  const uint64_t rangeStart = built.locator.HeaderOffset(), rangeEnd = built.checksumRangeEnd;
  // Lengths run from 0 up to and including the full size, so the empty file and the uncut file are
  // both tried.
  for (size_t length = 0; length <= built.bytes.size(); ++length) {
    const Bytes cut(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    sp_package package;
    // Only a cut at or after `packageEnd` may pass; for example, cutting into the 16 trailing
    // bytes still passes, while a cut one byte before `packageEnd` must fail.
    EXPECT_EQ(OpenAndVerify(cut, package) == SP_OK, length >= built.packageEnd) << "cut at " << length;
  }
  for (size_t offset = 0; offset < built.bytes.size(); ++offset) {
    Bytes changed = built.bytes;
    changed[offset] ^= 0xFF;
    sp_package package;
    const sp_result result = OpenAndVerify(changed, package);
    // Bytes of the locator (128 to 151) are left unchecked here, since a changed byte there may or
    // may not be caught.
    const bool inRange = offset >= rangeStart && offset < rangeEnd, inLocator = offset >= 128 && offset < 152;
    if (inRange) {
      EXPECT_NE(result, SP_OK) << "byte " << offset;
    } else if (!inLocator) {
      // The stub, the data after the range and the signature are not checked.
      EXPECT_EQ(result, SP_OK) << "byte " << offset;
    }
    // For every result that passes, both data ranges must lie inside the changed file and be
    // readable in full.
    if (result != SP_OK) continue;
    for (const sp_range& range : {package.inside, package.outside}) {
      EXPECT_LE(range.offset + range.size, changed.size()) << "byte " << offset;
      Bytes data(static_cast<size_t>(range.size));
      EXPECT_EQ(sp_read(&package, range, 0, data.data(), data.size()), SP_OK);
    }
  }
}

TEST(SetupPackage, OpeningAFileThatIsNotThereFails) {
  sp_package package;
  EXPECT_EQ(sp_open_file(&package, "/nonexistent/setup.exe"), SP_ERROR_OPEN);
  // Null arguments give `SP_ERROR_ARGUMENT`, and verify on a package whose open failed gives the
  // same code.
  EXPECT_EQ(sp_open_file(&package, nullptr), SP_ERROR_ARGUMENT);
  EXPECT_EQ(sp_open_source(nullptr, nullptr), SP_ERROR_ARGUMENT);
  EXPECT_EQ(sp_verify(&package, nullptr, nullptr), SP_ERROR_ARGUMENT) << "not open";
}

// ---- Reading and verifying ----

struct ReadRow {
  const char* what;
  sp_range range;
  uint64_t offset;
  size_t size;
  sp_result result;
};

TEST(SetupPackage, ReadsStayWithinTheirRangeAndTheFile) {
  const Bytes file = Filled(1000, 20);
  // A package is not needed to read: a source is.
  sp_package package{};
  package.source = SourceOf(file);
  package.file_size = file.size();
  // The checks are against the range's end and the file's end: offset 41 plus 10 bytes ends at 51,
  // one past a range of 50, and a range of 20 at 990 ends at 1010, past a file of 1000, even when
  // only 5 bytes are read.
  const ReadRow rows[] = {
      {"the whole file", {0, 1000}, 0, 1000, SP_OK},
      {"the end of a range", {100, 50}, 40, 10, SP_OK},
      {"nothing at the range's end", {100, 50}, 50, 0, SP_OK},
      {"one byte past the range", {100, 50}, 41, 10, SP_ERROR_OUT_OF_RANGE},
      {"an offset past the range", {100, 50}, 51, 0, SP_ERROR_OUT_OF_RANGE},
      {"a range past the file", {990, 20}, 0, 5, SP_ERROR_OUT_OF_RANGE},
      {"a range whose end wraps around", {10, UINT64_MAX}, 0, 1, SP_ERROR_OUT_OF_RANGE},
      {"an offset that wraps around", {0, 1000}, UINT64_MAX, 2, SP_ERROR_OUT_OF_RANGE},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.what);
    // One byte more than the read size, set to 0xEE, shows that no call writes past `row.size`,
    // even when it fails.
    Bytes buffer(row.size + 1, 0xEE);
    EXPECT_EQ(sp_read(&package, row.range, row.offset, buffer.data(), row.size), row.result);
    if (row.result == SP_OK) {
      const auto from = file.begin() + static_cast<std::ptrdiff_t>(row.range.offset + row.offset);
      EXPECT_TRUE(std::equal(from, from + static_cast<std::ptrdiff_t>(row.size), buffer.begin()));
    }
    EXPECT_EQ(buffer[row.size], 0xEE) << "nothing written past the size";
  }
}

TEST(SetupPackage, VerifyStreamsWithProgressAndStopsWhenAsked) {
  PackagePlan plan = fixtures::DefaultPlan();
  // 300 KiB of data inside the range makes the checksummed length span several 64 KiB chunks.
  plan.extraInside = Filled(300 * 1024, 21);
  const BuiltPackage built = packagewriter::BuildPackage(plan);
  const sp_source source = SourceOf(built.bytes);
  sp_package package;
  ASSERT_EQ(sp_open_source(&package, &source), SP_OK);

  std::vector<uint64_t> done;
  auto record = [](void* context, uint64_t d, uint64_t) {
    static_cast<std::vector<uint64_t>*>(context)->push_back(d);
    return 0;  // go on
  };
  EXPECT_EQ(sp_verify(&package, record, &done), SP_OK);
  // One progress call per 65536-byte chunk, rounded up: a checksum length of 400000 gives (400000
  // + 65535) / 65536 = 7 calls, the last reporting the full length.
  ASSERT_EQ(done.size(), (built.locator.ChecksumLength() + 65535) / 65536);
  EXPECT_EQ(done.back(), built.locator.ChecksumLength());

  // Any nonzero return from the callback cancels, and a cancelled verify clears `verified`,
  // although the verify before it had passed.
  auto stop = [](void*, uint64_t, uint64_t) { return 1; };
  EXPECT_EQ(sp_verify(&package, stop, nullptr), SP_ERROR_CANCELLED);
  EXPECT_EQ(package.verified, 0);
}

TEST(SetupPackage, Crc32IsTheLoaders) {
  // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits.
  EXPECT_EQ(sp_crc32(0, "123456789", 9), 0xCBF43926u);
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 1000u, 65537u}) {
    const Bytes data = Filled(size, static_cast<uint8_t>(size));
    const uint32_t whole = sp_crc32(0, data.data(), data.size());
    EXPECT_EQ(whole, loader::Crc32(data.data(), static_cast<int32_t>(size))) << size;
    const size_t half = size / 3;
    // Passing the CRC of the first part as the start value for the rest must give the whole CRC:
    // for size 1000 the parts are 333 and 667 bytes, and for size 0 both parts are empty.
    EXPECT_EQ(sp_crc32(sp_crc32(0, data.data(), half), data.data() + half, size - half), whole) << size;
  }
}

// ---- The setup program's arguments ----

std::string Narrow(const std::vector<char>& text) { return std::string(text.data()); }

std::vector<std::string> SplitNarrow(const std::string& line) {
  std::vector<std::string> arguments;
  // No argument is longer than the line, so `line.size() + 1` always has room for it and its
  // terminator; the loop ends at the first code other than `SP_OK`.
  std::vector<char> out(line.size() + 1);
  for (unsigned i = 0; sp_argument(line.c_str(), i, out.data(), out.size()) == SP_OK; ++i)
    arguments.push_back(Narrow(out));
  return arguments;
}

// The same through the wide form, each byte a code unit.
std::vector<std::string> SplitWide(const std::string& line) {
  // Widening a byte at a time gives one code unit per byte, and the cast in the loop below turns
  // each unit back into the same byte.
  const std::wstring wide(line.begin(), line.end());
  std::vector<std::string> arguments;
  std::vector<wchar_t> out(wide.size() + 1);
  for (unsigned i = 0; sp_argument_w(wide.c_str(), i, out.data(), out.size()) == SP_OK; ++i) {
    std::string argument;
    for (const wchar_t* p = out.data(); *p != 0; ++p) argument += static_cast<char>(*p);
    arguments.push_back(argument);
  }
  return arguments;
}

struct ArgumentsRow {
  const char* what;
  std::string loaderArguments;  // the loader's command line after its quoted path
  bool asGiven;                 // the setup program gets the loader's arguments exactly
  std::vector<std::string> setupSees;  // after the copy's path and the loader's
};

// In the worked example the empty quoted argument disappears from what setup sees, and the doubled
// spaces do not split twice.
const std::vector<ArgumentsRow> kArguments = {
    {"none", "", true, {}},
    {"the worked example", "/S alpha \"two words\"  \"\"  /temp D:\\Scratch", true,
     {"/S", "alpha", "two words", "/temp", "D:\\Scratch"}},
    {"a quoted run inside an argument", "a\"b c\"d", true, {"ab cd"}},
    {"an unclosed run ending in spaces", "\"a  ", true, {"a  "}},
    {"a backslash before a quote is kept", "\"C:\\dir\\\" x", true, {"C:\\dir\\", "x"}},
    {"bytes of a double-byte code page", "\x83\x5C\x83\x74\x83\x67 \"\x83\x5C \x83\x74\"", true,
     {"\x83\x5C\x83\x74\x83\x67", "\x83\x5C \x83\x74"}},
    // Only a space makes the loader quote an argument.
    {"a tab without a space splits in two", "\"a\tb\" c", false, {"a", "b", "c"}},
};

TEST(SetupPackage, ArgumentsAreTheOnesTheLoaderPassedOn) {
  for (const ArgumentsRow& row : kArguments) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows win;
    win.SetArguments(row.loaderArguments);
    // `given` is made after `SetArguments`, so it reads the command line this row set up.
    const loader::TArguments given;
    const platform::AnsiString line = loader::BuildSetupCommandLine(
        "C:\\Temp\\setup.exe", loader::BuildSetupArguments(given));
    // Setup sees the copy's path first, then the loader's own module path, then the loader's
    // arguments.
    std::vector<std::string> expected = {"C:\\Temp\\setup.exe", win.modulePath};
    expected.insert(expected.end(), row.setupSees.begin(), row.setupSees.end());
    const std::string text(line.Text(), line.Length());
    EXPECT_EQ(SplitNarrow(text), expected) << text;
    EXPECT_EQ(SplitWide(text), expected) << text;
    if (row.asGiven) {
      ASSERT_EQ(static_cast<size_t>(given.Count()), row.setupSees.size());
      // `At` counts from 1 here, and the row's list counts from 0.
      for (int32_t i = 1; i <= given.Count(); ++i)
        EXPECT_EQ(std::string(given.At(i).Text(), given.At(i).Length()), row.setupSees[i - 1]);
    }
  }
}

// Command lines the loader did not make split by its rule all the same.
TEST(SetupPackage, ArgumentsSplitAsTheLoaderSplits) {
  // Empty quoted pairs give no argument, whitespace before the first argument is skipped, and a
  // final unclosed quote with nothing after it adds nothing.
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"prog \"\" x \"\"", {"prog", "x"}},
      {"  prog\t\"\"x", {"prog", "x"}},
      {"\"C:\\a b\\prog.exe\"  \"C:\\x\\setup.exe\" \"", {"C:\\a b\\prog.exe", "C:\\x\\setup.exe"}},
      {"", {}},
  };
  for (const auto& [line, arguments] : rows) {
    EXPECT_EQ(SplitNarrow(line), arguments) << line;
    EXPECT_EQ(SplitWide(line), arguments) << line;
  }
}

TEST(SetupPackage, ArgumentBuffersAreNeverOverrun) {
  char out[8];
  memset(out, 'x', sizeof out);
  // With room for 5 the splitter keeps 4 characters and a terminator and reports the argument too
  // long; `out[5]` keeps its 'x', so nothing was written past the given size.
  EXPECT_EQ(sp_argument("prog \"C:\\long path\\setup.exe\"", 1, out, 5), SP_ERROR_TOO_LONG);
  EXPECT_STREQ(out, "C:\\l");
  EXPECT_EQ(out[5], 'x');
  EXPECT_EQ(sp_argument("prog abcd", 1, out, 5), SP_OK);
  EXPECT_STREQ(out, "abcd");
  // A missing argument still leaves an empty string in the buffer; a size of 0 is refused as an
  // argument error.
  EXPECT_EQ(sp_argument("prog", 1, out, sizeof out), SP_ERROR_NO_ARGUMENT);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(sp_argument(nullptr, 1, out, sizeof out), SP_ERROR_ARGUMENT);
  EXPECT_EQ(sp_argument("prog abcd", 1, out, 0), SP_ERROR_ARGUMENT);

  wchar_t wide[32];
  // The wide form passes characters outside ASCII through unchanged.
  EXPECT_EQ(sp_argument_w(L"\"C:\\Temp\\s.exe\" \"C:\\\u0418\u0432\u0430\u043D\\setup.exe\" /S", 1, wide, 32), SP_OK);
  EXPECT_EQ(std::wstring(wide), L"C:\\\u0418\u0432\u0430\u043D\\setup.exe");
}

TEST(SetupPackage, EveryResultHasOneLineOfText) {
  // Walks every code from `SP_OK` to `SP_ERROR_CANCELLED` in turn; each text must be one non-empty
  // line and differ from the text given for the first value past the last code.
  for (int r = SP_OK; r <= SP_ERROR_CANCELLED; ++r) {
    const std::string text = sp_result_text(static_cast<sp_result>(r));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text, sp_result_text(static_cast<sp_result>(SP_ERROR_CANCELLED + 1))) << r;
  }
}

}  // namespace
