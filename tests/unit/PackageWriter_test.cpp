// The package writer: what it builds reads back through the loader's own
// records, decodes as the loader decodes, and is refused when the loader
// could not use it.
#include <gtest/gtest.h>
#include <lzma.h>
#include <string.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/CRC32.h"
#include "package/StubTypes.h"
#include "tests/support/Packages.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

using packagewriter::Bytes;
using packagewriter::BuildPackage;
using packagewriter::BuiltPackage;
using packagewriter::PackagePlan;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

// Decodes one payload as the loader does: raw LZMA1, window max(dictionary,
// 4096), output room the decompressed size, stopping when it is full, at an
// end marker or at an error. Returns the bytes produced.
Bytes DecodeLikeLoader(const Bytes& file, const loader::PackageHeader& header, const loader::PayloadDescriptor& d) {
  // The properties byte packs three values as (pb * 5 + lp) * 9 + lc, and these lines undo that.
  // For example, byte 93 gives lc = 93 % 9 = 3, lp = (93 / 9) % 5 = 10 % 5 = 0 and pb = 93 / 45 =
  // 2.
  lzma_options_lzma options{};
  const uint8_t b = header.LzmaPropertiesByte();
  options.lc = b % 9;
  options.lp = (b / 9) % 5;
  options.pb = b / 45;
  // The header may state a dictionary below 4096, even 0. The window is still at least 4096 bytes
  // here, so such packages decode as the loader decodes them.
  options.dict_size = std::max<uint32_t>(header.LzmaDictionarySize(), 4096);
  // A raw decoder reads no header of its own. Every property comes from the package header, and
  // the filter list ends with the LZMA_VLI_UNKNOWN entry.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
  // Output room is exactly the declared size, so the decoder can never produce more than the
  // descriptor promises.
  Bytes out(d.DecompressedSize);
  // Input is the descriptor's range of the file, taken without a bounds check. Each descriptor
  // passed here must lie inside `file`.
  stream.next_in = file.data() + d.FileOffset;
  stream.avail_in = d.CompressedSize;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // The loop ends on the first return other than LZMA_OK, which covers an end marker
  // (LZMA_STREAM_END) and every error, or once the output room is full.
  while (stream.avail_out > 0 && lzma_code(&stream, LZMA_RUN) == LZMA_OK) {
  }
  // Cutting to what was actually produced lets a short or failed decode compare unequal, instead
  // of matching a buffer padded with zero bytes.
  out.resize(stream.total_out);
  lzma_end(&stream);
  return out;
}

// Length counts UTF-16 units, not bytes. Each unit is read little-endian at Offset + 2 * i, so a
// Length of 3 reads 6 bytes.
std::u16string StoredText(const Bytes& file, const loader::MessageRef& ref) {
  std::u16string text;
  for (uint32_t i = 0; i < ref.Length; ++i)
    text += static_cast<char16_t>(loader::ReadLittle16(file.data() + ref.Offset + 2 * i));
  return text;
}

// Copies the fixed-size record out of the file. The file must extend at least that far past
// kLocatorOffset.
loader::PackageLocator LocatorIn(const Bytes& file) {
  loader::PackageLocator locator;
  memcpy(locator.Bytes, file.data() + loader::kLocatorOffset, sizeof locator.Bytes);
  return locator;
}

// Same as LocatorIn, but at a caller-given offset, normally the locator's HeaderOffset.
loader::PackageHeader HeaderIn(const Bytes& file, uint32_t offset) {
  loader::PackageHeader header;
  memcpy(header.Bytes, file.data() + offset, sizeof header.Bytes);
  return header;
}

// The baseline plan that most rows and tests change one part of. The system text carries %USER%
// and a CRLF, so both are stored exactly as given.
PackagePlan BothPayloads() {
  PackagePlan inputs;
  inputs.stub = packagewriter::MinimalStub(700);
  inputs.setup32 = fixtures::SetupProgram(3000, 32);
  inputs.setup64 = fixtures::SetupProgram(5000, 64, fixtures::Program64());
  inputs.architectureMessage = u"Not for this architecture.";
  inputs.systemMessage = u"Not for %USER%.\r\nSorry.";
  return inputs;
}

