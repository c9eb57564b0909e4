// Lays a package out behind the stub and fills the header and the locator.
#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "package/CRC32.h"
#include "package/StubTypes.h"
#include "tools/common/Concurrent.h"
#include "tools/package-writer/PackageWriter.h"

namespace packagewriter {
namespace {

namespace at = loader::header_offset;

[[noreturn]] void Refuse(const std::string& reason) { throw std::runtime_error(reason); }

// The limit follows from PutMessage, which stores a text's length in 16 bits.
void CheckText(const char* what, const std::u16string& text) {
  if (text.size() > kMaxTextUnits)
    Refuse(std::string(what) + " is " + std::to_string(text.size()) +
           " UTF-16 units long; a package text holds at most 65535");
}

// Hands out file offsets in order and refuses any that would reach 2^31.
class OffsetCounter {
 public:
  explicit OffsetCounter(uint64_t start) : next_(start) {}
  // Returns where the block starts and moves past it. The check runs on the new end, so a block
  // may end just below 2^31 but not at it: from 0x7FFFFF00, a length of 0x100 reaches 0x80000000
  // and is refused.
  uint32_t Take(uint64_t length, const char* what) {
    const uint64_t start = next_;
    next_ += length;
    if (next_ >= kOffsetLimit)
      Refuse(std::string("the package would reach offset ") + std::to_string(next_) + " with the " + what +
             "; package offsets must stay below 2^31");
    return static_cast<uint32_t>(start);
  }
  // The cast keeps every bit once a Take has succeeded, because next_ then stays below 2^31.
  uint32_t Next() const { return static_cast<uint32_t>(next_); }

