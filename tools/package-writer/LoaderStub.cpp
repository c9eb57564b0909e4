// The loader image a package is appended to: what it must look like, and a
// minimal one for tests.
#include <string>

#include "package/StubTypes.h"
#include "tools/package-writer/PackageWriter.h"
#include "tools/pe-layout/PeImage.h"

namespace packagewriter {
namespace {

// StubProblem accepts only a DOS header that points to the PE header at exactly this offset; for
// any other value its message says offset 128 would not be free for the locator.
constexpr uint32_t kPeHeaderOffset = 256;
constexpr size_t kLocatorEnd = loader::kLocatorOffset + sizeof(loader::PackageLocator);

}  // namespace

Bytes MinimalStub(size_t size) {
  // Sizes too small for the signature are raised: MinimalStub(100) gives a 260-byte image with the
  // signature in bytes 256..259.
  if (size < kPeHeaderOffset + 4) size = kPeHeaderOffset + 4;
  Bytes stub(size, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  pe::Write32(stub, pe::kNewHeaderPointerOffset, kPeHeaderOffset);
  pe::Write32(stub, kPeHeaderOffset, pe::kPeSignature);
  return stub;
}

std::string StubProblem(const Bytes& stub) {
  if (stub.size() < kPeHeaderOffset + 4)
    return "the stub is " + std::to_string(stub.size()) + " bytes, too short for a loader image";
  if (stub[0] != 'M' || stub[1] != 'Z') return "the stub is not an executable (no MZ signature)";
  const uint32_t peHeader = pe::Read32(stub, pe::kNewHeaderPointerOffset);
  if (peHeader != kPeHeaderOffset)
    return "the stub's DOS header points to the PE header at " + std::to_string(peHeader) +
           ", not 256, so offset 128 is not free for the locator";
  if (!pe::HasPeSignature(stub, kPeHeaderOffset)) return "the stub has no PE header at offset 256";
  loader::PackageLocator locator;
  for (size_t i = 0; i < sizeof locator.Bytes; ++i) locator.Bytes[i] = stub[loader::kLocatorOffset + i];
  // The first nonzero byte in the locator slot decides the result. If the locator read from the
  // slot names a header between 256 and the stub's end (4096 in a 10000-byte stub, say), the stub
  // is reported as already carrying a package. Any other nonzero content is reported as a slot
  // that is not free.
  for (size_t i = loader::kLocatorOffset; i < kLocatorEnd; ++i) {
    if (stub[i] == 0) continue;
    const uint32_t headerOffset = locator.HeaderOffset();
    if (headerOffset >= kPeHeaderOffset && headerOffset < stub.size())
      return "the stub already carries a package (its locator points to a header at " +
             std::to_string(headerOffset) + "); build from a loader image without one";
    return "the stub's bytes 128..151 are not free for the locator";
  }
  return "";
}

}  // namespace packagewriter
