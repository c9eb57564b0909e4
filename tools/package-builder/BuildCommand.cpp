#include "tools/package-builder/BuildCommand.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/common/DefaultStub.h"
#include "tools/common/ProgramFolder.h"
#include "tools/package-builder/BrandingOptions.h"
#include "tools/package-builder/Files.h"
#include "tools/package-builder/HostSystem.h"
#include "tools/package-builder/SetupProgramCheck.h"
#include "tools/package-builder/TerminalProgress.h"
#include "tools/package-writer/PackageWriter.h"
#include "tools/pe-layout/PeImage.h"

namespace packagebuilder {
namespace {

using packagewriter::Bytes;

std::u16string ReadText(const TextSource& source, const char* option) {
  std::string utf8;
  if (source.file) {
    const Bytes bytes = ReadWholeFile(*source.file, std::string(option) + "-file");
    utf8.assign(bytes.begin(), bytes.end());
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);  // an editor's byte-order mark
  } else if (source.text) {
    utf8 = *source.text;
  }
  try {
    return packagewriter::TextFromUtf8(utf8);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(option) + ": " + e.what());
  }
}

// Whether the PE image `stub` carries an Authenticode signature: a
// certificate table in its data directory. A package appended after the
// signature would fall under it and break it, so a package is built from the
// unsigned loader and signed afterwards. StubProblem has checked the PE
// header's place; any other part missing means no signature.
bool CarriesSignature(const Bytes& stub) {
  pe::OptionalHeaderPlace place;
  std::string notPe;
  if (!pe::LocateOptionalHeader(stub, place, notPe) || !pe::DeclaresDirectory(stub, place, pe::kDirectorySecurity))
    return false;
  const size_t entry = place.DirectoryEntryOffset(pe::kDirectorySecurity);
  return entry + 8 <= stub.size() && pe::Read32(stub, entry + 4) != 0;  // the certificate table's size
}

// The first bytes of a setup program, where its headers are.
programimage::ProgramImage ProgramOf(const Bytes& program) {
  return programimage::ReadProgramImage(
      Bytes(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min<size_t>(program.size(), programimage::kHeadBytes))));
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The loader.exe installed with the builder (tools/common/DefaultStub.h);
// throws std::runtime_error naming where it looked when there is none.
std::string InstalledStub() {
  const release::DefaultStubSearch search = release::FindDefaultStub(toolsystem::ProgramFolder());
  if (search.found.empty()) throw std::runtime_error("no --stub given, and " + release::NoDefaultStub(search));
  return search.found;
}

}  // namespace

