#pragma once

#include "package/StubTypes.h"
#include "platform/Platform.h"

namespace loader {

// Reads the locator at offset 128 of the loader's open file, tests the file
// size against it and verifies the CRC-32 of the checksum range. Returns the
// locator; otherwise ends the run with PackageDamaged or PackageTruncated.
PackageLocator CheckPackage(platform::Handle file);

// True when the `length` bytes from `offset` lie within the file
// (GetFileSize). A range that does not can never be read whole, so its
// callers refuse it before they ask the heap for its buffer.
bool RangeInFile(platform::Handle file, uint32_t offset, uint32_t length);

}  // namespace loader
