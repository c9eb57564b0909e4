/*
 * Computes the stub identity of a file's first stubSize bytes without holding them all in memory.
 * It reads the bytes in pieces of at most 1 MiB. The first piece's leading bytes, up to kHeadSize,
 * seed a TStubIdentity, and then every piece, the first included, goes to Update before Final.
 */
#include "tools/package-builder/PackageStub.h"

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tools/common/StubIdentity.h"
#include "tools/package-builder/HostSystem.h"

namespace packagebuilder {

std::string PackageStubIdentity(const std::string& path, uint64_t stubSize) {
  std::string error;
  uint64_t fileSize = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenForReading(path, fileSize, error), fclose);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + error);
  const std::string shortRead = "cannot read the " + std::to_string(stubSize) + "-byte stub of " + path;
  if (fileSize < stubSize) throw std::runtime_error(shortRead);
  // The buffer is capped at 1 MiB, so a 3 MiB stub is read as three full pieces and a 100-byte
  // stub as one 100-byte piece.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(stubSize, 1u << 20)));
  std::optional<toolhash::TStubIdentity> identity;
  for (uint64_t done = 0; done < stubSize;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), stubSize - done));
    if (fread(piece.data(), 1, want, file.get()) != want) throw std::runtime_error(shortRead);
    if (!identity) identity.emplace(piece.data(), std::min(want, toolhash::TStubIdentity::kHeadSize));
    identity->Update(piece.data(), want);
    done += want;
  }
  // With stubSize 0 the loop never runs, so the identity is built over zero head bytes before
  // Final.
  if (!identity) identity.emplace(piece.data(), 0);
  return identity->Final();
}

}  // namespace packagebuilder
