// Fixture helpers shared by the unit tests: setup programs, a default
// package, and putting a package in place as the loader's own file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/simulated/SimulatedWindows.h"
#include "tools/package-writer/PackageWriter.h"

namespace fixtures {

// What the headers of a stand-in setup program declare.
struct ProgramHeaders {
  uint16_t machine = 0x14C;  // i386; 0x8664 for x86-64
  uint16_t subsystem = 2;    // Windows GUI
  uint16_t subsystemMajor = 4, subsystemMinor = 0;
  bool dll = false;
};

// The headers of a 64-bit build: x86-64, GUI, Windows 5.2 (as MinGW links).
ProgramHeaders Program64();

// A stand-in setup program of `size` bytes: a PE image's headers as
// `headers` say (a 32-bit GUI program for Windows 4.0 by default; PE32+ for
// x86-64), then bytes made from `seed`, so Windows and the package builder
// take it for a program and two programs never look alike. A program
// shorter than its headers (376 bytes, 392 for x86-64) holds what fits.
packagewriter::Bytes SetupProgram(size_t size, uint8_t seed, const ProgramHeaders& headers = {});

// A package with both builds (32-bit of 3000 bytes, seed 32; 64-bit of 5000
// bytes, seed 64, Program64()), every system supported, any release, elevation mode 0 and
// two short texts, on MinimalStub().
packagewriter::PackagePlan DefaultPlan();

// Stores the package's bytes as the loader's own file (win.modulePath).
void InstallLoader(sim::SimulatedWindows& win, const packagewriter::BuiltPackage& package);

// UTF-16 text from ASCII or UTF-8.
std::u16string Text(const std::string& utf8);

}  // namespace fixtures
