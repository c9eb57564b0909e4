// The package spine: the CRC-32, the locator check with its size test, the
// header read, and the whole run's fatal errors when the loader's own file
// cannot be used. None of these writes anything to disk.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "package/CRC32.h"
#include "package/CheckPackage.h"
#include "package/PackageHeader.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/SimulatedProcess.h"
#include "run/StubCore.h"
#include "tests/support/Packages.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

using packagewriter::Bytes;
using packagewriter::BuiltPackage;

// Each text is compared whole, including the two spaces after every full stop, so any change in
// wording fails these tests.
const char kDamaged[] =
    "An error occurred while trying to read the setup package.  It has most likely been damaged.  Please obtain a "
    "new copy from the vendor.";
const char kTruncated[] =
    "The setup package has been truncated.  You most likely have an incomplete download.  Try downloading it again.";
const char kTempCopyFailed[] =
    "An error occurred while trying to create a temporary copy of the setup package.  Please make sure that you "
    "have sufficient access rights to this computer to install software and that the Windows TEMP folder can be "
    "written to.  You can make this installer use a different folder for its temporary files using the /temp "
    "command line parameter followed by the path to a folder you can write to and run applications from.";
const char kLaunchFailed[] =
    "The temporary copy of the setup package could not be executed.  Your system may have a software restriction "
    "policy in place that blocks executables in the temporary files folder.  You can make this installer use a "
    "different folder for its temporary files using the /temp command line parameter followed by the path to a "
    "folder you can write to and run applications from.";

// Locator fields, as offsets into the file.
constexpr size_t kHeaderOffset = 128;
constexpr size_t kChecksumLength = 132;
constexpr size_t kChecksum = 136;
constexpr size_t kExpectedSizeLow = 140;
constexpr size_t kExpectedSizeHigh = 144;
// DetachedFileSize is the last of six little-endian 32-bit fields. The locator therefore spans
// bytes 128 to 151, 24 bytes, which is why a file of 151 bytes cannot hold it.
constexpr size_t kDetachedFileSize = 148;

// Writes the low byte first, matching Get32 and the locator's field layout. The bytes from at to
// at + 3 must already exist in bytes.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The CRC-32 computed bit by bit, apart from the loader's table.
uint32_t CrcStep(uint32_t state, uint8_t byte) {
  state ^= byte;
  // Eight right shifts, each one XORing in the reflected CRC-32 polynomial whenever the bit
  // shifted out is 1. Called with byte 0 on a value below 256, it returns that value's table
  // entry, which ForceCrc relies on.
  for (int bit = 0; bit < 8; ++bit) state = (state & 1) ? (state >> 1) ^ 0xEDB88320u : state >> 1;
  return state;
}
// The register starts as all ones and is inverted at the end, so an empty range gives 0. The Crc32
// test expects the same result for a length of 0.
uint32_t ReferenceCrc(const Bytes& bytes, size_t start, size_t length) {
  uint32_t state = 0xFFFFFFFFu;
  for (size_t i = start; i < start + length; ++i) state = CrcStep(state, bytes[i]);
  return state ^ 0xFFFFFFFFu;
}

// Sets the four bytes before `end` so that the range [start, end) has the
// CRC-32 `target`. Each step's top byte names the table entry it used, so
// the four entries can be found backwards from the final register and the
// bytes that select them forwards.
void ForceCrc(Bytes& bytes, size_t start, size_t end, uint32_t target) {
  // state is the register after every byte of the range except the last four, which are about to
  // be chosen.
  uint32_t state = 0xFFFFFFFFu;
  for (size_t i = start; i < end - 4; ++i) state = CrcStep(state, bytes[i]);
  uint8_t entries[4];
  // want is the register value the four chosen steps must end on, taken before the final
  // inversion.
  uint32_t want = target ^ 0xFFFFFFFFu;
  // Works backwards. A step's result has the top byte of the table entry it used, and the 256
  // entries have distinct top bytes, so the first match found is the entry. XORing that entry out
  // and shifting left by 8 undoes the step's right shift. That exposes the previous register's top
  // byte for the next round.
  for (int k = 3; k >= 0; --k) {
    for (uint32_t i = 0; i < 256; ++i) {
      if ((CrcStep(i, 0) >> 24) == (want >> 24)) {
        entries[k] = static_cast<uint8_t>(i);
        want = (want ^ CrcStep(i, 0)) << 8;
        break;
      }
    }
  }
  // Works forwards. Entry k is picked by the byte XORed with the register's low byte, so each byte
  // is that XOR. The byte is written and then stepped through to get the register for the next
  // one.
  for (int k = 0; k < 4; ++k) {
    bytes[end - 4 + k] = static_cast<uint8_t>(entries[k] ^ (state & 0xFF));
    state = CrcStep(state, bytes[end - 4 + k]);
  }
}

