// The identity of the loader image a package was built on: the SHA-256 of the
// stub (a package's first HeaderOffset bytes, or a loader.exe as built) with
// the bytes that building and signing change counted as zero: the locator at
// 128..151, the PE checksum and the certificate-table entry of the data
// directory. A package, signed or not, and the loader.exe it was built from
// give the same value; scripts/stub-identity.sh computes it for a rebuilt
// loader.exe.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/common/Sha256.h"

namespace toolhash {

class TStubIdentity {
 public:
  // How many of the stub's first bytes locate the PE fields.
  static constexpr size_t kHeadSize = 4096;

  // `head`: the stub's first bytes, kHeadSize of them or the whole stub when
  // it is shorter.
  TStubIdentity(const uint8_t* head, size_t headSize);
  // Adds the stub's next `length` bytes; the first call starts at offset 0.
  void Update(const uint8_t* data, size_t length);
  // "sha256:" and 64 lower-case hexadecimal digits.
  std::string Final();

 private:
  std::vector<std::pair<uint64_t, uint64_t>> zeroed_;  // [begin, end) ranges
  uint64_t offset_ = 0;
  TSha256 hash_;
};

// The identity of a whole stub held in memory.
std::string StubIdentity(const std::vector<uint8_t>& stub);

}  // namespace toolhash