struct LayoutRow {
  const char* what;
  PackagePlan inputs;
};

// Each row starts from BothPayloads and changes only the settings its label names. A failure can
// then be traced to that setting.
std::vector<LayoutRow> LayoutRows() {
  std::vector<LayoutRow> rows;
  rows.push_back({"both payloads, both texts, defaults", BothPayloads()});
  {
    PackagePlan s = BothPayloads();
    s.lzma.endMarker = true;
    s.lzma.preset = 1;
    rows.push_back({"end marker, preset 1", s});
  }
  {
    PackagePlan s = BothPayloads();
    // With the 64-bit program removed, without64 decides what the 64-bit descriptor's FileOffset
    // holds; the check below compares it to kRefuse64BitWindows or 0.
    s.setup64.reset();
    s.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
    s.architectureMessage.clear();
    rows.push_back({"32-bit only, refusing 64-bit Windows, empty architecture text", s});
  }
  {
    PackagePlan s = BothPayloads();
    s.setup64.reset();
    s.systemMessage.clear();
    rows.push_back({"32-bit only for every Windows, empty system text", s});
  }
  {
    PackagePlan s = BothPayloads();
    s.setup32.reset();
    // Bits 5 through 10 are set (0x7E0), plus bit 63. SystemNamesMatchElements maps these elements
    // to xp through 10, and 63 to later.
    s.supportedSystems = 0x80000000000007E0ull;
    s.minReleaseId = 1507;
    s.maxReleaseId = 9999;
    s.elevationMode = 1;
    rows.push_back({"64-bit only, systems XP and later, release range, elevation 1", s});
  }
  {
    PackagePlan s = BothPayloads();
    s.extraInside = Filled(33, 0xAA);
    s.extraOutside = Filled(17, 0xBB);
    s.trailing = Filled(50, 0xCC);
    s.detached = true;
    s.elevationMode = 2;
    rows.push_back({"extra data in and after the range, trailing bytes, detached", s});
  }
  {
    PackagePlan s = BothPayloads();
    // An explicit 0 is stored unchanged. Reading it still works because DecodeLikeLoader, like the
    // loader, raises the window to 4096.
    s.lzma.dictionarySize = 0;
    s.lzma.lc = 0;
    s.lzma.lp = 4;
    s.lzma.pb = 4;
    rows.push_back({"dictionary 0 stored as asked, lc 0 lp 4 pb 4", s});
  }
  {
    PackagePlan s = BothPayloads();
    // An empty program differs from a reset one: it is still a payload and gets a descriptor with
    // a real offset.
    s.setup32 = Bytes();
    s.setup64 = fixtures::SetupProgram(1, 1);
    rows.push_back({"empty and one-byte programs", s});
  }
  return rows;
}