// The package the rows start from: both builds, data inside and outside the
// checksum range, and a signature after the package.
const BuiltPackage& BasePackage() {
  // Built once and shared. Every test copies its bytes before editing them, so an edit never leaks
  // into another row.
  static const BuiltPackage package = [] {
    packagewriter::PackagePlan inputs = fixtures::DefaultPlan();
    inputs.extraInside = Bytes(40, 0x11);
    inputs.extraOutside = Bytes(64, 0x22);
    inputs.trailing = Bytes(100, 0x33);
    return packagewriter::BuildPackage(inputs);
  }();
  return package;
}

// Damaged and Truncated expect kDamaged and kTruncated. Passes expects CheckPackage to return with
// no box shown.
enum class Outcome { Passes, Damaged, Truncated };

// returned stays false when the process ends inside the lambda, because the line that sets it is
// never reached. locator and header then keep their zero values.
struct CheckRun {
  sim::ProcessResult process{};
  bool returned = false;
  loader::PackageLocator locator{};
  loader::PackageHeader header{};
};

// Runs CheckPackage (and, with `readHeader`, ReadPackageHeader) on the
// loader's own file as the run does.
CheckRun Check(sim::SimulatedWindows& win, bool readHeader = false) {
  CheckRun run;
  run.process = sim::RunProcess([&] {
    // Opens the file by modulePath, the same file each test filled with AddFile, so the check
    // reads the simulated loader's own bytes.
    platform::Handle file = platform::OpenFileForReading(win.modulePath.c_str());
    run.locator = loader::CheckPackage(file);
    // The header read takes the locator that CheckPackage returned, so it runs only after the
    // check has passed.
    if (readHeader) run.header = loader::ReadPackageHeader(file, run.locator);
    run.returned = true;
  });
  return run;
}

// The run ended with exactly one error box showing `text`, captioned with
// the loader's path, with exit code 0 and nothing written.
void ExpectFatal(const sim::SimulatedWindows& win, const CheckRun& run, const char* text) {
  EXPECT_FALSE(run.returned);
  EXPECT_TRUE(run.process.exitProcessCalled);
  EXPECT_EQ(run.process.exitCode, 0u);
  ASSERT_EQ(win.messageBoxes.size(), 1u);
  EXPECT_EQ(win.messageBoxes[0].text, text);
  EXPECT_EQ(win.messageBoxes[0].caption, win.modulePath);
  EXPECT_EQ(win.messageBoxes[0].style, 0x10u);
}

void ExpectNothingWritten(const sim::SimulatedWindows& win) {
  // Afterwards the loader's own file must be the only file on the machine, and nothing may have
  // been opened for writing or written.
  EXPECT_EQ(win.Files(), std::vector<std::string>{win.modulePath});
  EXPECT_EQ(win.CountEvents("CreateFileA write"), 0u);
  EXPECT_EQ(win.CountEvents("WriteFile"), 0u);
}

// ---- CRC-32 --------------------------------------------------------------------

TEST(Crc32, KnownValuesAndEmptyOrNegativeLengths) {
  const std::string digits = "123456789";
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  Bytes everyByte(256);
  for (int i = 0; i < 256; ++i) everyByte[i] = static_cast<uint8_t>(i);
  // The length is passed separately so that it can differ from the text's size, including negative
  // values.
  const auto crc = [](const std::string& text, int32_t length) {
    return loader::Crc32(reinterpret_cast<const uint8_t*>(text.data()), length);
  };
  EXPECT_EQ(crc(digits, 9), 0xCBF43926u);  // the check value
  EXPECT_EQ(crc(fox, static_cast<int32_t>(fox.size())), 0x414FA339u);
  EXPECT_EQ(loader::Crc32(everyByte.data(), 256), 0x29058C73u);  // every table entry used
  // Any length of zero or below reads nothing and gives 0, the CRC-32 of empty input. INT32_MIN,
  // the most negative length, is no exception.
  EXPECT_EQ(crc(digits, 0), 0u);
  EXPECT_EQ(crc(digits, -1), 0u);
  EXPECT_EQ(crc(digits, INT32_MIN), 0u);
}

// ---- The locator check ------------------------------------------------------------

