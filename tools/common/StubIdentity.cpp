#include "tools/common/StubIdentity.h"

#include <algorithm>

namespace toolhash {
namespace {

uint32_t Read32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

}  // namespace

TStubIdentity::TStubIdentity(const uint8_t* head, size_t headSize) {
  zeroed_.push_back({128, 152});  // the locator
  if (headSize < 0x40) return;
  const uint64_t pe = Read32(head + 0x3C);
  const uint64_t optional = pe + 24;  // "PE\0\0" and the 20-byte file header
  if (optional + 2 > headSize || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
    return;
  const uint16_t magic = static_cast<uint16_t>(head[optional] | head[optional + 1] << 8);
  if (magic != 0x10B && magic != 0x20B) return;
  zeroed_.push_back({optional + 64, optional + 68});  // CheckSum, the same place in PE32 and PE32+
  const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
  if (directories > headSize || Read32(head + directories - 4) <= 4) return;  // NumberOfRvaAndSizes
  zeroed_.push_back({directories + 32, directories + 40});  // entry 4: the certificate table
}

void TStubIdentity::Update(const uint8_t* data, size_t length) {
  std::vector<uint8_t> piece(data, data + length);
  for (const auto& range : zeroed_) {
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
