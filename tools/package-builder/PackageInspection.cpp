/*
 * Checks a package file the way the loader would and records each outcome as a named pass, fail or
 * warning in a PackageInspection. InspectPackage reads the locator at its fixed offset, runs the
 * size test and the CRC-32 over the checksum range, then reads the header the locator points to.
 * From the header it derives the LZMA properties, the payload each Windows gets, the decoded
 * payloads, the program checks and the two message texts. A failed locator or a header beyond the
 * file ends the run early; any other failure is recorded and the run goes on. DecodedPayload
 * reuses the same decoding path to return a payload's bytes, or to throw with the failure's
 * detail.
 */
#include "tools/package-builder/PackageInspection.h"

#include <lzma.h>
#include <stdio.h>

#include <algorithm>
#include <stdexcept>

#include "platform/unicode/UnicodeText.h"
#include "tools/common/Concurrent.h"
#include "tools/package-builder/HostSystem.h"
#include "tools/package-builder/SetupProgramCheck.h"
#include "tools/package-builder/SetupView.h"
#include "tools/package-writer/PackageWriter.h"

namespace packagebuilder {
namespace {

// Offsets, sizes and lengths at or above this limit are reported as out of the loader's reach; the
// messages call it 2^31.
constexpr uint64_t kOffsetLimit = packagewriter::kOffsetLimit;
// The buffer size for reading and decoding, 1 MiB, so memory stays bounded however large a payload
// or checksum range is.
constexpr size_t kPiece = 1u << 20;
// InspectStubOf does not read stubs larger than this into memory.
constexpr uint64_t kMaxStubSize = 64u << 20;  // a loader image is some 30 KiB

// Zero-padded uppercase hex with a 0x prefix, e.g. Hex(255) gives "0x000000FF". Hex(v, 16) prints
// a full 64-bit value, and text[24] has room for the prefix, 16 digits and the terminator.
std::string Hex(uint64_t value, int digits = 8) {
  char text[24];
  snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string N(uint64_t value) { return std::to_string(value); }

// The package file, read at absolute offsets.
class TPackageFile {
 public:
  // Opens the file and learns its size in one step, and throws with the reason when that fails.
  // The destructor can then close file_ without a null test, because no object exists without an
  // open handle.
  explicit TPackageFile(const std::string& path) : path_(path) {
    std::string error;
    file_ = OpenForReading(path, size_, error);
    if (!file_) throw std::runtime_error("cannot read " + path + ": " + error);
  }
  ~TPackageFile() { fclose(file_); }
  uint64_t Size() const { return size_; }
  // Reads `length` bytes at `offset`, which the caller has checked lie in the file.
  void ReadAt(uint64_t offset, void* into, size_t length) {
    // A zero-length read returns before seeking, so an empty range at the very end of the file is
    // never an error.
    if (length == 0) return;
    // A short read fails just as a failed seek does, and the message names the offset where it
    // happened.
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 || fread(into, 1, length, file_) != length)
      throw std::runtime_error("cannot read " + path_ + " at offset " + N(offset));
  }
  // Checks the offset first and then compares the length with the room left, so offset + length is
  // never computed and cannot overflow. For example, size 100, offset 90 and length 20 gives 20 >
  // 10, which is false.
  bool Holds(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

 private:
  std::string path_;
  FILE* file_;
  uint64_t size_ = 0;
};

// Appends checks to a list owned by the caller and held by reference, so the list must outlive
// this object. Pass and Fail return the outcome so callers can return it directly. Warn records
// passed = true with the warning flag set, so warnings never make Passed() false.
class TChecks {
 public:
  explicit TChecks(std::vector<InspectionCheck>& list) : list_(list) {}
  bool Pass(const std::string& name, const std::string& detail) { return Add(name, true, detail); }
  bool Fail(const std::string& name, const std::string& detail) { return Add(name, false, detail); }
  void Warn(const std::string& name, const std::string& detail) { Add(name, true, detail, true); }
  void Append(const std::vector<InspectionCheck>& more) { list_.insert(list_.end(), more.begin(), more.end()); }

 private:
  bool Add(const std::string& name, bool passed, const std::string& detail, bool warning = false) {
    list_.push_back({name, passed, detail, warning});
    return passed;
  }
  std::vector<InspectionCheck>& list_;
};

// Returns false when inspection cannot go on. The locator bytes are stored and hasLocator is set
// before the HeaderOffset tests, so InspectStubOf sees the locator even when it is refused here.
bool CheckLocator(TPackageFile& file, PackageInspection& result, TChecks& checks) {
  if (file.Size() < loader::kLocatorOffset + sizeof(loader::PackageLocator))
    return checks.Fail("locator", "the file is " + N(file.Size()) + " bytes, too short to hold the locator at 128..151");
  file.ReadAt(loader::kLocatorOffset, result.locator.Bytes, sizeof result.locator.Bytes);
  result.hasLocator = true;
  const uint32_t headerOffset = result.locator.HeaderOffset();
  if (headerOffset == 0) return checks.Fail("locator", "HeaderOffset is 0: the file carries no package");
  if (headerOffset >= kOffsetLimit)
    return checks.Fail("locator", "HeaderOffset " + Hex(headerOffset) + " is 2^31 or more; the loader cannot seek there");
  return checks.Pass("locator", "HeaderOffset " + N(headerOffset));
}

// The loader's size test: DetachedFileSize against the low 32 bits of the
// file size, else the signed 64-bit minimum size against the file size.
void CheckSize(const TPackageFile& file, const loader::PackageLocator& locator, TChecks& checks) {
  const uint64_t size = file.Size();
  // A nonzero DetachedFileSize selects this test, and the 64-bit minimum size is then ignored.
  // Only the low 32 bits of the size are compared: a file of 0x100000010 bytes has low bits 16, so
  // it fails against a DetachedFileSize of 100 even though it is larger.
  if (const uint32_t detached = locator.DetachedFileSize()) {
    const uint32_t low = static_cast<uint32_t>(size);
    if (detached > low)
      checks.Fail("size", "truncated: the file's size (low 32 bits " + N(low) + ") is below DetachedFileSize " + N(detached));
    else
      checks.Pass("size", "detached: the file's size (low 32 bits " + N(low) + ") reaches DetachedFileSize " + N(detached));
    return;
  }
  // High and low halves are joined and compared as signed values. If the high half has its top bit
  // set (e.g. 0x80000000), expected is negative and every file size passes.
  const uint64_t raw = (static_cast<uint64_t>(locator.ExpectedSizeHigh()) << 32) | locator.ExpectedSizeLow();
  const int64_t expected = static_cast<int64_t>(raw);
  if (static_cast<int64_t>(size) < expected)
    checks.Fail("size", "truncated: the file is " + N(size) + " bytes, the package needs " + N(raw));
  else if (expected < 0)
    checks.Pass("size", "the minimum size " + Hex(raw, 16) + " is negative, so every file passes");
  else
    checks.Pass("size", "the file is " + N(size) + " bytes, the package needs " + N(raw));
}

void CheckChecksum(TPackageFile& file, const loader::PackageLocator& locator, TChecks& checks) {
  const uint32_t start = locator.HeaderOffset(), length = locator.ChecksumLength();
  // The length is bounded before Holds runs, so one message names the loader's limit and the other
  // names the end of the file.
  if (length >= kOffsetLimit) {
    checks.Fail("checksum", "ChecksumLength " + Hex(length) + " is 2^31 or more; the loader cannot read such a range");
    return;
  }
  if (!file.Holds(start, length)) {
    checks.Fail("checksum", "the checksum range (" + N(length) + " bytes from " + N(start) +
                                ") reaches beyond the end of the file");
    return;
  }
  // The buffer holds at most one piece. With a length of 0 the loop never runs, crc stays 0, and
  // the check passes only when the locator's Checksum is 0.
  std::vector<uint8_t> piece(std::min<size_t>(kPiece, length));
  uint32_t crc = 0;
  for (uint64_t done = 0; done < length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), length - done));
    file.ReadAt(start + done, piece.data(), n);
    // lzma_crc32 continues from the running value, so reading piece by piece gives the same CRC-32
    // as one pass over the whole range.
    crc = lzma_crc32(piece.data(), n, crc);
    done += n;
  }
  if (crc != locator.Checksum())
    checks.Fail("checksum", "CRC-32 mismatch: the range (" + N(length) + " bytes) gives " + Hex(crc) +
                                ", the locator says " + Hex(locator.Checksum()));
  else
    checks.Pass("checksum", "CRC-32 " + Hex(crc) + " of " + N(length) + " bytes matches");
}

