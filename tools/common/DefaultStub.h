// The loader.exe that the tools take when no --stub is given: the one
// installed with them. Beside the program (the Windows zip, and the build's
// bin folder), then ../share/setup-loader/loader.exe relative to it (the
// Debian package), in that order.
#pragma once

#include <string>
#include <vector>

namespace release {

struct DefaultStubSearch {
  std::string found;                // the first place that holds a file; "" when none does
  std::vector<std::string> looked;  // every place tried, in order
};

// Looks for the default stub from `programFolder` (toolsystem::ProgramFolder;
// "" when unknown, and then nothing is tried).
DefaultStubSearch FindDefaultStub(const std::string& programFolder);

// Why no default stub is there, one line: "no loader.exe at A or B", or
// that the program's folder is unknown.
std::string NoDefaultStub(const DefaultStubSearch& search);

// What `PROGRAM --version` prints: the program and this release's version on
// the first line, then the default stub, its identity and the release it
// belongs to, or why there is none.
std::string VersionText(const std::string& program, const std::string& programFolder);

}  // namespace release
