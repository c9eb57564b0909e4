// SHA-256, for the stub identity that inspect prints and an auditor compares
// with a rebuilt loader.exe.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

namespace toolhash {

class TSha256 {
 public:
  TSha256();
  // Adds `length` bytes to the message.
  void Update(const void* data, size_t length);
  // The digest of everything added; the object is spent afterwards.
  std::array<uint8_t, 32> Final();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// The digest as 64 lower-case hexadecimal digits.
std::string HexDigest(const std::array<uint8_t, 32>& digest);

}  // namespace toolhash
