// `package-builder extract`: writes the parts of a package back out, each
// exactly as `build` took it.
#pragma once

#include "tools/package-builder/CommandLine.h"

namespace packagebuilder {

// Checks the package in options.file as a setup program does (the loader's
// size test, the records within the package, the checksum), then writes
// each part asked for: a payload decoded as the loader decodes it, a data
// range copied. Prints one line per file written. Throws
// std::runtime_error with a one-line reason, having written nothing, when
// the package fails a check, holds no such payload, or a file cannot be
// read or written.
void RunExtract(const ExtractOptions& options);

}  // namespace packagebuilder
