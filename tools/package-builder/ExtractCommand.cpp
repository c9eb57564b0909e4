/*
 * Carries out extract in three stages. First it checks every output path asked for against the
 * package and against the others. Then it opens and verifies the package through TSetupView,
 * decodes the payloads asked for under a terminal progress display, and copies the data ranges
 * asked for. Only then does it write. Every part is held in memory until all are ready, so a
 * failed check, decode or read writes nothing. If a later file cannot be written, the loop removes
 * the files already written in this run.
 */
#include "tools/package-builder/ExtractCommand.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "tools/package-builder/Files.h"
#include "tools/package-builder/PackageInspection.h"
#include "tools/package-builder/SetupView.h"
#include "tools/package-builder/TerminalProgress.h"

namespace packagebuilder {
namespace {

// One file to write: its path, the text shown in brackets after its byte count, and its whole
// contents.
struct Part {
  std::string output;
  std::string what;  // for the summary line
  std::vector<uint8_t> bytes;
};

// Repacks the package's payload record into the loader's descriptor, so that DecodedPayload gets
// the same offset and sizes the loader would use.
loader::PayloadDescriptor Descriptor(const sp_payload& payload) {
  return {payload.offset, payload.compressed_size, payload.decompressed_size};
}

std::string RangeWhat(const char* name, const sp_range& range) {
  return std::string(name) + " at offset " + std::to_string(range.offset);
}

}  // namespace

void RunExtract(const ExtractOptions& options) {
  const std::string& file = options.file;
  // A fixed order: payload32, payload64, data inside, data outside. The checks, the writes and the
  // summary lines all follow this order.
  const std::optional<std::string>* outputs[] = {&options.payload32, &options.payload64, &options.dataInside,
                                                 &options.dataOutside};
  std::vector<std::string> given;
  for (const std::optional<std::string>* output : outputs) {
    if (!*output) continue;
    CheckOutputPath(**output);
    // Comparing by SameFile as well as by text catches two spellings of one file, such as a
    // relative and an absolute path.
    if (SameFile(**output, file)) throw std::runtime_error("the output " + **output + " is the package; give another name");
    for (const std::string& other : given)
      if (other == **output || SameFile(other, **output))
        throw std::runtime_error("the output " + **output + " is given twice; give each part a file of its own");
    given.push_back(**output);
  }

  // A package that fails to open or to verify stops the run before any decoding or writing.
  TSetupView view(file);
  if (view.OpenResult() != SP_OK) throw std::runtime_error(file + ": " + sp_result_text(view.OpenResult()));
  if (const sp_result verified = view.Verify(); verified != SP_OK)
    throw std::runtime_error(file + ": " + sp_result_text(verified));
  const sp_package& package = view.Package();
  loader::PackageHeader header;
  // The header bytes are copied into the loader's own header type, which DecodedPayload takes.
  memcpy(header.Bytes, package.header, sizeof header.Bytes);

  std::vector<Part> parts;
  {
    // The braces bound the progress display, so it ends before the data ranges are read and the
    // summary lines are printed.
    TTerminalProgress progress;
    const auto decode = [&](const std::string& name, const sp_payload& payload, const std::string& output) {
      parts.push_back({output, name + ", decoded from " + std::to_string(payload.compressed_size) + " bytes",
                       DecodedPayload(file, header, name, Descriptor(payload),
                                      [&](const std::string& what, uint64_t done, uint64_t total) {
                                        progress.Update(what, done, total);
                                      })});
    };
    if (options.payload32) {
      // A payload offset of 0 means the package carries no 32-bit payload.
      if (package.payload32.offset == 0) throw std::runtime_error(file + " has no 32-bit payload (its offset is 0)");
      decode("payload32", package.payload32, *options.payload32);
    }
    if (options.payload64) {
      // For the 64-bit payload, both 0 and kRefuse64BitWindows mean none. The message names
      // whichever one the offset holds.
      if (package.payload64.offset == 0 || package.payload64.offset == loader::kRefuse64BitWindows)
        throw std::runtime_error(file + " has no 64-bit payload (its offset is " +
                                 (package.payload64.offset == 0 ? std::string("0") : std::string("0xFFFFFFFF")) + ")");
      decode("payload64", package.payload64, *options.payload64);
    }
  }
  // Data ranges are copied exactly as stored, with no decoding.
  if (options.dataInside)
    parts.push_back({*options.dataInside, RangeWhat("the data inside the checksum range", package.inside),
                     view.Read(package.inside)});
  if (options.dataOutside)
    parts.push_back({*options.dataOutside, RangeWhat("the data after the checksum range", package.outside),
                     view.Read(package.outside)});

  // Each file is replaced in one step; when one cannot be written, those
  // written before it go too, so an error leaves nothing of this run.
  size_t written = 0;
  try {
    // `written` counts the files finished so far. When an exception is thrown, exactly those with
    // an index below it are the ones to remove.
    for (; written < parts.size(); ++written) WriteFileAtomically(parts[written].output, parts[written].bytes);
  } catch (...) {
    std::error_code ignored;
    // Failures to remove are ignored, so the error rethrown is the original write error.
    for (size_t i = 0; i < written; ++i) std::filesystem::remove(std::filesystem::u8path(parts[i].output), ignored);
    throw;
  }
  // Printed only after every file has been written, so a failed run prints no "wrote" lines.
  for (const Part& part : parts)
    printf("package-builder: wrote %s: %zu bytes (%s)\n", part.output.c_str(), part.bytes.size(), part.what.c_str());
}

}  // namespace packagebuilder