// The fields decoded from the header; refused starts out true and becomes false only when every
// properties test passes.
struct LzmaProperties {
  uint32_t lc, lp, pb, dictionary;
  bool refused;
};

LzmaProperties CheckProperties(const loader::PackageHeader& header, TChecks& checks) {
  const uint8_t b = header.LzmaPropertiesByte();
  // The byte packs (pb * 5 + lp) * 9 + lc. For example, 93 gives lc 93 % 9 = 3, lp (93 / 9) % 5 =
  // 0 and pb 93 / 45 = 2.
  LzmaProperties p{b % 9u, (b / 9u) % 5u, b / 45u, header.LzmaDictionarySize(), true};
  const std::string what = "properties byte " + N(b) + " (lc " + N(p.lc) + ", lp " + N(p.lp) + ", pb " + N(p.pb) +
                           "), dictionary " + N(p.dictionary);
  // The tests run in this order, so only the first failing one is reported. pb goes above 4 once
  // the byte reaches 225, since 225 / 45 = 5.
  if (p.pb > 4)
    checks.Fail("lzma-properties", what + ": pb above 4, the loader refuses bytes 225 and above");
  else if (p.dictionary >= kOffsetLimit)
    checks.Fail("lzma-properties", what + ": a dictionary of 2^31 or more is refused by the loader");
  else if (p.lc + p.lp > 4)
    checks.Fail("lzma-properties", what + ": lc + lp above 4, which liblzma cannot decode");
  else
    p.refused = !checks.Pass("lzma-properties", what);
  return p;
}

}  // namespace

