// A loader image for the tests of branding and inspect, made here: a PE32
// (or PE32+) GUI image with its headers at 256 and the locator slot free, a
// code section, a resource section holding the stub's own manifest and an
// icon, and the base relocations last, as the linker lays out loader.exe.
#pragma once

#include <stdint.h>

#include "tools/package-writer/PackageWriter.h"

namespace fixtures {

struct StubShape {
  bool pe32Plus = false;
  bool dataAfterResources = false;  // a data section between the resources and the relocations
};

packagewriter::Bytes PeStub(const StubShape& shape = {});

// The file offset of the stub's code section and its size: bytes the
// branding must keep and the code identity must cover.
constexpr size_t kPeStubCodeOffset = 0x400, kPeStubCodeSize = 0x200;

}  // namespace fixtures