TEST(PackageWriterTest, BuiltPackageReadsBackAsAsked) {
  for (const LayoutRow& row : LayoutRows()) {
    SCOPED_TRACE(row.what);
    const PackagePlan& inputs = row.inputs;
    const BuiltPackage built = BuildPackage(inputs);
    const Bytes& file = built.bytes;

    const loader::PackageLocator locator = LocatorIn(file);
    EXPECT_EQ(memcmp(locator.Bytes, built.locator.Bytes, 24), 0);
    // The header is placed directly after the stub, so its offset equals the stub's size.
    EXPECT_EQ(locator.HeaderOffset(), inputs.stub.size());
    EXPECT_EQ(locator.HeaderOffset() + locator.ChecksumLength(), built.checksumRangeEnd);
    EXPECT_EQ(loader::Crc32(file.data() + locator.HeaderOffset(), static_cast<int32_t>(locator.ChecksumLength())),
              locator.Checksum());
    // The expected size is the package's end, not the file's end, so trailing bytes added after
    // building do not change it.
    EXPECT_EQ(locator.ExpectedSizeLow(), built.packageEnd);
    EXPECT_EQ(locator.ExpectedSizeHigh(), 0u);
    EXPECT_EQ(built.packageEnd, file.size() - inputs.trailing.size());
    EXPECT_EQ(built.checksumRangeEnd, built.packageEnd - inputs.extraOutside.size());
    EXPECT_EQ(locator.DetachedFileSize(), inputs.detached ? built.packageEnd : 0u);
    // Only stub bytes 128 through 151 may differ. These two comparisons cover everything before
    // and after that slot.
    EXPECT_TRUE(std::equal(inputs.stub.begin(), inputs.stub.begin() + 128, file.begin()));
    EXPECT_TRUE(std::equal(inputs.stub.begin() + 152, inputs.stub.end(), file.begin() + 152));

    const loader::PackageHeader header = HeaderIn(file, locator.HeaderOffset());
    EXPECT_EQ(memcmp(header.Bytes, built.header.Bytes, 70), 0);
    // The row with lc 0, lp 4, pb 4 expects (4 * 5 + 4) * 9 + 0 = 216.
    EXPECT_EQ(header.LzmaPropertiesByte(), (inputs.lzma.pb * 5 + inputs.lzma.lp) * 9 + inputs.lzma.lc);
    // When no size is given, the stated size is derived from the preset and the programs;
    // StatedDictionaryFitsTheLargestProgram checks that.
    if (inputs.lzma.dictionarySize) {
      EXPECT_EQ(header.LzmaDictionarySize(), *inputs.lzma.dictionarySize);
    }
    // Bit n of supportedSystems must become element n of the header's set, for all 64 bits.
    for (unsigned n = 0; n < 64; ++n) EXPECT_EQ(header.Supports(n), ((inputs.supportedSystems >> n) & 1) != 0) << n;
    EXPECT_EQ(header.MinReleaseId(), inputs.minReleaseId);
    EXPECT_EQ(header.MaxReleaseId(), inputs.maxReleaseId);
    EXPECT_EQ(header.ElevationMode(), inputs.elevationMode);
    // Header bytes 46 through 57 must stay zero in every layout.
    for (int i = 46; i < 58; ++i) EXPECT_EQ(header.Bytes[i], 0) << i;

    const loader::PayloadDescriptor p32 = header.Payload32(), p64 = header.Payload64();
    if (inputs.setup32) {
      // The first payload starts right after the 70-byte header.
      EXPECT_EQ(p32.FileOffset, locator.HeaderOffset() + 70);
      EXPECT_EQ(p32.DecompressedSize, inputs.setup32->size());
      EXPECT_EQ(DecodeLikeLoader(file, header, p32), *inputs.setup32);
    } else {
      EXPECT_EQ(p32.FileOffset, 0u);
    }
    if (inputs.setup64) {
      // The 64-bit payload follows the 32-bit one. In the 64-bit-only row this demands that the
      // absent 32-bit descriptor's compressed size be 0.
      EXPECT_EQ(p64.FileOffset, locator.HeaderOffset() + 70 + p32.CompressedSize);
      EXPECT_EQ(p64.DecompressedSize, inputs.setup64->size());
      EXPECT_EQ(DecodeLikeLoader(file, header, p64), *inputs.setup64);
    } else {
      EXPECT_EQ(p64.FileOffset,
                inputs.without64 == packagewriter::Declare64::RefuseOn64BitWindows ? loader::kRefuse64BitWindows : 0u);
    }

    const loader::MessageRef arch = header.ArchitectureMessage(), sys = header.SystemMessage();
    EXPECT_EQ(arch.Length, inputs.architectureMessage.size());
    EXPECT_EQ(sys.Length, inputs.systemMessage.size());
    EXPECT_EQ(arch.Offset, built.architectureMessageOffset);
    EXPECT_EQ(sys.Offset, built.systemMessageOffset);
    // An empty text is recorded with offset 0, not a position inside the file.
    if (arch.Length == 0) {
      EXPECT_EQ(arch.Offset, 0u);
    }
    if (sys.Length == 0) {
      EXPECT_EQ(sys.Offset, 0u);
    } else {
      // The system text must end exactly where the header's field at byte 42 points, that is, at
      // the end of the texts.
      EXPECT_EQ(sys.Offset + 2u * sys.Length, loader::ReadLittle32(header.Bytes + 42));
    }
    EXPECT_EQ(StoredText(file, arch), inputs.architectureMessage);
    EXPECT_EQ(StoredText(file, sys), inputs.systemMessage);
    // Only extraInside lies between the texts and the end of the checksum range, so subtracting
    // its size gives the texts' end.
    const uint32_t textsEnd = built.checksumRangeEnd - inputs.extraInside.size();
    EXPECT_EQ(loader::ReadLittle32(header.Bytes + 42), textsEnd);
    EXPECT_TRUE(std::equal(inputs.extraInside.begin(), inputs.extraInside.end(), file.begin() + textsEnd));
    EXPECT_TRUE(std::equal(inputs.trailing.begin(), inputs.trailing.end(), file.end() - inputs.trailing.size()));
  }
}