// A Payload32 offset of 0 is tested first and means 64-bit only. The kRefuse64BitWindows marker
// refuses 64-bit Windows, a Payload64 offset of 0 runs payload32 on both, and any other pair gives
// each Windows its own payload. When both offsets are 0 the strings still name payload64;
// SelectPayloads reports that case as a failed check.
Selection SelectionOf(const loader::PackageHeader& header) {
  const uint32_t p32 = header.Payload32().FileOffset, p64 = header.Payload64().FileOffset;
  Selection s;
  if (p32 == 0) {
    s.on32BitWindows = "refused";
    s.on64BitWindows = "payload64";
  } else if (p64 == loader::kRefuse64BitWindows) {
    s.on32BitWindows = "payload32";
    s.on64BitWindows = "refused";
  } else if (p64 == 0) {
    s.on32BitWindows = s.on64BitWindows = "payload32";
  } else {
    s.on32BitWindows = "payload32";
    s.on64BitWindows = "payload64";
    s.switch32Matters = true;
  }
  return s;
}

namespace {

Selection SelectPayloads(const loader::PackageHeader& header, PackageInspection& result, TChecks& checks) {
  const uint32_t p32 = header.Payload32().FileOffset, p64 = header.Payload64().FileOffset;
  // Payload64 counts as present only with a nonzero offset that is not the refusal marker. Both
  // descriptors are copied either way, so the result shows them even when absent.
  result.payload32.present = p32 != 0;
  result.payload32.descriptor = header.Payload32();
  result.payload64.present = p64 != 0 && p64 != loader::kRefuse64BitWindows;
  result.payload64.descriptor = header.Payload64();
  const Selection s = SelectionOf(header);
  if (!result.payload32.present && !result.payload64.present)
    checks.Fail("payloads", "no payload: Payload32 offset is 0 and Payload64 offset is " + Hex(p64));
  else
    checks.Pass("payloads", "32-bit Windows: " + s.on32BitWindows + "; 64-bit Windows: " + s.on64BitWindows +
                                (s.switch32Matters ? " (payload32 with /32)" : ""));
  return s;
}

// Decodes one payload as the loader does: raw LZMA1, window max(dictionary,
// 4096), stopping at the stated size, an end marker or an error.
// Keeps the first decoded bytes and whether the whole payload decodes in
// `facts`, and every decoded byte in `whole` when given.
void CheckPayload(TPackageFile& file, const std::string& name, PayloadFacts& facts, const LzmaProperties& properties,
                  const InspectionProgress& progress, TChecks& checks, std::vector<uint8_t>* whole = nullptr) {
  const loader::PayloadDescriptor& d = facts.descriptor;
  const std::string where = "offset " + N(d.FileOffset) + ", " + N(d.CompressedSize) + " -> " +
                            N(d.DecompressedSize) + " bytes";
  // The cheap tests on the descriptor come first, so nothing is read or decoded for one that would
  // be refused; facts.decoded stays false on each of these returns.
  if (d.FileOffset >= kOffsetLimit)
    return (void)checks.Fail(name, where + ": the offset is 2^31 or more; the loader cannot seek there");
  if (d.CompressedSize > packagewriter::kMaxPayloadSize)
    return (void)checks.Fail(name, where + ": the compressed size is above 0x7FFE0000, more than the loader's stream holds");
  if (d.DecompressedSize > packagewriter::kMaxPayloadSize)
    return (void)checks.Fail(name, where + ": the decompressed size is above 0x7FFE0000, more than the loader's stream holds");
  if (!file.Holds(d.FileOffset, d.CompressedSize))
    return (void)checks.Fail(name, where + ": the compressed stream reaches beyond the end of the file");
  if (properties.refused) return (void)checks.Fail(name, where + ": not decoded, the LZMA properties are refused");
  // An empty payload counts as decoded without starting the decoder, and its head stays empty.
  if (d.DecompressedSize == 0) {
    facts.decoded = true;
    return (void)checks.Pass(name, where + ": nothing to decode");
  }

  lzma_options_lzma options{};
  options.lc = properties.lc;
  options.lp = properties.lp;
  options.pb = properties.pb;
  options.dict_size = std::max<uint32_t>(properties.dictionary, 4096);
  // The filter list ends with an LZMA_VLI_UNKNOWN entry, which lzma_raw_decoder requires as the
  // terminator.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&stream, filters);
  if (ret != LZMA_OK)
    return (void)checks.Fail(name, where + ": liblzma cannot set up the decoder (error " + N(ret) + ")");

  // The input buffer holds at least one byte, even for a CompressedSize of 0, and at most one
  // piece.
  std::vector<uint8_t> input(std::min<size_t>(kPiece, std::max<uint32_t>(d.CompressedSize, 1)));
  std::vector<uint8_t> output(kPiece);
  uint64_t fed = 0, produced = 0;
  ret = LZMA_OK;
  // Decoding stops at the stated size even when compressed input remains, or on any return other
  // than LZMA_OK, such as LZMA_STREAM_END for an end marker or the error liblzma gives once input
  // has run out.
  while (produced < d.DecompressedSize && ret == LZMA_OK) {
    // New input is read only after the decoder has used up the previous piece, and never past
    // CompressedSize.
    if (stream.avail_in == 0 && fed < d.CompressedSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(input.size(), d.CompressedSize - fed));
      file.ReadAt(d.FileOffset + fed, input.data(), n);
      stream.next_in = input.data();
      stream.avail_in = n;
      fed += n;
    }
    // Output room is capped at what remains of the stated size, so the decoder never produces more
    // than DecompressedSize. For a 2.5 MiB payload the third call gets 0.5 MiB of room.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(output.size(), d.DecompressedSize - produced));
    stream.next_out = output.data();
    stream.avail_out = room;
    ret = lzma_code(&stream, LZMA_RUN);
    const size_t made = room - stream.avail_out;
    // Across iterations, head collects only the first kHeadBytes decoded bytes that the program
    // checks read.
    if (facts.head.size() < programimage::kHeadBytes)
      facts.head.insert(facts.head.end(), output.begin(),
                        output.begin() + static_cast<std::ptrdiff_t>(
                                             std::min<size_t>(made, programimage::kHeadBytes - facts.head.size())));
    if (whole) whole->insert(whole->end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(made));
    produced += made;
    if (progress) progress("checking " + name, produced, d.DecompressedSize);
  }
  lzma_end(&stream);