void RunBuild(const BuildOptions& options) {
  const std::string stubPath = options.stub.empty() ? InstalledStub() : options.stub;
  CheckOutputPath(options.output);
  // Refuse a package that cannot fit below 2^31 before reading gigabytes.
  uint64_t fixedSize = InputFileSize(stubPath, "stub") + sizeof(loader::PackageHeader);
  if (options.extraInside) fixedSize += InputFileSize(*options.extraInside, "extra-inside data");
  if (options.extraOutside) fixedSize += InputFileSize(*options.extraOutside, "extra-outside data");
  if (fixedSize >= packagewriter::kOffsetLimit)
    throw std::runtime_error("the stub, header and extra data alone come to " + std::to_string(fixedSize) +
                             " bytes; package offsets must stay below 2^31");

  packagewriter::PackagePlan inputs;
  inputs.stub = ReadWholeFile(stubPath, "stub");
  if (const std::string problem = packagewriter::StubProblem(inputs.stub); !problem.empty())
    throw std::runtime_error(stubPath + ": " + problem);
  if (CarriesSignature(inputs.stub))
    throw std::runtime_error(stubPath + ": the stub is signed, and the package would break its signature; "
                             "build from the unsigned loader.exe and sign the package afterwards");
  // The author's icon and version go into a new resource section of the stub.
  if (const packagewriter::StubBranding branding = ReadBranding(options); !branding.Empty()) {
    inputs.stub = packagewriter::BrandStub(inputs.stub, branding);
    if (const std::string problem = packagewriter::StubProblem(inputs.stub); !problem.empty())
      throw std::runtime_error(stubPath + " with the author's resources: " + problem);
  }
  if (options.setup32) inputs.setup32 = ReadWholeFile(*options.setup32, "setup32", packagewriter::kMaxPayloadSize);
  if (options.setup64) inputs.setup64 = ReadWholeFile(*options.setup64, "setup64", packagewriter::kMaxPayloadSize);
  // A setup file that cannot be its build would end in LaunchFailed on
  // every Windows that picks it: refuse it before anything is compressed.
  if (options.checkPrograms) {
    for (const bool as64 : {false, true}) {
      const std::optional<Bytes>& program = as64 ? inputs.setup64 : inputs.setup32;
      if (!program) continue;
      const std::string problem = SlotProblem(ProgramOf(*program), as64);
      if (!problem.empty()) throw std::runtime_error((as64 ? *options.setup64 : *options.setup32) + " " + problem);
    }
  }
  inputs.architectureMessage = ReadText(options.architectureText, "--architecture-text");
  inputs.systemMessage = ReadText(options.systemText, "--system-text");
  if (options.extraInside) inputs.extraInside = ReadWholeFile(*options.extraInside, "extra-inside data");
  if (options.extraOutside) inputs.extraOutside = ReadWholeFile(*options.extraOutside, "extra-outside data");
  inputs.without64 = options.without64;
  inputs.supportedSystems = options.supportedSystems;
  inputs.minReleaseId = options.minReleaseId;
  inputs.maxReleaseId = options.maxReleaseId;
  inputs.elevationMode = options.elevationMode;
  inputs.detached = options.detached;
  inputs.lzma = options.lzma;

  for (const std::optional<std::string>* input :
       {&options.setup32, &options.setup64, &options.extraInside, &options.extraOutside,
        &options.architectureText.file, &options.systemText.file, &options.icon, &options.versionInfoFile}) {
    if (*input && SameFile(**input, options.output))
      throw std::runtime_error("the output " + options.output + " is the input " + **input + "; give another -o");
  }
  if (SameFile(stubPath, options.output))
    throw std::runtime_error("the output " + options.output + " is the stub; give another -o");

  packagewriter::BuiltPackage built;
  {
    TTerminalProgress progress;
    built = packagewriter::BuildPackage(inputs, [&](const std::string& payload, uint64_t done, uint64_t total) {
      progress.Update("compressing " + payload, done, total);
    });
  }
  if (options.checkPrograms) {
    for (const bool as64 : {false, true}) {
      const std::optional<Bytes>& program = as64 ? inputs.setup64 : inputs.setup32;
      if (!program) continue;
      const programimage::ProgramImage image = ProgramOf(*program);
      const std::string warning = VersionWarning(as64 ? *options.setup64 : *options.setup32, image,
                                                 AcceptedWindowsThatRefuse(built.header, as64, image));
      if (!warning.empty()) fprintf(stderr, "package-builder: warning: %s\n", warning.c_str());
    }
  }
  WriteFileAtomically(options.output, built.bytes);

  std::string summary = "package-builder: wrote " + options.output + ": " + std::to_string(built.bytes.size()) +
                        " bytes (stub " + std::to_string(inputs.stub.size()) + ", package " +
                        std::to_string(built.packageEnd - inputs.stub.size());
  const auto payload = [&](const char* name, const loader::PayloadDescriptor& d) {
    summary += std::string(", ") + name + " " + std::to_string(d.DecompressedSize) + " -> " +
               std::to_string(d.CompressedSize);
  };
  if (inputs.setup32) payload("setup32", built.header.Payload32());
  if (inputs.setup64) payload("setup64", built.header.Payload64());
  summary += ", checksum range " + std::to_string(built.locator.ChecksumLength()) + ", CRC-32 " +
             Hex32(built.locator.Checksum()) + ")";
  printf("%s\n", summary.c_str());
}

}  // namespace packagebuilder