TEST(PackageWriterTest, SamePlanGivesSameBytes) {
  PackagePlan inputs = BothPayloads();
  // Building twice must yield identical bytes. Compressing on threads must not make the output
  // depend on timing.
  inputs.setup64 = fixtures::SetupProgram(1200u << 10, 7, fixtures::Program64());  // more than one input piece
  inputs.lzma.preset = 1;
  EXPECT_EQ(BuildPackage(inputs).bytes, BuildPackage(inputs).bytes);
}

// The window the header states, which the loader allocates whole: the
// preset's own, cut to the largest program, unless one is given.
TEST(PackageWriterTest, StatedDictionaryFitsTheLargestProgram) {
  EXPECT_EQ(packagewriter::PresetDictionarySize(0), 256u << 10);
  EXPECT_EQ(packagewriter::PresetDictionarySize(6), 8u << 20);
  EXPECT_EQ(packagewriter::PresetDictionarySize(9), 64u << 20);
  struct Row {
    const char* what;
    size_t size32, size64;
    void (*change)(packagewriter::LzmaSettings&);
    uint32_t stated;
  };
  // Each row shows one way to get the stated size. Preset 6's 8 MiB is cut to the larger program,
  // 70000 or 90000. Programs of 0 and 1 bytes are raised to 4096. A given size is kept even when
  // it is 100, below 4096. wholeProgram lifts preset 0's 262144 up to 300000.
  const Row rows[] = {
      {"preset 6, the larger program the 64-bit one", 3000, 70000, [](packagewriter::LzmaSettings&) {}, 70000},
      {"preset 6, the larger program the 32-bit one", 90000, 5000, [](packagewriter::LzmaSettings&) {}, 90000},
      {"preset 0's 256 KiB below the program", 300000, 1000, [](packagewriter::LzmaSettings& l) { l.preset = 0; },
       256u << 10},
      {"programs of 0 and 1 bytes: at least 4 KiB", 0, 1, [](packagewriter::LzmaSettings&) {}, 4096},
      {"given: stored as given, above the programs", 3000, 5000,
       [](packagewriter::LzmaSettings& l) { l.dictionarySize = 1u << 20; }, 1u << 20},
      {"given: stored as given, below 4 KiB", 3000, 5000, [](packagewriter::LzmaSettings& l) { l.dictionarySize = 100; },
       100},
      {"whole program, beyond preset 0's", 300000, 1000,
       [](packagewriter::LzmaSettings& l) { l.preset = 0, l.wholeProgram = true; }, 300000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PackagePlan inputs = BothPayloads();
    inputs.setup32 = fixtures::SetupProgram(row.size32, 32);
    inputs.setup64 = fixtures::SetupProgram(row.size64, 64, fixtures::Program64());
    // The change runs after the programs are set, so only the LZMA settings differ between rows.
    row.change(inputs.lzma);
    const BuiltPackage built = BuildPackage(inputs);
    EXPECT_EQ(built.header.LzmaDictionarySize(), row.stated);
    EXPECT_EQ(DecodeLikeLoader(built.bytes, built.header, built.header.Payload32()), *inputs.setup32);
    EXPECT_EQ(DecodeLikeLoader(built.bytes, built.header, built.header.Payload64()), *inputs.setup64);
  }
}

// The two payloads are compressed on two threads; each stream is exactly
// what compressing its program alone gives, and the progress comes from one
// thread at a time, ends at the whole input and never goes back.
TEST(PackageWriterTest, BothPayloadsAtOnceGiveTheStreamsOfEachAlone) {
  PackagePlan inputs = BothPayloads();
  inputs.setup32 = fixtures::SetupProgram(1100u << 10, 32);  // more than one input piece each
  inputs.setup64 = fixtures::SetupProgram(1050u << 10, 64, fixtures::Program64());
  inputs.lzma.preset = 0;
  std::atomic<int> reporting{0};
  uint64_t last = 0;
  bool overlapped = false, named = true;
  const BuiltPackage built = BuildPackage(inputs, [&](const std::string& payload, uint64_t done, uint64_t total) {
    // fetch_add returns the earlier count. A nonzero value means another thread's report had not
    // yet returned, so the two calls overlapped.
    overlapped |= reporting.fetch_add(1) != 0;
    // Progress is reported for both programs together, under the one name "setup32 and setup64",
    // with their summed size as the total.
    named &= payload == "setup32 and setup64" && total == inputs.setup32->size() + inputs.setup64->size();
    EXPECT_GE(done, last);
    last = done;
    reporting.fetch_sub(1);
  });
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(named);
  EXPECT_EQ(last, inputs.setup32->size() + inputs.setup64->size());
  const auto stream = [&](const loader::PayloadDescriptor& d) {
    return Bytes(built.bytes.begin() + d.FileOffset, built.bytes.begin() + d.FileOffset + d.CompressedSize);
  };
  // Compressing the two programs at once must give, byte for byte, the stream that CompressRaw
  // gives for each program on its own.
  EXPECT_EQ(stream(built.header.Payload32()), packagewriter::CompressRaw(*inputs.setup32, inputs.lzma));
  EXPECT_EQ(stream(built.header.Payload64()), packagewriter::CompressRaw(*inputs.setup64, inputs.lzma));
}

// The "e" variant is another encoder setting, not a no-op, and decodes alike.
TEST(PackageWriterTest, ExtremeVariantIsItsOwnSetting) {
  PackagePlan inputs = BothPayloads();
  inputs.setup32 = fixtures::SetupProgram(100000, 32);
  inputs.lzma.preset = 0;
  const Bytes normal = packagewriter::CompressRaw(*inputs.setup32, inputs.lzma);
  inputs.lzma.extreme = true;
  // If extreme changed nothing, these two streams would be equal.
  EXPECT_NE(packagewriter::CompressRaw(*inputs.setup32, inputs.lzma), normal);
  const BuiltPackage built = BuildPackage(inputs);
  EXPECT_EQ(DecodeLikeLoader(built.bytes, built.header, built.header.Payload32()), *inputs.setup32);
}

// Decodes `stream` with liblzma's strict LZMA1EXT decoder, told the size and
// whether an end marker may follow; returns whether it ended cleanly having
// used every compressed byte.
bool DecodesStrictly(const Bytes& stream, const Bytes& expected, bool allowEndMarker) {
  lzma_options_lzma options{};
  // Preset 6 supplies lc, lp, pb and the dictionary. For the plain stream to decode cleanly, the
  // writer's default settings must use the same lc, lp and pb.
  lzma_lzma_preset(&options, 6);
  options.ext_flags = allowEndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = static_cast<uint32_t>(expected.size());
  options.ext_size_high = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
  // The 16 spare bytes let an over-long decode show as a mismatch, instead of being cut off at the
  // expected size.
  Bytes out(expected.size() + 16);
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  out.resize(s.total_out);
  // A clean decode needs all three: a proper stream end, every compressed byte consumed, and
  // output equal to the expected bytes.
  const bool clean = ret == LZMA_STREAM_END && s.avail_in == 0 && out == expected;
  lzma_end(&s);
  return clean;
}

TEST(PackageWriterTest, EndMarkerOnlyWhenAsked) {
  const Bytes data = fixtures::SetupProgram(20000, 3);
  packagewriter::LzmaSettings settings;
  const Bytes plain = packagewriter::CompressRaw(data, settings);
  settings.endMarker = true;
  const Bytes marked = packagewriter::CompressRaw(data, settings);
  EXPECT_TRUE(DecodesStrictly(plain, data, /*allowEndMarker=*/false));
  // Without ALLOW_EOPM the decoder is told to stop at the known size, so an end marker after the
  // data must make the strict decode fail.
  EXPECT_FALSE(DecodesStrictly(marked, data, /*allowEndMarker=*/false));
  EXPECT_TRUE(DecodesStrictly(marked, data, /*allowEndMarker=*/true));
}

TEST(PackageWriterTest, ProgressReachesTheWholeInput) {
  const Bytes data = fixtures::SetupProgram(1100u << 10, 5);
  packagewriter::LzmaSettings fast;
  fast.preset = 0;
  uint64_t last = 0, calls = 0;
  packagewriter::CompressRaw(data, fast, [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, data.size());
    EXPECT_GE(done, last);
    last = done;
    ++calls;
  });
  EXPECT_EQ(last, data.size());
  // A 1100 KiB input must produce at least two reports, so progress cannot appear only at the end.
  EXPECT_GE(calls, 2u);
}