  // Only the exact stated size counts. Because produced is tested first, an end marker that
  // arrives exactly at that size still passes.
  facts.decoded = produced == d.DecompressedSize;
  if (facts.decoded)
    checks.Pass(name, where + ": decodes to " + N(produced) + " bytes as stated");
  else if (ret == LZMA_STREAM_END)
    checks.Fail(name, where + ": an end marker stops decoding after " + N(produced) + " bytes, not the stated size");
  else if (ret == LZMA_DATA_ERROR)
    checks.Fail(name, where + ": data error after " + N(produced) + " bytes; it does not decode to the stated size");
  else if (ret == LZMA_MEM_ERROR)
    checks.Fail(name, where + ": out of memory for the decoder's window");
  else
    checks.Fail(name, where + ": the compressed stream runs out after " + N(produced) +
                          " bytes; it does not decode to the stated size");
}

// Checks the payloads that are present; two at once, the second from a file
// handle of its own, their checks added in order (payload32's first).
void CheckPayloads(const std::string& path, TPackageFile& file, PackageInspection& result,
                   const LzmaProperties& properties, const InspectionProgress& progress, TChecks& checks) {
  // With at most one payload present, the shared handle is used in sequence.
  if (!result.payload32.present || !result.payload64.present) {
    if (result.payload32.present) CheckPayload(file, "payload32", result.payload32, properties, progress, checks);
    if (result.payload64.present) CheckPayload(file, "payload64", result.payload64, properties, progress, checks);
    return;
  }
  // The sizes are widened to 64 bits before adding, so two large 32-bit sizes do not wrap.
  toolsystem::TJointProgress joint(
      [&](uint64_t done, uint64_t total) { progress("checking payload32 and payload64", done, total); },
      uint64_t{result.payload32.descriptor.DecompressedSize} + result.payload64.descriptor.DecompressedSize);
  // part(n) sends a payload's progress to slot n of the joint total. When no progress callback is
  // given it returns an empty function, so CheckPayload reports nothing.
  const auto part = [&](int n) -> InspectionProgress {
    if (!progress) return {};
    return [&joint, n](const std::string&, uint64_t done, uint64_t) { joint.Update(n, done); };
  };
  // Each task writes only its own list. The lists are appended afterwards in a fixed order, so the
  // result does not depend on which task finishes first.
  std::vector<InspectionCheck> checks32, checks64;
  toolsystem::RunBoth(
      [&] {
        TChecks own(checks32);
        CheckPayload(file, "payload32", result.payload32, properties, part(0), own);
      },
      [&] {
        // ReadAt seeks and then reads on one FILE*, so two decoders sharing a handle would disturb
        // each other's position; the second task opens its own.
        TPackageFile ownFile(path);
        TChecks own(checks64);
        CheckPayload(ownFile, "payload64", result.payload64, properties, part(1), own);
      });
  if (progress) joint.Report();
  checks.Append(checks32);
  checks.Append(checks64);
}

