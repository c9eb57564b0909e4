/*
 * Classifies a program from its first bytes and turns the result into text. ReadProgramImage fills
 * a ProgramImage through the PE header reader, Describe names it, and WhyNotStarted checks it
 * against a given Windows version and bitness. The kind decides the rest; the machine and
 * subsystem fields are set only once the PE headers have been read.
 */
#include "tools/common/ProgramImage.h"

#include <stdio.h>

#include "tools/pe-layout/PeImage.h"

namespace programimage {

ProgramImage ReadProgramImage(const std::vector<uint8_t>& head) {
  ProgramImage image;
  // Fewer than two bytes, or no "MZ", leaves the default kind, NotMz.
  if (head.size() < 2 || head[0] != 'M' || head[1] != 'Z') return image;
  pe::PeImage headers;
  if (!pe::ReadPeHeaders(head, headers, image.problem)) {
    image.kind = ProgramImage::Kind::NotPe;
    return image;
  }
  image.machine = headers.Machine;
  image.subsystem = headers.Subsystem;
  image.subsystemMajor = headers.MajorSubsystemVersion;
  image.subsystemMinor = headers.MinorSubsystemVersion;
  // The DLL flag is checked before the subsystem, so a DLL counts as Dll whatever its subsystem.
  if (headers.Characteristics & pe::kFileDll) {
    image.kind = ProgramImage::Kind::Dll;
  } else if (headers.Subsystem != pe::kSubsystemWindowsGui && headers.Subsystem != pe::kSubsystemWindowsConsole) {
    image.kind = ProgramImage::Kind::OtherSubsystem;
  } else {
    image.kind = ProgramImage::Kind::Program;
  }
  return image;
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case pe::kMachineI386: return "x86";
    case pe::kMachineAmd64: return "x86-64";
    case 0xAA64: return "ARM64";
    case 0x1C4: return "ARM";
    case 0x200: return "Itanium";
  }
  char text[24];
  // Machines without a name print in upper-case hex, as in "machine 0x1234".
  snprintf(text, sizeof text, "machine 0x%X", machine);
  return text;
}

std::string VersionText(uint32_t major, uint32_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

std::string Describe(const ProgramImage& image) {
  switch (image.kind) {
    case ProgramImage::Kind::NotMz: return "file that does not begin with \"MZ\"";
    case ProgramImage::Kind::NotPe: return "file with an MZ header but no Windows program header (" + image.problem + ")";
    case ProgramImage::Kind::Dll: return MachineName(image.machine) + " DLL";
    case ProgramImage::Kind::OtherSubsystem:
      return MachineName(image.machine) + " image for subsystem " + std::to_string(image.subsystem) +
             ", neither Windows GUI nor console";
    case ProgramImage::Kind::Program: break;
  }
  // Only Program reaches here, and by this point any subsystem other than GUI is console.
  return MachineName(image.machine) + (image.subsystem == pe::kSubsystemWindowsGui ? " GUI" : " console") + " program";
}

std::string WhyNotStarted(const ProgramImage& image, uint32_t major, uint32_t minor, bool windows64) {
  switch (image.kind) {
    case ProgramImage::Kind::NotMz: return "it does not begin with \"MZ\"";
    case ProgramImage::Kind::NotPe: return "it has no Windows program header";
    case ProgramImage::Kind::Dll: return "it is a DLL";
    case ProgramImage::Kind::OtherSubsystem: return "its subsystem is neither Windows GUI nor console";
    case ProgramImage::Kind::Program: break;
  }
  // The checks run in order: kind first, then an x86-64 program on 32-bit Windows, then a machine
  // other than x86 or x86-64. An x86 program passes on 64-bit Windows.
  if (image.machine == pe::kMachineAmd64 && !windows64) return "it is an x86-64 program, and this Windows is 32-bit";
  if (image.machine != pe::kMachineI386 && image.machine != pe::kMachineAmd64)
    return "it is a program for " + MachineName(image.machine) + ", not for x86 or x86-64";
  // Windows refuses an image linked for a newer version than its own.
  if (image.subsystemMajor > major || (image.subsystemMajor == major && image.subsystemMinor > minor))
    return "it needs Windows " + VersionText(image.subsystemMajor, image.subsystemMinor) + " or later";
  // Example: a program linked for 6.0 fails on Windows 5.1 by the major number, and one linked for
  // 5.2 fails by the minor. One linked for 4.0 passes and yields "".
  return "";
}

}  // namespace programimage
