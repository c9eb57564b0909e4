// SHA-256 against published digests, and the stub identity: blind to exactly
// the bytes that building and signing change, the same however the stub is
// fed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/common/Sha256.h"
#include "tools/common/StubIdentity.h"

namespace {

std::string Sha256Of(const std::string& message, size_t piece) {
  toolhash::TSha256 hash;
  for (size_t at = 0; at < message.size(); at += piece) hash.Update(message.data() + at, std::min(piece, message.size() - at));
  return toolhash::HexDigest(hash.Final());
}

TEST(Sha256, PublishedDigestsInAnyPieces) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a block of its own
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1) << 20})
      EXPECT_EQ(Sha256Of(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

// A 1024-byte PE image as far as the identity looks: "MZ", the PE header at
// 256, the optional header's magic (0x10B PE32, 0x20B PE32+) and 16
// data-directory entries; every other byte distinct from its neighbours.
std::vector<uint8_t> Image(uint16_t magic) {
  std::vector<uint8_t> image(1024);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  image[0] = 'M', image[1] = 'Z';
  image[0x3C] = 0, image[0x3D] = 1, image[0x3E] = 0, image[0x3F] = 0;  // 256
  image[256] = 'P', image[257] = 'E', image[258] = 0, image[259] = 0;
  image[280] = magic & 0xFF, image[281] = magic >> 8;
  const size_t count = 280 + (magic == 0x20B ? 108 : 92);
  image[count] = 16, image[count + 1] = image[count + 2] = image[count + 3] = 0;
  return image;
}

TEST(StubIdentity, IgnoresTheLocatorChecksumAndCertificateEntryOnly) {
  // PE32: CheckSum at 280 + 64, the certificate entry at 280 + 96 + 32; PE32+
  // keeps the CheckSum there and has the entry 16 bytes later.
  const struct {
    uint16_t magic;
    std::vector<size_t> ignored, counted;
  } cases[] = {
      {0x10B, {128, 151, 344, 347, 408, 415}, {0, 127, 152, 256, 280, 343, 348, 407, 416, 1023}},
      {0x20B, {128, 151, 344, 347, 424, 431}, {127, 152, 343, 348, 408, 415, 423, 432}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> image = Image(c.magic);
    const std::string identity = toolhash::StubIdentity(image);
    EXPECT_EQ(identity.substr(0, 7), "sha256:");
    EXPECT_EQ(identity.size(), 7u + 64);
    for (size_t at : c.ignored) {
      std::vector<uint8_t> changed = image;
      changed[at] ^= 0xFF;
      EXPECT_EQ(toolhash::StubIdentity(changed), identity) << "magic " << c.magic << ", byte " << at;
    }
    for (size_t at : c.counted) {
      std::vector<uint8_t> changed = image;
      changed[at] ^= 0xFF;
      EXPECT_NE(toolhash::StubIdentity(changed), identity) << "magic " << c.magic << ", byte " << at;
    }
  }
}

TEST(StubIdentity, WithoutAPeHeaderOnlyTheLocatorIsIgnored) {
  std::vector<uint8_t> image = Image(0x10B);
  image[257] = 'X';  // no "PE\0\0" where e_lfanew points
  const std::string identity = toolhash::StubIdentity(image);
  for (size_t at : {size_t(344), size_t(408)}) {
    std::vector<uint8_t> changed = image;
    changed[at] ^= 0xFF;
    EXPECT_NE(toolhash::StubIdentity(changed), identity) << "byte " << at;
  }
  image[140] ^= 0xFF;
  EXPECT_EQ(toolhash::StubIdentity(image), identity);
}

TEST(StubIdentity, SameInAnyPieces) {
  const std::vector<uint8_t> image = Image(0x10B);
  const std::string whole = toolhash::StubIdentity(image);
  for (size_t piece : {size_t(1), size_t(5), size_t(129), size_t(345), size_t(2000)}) {
    toolhash::TStubIdentity identity(image.data(), image.size());
    for (size_t at = 0; at < image.size(); at += piece) identity.Update(image.data() + at, std::min(piece, image.size() - at));
    EXPECT_EQ(identity.Final(), whole) << "pieces of " << piece;
  }
}

}  // namespace