// What a decoded payload is as a program: fails when it cannot be this
// build, warns when an accepted Windows that the loader picks it on will not
// start it.
void CheckProgram(const loader::PackageHeader& header, const std::string& name, bool payload64,
                  const PayloadFacts& payload, ProgramFacts& facts, TChecks& checks) {
  facts.read = true;
  // Only the decoded head is read, so the image facts rest on the first kHeadBytes bytes.
  facts.image = programimage::ReadProgramImage(payload.head);
  facts.slotProblem = PayloadSlotProblem(facts.image, payload64);
  std::string what = programimage::Describe(facts.image) + ", " + N(payload.descriptor.DecompressedSize) + " bytes";
  if (facts.image.kind == programimage::ProgramImage::Kind::Program)
    what += ", needs Windows " + programimage::VersionText(facts.image.subsystemMajor, facts.image.subsystemMinor);
  // A payload that cannot be this build fails, and the test of which Windows refuse to start it is
  // skipped.
  if (!facts.slotProblem.empty()) return (void)checks.Fail(name, what + ": " + facts.slotProblem);
  const std::vector<StartRefusal> refusals = AcceptedWindowsThatRefuse(header, payload64, facts.image);
  std::vector<const knownwindows::Edition*> editions;
  for (const StartRefusal& refusal : refusals) {
    facts.notStartedOn.push_back({refusal.edition->name, refusal.why});
    editions.push_back(refusal.edition);
  }
  // Refusals give a warning, which still counts as passed.
  if (refusals.empty()) return (void)checks.Pass(name, what + ": every Windows the package accepts starts it");
  checks.Warn(name, what + ": the package accepts " + knownwindows::ListNames(editions) +
                        ", where Windows will not start it (LaunchFailed)");
}

