/*
 * Hashes a stub with fixed byte ranges zeroed. The constructor finds the ranges from the stub's
 * head, Update zeroes whatever part of them each piece covers, and Final gives the text form.
 */
#include "tools/common/StubIdentity.h"

#include <algorithm>

#include "tools/pe-layout/PeImage.h"

namespace toolhash {

TStubIdentity::TStubIdentity(const uint8_t* head, size_t headSize) {
  // The locator range is zeroed even when the head is not a PE image; the checksum and certificate
  // entry are added only when found.
  zeroed_.push_back({128, 152});  // the locator
  const std::vector<uint8_t> bytes(head, head + headSize);
  pe::OptionalHeaderPlace place;
  std::string notPe;
  if (!pe::LocateOptionalHeader(bytes, place, notPe)) return;
  zeroed_.push_back({place.CheckSumOffset(), place.CheckSumOffset() + 4});
  if (!pe::DeclaresDirectory(bytes, place, pe::kDirectorySecurity)) return;
  const uint64_t certificates = place.DirectoryEntryOffset(pe::kDirectorySecurity);
  zeroed_.push_back({certificates, certificates + 8});
}

void TStubIdentity::Update(const uint8_t* data, size_t length) {
  std::vector<uint8_t> piece(data, data + length);
  for (const auto& range : zeroed_) {
    // Ranges are absolute offsets. With offset_ 100 and length 50, the locator range zeroes
    // piece[28..49], and the next call zeroes offsets 150..151.
    const uint64_t begin = std::max(range.first, offset_), end = std::min(range.second, offset_ + length);
    for (uint64_t at = begin; at < end; ++at) piece[at - offset_] = 0;
  }
  hash_.Update(piece.data(), piece.size());
  offset_ += length;
}

std::string TStubIdentity::Final() { return "sha256:" + HexDigest(hash_.Final()); }

std::string StubIdentity(const std::vector<uint8_t>& stub) {
  TStubIdentity identity(stub.data(), std::min(stub.size(), TStubIdentity::kHeadSize));
  identity.Update(stub.data(), stub.size());
  return identity.Final();
}

}  // namespace toolhash