struct LocatorRow {
  // shows names the row in the trace. edit and machine may be null, and a null one is skipped.
  const char* shows;
  std::function<void(Bytes&)> edit;                                  // on a copy of the base package
  std::function<void(sim::SimulatedWindows&, const Bytes&)> machine;  // after it is installed
  Outcome outcome;
};

// Every file built here stays far below 4 GiB, so the cast keeps the whole size.
uint32_t Size(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

// The loader's file reported 4 GiB longer than its bytes.
void FourGiBMore(sim::SimulatedWindows& win, const Bytes& bytes) {
  // (1 << 32) + size has low 32 bits equal to size and a high part of 1. A minimum above the low
  // part is still met through the high part, while DetachedFileSize is compared with the low part
  // only.
  win.SetReportedFileSize(win.modulePath, (1ull << 32) + bytes.size());
}

// The base package with the checksum field fitted to the range the locator names.
void FitChecksum(Bytes& bytes) {
  // Reads HeaderOffset and ChecksumLength as they stand after the row's other edits, so it must
  // come last in any edit that uses it.
  const uint32_t length = Get32(bytes, kChecksumLength);
  Put32(bytes, kChecksum, ReferenceCrc(bytes, Get32(bytes, kHeaderOffset), length));
}

const std::vector<LocatorRow>& LocatorRows() {
  static const std::vector<LocatorRow> rows = {
      {"the package as built, a signature after it", nullptr, nullptr, Outcome::Passes},
      {"no package: locator all zero", [](Bytes& b) { std::fill(b.begin() + 128, b.begin() + 152, 0); }, nullptr,
       Outcome::Damaged},
      {"file of 151 bytes: the locator cannot be read whole", [](Bytes& b) { b.resize(151); }, nullptr,
       Outcome::Damaged},
      {"HeaderOffset 0, even with a checksum that fits the bytes from offset 0",
       [](Bytes& b) {
         // With HeaderOffset 0 the range starts inside the image itself. The fitted checksum shows
         // that the refusal comes from the offset, not from a mismatch.
         Put32(b, kHeaderOffset, 0);
         FitChecksum(b);
       },
       nullptr, Outcome::Damaged},
      {"DetachedFileSize one above the file size",
       [](Bytes& b) { Put32(b, kDetachedFileSize, Size(b) + 1); }, nullptr, Outcome::Truncated},
      {"DetachedFileSize equal to the file size", [](Bytes& b) { Put32(b, kDetachedFileSize, Size(b)); }, nullptr,
       Outcome::Passes},
      {"DetachedFileSize set: ExpectedSizeLow and ExpectedSizeHigh are not consulted",
       [](Bytes& b) {
         // ExpectedSizeHigh 7 would ask for at least 7 × 2^32 bytes, 28 GiB. The pass shows that
         // this field goes unread once DetachedFileSize is set.
         Put32(b, kDetachedFileSize, 1000);
         Put32(b, kExpectedSizeHigh, 7);
       },
       nullptr, Outcome::Passes},
      {"file one byte shorter than the minimum size",
       [](Bytes& b) { Put32(b, kExpectedSizeLow, Size(b) + 1); }, nullptr, Outcome::Truncated},
      {"minimum size of 4 GiB: ExpectedSizeHigh 1", [](Bytes& b) { Put32(b, kExpectedSizeHigh, 1); }, nullptr,
       Outcome::Truncated},
      {"ExpectedSizeHigh 0x80000000: a negative minimum that every file meets",
       [](Bytes& b) {
         // Read as a signed 64-bit minimum, high part 0x80000000 gives a negative value, so every
         // file size meets it. The next row's all-ones value is -1.
         Put32(b, kExpectedSizeLow, 0xFFFFFFFFu);
         Put32(b, kExpectedSizeHigh, 0x80000000u);
       },
       nullptr, Outcome::Passes},
      {"ExpectedSizeHigh 0xFFFFFFFF: negative as well",
       [](Bytes& b) {
         Put32(b, kExpectedSizeLow, 0xFFFFFFFFu);
         Put32(b, kExpectedSizeHigh, 0xFFFFFFFFu);
       },
       nullptr, Outcome::Passes},
      {"a 4 GiB file meets a minimum above its low 32 bits through its high part",
       [](Bytes& b) { Put32(b, kExpectedSizeLow, Size(b) + 1); },
       FourGiBMore,
       Outcome::Passes},
      {"a 4 GiB file is judged by its low 32 bits against DetachedFileSize",
       [](Bytes& b) { Put32(b, kDetachedFileSize, Size(b) + 1); },
       FourGiBMore,
       Outcome::Truncated},
      {"ChecksumLength 2^31, in a file of 4 GiB where the range fits: refused before its buffer is asked for",
       [](Bytes& b) { Put32(b, kChecksumLength, 0x80000000u); }, FourGiBMore, Outcome::Damaged},
      {"ChecksumLength 0xFFFFFFFF", [](Bytes& b) { Put32(b, kChecksumLength, 0xFFFFFFFFu); }, nullptr,
       Outcome::Damaged},
      {"HeaderOffset 2^31: unreachable, refused outright even in a file of 4 GiB where the range fits and the "
       "bytes where a failed move leaves the position would match",
       [](Bytes& b) {
         Put32(b, kHeaderOffset, 0x80000000u);
         // 152 is where the file position stands after the 24-byte locator read. The checksum fits
         // the bytes a read from there would get if the move to 2^31 did not happen.
         Put32(b, kChecksum, ReferenceCrc(b, 152, Get32(b, kChecksumLength)));
       },
       FourGiBMore, Outcome::Damaged},
      {"checksum range one byte beyond the end of the file",
       [](Bytes& b) {
         // The range is one byte longer than what remains from HeaderOffset to the end. The
         // checksum is fitted to the bytes that do exist, so only the short read can make this row
         // fail.
         Put32(b, kChecksumLength, Size(b) - Get32(b, kHeaderOffset) + 1);
         Put32(b, kChecksum, ReferenceCrc(b, Get32(b, kHeaderOffset), Size(b) - Get32(b, kHeaderOffset)));
       },
       nullptr, Outcome::Damaged},
      {"checksum range one byte beyond the end, with a Checksum that the unread byte would make fit",
       [](Bytes& b) {
         // available is the number of bytes readable from HeaderOffset on. Asking for one more
         // leaves the buffer's last byte unread, and the checksum is fitted as if that byte held
         // the fresh heap value. Only noticing the short read can refuse it.
         const uint32_t available = Size(b) - Get32(b, kHeaderOffset);
         Put32(b, kChecksumLength, available + 1);
         Bytes range(b.begin() + Get32(b, kHeaderOffset), b.end());
         range.push_back(sim::kFreshHeapByte);  // what the buffer holds where nothing was read
         Put32(b, kChecksum, ReferenceCrc(range, 0, range.size()));
       },
       nullptr, Outcome::Damaged},
      {"checksum range up to the last byte of the file",
       [](Bytes& b) {
         // The range ends exactly at the end of the file, the longest length that fits. This
         // passes, where one byte more fails.
         Put32(b, kChecksumLength, Size(b) - Get32(b, kHeaderOffset));
         FitChecksum(b);
       },
       nullptr, Outcome::Passes},
      {"Checksum differs", [](Bytes& b) { Put32(b, kChecksum, Get32(b, kChecksum) ^ 0x80000000u); }, nullptr,
       Outcome::Damaged},
      {"first byte of the range (the header's) changed", [](Bytes& b) { b[Get32(b, kHeaderOffset)] ^= 0x01; },
       nullptr, Outcome::Damaged},
      {"last byte of the range changed",
       [](Bytes& b) { b[Get32(b, kHeaderOffset) + Get32(b, kChecksumLength) - 1] ^= 0x40; }, nullptr,
       Outcome::Damaged},
      {"package byte right after the range changed: not noticed",
       [](Bytes& b) { b[Get32(b, kHeaderOffset) + Get32(b, kChecksumLength)] ^= 0xFF; }, nullptr, Outcome::Passes},
      {"ChecksumLength 0 and Checksum 0: an empty range",
       [](Bytes& b) {
         // An empty range has CRC-32 0, so Checksum 0 matches while Checksum 1 in the last row
         // does not.
         Put32(b, kChecksumLength, 0);
         Put32(b, kChecksum, 0);
       },
       nullptr, Outcome::Passes},
      {"ChecksumLength 1: a range of one byte",
       [](Bytes& b) {
         // A range of one byte, the header's first, with the checksum fitted to that byte.
         Put32(b, kChecksumLength, 1);
         FitChecksum(b);
       },
       nullptr, Outcome::Passes},
      {"ChecksumLength 0 and Checksum 1",
       [](Bytes& b) {
         Put32(b, kChecksumLength, 0);
         Put32(b, kChecksum, 1);
       },
       nullptr, Outcome::Damaged},
  };
  return rows;
}

TEST(CheckPackage, LocatorTable) {
  for (const LocatorRow& row : LocatorRows()) {
    SCOPED_TRACE(row.shows);
    Bytes bytes = BasePackage().bytes;
    if (row.edit) row.edit(bytes);
    sim::SimulatedWindows win;
    win.AddFile(win.modulePath, bytes);
    // machine runs after AddFile, so it can change how the installed file is reported.
    if (row.machine) row.machine(win, bytes);

    const CheckRun run = Check(win);
    ExpectNothingWritten(win);
    switch (row.outcome) {
      case Outcome::Passes:
        EXPECT_TRUE(run.returned);
        EXPECT_TRUE(win.messageBoxes.empty());
        // On a pass, the returned locator is the file's bytes 128 to 151 unchanged.
        EXPECT_EQ(Bytes(run.locator.Bytes, run.locator.Bytes + 24), Bytes(bytes.begin() + 128, bytes.begin() + 152));
        break;
      case Outcome::Damaged:
        ExpectFatal(win, run, kDamaged);
        break;
      case Outcome::Truncated:
        ExpectFatal(win, run, kTruncated);
        // The size test comes before any read of the package itself.
        EXPECT_EQ(win.CountEvents("ReadFile"), 1u);
        break;
    }
  }
}

// A download cut anywhere after the locator is "truncated", never "damaged",
// even when the cut lies after the checksum range and every byte it covers
// is there.
TEST(CheckPackage, ACutAfterTheLocatorIsTruncatedBeforeAnyReadOfThePackage) {
  const BuiltPackage& package = BasePackage();
  const uint32_t header = package.locator.HeaderOffset();
  const struct {
    const char* shows;
    uint32_t length;
  } cuts[] = {
      {"right after the locator", 152},
      {"right before the header", header},
      {"inside the header", header + 35},
      {"inside the checksum range", package.checksumRangeEnd - 1},
      {"right after the checksum range", package.checksumRangeEnd},
      {"one byte before the package's end", package.packageEnd - 1},
  };
  // The cut right after the checksum range needs package bytes beyond the range, which
  // extraOutside in BasePackage provides.
  ASSERT_LT(package.checksumRangeEnd, package.packageEnd);
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.shows);
    sim::SimulatedWindows win;
    // The file keeps only the first cut.length bytes, while the locator still describes the full
    // package.
    win.AddFile(win.modulePath, Bytes(package.bytes.begin(), package.bytes.begin() + cut.length));
    const CheckRun run = Check(win);
    ExpectFatal(win, run, kTruncated);
    EXPECT_EQ(win.CountEvents("ReadFile"), 1u);
    // The single read is the 24-byte locator; no byte of the range or the header is read.
    EXPECT_EQ(win.CountEvents("ReadFile 24"), 1u);
    ExpectNothingWritten(win);
  }
}