// The stub: the bytes before the package header, or the whole file when it
// carries no package. Its resources are checked when it is a PE image.
void InspectStubOf(TPackageFile& file, PackageInspection& result) {
  // Without a locator, or with a HeaderOffset of 0, the whole file is the stub.
  const uint64_t headerOffset = result.hasLocator ? result.locator.HeaderOffset() : 0;
  const uint64_t size = headerOffset != 0 ? headerOffset : file.Size();
  // CheckLocator accepts a HeaderOffset past the end of the file; the stub is then left
  // uninspected, and the header check fails later.
  if (size > file.Size()) {
    result.stub.problem = "the package header lies beyond the end of the file";
    return;
  }
  if (size > kMaxStubSize) {
    result.stub.problem = "the stub is " + N(size) + " bytes, more than inspect reads";
    return;
  }
  std::vector<uint8_t> stub(static_cast<size_t>(size));
  file.ReadAt(0, stub.data(), stub.size());
  result.stub = InspectStub(stub);
}

void CheckStub(const StubFacts& stub, TChecks& checks) {
  // Resource and manifest checks are recorded only for a stub that is a PE image.
  if (!stub.image) return;
  if (stub.resourcesWarning) checks.Warn("resources", stub.resourcesDetail);
  else checks.Pass("resources", stub.resourcesDetail);
  if (stub.manifestWarning) checks.Warn("manifest", stub.manifestDetail);
  else checks.Pass("manifest", stub.manifestDetail);
}

void ReadText(TPackageFile& file, const std::string& name, const loader::MessageRef& ref, TextFacts& facts,
              TChecks& checks) {
  facts.ref = ref;
  const std::string where = "offset " + N(ref.Offset) + ", " + N(ref.Length) + " UTF-16 units";
  // An empty text passes without a read, and its offset is not tested.
  if (ref.Length == 0) {
    facts.readable = true;
    checks.Pass(name, "empty");
    return;
  }
  if (ref.Offset >= kOffsetLimit) {
    checks.Fail(name, where + ": the offset is 2^31 or more; the loader cannot seek there");
    return;
  }
  // Length counts UTF-16 units, so the text takes twice that many bytes.
  if (!file.Holds(ref.Offset, 2u * ref.Length)) {
    checks.Fail(name, where + ": the text lies beyond the end of the file");
    return;
  }
  std::vector<uint8_t> bytes(2u * ref.Length);
  file.ReadAt(ref.Offset, bytes.data(), bytes.size());
  std::u16string text;
  // Each unit is assembled little-endian, whatever the host's byte order.
  for (size_t i = 0; i < ref.Length; ++i) text += static_cast<char16_t>(loader::ReadLittle16(bytes.data() + 2 * i));
  facts.readable = true;
  // Malformed UTF-16, such as a lone surrogate, is replaced rather than refused; this check only
  // asserts that the text lies within the file.
  facts.utf8 = *unicode::Utf8FromUtf16(text, unicode::Malformed::Replace);
  checks.Pass(name, where + ": within the file");
}

