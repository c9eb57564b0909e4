// Reads any package file and checks it the way the loader does: the
// locator, the size test, the CRC-32, the header, the LZMA properties, each
// payload decoded to its stated size, and the texts. Assumes no particular
// layout: every record is found through the locator and the header.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "sdk/setup_package.h"
#include "tools/common/ProgramImage.h"
#include "tools/package-builder/StubResources.h"

namespace packagebuilder {

struct InspectionCheck {
  std::string name;  // "locator", "size", "checksum", "header", "lzma-properties", "payloads",
                     // "payload32", "payload64", "program32", "program64", "architecture-text",
                     // "system-text", "resources", "manifest"
  bool passed = false;
  std::string detail;    // one line, for a person
  bool warning = false;  // passed, but with something the author should look at
};

struct PayloadFacts {
  bool present = false;  // the loader decodes it on some Windows
  loader::PayloadDescriptor descriptor{};
  bool decoded = false;       // it decodes to its stated size
  std::vector<uint8_t> head;  // its first decoded bytes (up to programimage::kHeadBytes)
};

// What a decoded payload is as a program, and the accepted Windows that will
// not start it.
struct ProgramFacts {
  bool read = false;  // the payload decoded, so its headers were read
  programimage::ProgramImage image;
  std::string slotProblem;  // "" or why it cannot be this build
  std::vector<std::pair<std::string, std::string>> notStartedOn;  // accepted Windows, why not
};

struct TextFacts {
  loader::MessageRef ref{};
  bool readable = false;  // the text lies within the file
  std::string utf8;       // the text, when readable
};

// The data that the loader does not read, where a setup program's library
// (sdk/) finds it: inside the checksum range after the texts, and after the
// range up to the package's end.
struct DataFacts {
  bool found = false;
  sp_range inside{}, outside{};
  std::string problem;  // why they were not found, one line
};

// What the loader would run: "payload32", "payload64" or "refused".
struct Selection {
  std::string on32BitWindows, on64BitWindows;
  bool switch32Matters = false;  // "/32" picks payload32 on 64-bit Windows
};

struct PackageInspection {
  std::string path;
  uint64_t fileSize = 0;
  bool hasLocator = false;  // the file is long enough to hold one
  loader::PackageLocator locator{};
  bool hasHeader = false;  // the locator leads to a whole header
  loader::PackageHeader header{};
  PayloadFacts payload32, payload64;
  ProgramFacts program32, program64;
  TextFacts architectureText, systemText;
  DataFacts data;
  Selection selection;
  StubFacts stub;  // the file's first HeaderOffset bytes (all of it without a package)
  std::vector<InspectionCheck> checks;

  bool Passed() const;
};

// What the loader picks on 32-bit and on 64-bit Windows for `header`.
Selection SelectionOf(const loader::PackageHeader& header);

// Called while a payload is decoded: what, bytes done, bytes in all.
using InspectionProgress = std::function<void(const std::string& what, uint64_t done, uint64_t total)>;

// Reads and checks the package in `path`. Throws std::runtime_error when the
// file cannot be opened or read; every fault of the package itself is a
// failed check in the result.
PackageInspection InspectPackage(const std::string& path, const InspectionProgress& progress = {});

// The payload `descriptor` (named `name`, "payload32" or "payload64") of the
// package in `path`, decoded as the loader decodes it with `header`'s LZMA
// properties. Throws std::runtime_error with the reason inspect gives when
// it does not decode to its stated size, or the file cannot be read.
std::vector<uint8_t> DecodedPayload(const std::string& path, const loader::PackageHeader& header,
                                    const std::string& name, const loader::PayloadDescriptor& descriptor,
                                    const InspectionProgress& progress = {});

}  // namespace packagebuilder