// ---- The example loader file -----------------------------------------------------

const uint8_t kExampleLocator[24] = {0x00, 0x0C, 0x03, 0x00, 0x77, 0xBD, 0x14, 0x00, 0xB6, 0xD3, 0xA3, 0x74,
                                     0x4D, 0x70, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Header bytes 0 to 45 and 58 to 69 as the example gives them; 46 to 57 are
// not shown and stay zero.
loader::PackageHeader ExampleHeader() {
  const uint8_t head[46] = {0x5D, 0x00, 0x00, 0x40, 0x00, 0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x80, 0xE3, 0x05, 0x0F, 0x27, 0x01, 0x46, 0x0C, 0x03, 0x00, 0x92, 0xBD,
                            0x07, 0x00, 0x30, 0xA2, 0x17, 0x00, 0xD8, 0xC9, 0x0A, 0x00, 0x01, 0x2B,
                            0x0C, 0x00, 0x30, 0x90, 0x2F, 0x00, 0x05, 0xFA, 0x16, 0x00};
  const uint8_t tail[12] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBF, 0xF6, 0x16, 0x00, 0xA3, 0x01};
  loader::PackageHeader header = {};
  std::copy(head, head + 46, header.Bytes);
  std::copy(tail, tail + 12, header.Bytes + 58);
  return header;
}

