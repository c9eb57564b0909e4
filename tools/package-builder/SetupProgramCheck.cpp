/*
 * Checks a setup program's image against the build it is given as and against the Windows editions
 * a package accepts. SlotProblem and PayloadSlotProblem return "" or a message for the builder and
 * for inspect. AcceptedWindowsThatRefuse walks the known editions and keeps those the header's
 * bits accept and on which the selection picks the payload. For each one, WhyNotStarted gives the
 * reason Windows would refuse. VersionWarning turns that list into one sentence naming the systems
 * to drop and the version to link for.
 */
#include "tools/package-builder/SetupProgramCheck.h"

#include "tools/package-builder/PackageInspection.h"
#include "tools/pe-layout/PeImage.h"

namespace packagebuilder {

using programimage::ProgramImage;

// The switch returns for every kind but Program, so the machine checks below run only for a
// program image.
std::string SlotProblem(const ProgramImage& image, bool as64) {
  switch (image.kind) {
    case ProgramImage::Kind::NotMz: return "is not a Windows program: it does not begin with \"MZ\"";
    case ProgramImage::Kind::NotPe:
      return "is not a Windows program: it has an MZ header but no PE header after it (" + image.problem + ")";
    case ProgramImage::Kind::Dll: return "is a DLL (" + programimage::MachineName(image.machine) + "), not a program";
    case ProgramImage::Kind::OtherSubsystem:
      return "is an image for subsystem " + std::to_string(image.subsystem) +
             ", not a Windows GUI or console program";
    case ProgramImage::Kind::Program: break;
  }
  // A mismatch between the image's machine and the flag it came in under names the other flag to
  // use.
  if (image.machine == pe::kMachineAmd64 && !as64) return "is an x86-64 program: give it as --setup64";
  if (image.machine == pe::kMachineI386 && as64) return "is a 32-bit x86 program: give it as --setup32";
  if (image.machine != pe::kMachineI386 && image.machine != pe::kMachineAmd64)
    return "is a program for " + programimage::MachineName(image.machine) +
           "; the loader starts x86 programs (--setup32) and x86-64 programs (--setup64)";
  return "";
}

std::string PayloadSlotProblem(const ProgramImage& image, bool payload64) {
  // For a non-program image, the reason comes from WhyNotStarted asked for version 10.0 on 64-bit
  // Windows.
  if (image.kind != ProgramImage::Kind::Program) return "no Windows starts it: " + programimage::WhyNotStarted(image, 10, 0, true);
  if (image.machine == pe::kMachineAmd64 && !payload64)
    return "an x86-64 program as the 32-bit build: 32-bit Windows will not start it";
  if (image.machine == pe::kMachineI386 && payload64) return "a 32-bit x86 program as the 64-bit build";
  if (image.machine != pe::kMachineI386 && image.machine != pe::kMachineAmd64)
    return "neither an x86 nor an x86-64 program";
  return "";
}

std::vector<StartRefusal> AcceptedWindowsThatRefuse(const loader::PackageHeader& header, bool payload64,
                                                    const ProgramImage& image) {
  const Selection selection = SelectionOf(header);
  std::vector<StartRefusal> refusals;
  for (const knownwindows::Edition& edition : knownwindows::Editions()) {
    // SupportedSystems is a bit set from header byte 5: edition element 13 reads bit 5 of byte 6.
    if (!(header.Bytes[5 + edition.element / 8] >> (edition.element % 8) & 1)) continue;
    const std::string& picked = edition.is64 ? selection.on64BitWindows : selection.on32BitWindows;
    // For the 64-bit build only an exact "payload64" selection counts. For the 32-bit build,
    // 64-bit editions also count when switch32Matters, that is, where "/32" would pick payload32.
    const bool picks = payload64 ? picked == "payload64"
                                 : picked == "payload32" || (edition.is64 && selection.switch32Matters);
    if (!picks) continue;
    std::string why = programimage::WhyNotStarted(image, edition.major, edition.minor, edition.is64);
    // Editions on which the image starts are left out, so an empty result means VersionWarning
    // returns "".
    if (!why.empty()) refusals.push_back({&edition, why});
  }
  return refusals;
}

std::string VersionWarning(const std::string& file, const ProgramImage& image,
                           const std::vector<StartRefusal>& refusals) {
  if (refusals.empty()) return "";
  std::vector<const knownwindows::Edition*> editions;
  std::vector<std::string> systems;
  // oldest ends as the refusing edition with the lowest major.minor: refusals on 5.2 and 5.1 pick
  // 5.1, the version the program is told to be linked for.
  const knownwindows::Edition* oldest = refusals.front().edition;
  for (const StartRefusal& refusal : refusals) {
    editions.push_back(refusal.edition);
    // Only adjacent repeats of a systems name are merged, so the order of Editions() decides
    // whether one name appears twice.
    if (systems.empty() || systems.back() != refusal.edition->systemsName) systems.push_back(refusal.edition->systemsName);
    if (refusal.edition->major < oldest->major ||
        (refusal.edition->major == oldest->major && refusal.edition->minor < oldest->minor))
      oldest = refusal.edition;
  }
  std::string drop;
  for (size_t i = 0; i < systems.size(); ++i)
    drop += (i == 0 ? "" : i + 1 == systems.size() ? " and " : ", ") + systems[i];
  return file + " needs Windows " + programimage::VersionText(image.subsystemMajor, image.subsystemMinor) +
         " or later, but the package accepts " + knownwindows::ListNames(editions) +
         ", where Windows will not start it; drop " + drop + " from --systems or link the program for " +
         programimage::VersionText(oldest->major, oldest->minor);
}

}  // namespace packagebuilder