 private:
  uint64_t next_;
};

struct CompressedPayload {
  Bytes stream;
  // This is the program's size, which fits in 32 bits because CheckProgramSize has already run.
  uint32_t decompressedSize = 0;
};

void CheckProgramSize(const char* name, const Bytes& program) {
  if (program.size() > kMaxPayloadSize)
    Refuse(std::string(name) + " is " + std::to_string(program.size()) +
           " bytes; a payload can be at most 2147352576 (0x7FFE0000)");
}

CompressedPayload Compress(const char* name, const Bytes& program, const LzmaSettings& settings,
                           const ProgressFunction& progress) {
  CompressedPayload payload{CompressRaw(program, settings, progress), static_cast<uint32_t>(program.size())};
  // The compressed size is checked too, because a stream can come out larger than its input.
  if (payload.stream.size() > kMaxPayloadSize)
    Refuse(std::string(name) + " compresses to " + std::to_string(payload.stream.size()) +
           " bytes; a compressed payload can be at most 2147352576 (0x7FFE0000)");
  return payload;
}

// Writes three little-endian words at field, field + 4 and field + 8: the stream's offset, its
// compressed size and its decompressed size.
void PutDescriptor(loader::PackageHeader& header, unsigned field, uint32_t offset, uint32_t compressed,
                   uint32_t decompressed) {
  loader::WriteLittle32(header.Bytes + field, offset);
  loader::WriteLittle32(header.Bytes + field + 4, compressed);
  loader::WriteLittle32(header.Bytes + field + 8, decompressed);
}

void PutMessage(loader::PackageHeader& header, unsigned field, uint32_t offset, const std::u16string& text) {
  // An empty text is stored as offset 0 and length 0.
  loader::WriteLittle32(header.Bytes + field, text.empty() ? 0 : offset);
  // The cast loses nothing because CheckText has capped the text at 65535 units.
  loader::WriteLittle16(header.Bytes + field + 4, static_cast<uint16_t>(text.size()));
}

void AppendText(Bytes& out, const std::u16string& text) {
  for (char16_t unit : text) {
    // Writes the low byte first, so u'\r' becomes 0x0D 0x00.
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// Copies `length` bytes of `record` into `file` at `offset`, clipped to the file.
void PutClipped(Bytes& file, uint64_t offset, const uint8_t* record, size_t length) {
  // Writes nothing when the offset is past the end, and cuts the record at the end otherwise, so
  // the file never grows.
  if (offset >= file.size()) return;
  memcpy(file.data() + offset, record, std::min<uint64_t>(length, file.size() - offset));
}

}  // namespace

// Everything is checked before anything is compressed, so refused input costs no compression time.
// After that, the offsets are laid out, the header is filled, the bytes are appended in the same
// order as the offsets, and then the locator's CRC is taken over the assembled bytes.
BuiltPackage BuildPackage(const PackagePlan& inputs, const BuildProgressFunction& progress) {
  const std::string stubProblem = StubProblem(inputs.stub);
  if (!stubProblem.empty()) Refuse(stubProblem);
  if (!inputs.setup32 && !inputs.setup64) Refuse("the package has no payload: give a 32-bit or a 64-bit setup program");
  CheckText("the architecture text", inputs.architectureMessage);
  CheckText("the system text", inputs.systemMessage);

  if (inputs.setup32) CheckProgramSize("setup32", *inputs.setup32);
  if (inputs.setup64) CheckProgramSize("setup64", *inputs.setup64);

  // One window for both payloads, fixed before either is compressed.
  LzmaSettings settings = inputs.lzma;
  // The header states one dictionary size for both streams, so it comes from the larger program.
  // For example, preset 6 (8 MiB) with a largest program of 1 MiB gives 1 MiB.
  settings.dictionarySize = PackageDictionarySize(
      inputs.lzma, std::max(inputs.setup32 ? inputs.setup32->size() : 0, inputs.setup64 ? inputs.setup64->size() : 0));
  // Both payloads' progress as one, under one name.
  const std::string names = inputs.setup32 && inputs.setup64 ? "setup32 and setup64" : inputs.setup32 ? "setup32" : "setup64";
  // The total is the sum of both programs' sizes, so done/total covers the whole job.
  toolsystem::TJointProgress joint([&](uint64_t done, uint64_t total) { progress(names, done, total); },
                                   (inputs.setup32 ? inputs.setup32->size() : 0) + (inputs.setup64 ? inputs.setup64->size() : 0));
  // Without a progress callback, part returns an empty function, so CompressRaw reports nothing.
  // The lambda holds joint by reference, which works because both compressions finish before
  // BuildPackage returns.
  const auto part = [&](int n) -> ProgressFunction {
    if (!progress) return {};
    return [&joint, n](uint64_t done, uint64_t) { joint.Update(n, done); };
  };
  // The payload of an absent program keeps an empty stream, so its Take below reserves 0 bytes and
  // it appends nothing.
  CompressedPayload payload32, payload64;
  const auto compress32 = [&] { payload32 = Compress("setup32", *inputs.setup32, settings, part(0)); };
  const auto compress64 = [&] { payload64 = Compress("setup64", *inputs.setup64, settings, part(1)); };
  if (inputs.setup32 && inputs.setup64) {
    // Each stream depends on its own program only, so the bytes are those of
    // one after the other.
    toolsystem::RunBoth(compress32, compress64);
    if (progress) joint.Report();
  } else if (inputs.setup32) {
    compress32();
  } else {
    compress64();
  }

  // Counting starts at the stub's size because the header directly follows the stub.
  OffsetCounter offsets(inputs.stub.size());
  const uint32_t headerOffset = offsets.Take(sizeof(loader::PackageHeader), "header");
  const uint32_t payload32Offset = offsets.Take(payload32.stream.size(), "32-bit payload");
  const uint32_t payload64Offset = offsets.Take(payload64.stream.size(), "64-bit payload");
  // Each UTF-16 unit takes 2 bytes. The count is widened to 64 bits before doubling, so the
  // product is exact before Take checks it.
  const uint32_t architectureOffset = offsets.Take(2 * uint64_t(inputs.architectureMessage.size()), "architecture text");
  const uint32_t systemOffset = offsets.Take(2 * uint64_t(inputs.systemMessage.size()), "system text");
  // EndOfData is set to this value, which leaves extraInside and extraOutside beyond the end the
  // header declares.
  const uint32_t endOfTexts = offsets.Next();
  offsets.Take(inputs.extraInside.size(), "data inside the checksum range");
  const uint32_t checksumEnd = offsets.Next();
  offsets.Take(inputs.extraOutside.size(), "data after the checksum range");
  const uint32_t packageEnd = offsets.Next();

  BuiltPackage built;
  loader::PackageHeader& header = built.header;
  // Zeroing leaves every field that is not set below at 0, such as the descriptor of an absent
  // payload.
  memset(header.Bytes, 0, sizeof header.Bytes);
  header.Bytes[at::LzmaProperties] = PropertiesByte(inputs.lzma);
  // The properties byte comes from inputs.lzma, while the dictionary comes from the resolved
  // settings, which always hold a value after PackageDictionarySize.
  loader::WriteLittle32(header.Bytes + at::LzmaProperties + 1, *settings.dictionarySize);
  // Writes the 64-bit mask little-endian, lowest byte first.
  for (int i = 0; i < 8; ++i)
    header.Bytes[at::SupportedSystems + i] = static_cast<uint8_t>(inputs.supportedSystems >> (8 * i));
  loader::WriteLittle16(header.Bytes + at::MinReleaseId, inputs.minReleaseId);
  loader::WriteLittle16(header.Bytes + at::MaxReleaseId, inputs.maxReleaseId);
  header.Bytes[at::ElevationMode] = inputs.elevationMode;
  if (inputs.setup32)
    PutDescriptor(header, at::Payload32, payload32Offset, payload32.stream.size(), payload32.decompressedSize);
  if (inputs.setup64)
    PutDescriptor(header, at::Payload64, payload64Offset, payload64.stream.size(), payload64.decompressedSize);
  else if (inputs.without64 == Declare64::RefuseOn64BitWindows)
    PutDescriptor(header, at::Payload64, loader::kRefuse64BitWindows, 0, 0);
  loader::WriteLittle32(header.Bytes + at::EndOfData, endOfTexts);
  PutMessage(header, at::ArchitectureMessage, architectureOffset, inputs.architectureMessage);
  PutMessage(header, at::SystemMessage, systemOffset, inputs.systemMessage);

  Bytes& file = built.bytes;
  file.reserve(packageEnd + inputs.trailing.size());
  // The appends below must follow the same order as the Take calls above, or the offsets in the
  // header would point at the wrong bytes.
  file = inputs.stub;
  file.insert(file.end(), header.Bytes, header.Bytes + sizeof header.Bytes);
  file.insert(file.end(), payload32.stream.begin(), payload32.stream.end());
  file.insert(file.end(), payload64.stream.begin(), payload64.stream.end());
  AppendText(file, inputs.architectureMessage);
  AppendText(file, inputs.systemMessage);
  file.insert(file.end(), inputs.extraInside.begin(), inputs.extraInside.end());
  file.insert(file.end(), inputs.extraOutside.begin(), inputs.extraOutside.end());
  file.insert(file.end(), inputs.trailing.begin(), inputs.trailing.end());

  // The range runs from the header through extraInside.
  const uint32_t checksumLength = checksumEnd - headerOffset;
  loader::PackageLocator& locator = built.locator;
  loader::WriteLittle32(locator.Bytes + 0, headerOffset);
  loader::WriteLittle32(locator.Bytes + 4, checksumLength);
  // The CRC is taken before the locator is copied in. StubProblem guarantees at least 260 stub
  // bytes, so the header lies after the locator slot, and the slot is outside the range.
  loader::WriteLittle32(locator.Bytes + 8, loader::Crc32(file.data() + headerOffset, static_cast<int32_t>(checksumLength)));
  loader::WriteLittle32(locator.Bytes + 12, packageEnd);
  loader::WriteLittle32(locator.Bytes + 16, 0);
  // A nonzero value appears here only for a detached package, and it is the package's end.
  loader::WriteLittle32(locator.Bytes + 20, inputs.detached ? packageEnd : 0);
  PutClipped(file, loader::kLocatorOffset, locator.Bytes, sizeof locator.Bytes);

  // Empty texts report offset 0, matching what PutMessage stores in the header.
  built.architectureMessageOffset = inputs.architectureMessage.empty() ? 0 : architectureOffset;
  built.systemMessageOffset = inputs.systemMessage.empty() ? 0 : systemOffset;
  built.checksumRangeEnd = checksumEnd;
  built.packageEnd = packageEnd;
  return built;
}

// The offsets come from package.locator, so any overridden locator field steers where the header
// goes and what the CRC covers.
void Rewrite(BuiltPackage& package, bool recomputeChecksum) {
  Bytes& file = package.bytes;
  const uint32_t headerOffset = package.locator.HeaderOffset();
  if (headerOffset != 0) PutClipped(file, headerOffset, package.header.Bytes, sizeof package.header.Bytes);
  if (recomputeChecksum) {
    // Start and end are clipped to the file, so a header offset past the end gives a zero-length
    // CRC. The length is capped at 0x7FFFFFFF because Crc32 takes an int32_t.
    uint64_t start = std::min<uint64_t>(headerOffset, file.size());
    uint64_t end = std::min<uint64_t>(start + package.locator.ChecksumLength(), file.size());
    uint64_t length = std::min<uint64_t>(end - start, 0x7FFFFFFF);
    loader::WriteLittle32(package.locator.Bytes + 8,
                          loader::Crc32(file.data() + start, static_cast<int32_t>(length)));
  }
  // The locator is written last so that the recomputed checksum is part of what lands at offset
  // 128.
  PutClipped(file, loader::kLocatorOffset, package.locator.Bytes, sizeof package.locator.Bytes);
}

}  // namespace packagewriter