// The example loader file, 6,992,000 bytes: a 199,680-byte image, a package
// whose checksum range is 1,359,223 bytes long and which ends before offset
// 6,975,565, then three zero bytes and a 16,432-byte signature. The header is
// the example's, and the range's last four bytes are chosen so that its
// CRC-32 is the example's 0x74A3D3B6: the locator bytes come out exactly as
// in the example.
Bytes ExampleFile() {
  // The gap from the range's end to the package's end is 6,975,565 − 199,680 − 1,359,223 =
  // 5,416,662 bytes, filled by extraOutside.
  constexpr uint32_t kImageSize = 199680, kRangeLength = 1359223, kPackageEnd = 6975565;
  packagewriter::PackagePlan inputs = fixtures::DefaultPlan();
  inputs.stub = packagewriter::MinimalStub(kImageSize);
  // A build without extras shows the range length the plan alone produces. bare.checksumRangeEnd −
  // kImageSize is that length, and extraInside pads it to exactly kRangeLength.
  const BuiltPackage bare = packagewriter::BuildPackage(inputs);
  inputs.extraInside = Bytes(kRangeLength - (bare.checksumRangeEnd - kImageSize), 0x5A);
  inputs.extraOutside = Bytes(kPackageEnd - kImageSize - kRangeLength, 0xA5);
  inputs.trailing = Bytes(3, 0);
  // 16,432 signature bytes. With the three zeros before them, the file ends at 6,975,565 + 3 +
  // 16,432 = 6,992,000 bytes, the size asserted in the test.
  for (uint32_t i = 0; i < 16432; ++i) inputs.trailing.push_back(static_cast<uint8_t>(i * 7));
  BuiltPackage package = packagewriter::BuildPackage(inputs);
  EXPECT_EQ(package.locator.HeaderOffset(), kImageSize);
  EXPECT_EQ(package.checksumRangeEnd, kImageSize + kRangeLength);
  EXPECT_EQ(package.packageEnd, kPackageEnd);

  const loader::PackageHeader header = ExampleHeader();
  // Order matters. The example header overwrites bytes inside the range, so the checksum is forced
  // after it. The locator at 128 lies outside the range, which starts at 199,680, so writing it
  // last cannot disturb the CRC.
  std::copy(header.Bytes, header.Bytes + 70, package.bytes.begin() + kImageSize);
  ForceCrc(package.bytes, kImageSize, kImageSize + kRangeLength, 0x74A3D3B6u);
  EXPECT_EQ(ReferenceCrc(package.bytes, kImageSize, kRangeLength), 0x74A3D3B6u);
  std::copy(kExampleLocator, kExampleLocator + 24, package.bytes.begin() + 128);
  return package.bytes;
}

