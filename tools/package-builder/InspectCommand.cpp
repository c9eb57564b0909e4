/*
 * Carries out inspect. InspectPackage gathers facts and checks into a PackageInspection while a
 * progress display runs. RunInspect then works out the stub's identity from the bytes before the
 * header. After that, either PrintReport writes text for a person or InspectionJson builds a
 * single JSON document. Both views decode the header the same way, through shared helpers: the
 * LZMA properties byte, the SupportedSystems set and the Payload64 declaration. The exit code and
 * the stderr line depend only on the checks: 0 when none failed, warnings allowed, and 1
 * otherwise.
 */
#include "tools/package-builder/InspectCommand.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/common/Json.h"
#include "tools/common/Release.h"
#include "tools/package-builder/PackageInspection.h"
#include "tools/package-builder/PackageStub.h"
#include "tools/package-builder/StubResourcesReport.h"
#include "tools/package-builder/TerminalProgress.h"
#include "tools/package-writer/PackageWriter.h"

namespace packagebuilder {
namespace {

// Zero-pads to `digits` behind "0x". Example: Hex(0xAB, 8) gives "0x000000AB". Twenty-four
// characters hold "0x", sixteen digits and the terminator.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string N(uint64_t value) { return std::to_string(value); }

// SupportedSystems is header bytes 5..12 read little-endian: byte 5 gives bits 0-7 and byte 12
// gives bits 56-63.
uint64_t SystemsSet(const loader::PackageHeader& header) {
  uint64_t set = 0;
  for (int i = 0; i < 8; ++i) set |= static_cast<uint64_t>(header.Bytes[5 + i]) << (8 * i);
  return set;
}

// The names of the set bits that packagewriter names, in ascending bit order.
std::vector<std::string> NamedSystems(uint64_t set) {
  std::vector<std::string> names;
  for (int n = 0; n < 64; ++n)
    if ((set >> n & 1) && !packagewriter::SystemElementName(n).empty()) names.push_back(packagewriter::SystemElementName(n));
  return names;
}

// Set bits that have no name, in ascending order. PrintReport relies on that order to fold runs of
// numbers into ranges.
std::vector<int> OtherElements(uint64_t set) {
  std::vector<int> elements;
  for (int n = 0; n < 64; ++n)
    if ((set >> n & 1) && packagewriter::SystemElementName(n).empty()) elements.push_back(n);
  return elements;
}

// Modes 0, 1 and 2 have their own meanings; any other value is reported as acting like 0.
std::string ElevationMeaning(uint8_t mode) {
  switch (mode) {
    case 1: return "\"runas\"";
    case 2: return "\"open\" with /noadmin";
    case 0: return "\"open\"";
    default: return "acts as 0: \"open\"";
  }
}

// What the Payload64 offset declares.
std::string Payload64Declaration(const PackageInspection& r) {
  // The order of tests matters. With no 32-bit payload, the 64-bit field counts as a payload
  // whatever it holds, even 0 or the refuse value. Otherwise the refuse value is tested first,
  // then 0.
  const uint32_t offset = r.header.Payload64().FileOffset;
  if (r.header.Payload32().FileOffset == 0) return "payload";  // taken on 64-bit Windows whatever it holds
  if (offset == loader::kRefuse64BitWindows) return "refuse-64bit";
  if (offset == 0) return "none";
  return "payload";
}

// ---- Text for a person ----

std::string Printable(const std::string& line) {
  std::string out;
  // Control bytes other than tab become \xNN, so a stored text cannot break the report's lines or
  // drive the terminal; for example, ESC shows as "\x1B". Bytes 0x20 and above, UTF-8 included,
  // pass through unchanged.
  for (unsigned char c : line) {
    if (c < 0x20 && c != '\t') {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The name is padded to 18 columns behind a two-space indent, so the values line up.
void PrintField(const char* name, const std::string& value) { printf("  %-18s %s\n", name, value.c_str()); }

void PrintText(const char* name, const TextFacts& text) {
  // A text of length 0 is shown as empty, but its offset is still reported.
  if (text.ref.Length == 0) {
    PrintField(name, "empty (offset " + N(text.ref.Offset) + ")");
    return;
  }
  PrintField(name, "offset " + N(text.ref.Offset) + ", " + N(text.ref.Length) + " UTF-16 units" +
                       (text.readable ? ":" : ", not within the file"));
  // A text that lies outside the file gets only its reference line.
  if (!text.readable) return;
  size_t start = 0;
  // Splits on \n and drops one trailing \r, so CRLF text shows like LF. Example: "a\r\nb" prints
  // "a" and "b". A text that ends in \n prints a final empty line.
  for (;;) {
    size_t end = text.utf8.find('\n', start);
    std::string line = text.utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    printf("    | %s\n", Printable(line).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string DescriptorText(const loader::PayloadDescriptor& d) {
  return "offset " + N(d.FileOffset) + ", compressed " + N(d.CompressedSize) + ", decompressed " +
         N(d.DecompressedSize);
}

std::string RangeText(const sp_range& range) { return "offset " + N(range.offset) + ", " + N(range.size) + " bytes"; }

void PrintData(const DataFacts& data) {
  printf("Data the loader does not read\n");
  // With no data found, one line gives the reason instead of the two ranges.
  if (!data.found) return PrintField("not found", data.problem);
  PrintField("Inside the range", RangeText(data.inside));
  PrintField("After the range", RangeText(data.outside));
}

// The release whose loader.exe the package was built on, or that it is none
// known here.
std::string StubReleaseText(const release::StubRelease& found) {
  // An empty version means neither identity matched a release known here.
  if (found.version.empty())
    return "unknown (not the loader.exe of a release this package-builder knows: " + release::KnownReleases() + ")";
  // `whole` false means only the code identity matched: the release's code, but with another icon
  // or version resource.
  return found.whole ? found.version : found.version + " (its code identity; the icon or version is another)";
}

void PrintReport(const PackageInspection& r, const std::string& stubIdentity) {
  printf("%s: %s bytes\n", r.path.c_str(), N(r.fileSize).c_str());
  // Everything the locator holds is shown only when one was found.
  if (r.hasLocator) {
    const loader::PackageLocator& l = r.locator;
    printf("Locator at 128\n");
    PrintField("HeaderOffset", N(l.HeaderOffset()));
    PrintField("ChecksumLength", N(l.ChecksumLength()) + " (the range ends at " +
                                     N(uint64_t(l.HeaderOffset()) + l.ChecksumLength()) + ")");
    PrintField("Checksum", Hex(l.Checksum(), 8));
    // The expected size is two 32-bit halves. Example: high 1 and low 0x10 give 4294967312.
    const uint64_t expected = (uint64_t(l.ExpectedSizeHigh()) << 32) | l.ExpectedSizeLow();
    PrintField("ExpectedSize", N(expected) + " (high " + Hex(l.ExpectedSizeHigh(), 8) + ", low " +
                                   Hex(l.ExpectedSizeLow(), 8) + ")");
    PrintField("DetachedFileSize", l.DetachedFileSize() == 0
                                       ? std::string("0 (the loader waits for the setup program and deletes its copy)")
                                       : N(l.DetachedFileSize()) + " (detached: no wait, no deletion)");
  }
  // The stub section appears only when RunInspect could compute an identity.
  if (!stubIdentity.empty()) {
    printf("Stub at 0\n");
    PrintField("Identity", stubIdentity);
    PrintStubFacts(r.stub);
    PrintField("Release", StubReleaseText(release::FindStubRelease(stubIdentity, r.stub.codeIdentity)));
  }
  if (r.hasHeader) {
    const loader::PackageHeader& h = r.header;
    const uint8_t b = h.LzmaPropertiesByte();
    printf("Header at %s\n", N(r.locator.HeaderOffset()).c_str());
    // The LZMA properties byte is (pb*5+lp)*9+lc. Example: 0x5D is 93, which gives lc 93%9=3, lp
    // 93/9%5=0 and pb 93/45=2.
    PrintField("LZMA properties", "byte " + Hex(b, 2) + " (lc " + N(b % 9) + ", lp " + N(b / 9 % 5) + ", pb " +
                                      N(b / 45) + "), dictionary " + N(h.LzmaDictionarySize()) + " bytes");
    const uint64_t set = SystemsSet(h);
    std::string systems;
    for (const std::string& name : NamedSystems(set)) systems += (systems.empty() ? "" : ", ") + name;
    const std::vector<int> others = OtherElements(set);
    if (!others.empty()) {
      // The word is "elements" when no named systems came before, and "; other elements" after
      // them.
      systems += systems.empty() ? "elements" : "; other elements";
      // Folds consecutive numbers into ranges. Example: 40, 41, 42 and 50 give " 40-42, 50".
      for (size_t i = 0; i < others.size();) {
        size_t j = i;
        while (j + 1 < others.size() && others[j + 1] == others[j] + 1) ++j;
        systems += (i == 0 ? " " : ", ") + N(others[i]) + (j > i ? "-" + N(others[j]) : "");
        i = j + 1;
      }
    }
    PrintField("SupportedSystems", Hex(set, 16) + ": " + (systems.empty() ? "none" : systems));
    PrintField("ReleaseId range", N(h.MinReleaseId()) + "-" + N(h.MaxReleaseId()));
    PrintField("ElevationMode", N(h.ElevationMode()) + " (" + ElevationMeaning(h.ElevationMode()) + ")");
    PrintField("Payload32", h.Payload32().FileOffset == 0 ? "none (offset 0)" : DescriptorText(h.Payload32()));
    const std::string declaration = Payload64Declaration(r);
    PrintField("Payload64", declaration == "refuse-64bit" ? "none, 64-bit Windows refused (offset 0xFFFFFFFF)"
                            : declaration == "none"       ? "none (offset 0)"
                                                          : DescriptorText(h.Payload64()));
    // Header bytes 42..45 as a little-endian 32-bit number; the JSON calls it endOfData.
    PrintField("Bytes 42..45", N(loader::ReadLittle32(h.Bytes + 42)));
    PrintText("ArchitectureText", r.architectureText);
    PrintText("SystemText", r.systemText);
    printf("Runs\n");
    PrintField("32-bit Windows", r.selection.on32BitWindows);
    // The /32 note is added only when the switch changes what 64-bit Windows runs.
    PrintField("64-bit Windows", r.selection.on64BitWindows + (r.selection.switch32Matters ? " (payload32 with /32)" : ""));
  }
  if (r.hasLocator) PrintData(r.data);
  printf("Checks\n");
  // FAIL outranks warn: a check that passed with a warning shows "warn", and one that failed shows
  // "FAIL".
  for (const InspectionCheck& c : r.checks)
    printf("  %-5s %s: %s\n", !c.passed ? "FAIL" : c.warning ? "warn" : "ok", c.name.c_str(), c.detail.c_str());
}

// ---- JSON ----

using tooljson::Json;

Json TextJson(const TextFacts& text) {
  Json json;
  json["offset"] = text.ref.Offset;
  json["length"] = text.ref.Length;
  json["withinFile"] = text.readable;
  // The text is null when it lies outside the file, while its offset and length are still given.
  json["text"] = text.readable ? Json(text.utf8) : Json(nullptr);
  return json;
}

Json DescriptorJson(const loader::PayloadDescriptor& d, bool present) {
  Json json;
  json["present"] = present;
  json["offset"] = d.FileOffset;
  json["compressedSize"] = d.CompressedSize;
  json["decompressedSize"] = d.DecompressedSize;
  return json;
}

const char* KindName(programimage::ProgramImage::Kind kind) {
  switch (kind) {
    case programimage::ProgramImage::Kind::Program: return "program";
    case programimage::ProgramImage::Kind::NotMz: return "not-mz";
    case programimage::ProgramImage::Kind::NotPe: return "not-pe";
    case programimage::ProgramImage::Kind::Dll: return "dll";
    case programimage::ProgramImage::Kind::OtherSubsystem: return "other-subsystem";
  }
  // Reached only by a value outside the enum's named cases.
  return "";
}

// What a payload is as a program; null when it was not decoded.
Json ProgramJson(const ProgramFacts& facts, const PayloadFacts& payload) {
  // Null when the payload was not decoded, so there is nothing to describe.
  if (!facts.read) return nullptr;
  const programimage::ProgramImage& image = facts.image;
  // Only NotMz and NotPe lack PE headers. Dll and OtherSubsystem images still report a machine and
  // a subsystem.
  const bool pe = image.kind != programimage::ProgramImage::Kind::NotMz &&
                  image.kind != programimage::ProgramImage::Kind::NotPe;
  // A field that only a PE image has: null for any other file.
  auto ifPe = [pe](const Json& value) { return pe ? value : Json(nullptr); };
  Json json;
  json["kind"] = KindName(image.kind);
  json["description"] = programimage::Describe(image);
  json["size"] = payload.descriptor.DecompressedSize;
  json["machine"] = ifPe(programimage::MachineName(image.machine));
  json["machineCode"] = ifPe(image.machine);
  json["subsystem"] = ifPe(image.subsystem);
  json["subsystemVersion"] = ifPe(programimage::VersionText(image.subsystemMajor, image.subsystemMinor));
  json["slotProblem"] = facts.slotProblem.empty() ? Json(nullptr) : Json(facts.slotProblem);
  json["notStartedOn"] = Json::array();
  for (const auto& windows : facts.notStartedOn)
    json["notStartedOn"].push_back(Json{{"windows", windows.first}, {"reason", windows.second}});
  return json;
}

Json RangeJson(const sp_range& range, bool found) {
  // Null ranges when no data was found; DataJson gives the reason in "problem" instead.
  if (!found) return nullptr;
  return {{"offset", range.offset}, {"size", range.size}};
}

Json DataJson(const DataFacts& data) {
  Json json;
  json["inside"] = RangeJson(data.inside, data.found);
  json["outside"] = RangeJson(data.outside, data.found);
  json["problem"] = data.found ? Json(nullptr) : Json(data.problem);
  return json;
}

Json InspectionJson(const PackageInspection& r, const std::string& stubIdentity) {
  Json json;
  json["file"] = r.path;
  json["fileSize"] = r.fileSize;
  // Set to null first, so the key appears in every document even when no locator was found.
  // "header" is handled the same way.
  json["locator"] = nullptr;
  if (r.hasLocator) {
    const loader::PackageLocator& l = r.locator;
    Json& locator = json["locator"];
    locator["headerOffset"] = l.HeaderOffset();
    locator["checksumLength"] = l.ChecksumLength();
    locator["checksum"] = l.Checksum();
    locator["expectedSizeLow"] = l.ExpectedSizeLow();
    locator["expectedSizeHigh"] = l.ExpectedSizeHigh();
    locator["expectedSize"] = (uint64_t(l.ExpectedSizeHigh()) << 32) | l.ExpectedSizeLow();
    locator["detachedFileSize"] = l.DetachedFileSize();
  }
  json["stubIdentity"] = stubIdentity.empty() ? Json(nullptr) : Json(stubIdentity);
  json["stubCodeIdentity"] = r.stub.codeIdentity.empty() ? Json(nullptr) : Json(r.stub.codeIdentity);
  json["stubResources"] = StubFactsJson(r.stub);
  // The same lookup PrintReport makes, so both views name the same release.
  const release::StubRelease found = release::FindStubRelease(stubIdentity, r.stub.codeIdentity);
  json["stubRelease"] = found.version.empty() ? Json(nullptr) : Json(found.version);
  json["header"] = nullptr;
  if (r.hasHeader) {
    const loader::PackageHeader& h = r.header;
    const uint8_t b = h.LzmaPropertiesByte();
    const uint64_t set = SystemsSet(h);
    Json& header = json["header"];
    header["lzmaPropertiesByte"] = b;
    header["lc"] = b % 9;
    header["lp"] = b / 9 % 5;
    header["pb"] = b / 45;
    header["dictionarySize"] = h.LzmaDictionarySize();
    header["supportedSystems"] = Hex(set, 16);
    header["systems"] = NamedSystems(set);
    header["otherElements"] = OtherElements(set);
    header["minReleaseId"] = h.MinReleaseId();
    header["maxReleaseId"] = h.MaxReleaseId();
    header["elevationMode"] = h.ElevationMode();
    header["payload32"] = DescriptorJson(h.Payload32(), r.payload32.present);
    header["payload64"] = DescriptorJson(h.Payload64(), r.payload64.present);
    header["payload64Declaration"] = Payload64Declaration(r);
    header["endOfData"] = loader::ReadLittle32(h.Bytes + 42);
    header["architectureText"] = TextJson(r.architectureText);
    header["systemText"] = TextJson(r.systemText);
    // "selection" and "programs" appear only when a header was read.
    json["selection"] = {{"windows32", r.selection.on32BitWindows},
                         {"windows64", r.selection.on64BitWindows},
                         {"switch32", r.selection.switch32Matters}};
    json["programs"] = {{"payload32", ProgramJson(r.program32, r.payload32)},
                        {"payload64", ProgramJson(r.program64, r.payload64)}};
  }
  json["data"] = DataJson(r.data);
  json["checks"] = Json::array();
  for (const InspectionCheck& c : r.checks)
    json["checks"].push_back(Json{{"name", c.name}, {"passed", c.passed}, {"detail", c.detail}, {"warning", c.warning}});
  // The overall verdict, so a reader of the JSON need not scan "checks".
  json["passed"] = r.Passed();
  return json;
}

}  // namespace

int RunInspect(const InspectOptions& options) {
  PackageInspection report;
  {
    // The braces end the progress display before the report is printed, so the two do not mix.
    TTerminalProgress progress;
    report = InspectPackage(options.file, [&](const std::string& what, uint64_t done, uint64_t total) {
      progress.Update(what, done, total);
    });
  }
  // The stub's identity, for comparing with a rebuilt loader.exe (the whole
  // file when it carries no package); none when the locator leads nowhere
  // within the file.
  std::string stubIdentity;
  if (report.hasLocator) {
    // The stub is the bytes before the header. A header offset of 0 means the whole file is taken
    // as the stub. The identity is computed only for a size above 0, below kOffsetLimit and within
    // the file.
    const uint64_t stubSize = report.locator.HeaderOffset() != 0 ? report.locator.HeaderOffset() : report.fileSize;
    if (stubSize > 0 && stubSize < packagewriter::kOffsetLimit && stubSize <= report.fileSize)
      stubIdentity = PackageStubIdentity(options.file, stubSize);
  }
  if (options.json) {
    printf("%s\n", tooljson::JsonText(InspectionJson(report, stubIdentity), 2).c_str());
  } else {
    PrintReport(report, stubIdentity);
  }
  // The names of the failed checks, joined with ", ", for both the Result line and the stderr
  // line.
  std::string failed;
  size_t count = 0;
  for (const InspectionCheck& c : report.checks) {
    if (c.passed) continue;
    failed += (count++ ? ", " : "") + c.name;
  }
  // No check failed, so the exit code is 0 even with warnings. In JSON mode no Result line is
  // printed, leaving the output as a single document.
  if (count == 0) {
    std::string warned;
    size_t warnings = 0;
    for (const InspectionCheck& c : report.checks)
      if (c.warning) warned += (warnings++ ? ", " : "") + c.name;
    if (!options.json && warnings == 0) printf("Result: all %zu checks passed\n", report.checks.size());
    if (!options.json && warnings > 0)
      printf("Result: all %zu checks passed, %zu with a warning: %s\n", report.checks.size(), warnings, warned.c_str());
    return 0;
  }
  if (!options.json) printf("Result: %zu of %zu checks failed: %s\n", count, report.checks.size(), failed.c_str());
  // stdout is flushed first, so the report appears before the error line when both go to one
  // terminal.
  fflush(stdout);
  fprintf(stderr, "package-builder: %s: %zu check%s failed: %s\n", options.file.c_str(), count, count == 1 ? "" : "s",
          failed.c_str());
  // Any failed check gives exit code 1.
  return 1;
}

}  // namespace packagebuilder