struct RefusalRow {
  const char* what;
  void (*change)(PackagePlan&);
  const char* reason;  // part of the message
};

// The limits sit at exact edges. A dictionary of 2^31 is refused, while LimitsAreAccepted builds
// with 0x7FFFFFFF. A text of 65536 units is refused, while one of 65535 is accepted.
const RefusalRow kRefusals[] = {
    {"stub too short for a PE header", [](PackagePlan& s) { s.stub.resize(200); }, "too short"},
    {"stub without MZ", [](PackagePlan& s) { s.stub[0] = 'X'; }, "MZ"},
    {"DOS header pointing to 128", [](PackagePlan& s) { loader::WriteLittle32(s.stub.data() + 0x3C, 128); },
     "not 256"},
    {"no PE header at 256", [](PackagePlan& s) { s.stub[257] = 'X'; }, "no PE header"},
    {"byte 151 of the locator slot taken", [](PackagePlan& s) { s.stub[151] = 1; }, "128..151 are not free"},
    {"stub carrying a package", [](PackagePlan& s) { s.stub = BuildPackage(BothPayloads()).bytes; },
     "already carries a package"},
    {"no payload", [](PackagePlan& s) { s.setup32.reset(), s.setup64.reset(); }, "no payload"},
    {"architecture text of 65536 units", [](PackagePlan& s) { s.architectureMessage.assign(65536, u'x'); },
     "65535"},
    {"system text of 65536 units", [](PackagePlan& s) { s.systemMessage.assign(65536, u'x'); }, "65535"},
    {"dictionary of 2^31", [](PackagePlan& s) { s.lzma.dictionarySize = 0x80000000u; }, "2^31"},
    {"pb 5", [](PackagePlan& s) { s.lzma.pb = 5; }, "out of range"},
    {"lc 4 with lp 1, beyond liblzma", [](PackagePlan& s) { s.lzma.lc = 4, s.lzma.lp = 1; }, "at most 4"},
    {"preset 10", [](PackagePlan& s) { s.lzma.preset = 10; }, "preset"},
};

