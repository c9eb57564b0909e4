// Whole runs that meet memory the heap refuses: the checksum range's buffer,
// a stream's block, the decoder's window and every smaller allocation. Each
// ends the process quietly with exit code 0: no message box (none of the
// loader's texts speaks of memory), no start, no use of a block it did not
// get. A checksum range the file cannot hold is PackageDamaged whatever the
// heap holds.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/SimulatedProcess.h"
#include "run/StubCore.h"
#include "tests/support/Packages.h"

namespace {

using packagewriter::BuiltPackage;

// A package whose 64-bit build is big enough for blocks of its own size to
// stand out: 1 MiB of program, 2 MiB of dictionary.
BuiltPackage LargePackage() {
  packagewriter::PackagePlan inputs = fixtures::DefaultPlan();
  inputs.setup64 = fixtures::SetupProgram(1u << 20, 64, fixtures::Program64());
  inputs.lzma.preset = 1;
  inputs.lzma.dictionarySize = 2u << 20;
  return packagewriter::BuildPackage(inputs);
}

const BuiltPackage& Large() {
  static const BuiltPackage package = LargePackage();
  return package;
}

// The size the last heap request asked for, when the process ended right
// after it; 0 otherwise.
unsigned long long RefusedRequest(const sim::SimulatedWindows& win) {
  const size_t count = win.events.size();
  if (count < 2 || win.events[count - 1] != "ExitProcess 0") return 0;
  unsigned long long old = 0, size = 0;
  const char* last = win.events[count - 2].c_str();
  if (sscanf(last, "HeapReAlloc %llu %llu", &old, &size) == 2) return size;
  if (sscanf(last, "HeapAlloc %llu", &size) == 1) return size;
  return 0;
}

void ExpectQuietEnd(const sim::SimulatedWindows& win, const sim::ProcessResult& result) {
  EXPECT_TRUE(result.exitProcessCalled);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(win.messageBoxes.empty());
  EXPECT_TRUE(win.launches.empty());
  EXPECT_NE(RefusedRequest(win), 0u) << "the process ends right after the refused request";
}

// The blocks of one run, each larger than the heap that the row leaves.
TEST(MemoryExhaustion, EachLargeBlockTheHeapRefusesEndsTheRunQuietly) {
  const uint32_t range = Large().locator.ChecksumLength();
  const loader::PayloadDescriptor payload = Large().header.Payload64();
  const auto rounded = [](uint32_t size) { return (size + 0x1FFFFull) & ~0x1FFFFull; };
  const struct {
    const char* shows;
    std::function<void(BuiltPackage&)> change;
    size_t heapLimit;
    unsigned long long refused;  // the request that is refused
    size_t reads;                // ReadFile calls made before the end
  } rows[] = {
      {"the checksum range's buffer", [](BuiltPackage&) {}, range - 1, range, 1},
      {"the input stream's block", [](BuiltPackage&) {}, rounded(payload.CompressedSize) - 1,
       rounded(payload.CompressedSize), 3},
      {"a window of 2 GiB for a dictionary of 0x7FFFFFFF (a 32-bit process has no room for it)",
       [](BuiltPackage& p) {
         loader::WriteLittle32(p.header.Bytes + 1, 0x7FFFFFFF);
         packagewriter::Rewrite(p);
       },
       0x70000000, 0x80000000ull, 4},
      {"the output stream's block, after the window",
       [](BuiltPackage&) {}, rounded(payload.CompressedSize) + (3u << 20), rounded(payload.DecompressedSize), 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    BuiltPackage package = Large();
    row.change(package);
    sim::SimulatedWindows win;
    win.wow64 = true;
    fixtures::InstallLoader(win, package);
    win.heapLimit = row.heapLimit;

    const sim::ProcessResult result = loader::RunLoaderProcess();
    ExpectQuietEnd(win, result);
    EXPECT_EQ(RefusedRequest(win), row.refused);
    EXPECT_EQ(win.CountEvents("ReadFile"), row.reads);
    EXPECT_EQ(win.CountEvents("CreateFileA write"), 0u);
  }
}

// Every allocation of a whole run, refused in turn: the run ends right there,
// quietly, never with a message and never with a start. The one exception is
// the output stream's block asked for up front: without it the block grows as
// the data come, and the run goes on to the start.
TEST(MemoryExhaustion, EveryAllocationOfAWholeRunTheHeapRefusesEndsItQuietly) {
  for (const bool shellRoad : {false, true}) {
    SCOPED_TRACE(shellRoad ? "shell road" : "direct road");
    size_t allocations = 0;
    {
      sim::SimulatedWindows win;
      fixtures::InstallLoader(win, packagewriter::BuildPackage(fixtures::DefaultPlan()));
      win.SetArguments("/S \"two words\"");
      win.administrator = !shellRoad;
      ASSERT_EQ(loader::RunLoaderProcess().exitCode, 0u);
      ASSERT_EQ(win.launches.size(), 1u);
      allocations = win.CountEvents("HeapAlloc") + win.CountEvents("HeapReAlloc");
      ASSERT_GE(allocations, 10u);
    }
    size_t startedAnyway = 0;
    for (size_t n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      sim::SimulatedWindows win;
      fixtures::InstallLoader(win, packagewriter::BuildPackage(fixtures::DefaultPlan()));
      win.SetArguments("/S \"two words\"");
      win.administrator = !shellRoad;
      win.failAllocationNumber = static_cast<int64_t>(n);
      const sim::ProcessResult result = loader::RunLoaderProcess();
      if (win.launches.empty()) {
        ExpectQuietEnd(win, result);
        continue;
      }
      // The refused request was the output block (the 3000-byte program, one
      // growth step), and the same block was then asked for as growth.
      ++startedAnyway;
      std::vector<std::string> allocations;
      for (const std::string& event : win.events) {
        if (event.rfind("HeapAlloc ", 0) == 0 || event.rfind("HeapReAlloc ", 0) == 0) allocations.push_back(event);
      }
      ASSERT_GT(allocations.size(), n);
      EXPECT_EQ(allocations[n - 1], "HeapAlloc 131072");
      EXPECT_EQ(allocations[n], "HeapAlloc 131072");
      EXPECT_TRUE(win.messageBoxes.empty());
    }
    EXPECT_EQ(startedAnyway, 1u);
  }
}

// A checksum range longer than what the file holds from HeaderOffset on can
// never be read whole: PackageDamaged, without asking the heap for it, so
// that the answer does not hang on how much memory there is.
TEST(MemoryExhaustion, AChecksumRangeTheFileCannotHoldIsDamagedWhateverTheHeap) {
  const uint32_t lengths[] = {0x7FFF0000u, 0x40000000u};
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    BuiltPackage package = packagewriter::BuildPackage(fixtures::DefaultPlan());
    loader::WriteLittle32(package.locator.Bytes + 4, length);
    packagewriter::Rewrite(package, false);
    sim::SimulatedWindows win;
    fixtures::InstallLoader(win, package);
    win.heapLimit = 64u << 20;

    const sim::ProcessResult result = loader::RunLoaderProcess();
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(win.messageBoxes.size(), 1u);
    EXPECT_EQ(win.messageBoxes[0].text, loader::FatalErrorText(loader::FatalError::PackageDamaged));
    EXPECT_EQ(win.CountEvents("HeapAlloc " + std::to_string(length)), 0u);
  }
}

// A payload or text range that the file cannot hold, and a decoded size that
// the data never reach, are PackageDamaged whatever the heap holds: the range
// is refused before its buffer is asked for, and an output block the heap
// cannot give up front grows as the data come instead.
TEST(MemoryExhaustion, ARangeTheFileCannotHoldOrASizeTheDataNeverReachIsDamagedWhateverTheHeap) {
  using loader::header_offset::Payload64;
  const auto set32 = [](unsigned at, uint32_t value) {
    return [at, value](loader::PackageHeader& h) { loader::WriteLittle32(h.Bytes + at, value); };
  };
  const struct {
    const char* shows;
    std::function<void(loader::PackageHeader&)> change;
    size_t heapLimit;
    uint32_t major;                 // the Windows version: 5 (XP) is refused with the system text
    unsigned long long neverAsked;  // no request of this size or more
  } rows[] = {
      {"Payload64 compressed size 0x7F000000 in a small file", set32(Payload64 + 4, 0x7F000000u), 0x70000000, 10,
       0x7F000000ull},
      {"Payload64 compressed size 0x10000000, within the heap", set32(Payload64 + 4, 0x10000000u), 0x70000000, 10,
       0x10000000ull},
      {"Payload64 decompressed size 0x7F000000 for a 5000-byte program", set32(Payload64 + 8, 0x7F000000u),
       0x70000000, 10, ~0ull},
      {"Payload64 decompressed size 64 MiB on a heap of 16 MiB", set32(Payload64 + 8, 64u << 20), 16u << 20, 10,
       ~0ull},
      {"a system text of 65535 units past the end, on a heap of 96 KiB",
       [](loader::PackageHeader& h) { h.Bytes[loader::header_offset::SystemMessage + 4] = 0xFF,
                                      h.Bytes[loader::header_offset::SystemMessage + 5] = 0xFF; },
       96u << 10, 5, 131072},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    packagewriter::PackagePlan inputs = fixtures::DefaultPlan();
    inputs.supportedSystems = ~0ull & ~(1ull << 5);  // not Windows XP
    BuiltPackage package = packagewriter::BuildPackage(inputs);
    row.change(package.header);
    packagewriter::Rewrite(package);
    sim::SimulatedWindows win;
    win.wow64 = true;
    win.version = {row.major, 1, 2600, 2};
    win.heapLimit = row.heapLimit;
    fixtures::InstallLoader(win, package);

    const sim::ProcessResult result = loader::RunLoaderProcess();
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(win.messageBoxes.size(), 1u);
    EXPECT_EQ(win.messageBoxes[0].text, loader::FatalErrorText(loader::FatalError::PackageDamaged));
    EXPECT_TRUE(win.launches.empty());
    for (const std::string& event : win.events) {
      unsigned long long size = 0;
      if (sscanf(event.c_str(), "HeapAlloc %llu", &size) == 1) EXPECT_LT(size, row.neverAsked) << event;
    }
  }
}

}  // namespace
