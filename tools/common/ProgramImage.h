// What the headers of a setup program say about where Windows starts it: a
// Windows program or not, its machine, its subsystem and the oldest Windows
// version it is linked for. Read by package-builder before it packs a
// program and when it inspects a package, and by loader-simulator to note
// a start that a real Windows would refuse.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace programimage {

struct ProgramImage {
  enum class Kind {
    Program,         // an executable PE image for the Windows GUI or console subsystem
    NotMz,           // does not begin with "MZ"
    NotPe,           // "MZ", but no readable PE header after it (an MS-DOS program, or damaged)
    Dll,             // a DLL
    OtherSubsystem,  // a PE image for another subsystem (a driver, an EFI program, ...)
  };
  Kind kind = Kind::NotMz;
  uint16_t machine = 0;
  uint16_t subsystem = 0;
  uint16_t subsystemMajor = 0, subsystemMinor = 0;
  std::string problem;  // NotPe: what is wrong with the PE header
};

// How many bytes from the start of a program ReadProgramImage needs at most
// for any ordinary program.
constexpr size_t kHeadBytes = 64 * 1024;

// Reads the headers from the first bytes of a program (all of it, or at
// least its first kHeadBytes).
ProgramImage ReadProgramImage(const std::vector<uint8_t>& head);

// The machine for a person: "x86", "x86-64", "ARM64", or "machine 0x1C4".
std::string MachineName(uint16_t machine);

// "6.0".
std::string VersionText(uint32_t major, uint32_t minor);

// What the file is, for a person: "x86-64 GUI program", "x86 console
// program", "x86 DLL", "file that does not begin with \"MZ\"", ...
std::string Describe(const ProgramImage& image);

// Why a Windows of version `major`.`minor`, 64-bit or not, will not start
// the program ("it is a DLL", "it needs Windows 6.0 or later", ...); "" when
// it starts it.
std::string WhyNotStarted(const ProgramImage& image, uint32_t major, uint32_t minor, bool windows64);

}  // namespace programimage