TEST(CheckPackage, ExampleLocatorDecodesAndItsFilePasses) {
  loader::PackageLocator example;
  std::copy(kExampleLocator, kExampleLocator + 24, example.Bytes);
  EXPECT_EQ(example.HeaderOffset(), 199680u);
  EXPECT_EQ(example.ChecksumLength(), 1359223u);
  EXPECT_EQ(example.Checksum(), 0x74A3D3B6u);
  // ExpectedSizeLow is the package's end, not the file's size, so the 16,435 bytes after the
  // package do not trip the size test.
  EXPECT_EQ(example.ExpectedSizeLow(), 6975565u);
  EXPECT_EQ(example.ExpectedSizeHigh(), 0u);
  EXPECT_EQ(example.DetachedFileSize(), 0u);

  sim::SimulatedWindows win;
  const Bytes file = ExampleFile();
  ASSERT_EQ(file.size(), 6992000u);
  win.AddFile(win.modulePath, file);
  const CheckRun run = Check(win, true);
  ASSERT_TRUE(run.returned);
  EXPECT_TRUE(win.messageBoxes.empty());
  EXPECT_EQ(Bytes(run.locator.Bytes, run.locator.Bytes + 24), Bytes(kExampleLocator, kExampleLocator + 24));
  // One read of the whole range, in one block.
  EXPECT_EQ(win.CountEvents("ReadFile 1359223"), 1u);
  // The range's buffer is a single allocation of exactly ChecksumLength bytes.
  EXPECT_EQ(win.CountEvents("HeapAlloc 1359223"), 1u);
  EXPECT_EQ(win.heapInUse, 0u) << "the range's buffer is freed before the header is read";
  ExpectNothingWritten(win);

  // The header read at HeaderOffset decodes to the example's table.
  const loader::PackageHeader& h = run.header;
  EXPECT_EQ(h.LzmaPropertiesByte(), 0x5D);  // lc 3, lp 0, pb 2: (2 * 5 + 0) * 9 + 3
  // 4,194,304 is 2^22 bytes, 4 MiB.
  EXPECT_EQ(h.LzmaDictionarySize(), 4194304u);
  for (unsigned element = 0; element < 64; ++element) {
    // Every element from WindowsXP to Windows10 is expected to be supported, plus element 63;
    // every other element is not.
    const bool expected = (element >= loader::WindowsXP && element <= loader::Windows10) || element == 63;
    EXPECT_EQ(h.Supports(element), expected) << "element " << element;
  }
  EXPECT_EQ(h.MinReleaseId(), 1507);
  EXPECT_EQ(h.MaxReleaseId(), 9999);
  EXPECT_EQ(h.ElevationMode(), 1);
  // 199,750 is 70 bytes past HeaderOffset 199,680, so the 32-bit payload starts right after the
  // 70-byte header.
  EXPECT_EQ(h.Payload32().FileOffset, 199750u);
  EXPECT_EQ(h.Payload32().CompressedSize, 507282u);
  EXPECT_EQ(h.Payload32().DecompressedSize, 1548848u);
  // 707,032 = 199,750 + 507,282: the 64-bit payload starts where the 32-bit payload's compressed
  // bytes end.
  EXPECT_EQ(h.Payload64().FileOffset, 707032u);
  EXPECT_EQ(h.Payload64().CompressedSize, 797441u);
  EXPECT_EQ(h.Payload64().DecompressedSize, 3117104u);
  // No accessor covers bytes 42 to 45, so the field is read raw.
  EXPECT_EQ(loader::ReadLittle32(h.Bytes + 42), 1505797u);
  EXPECT_EQ(h.ArchitectureMessage().Offset, 0u);
  EXPECT_EQ(h.ArchitectureMessage().Length, 0);
  EXPECT_EQ(h.SystemMessage().Offset, 1504959u);
  EXPECT_EQ(h.SystemMessage().Length, 419);
}