TEST(PackageWriterTest, RefusesWhatTheLoaderCannotUse) {
  for (const RefusalRow& row : kRefusals) {
    SCOPED_TRACE(row.what);
    PackagePlan inputs = BothPayloads();
    row.change(inputs);
    try {
      BuildPackage(inputs);
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
      // Each refusal message must be a single line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

TEST(PackageWriterTest, LimitsAreAccepted) {
  PackagePlan inputs = BothPayloads();
  inputs.architectureMessage.assign(65535, u'a');
  inputs.lzma.dictionarySize = 0x7FFFFFFF;
  inputs.lzma.preset = 0;
  const BuiltPackage built = BuildPackage(inputs);
  EXPECT_EQ(built.header.ArchitectureMessage().Length, 65535);
  EXPECT_EQ(built.header.LzmaDictionarySize(), 0x7FFFFFFFu);
  EXPECT_EQ(DecodeLikeLoader(built.bytes, built.header, built.header.Payload32()), *inputs.setup32);
}

TEST(PackageWriterTest, RewriteStoresChangedRecords) {
  BuiltPackage built = BuildPackage(BothPayloads());
  const Bytes original = built.bytes;
  // Byte 17 lies inside the checksum range, so changing it makes the stored checksum stale until
  // Rewrite recomputes it.
  built.header.Bytes[17] = 7;
  packagewriter::Rewrite(built);
  EXPECT_EQ(built.bytes[built.locator.HeaderOffset() + 17], 7);
  EXPECT_EQ(LocatorIn(built.bytes).Checksum(),
            loader::Crc32(built.bytes.data() + built.locator.HeaderOffset(),
                          static_cast<int32_t>(built.locator.ChecksumLength())));

  // Without recomputing, the stale checksum stays.
  const uint32_t stale = built.locator.Checksum();
  built.header.Bytes[17] = 1;
  // Passing false stores the records but keeps whatever checksum the locator already holds.
  packagewriter::Rewrite(built, false);
  EXPECT_EQ(LocatorIn(built.bytes).Checksum(), stale);

  // A header moved past the end is written only as far as the file goes.
  loader::WriteLittle32(built.locator.Bytes, static_cast<uint32_t>(built.bytes.size() - 10));
  packagewriter::Rewrite(built, false);
  // Rewrite must not grow the file when the header reaches past its end.
  EXPECT_EQ(built.bytes.size(), original.size());
  EXPECT_EQ(LocatorIn(built.bytes).HeaderOffset(), original.size() - 10);
}

struct TextRow {
  const char* utf8;
  std::u16string utf16;
};

TEST(PackageWriterTest, TextFromUtf8MakesCrLfAndUtf16) {
  // A lone LF and a lone CR each become CRLF, and an existing CRLF stays as it is. So "\n\r\n\r"
  // gives three CRLF pairs. A code point above U+FFFF becomes a surrogate pair.
  const TextRow rows[] = {
      {"a\nb", u"a\r\nb"},
      {"a\r\nb", u"a\r\nb"},
      {"a\rb", u"a\r\nb"},
      {"\n\r\n\r", u"\r\n\r\n\r\n"},
      {"%USER% caf\xC3\xA9 \xE2\x82\xAC", u"%USER% caf\u00E9 \u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const TextRow& row : rows) EXPECT_EQ(packagewriter::TextFromUtf8(row.utf8), row.utf16) << row.utf8;

  // Malformed UTF-8 throws runtime_error rather than being converted.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "\xFF", "a\x80", "\xF4\x90\x80\x80"})
    EXPECT_THROW(packagewriter::TextFromUtf8(bad), std::runtime_error) << bad;
}

TEST(PackageWriterTest, SystemNamesMatchElements) {
  // Names and element numbers map both ways. Elements 0 to 10 are consecutive, and "later" is
  // element 63.
  const std::pair<const char*, int> rows[] = {{"95", 0},  {"98", 1}, {"me", 2}, {"nt4", 3},  {"2000", 4},
                                              {"xp", 5},  {"vista", 6}, {"7", 7}, {"8", 8}, {"8.1", 9},
                                              {"10", 10}, {"later", 63}};
  for (const auto& [name, element] : rows) {
    EXPECT_EQ(packagewriter::SystemElement(name), element);
    EXPECT_EQ(packagewriter::SystemElementName(element), name);
  }
  // Only these exact lowercase names are known: an unknown name or other letter case gives -1, and
  // an unnamed element gives an empty name.
  EXPECT_EQ(packagewriter::SystemElement("11"), -1);
  EXPECT_EQ(packagewriter::SystemElement("XP"), -1);
  EXPECT_EQ(packagewriter::SystemElementName(11), "");
}

}  // namespace