// Where a setup program finds the data the loader does not read.
void ReadData(const std::string& path, DataFacts& facts) {
  // A separate view opens the file the way a setup program would. No check is recorded here, so a
  // failure shows only in data.problem and does not affect Passed().
  TSetupView view(path);
  facts.found = view.OpenResult() == SP_OK;
  facts.inside = view.Package().inside;
  facts.outside = view.Package().outside;
  if (!facts.found) facts.problem = sp_result_text(view.OpenResult());
}

}  // namespace

bool PackageInspection::Passed() const {
  // Warnings are stored as passed, so a package with warnings still passes.
  return std::all_of(checks.begin(), checks.end(), [](const InspectionCheck& c) { return c.passed; });
}

PackageInspection InspectPackage(const std::string& path, const InspectionProgress& progress) {
  PackageInspection result;
  result.path = path;
  TPackageFile file(path);
  result.fileSize = file.Size();
  TChecks checks(result.checks);
  // The data facts are filled in before any check can end the run early.
  ReadData(path, result.data);

  const bool located = CheckLocator(file, result, checks);
  // The stub is inspected before the locator result is acted on, so it is described even for a
  // file without a valid package.
  InspectStubOf(file, result);
  if (!located) return result;
  // A failed size or checksum test does not stop the run; the header is still read.
  CheckSize(file, result.locator, checks);
  CheckChecksum(file, result.locator, checks);

  const uint32_t headerOffset = result.locator.HeaderOffset();
  if (!file.Holds(headerOffset, sizeof(loader::PackageHeader))) {
    checks.Fail("header", "the header (70 bytes at " + N(headerOffset) + ") reaches beyond the end of the file");
    return result;
  }
  file.ReadAt(headerOffset, result.header.Bytes, sizeof result.header.Bytes);
  result.hasHeader = true;
  checks.Pass("header", "70 bytes at " + N(headerOffset));

  const LzmaProperties properties = CheckProperties(result.header, checks);
  result.selection = SelectPayloads(result.header, result, checks);
  CheckPayloads(path, file, result, properties, progress, checks);
  // Only decoded payloads are checked as programs, because the check reads the decoded head.
  if (result.payload32.decoded) CheckProgram(result.header, "program32", false, result.payload32, result.program32, checks);
  if (result.payload64.decoded) CheckProgram(result.header, "program64", true, result.payload64, result.program64, checks);
  ReadText(file, "architecture-text", result.header.ArchitectureMessage(), result.architectureText, checks);
  ReadText(file, "system-text", result.header.SystemMessage(), result.systemText, checks);
  CheckStub(result.stub, checks);
  return result;
}

// The checks go to a local list that is dropped when the payload decodes; it is used only to build
// the error message.
std::vector<uint8_t> DecodedPayload(const std::string& path, const loader::PackageHeader& header,
                                    const std::string& name, const loader::PayloadDescriptor& descriptor,
                                    const InspectionProgress& progress) {
  TPackageFile file(path);
  std::vector<InspectionCheck> list;
  TChecks checks(list);
  const LzmaProperties properties = CheckProperties(header, checks);
  PayloadFacts facts;
  facts.descriptor = descriptor;
  std::vector<uint8_t> bytes;
  CheckPayload(file, name, facts, properties, progress, checks, &bytes);
  // CheckProperties and CheckPayload each always add one check. When the properties are refused,
  // the first entry gives the specific reason; otherwise the last entry is the payload's own
  // failure.
  if (!facts.decoded)
    throw std::runtime_error(path + ": " + name + " " + (properties.refused ? list.front() : list.back()).detail);
  return bytes;
}

}  // namespace packagebuilder