// ---- The header read -------------------------------------------------------------

TEST(ReadPackageHeader, FieldsAreTakenAsStored) {
  packagewriter::PackagePlan inputs = fixtures::DefaultPlan();
  inputs.supportedSystems = ~0ull;  // elements 11 to 62 present too
  // 7 is stored and read back unchanged; this test does not ask what the loader makes of it.
  inputs.elevationMode = 7;
  const BuiltPackage package = packagewriter::BuildPackage(inputs);
  sim::SimulatedWindows win;
  win.AddFile(win.modulePath, package.bytes);
  const CheckRun run = Check(win, true);
  ASSERT_TRUE(run.returned);
  EXPECT_TRUE(win.messageBoxes.empty());
  // All 70 header bytes come back exactly as the writer laid them down.
  EXPECT_EQ(Bytes(run.header.Bytes, run.header.Bytes + 70), Bytes(package.header.Bytes, package.header.Bytes + 70));
  EXPECT_EQ(run.header.ElevationMode(), 7);
  for (unsigned element = 11; element <= 62; ++element) EXPECT_TRUE(run.header.Supports(element)) << element;
}

// The checksum range may be shorter than the header; the header is then read
// as it stands, or, when the file ends inside it, the run ends as damaged.
TEST(ReadPackageHeader, AHeaderPastTheEndOfTheFileIsDamaged) {
  const struct {
    const char* shows;
    uint32_t bytesFromHeaderToEnd;
    bool returns;
  } rows[] = {
      {"header whole, checksum range of 10 bytes", 70, true},
      {"file ends 30 bytes into the header", 30, false},
      {"file ends one byte short of the header's end", 69, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    Bytes bytes = BasePackage().bytes;
    // HeaderOffset is placed so that exactly bytesFromHeaderToEnd bytes follow it. The 10-byte
    // range always fits, so only the header read can fail.
    const uint32_t headerOffset = Size(bytes) - row.bytesFromHeaderToEnd;
    Put32(bytes, kHeaderOffset, headerOffset);
    Put32(bytes, kChecksumLength, 10);
    // Setting ExpectedSizeLow to the file's size keeps the size test passing. FitChecksum comes
    // last because it reads the edited offset and length.
    Put32(bytes, kExpectedSizeLow, Size(bytes));
    FitChecksum(bytes);
    sim::SimulatedWindows win;
    win.AddFile(win.modulePath, bytes);

    const CheckRun run = Check(win, true);
    ExpectNothingWritten(win);
    if (row.returns) {
      EXPECT_TRUE(run.returned);
      // With 70 bytes left to the end, the header is the file's last 70 bytes.
      EXPECT_EQ(Bytes(run.header.Bytes, run.header.Bytes + 70), Bytes(bytes.begin() + headerOffset, bytes.end()));
    } else {
      ExpectFatal(win, run, kDamaged);
      // A single 70-byte read shows that the header read was attempted and came up short.
      EXPECT_EQ(win.CountEvents("ReadFile 70"), 1u) << "CheckPackage let the file pass";
    }
  }
}

// ---- The whole run ----------------------------------------------------------------

// A loader path longer than 260 characters is cut there: on Windows XP the
// cut path fills the whole buffer without NUL.
TEST(FatalErrors, EachTextExactlyInABoxCaptionedWithTheLoadersPath) {
  const struct {
    loader::FatalError error;
    const char* text;
  } rows[] = {
      {loader::FatalError::PackageDamaged, kDamaged},
      {loader::FatalError::PackageTruncated, kTruncated},
      {loader::FatalError::TempCopyFailed, kTempCopyFailed},
      {loader::FatalError::LaunchFailed, kLaunchFailed},
  };
  // 300 'd's put the path well past 260 characters; the expected caption is its first 260.
  const std::string longPath = "E:\\" + std::string(300, 'd') + "\\My Setup.exe";
  const struct {
    std::string path, caption;
  } paths[] = {
      {"E:\\Some Folder\\My Setup.exe", "E:\\Some Folder\\My Setup.exe"},
      {longPath, longPath.substr(0, 260)},
  };
  for (const auto& row : rows) {
    for (const auto& path : paths) {
      SCOPED_TRACE(std::string(row.text) + " " + path.path);
      sim::SimulatedWindows win;
      win.modulePath = path.path;
      // Version 5.1, build 2600, is Windows XP, the system on which the cut path fills the whole
      // buffer.
      win.version = {5, 1, 2600, 2};
      const sim::ProcessResult result = sim::RunProcess([&] { loader::ShowFatalError(row.error); });
      EXPECT_TRUE(result.exitProcessCalled);
      EXPECT_EQ(result.exitCode, 0u);
      ASSERT_EQ(win.messageBoxes.size(), 1u);
      EXPECT_EQ(win.messageBoxes[0].text, row.text);
      EXPECT_EQ(win.messageBoxes[0].caption, path.caption);
      EXPECT_EQ(win.messageBoxes[0].style, 0x10u);
      // ExitProcess is the last event, so nothing runs after the box is shown.
      EXPECT_EQ(win.events.back(), "ExitProcess 0");
    }
  }
}

TEST(RunLoader, AnUnusableLoaderFileEndsTheRunBeforeAnythingElse) {
  const struct {
    const char* shows;
    std::function<void(sim::SimulatedWindows&)> machine;
    const char* text;
    size_t reads;  // ReadFile calls before the end
  } rows[] = {
      {"the loader's file held open for writing elsewhere",
       [](sim::SimulatedWindows& win) {
         win.AddFile(win.modulePath, BasePackage().bytes);
         // The loader's own open fails, so no read happens, and the box shows the damaged text
         // rather than a text of its own.
         win.openFails = true;
       },
       kDamaged, 0},
      {"a loader image without a package",
       [](sim::SimulatedWindows& win) { win.AddFile(win.modulePath, packagewriter::MinimalStub()); }, kDamaged, 1},
      {"a download cut inside the package",
       [](sim::SimulatedWindows& win) {
         const Bytes& bytes = BasePackage().bytes;
         // 2,000 bytes hold the locator but not the whole package. The locator read is the only
         // read before the size test ends the run.
         win.AddFile(win.modulePath, Bytes(bytes.begin(), bytes.begin() + 2000));
       },
       kTruncated, 1},
      {"a changed byte in the checksum range",
       [](sim::SimulatedWindows& win) {
         Bytes bytes = BasePackage().bytes;
         // A byte changed 100 bytes into the range passes the size test. The CRC catches it after
         // the second read, the read of the range.
         bytes[BasePackage().locator.HeaderOffset() + 100] ^= 0x08;
         win.AddFile(win.modulePath, bytes);
       },
       kDamaged, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    sim::SimulatedWindows win;
    // A path of its own, so the caption check shows the caption comes from the module path.
    win.modulePath = "D:\\Setup Files\\product-setup.exe";
    row.machine(win);

    const sim::ProcessResult result = loader::RunLoaderProcess();
    EXPECT_TRUE(result.exitProcessCalled);
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(win.messageBoxes.size(), 1u);
    EXPECT_EQ(win.messageBoxes[0].text, row.text);
    EXPECT_EQ(win.messageBoxes[0].caption, "D:\\Setup Files\\product-setup.exe");
    EXPECT_EQ(win.messageBoxes[0].style, 0x10u);
    EXPECT_EQ(win.CountEvents("ReadFile"), row.reads);
    EXPECT_EQ(win.CountEvents("GetVersionExA"), 0u) << "the run went no further";
    EXPECT_TRUE(win.launches.empty());
    ExpectNothingWritten(win);
  }
}

}  // namespace
