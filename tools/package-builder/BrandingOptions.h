// The author's brand as the build options give it: the icon file read and
// checked, the version strings from the command line or their file.
#pragma once

#include "tools/package-builder/CommandLine.h"
#include "tools/package-writer/StubBranding.h"

namespace packagebuilder {

// Reads --icon, --version-info, --version-info-file and --version-language.
// Throws std::runtime_error with a one-line reason that names the option
// (and the file's line) for a file that cannot be read or is not an icon, a
// string that is not KEY=VALUE of a known form, a version that is not one,
// or a language that is not LANG[:CODEPAGE].
packagewriter::StubBranding ReadBranding(const BuildOptions& options);

}  // namespace packagebuilder
