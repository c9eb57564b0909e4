// The stub inside a package: the file's first HeaderOffset bytes.
#pragma once

#include <stdint.h>

#include <string>

namespace packagebuilder {

// The stub identity (tools/common/StubIdentity.h) of the first `stubSize`
// bytes of the file `path`, read piece by piece. Throws std::runtime_error
// when the file cannot be read or is shorter than `stubSize`.
std::string PackageStubIdentity(const std::string& path, uint64_t stubSize);

}  // namespace packagebuilder
