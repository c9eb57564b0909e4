// TStream: the operations' table, the growth rule and its limits, over the
// simulated process heap.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "extract/NoRTLStream.h"
#include "platform/simulated/SimulatedWindows.h"

namespace {

using loader::TStream;

// What every write copies: letters, so that a read shows which bytes it took.
const std::vector<uint8_t> gBytes = [] {
  // The table runs past 0x20000 bytes, so a write from it can cross the 128 KiB step. Because byte
  // i is 'A' + i % 26, bytes 0 to 9 are "ABCDEFGHIJ" and byte 26 is 'A' again.
  std::vector<uint8_t> bytes(0x20100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
  return bytes;
}();
// Rows read at most 10 bytes into these 64, so the zeros after them end the string that
// EXPECT_STREQ compares.
char gRead[64];  // where every read copies to; cleared before each row

// One row of the table: an act on a fresh stream, then the public fields it must leave.
struct Row {
  const char* shows;
  // Rows whose act only resizes or seeks return 0, so their result column is 0.
  std::function<int32_t(TStream&)> act;  // the operations; returns the last result
  // The result of the act's last call; for a Seek this is the new Position.
  int32_t result;
  int32_t size;
  int32_t position;
  int32_t capacity;
  // An empty default matches gRead as cleared, which is what a row that never reads must leave.
  const char* read = "";  // the bytes a read copied, and nothing after them
};

int32_t WriteAt(TStream& s, int32_t position, int32_t count) {
  // Origin 0 sets Position with no bound, so a negative position or one past Size reaches Write as
  // it is.
  s.Seek(position, 0);
  // Whatever the position, the bytes written start at 'A'.
  return s.Write(gBytes.data(), count);
}

// A stream holding "ABCDEFGHIJ", Position at `position`, read `count` bytes.
int32_t ReadAt(TStream& s, int32_t position, int32_t count) {
  // The 10 bytes set Size to 10 and round the block up to 0x20000 before the read. This is why
  // every Read row, even a refused one, shows Size 10 and that capacity.
  s.Write(gBytes.data(), 10);
  s.Seek(position, 0);
  return s.Read(gRead, count);
}

// The capacity column follows the growth rule the rows describe. A needed block is rounded up to a
// multiple of 0x20000, so 100 becomes 0x20000 and 0x20001 becomes 0x40000. SetSize to the current
// Size trims the block exactly. Any size of zero or less holds no block.
const Row kRows[] = {
    {"a new stream is empty", [](TStream&) { return 0; }, 0, 0, 0, 0},
    {"SetSize on an empty stream rounds the block up to 128 KiB",
     [](TStream& s) { s.SetSize(100); return 0; }, 0, 100, 0, 0x20000},
    {"SetSize to the current Size trims the block to it exactly",
     [](TStream& s) { s.SetSize(100); s.SetSize(100); return 0; }, 0, 100, 0, 100},
    {"a size on the step boundary is not rounded further",
     [](TStream& s) { s.SetSize(0x20000); return 0; }, 0, 0x20000, 0, 0x20000},
    {"one byte past the step takes a second step",
     [](TStream& s) { s.SetSize(0x20001); return 0; }, 0, 0x20001, 0, 0x40000},
    {"SetSize(0) gives the block back",
     [](TStream& s) { s.SetSize(100); s.SetSize(0); return 0; }, 0, 0, 0, 0},
    {"a smaller size within the same step keeps the block",
     [](TStream& s) { s.SetSize(0x1F000); s.SetSize(100); return 0; }, 0, 100, 0, 0x20000},
    {"SetSize below Position moves Position to the new end",
     [](TStream& s) { s.Seek(50, 0); s.SetSize(10); return 0; }, 0, 10, 10, 0x20000},
    {"SetSize above Position keeps Position",
     [](TStream& s) { s.Seek(5, 0); s.SetSize(10); return 0; }, 0, 10, 5, 0x20000},
    {"a negative size holds no block",
     [](TStream& s) { s.SetSize(100); s.SetSize(-5); return 0; }, 0, -5, -5, 0},

    {"Write grows Size and Position, the block rounded up",
     [](TStream& s) { return s.Write(gBytes.data(), 10); }, 10, 10, 10, 0x20000},
    {"Write of one byte at Position 0, read back",
     [](TStream& s) {
       // Write leaves Position at 1, the Seek returns it to 0, and the one-byte Read moves it back
       // to 1. That is why Size and Position are both 1.
       s.Write(gBytes.data(), 1);
       s.Seek(0, 0);
       return s.Read(gRead, 1);
     },
     1, 1, 1, 0x20000, "A"},
    {"Write within a larger block keeps the block",
     [](TStream& s) { s.SetCapacity(0x40000); return s.Write(gBytes.data(), 10); }, 10, 10, 10, 0x40000},
    {"Write ending at 0x20001 on a 0x20000 block grows it to 0x40000",
     [](TStream& s) { s.SetSize(0x20000); return WriteAt(s, 0x20000, 1); }, 1, 0x20001, 0x20001, 0x40000},
    {"Write grows before it updates Size, so growth past an exact block is rounded",
     [](TStream& s) { s.SetSize(100); s.SetSize(100); return WriteAt(s, 100, 1); }, 1, 101, 101, 0x20000},
    {"Write inside the content keeps Size",
     [](TStream& s) { s.SetSize(100); return WriteAt(s, 0, 10); }, 10, 100, 10, 0x20000},
    {"Write beyond Size extends Size over the gap",
     [](TStream& s) { return WriteAt(s, 10, 5); }, 5, 15, 15, 0x20000},
    {"Write of 0 at Position 0 changes nothing",
     [](TStream& s) { return s.Write(gBytes.data(), 0); }, 0, 0, 0, 0},
    {"Write of 0 beyond Size still moves Size to Position",
     [](TStream& s) { return WriteAt(s, 7, 0); }, 0, 7, 7, 0x20000},
    {"Write at a negative Position is refused",
     [](TStream& s) { return WriteAt(s, -1, 5); }, 0, 0, -1, 0},
    {"Write of a negative count is refused",
     [](TStream& s) { return s.Write(gBytes.data(), -1); }, 0, 0, 0, 0},
    {"Write whose end passes 0x7FFFFFFF wraps negative and is refused",
     [](TStream& s) { return WriteAt(s, 0x7FFFFFFF, 1); }, 0, 0, 0x7FFFFFFF, 0},

    {"Read copies what lies between Position and Size",
     [](TStream& s) { return ReadAt(s, 6, 10); }, 4, 10, 10, 0x20000, "GHIJ"},
    {"Read of fewer bytes than lie ahead copies count", [](TStream& s) { return ReadAt(s, 2, 3); }, 3, 10, 5,
     0x20000, "CDE"},
    {"Read of one byte", [](TStream& s) { return ReadAt(s, 0, 1); }, 1, 10, 1, 0x20000, "A"},
    {"Read of the last byte", [](TStream& s) { return ReadAt(s, 9, 10); }, 1, 10, 10, 0x20000, "J"},
    {"Read at Size returns 0", [](TStream& s) { return ReadAt(s, 10, 10); }, 0, 10, 10, 0x20000},
    {"Read beyond Size returns 0", [](TStream& s) { return ReadAt(s, 20, 10); }, 0, 10, 20, 0x20000},
    {"Read at a negative Position returns 0", [](TStream& s) { return ReadAt(s, -1, 10); }, 0, 10, -1, 0x20000},
    {"Read of a negative count returns 0", [](TStream& s) { return ReadAt(s, 0, -1); }, 0, 10, 0, 0x20000},

    {"Seek origin 0 sets Position, with no bound",
     [](TStream& s) { return s.Seek(-30, 0); }, -30, 0, -30, 0},
    {"Seek origin 1 moves from Position",
     [](TStream& s) { s.Seek(7, 0); return s.Seek(3, 1); }, 10, 0, 10, 0},
    {"Seek origin 2 moves from Size",
     [](TStream& s) { s.SetSize(20); return s.Seek(-5, 2); }, 15, 20, 15, 0x20000},
    {"Seek origin 3 changes nothing and returns Position",
     [](TStream& s) { s.Seek(4, 0); return s.Seek(100, 3); }, 4, 0, 4, 0},
    {"Seek wraps as 32-bit signed arithmetic",
     [](TStream& s) { s.Seek(0x7FFFFFFF, 0); return s.Seek(1, 1); }, INT32_MIN, 0, INT32_MIN, 0},
    {"GetSize seeks to the end and back to Position",
     [](TStream& s) { s.SetSize(40); s.Seek(33, 0); return s.GetSize(); }, 40, 40, 33, 0x20000},
    {"Clear gives everything back",
     [](TStream& s) { s.SetSize(100); s.Seek(5, 0); s.Clear(); return 0; }, 0, 0, 0, 0},
};

TEST(TStreamTest, OperationsFollowTheTable) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.shows);
    // Each row gets a new simulated system, so heapInUse starts at zero for it.
    sim::SimulatedWindows win;
    memset(gRead, 0, sizeof gRead);
    {
      // The inner scope destroys the stream before the check after it, while win is still alive.
      TStream stream;
      EXPECT_EQ(row.act(stream), row.result);
      EXPECT_STREQ(gRead, row.read);
      EXPECT_EQ(stream.Size, row.size);
      EXPECT_EQ(stream.Position, row.position);
      EXPECT_EQ(stream.Capacity, row.capacity);
      // The row table holds this pairing in every case, including negative sizes: no block exactly
      // when the capacity is 0.
      EXPECT_EQ(stream.Memory == nullptr, stream.Capacity == 0);
      // The stream object itself lives on the stack here, so the heap in use is only its block.
      EXPECT_EQ(win.heapInUse, static_cast<size_t>(stream.Capacity));
    }
    // Every row must hand its block back, whatever state the act left.
    EXPECT_EQ(win.heapInUse, 0u) << "the destructor gives the block back";
  }
}

TEST(TStreamTest, ContentSurvivesGrowthAndTrimming) {
  sim::SimulatedWindows win;
  // The pattern i * 7 + 1 differs from gBytes, and its 0x20010 bytes pass one 0x20000 step.
  std::vector<uint8_t> data(0x20010);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);

  TStream stream;
  ASSERT_EQ(stream.Write(data.data(), 100), 100);
  // Growing moves the block; the first 100 bytes come along.
  ASSERT_EQ(stream.Write(data.data() + 100, 0x20010 - 100), 0x20010 - 100);
  // Size 0x20010 rounds up to the next multiple of 0x20000, which is 0x40000.
  ASSERT_EQ(stream.Capacity, 0x40000);
  // The comparison covers both writes, so it would catch a growth that dropped the first 100
  // bytes.
  ASSERT_EQ(memcmp(stream.Memory, data.data(), data.size()), 0);

  // 50 lies within the current step, so this call keeps the 0x40000 block.
  stream.SetSize(50);
  stream.SetSize(50);  // exact: the block shrinks to 50 bytes
  ASSERT_EQ(stream.Capacity, 50);
  std::vector<uint8_t> back(50);
  stream.Seek(0, 0);
  // The count of 1000 is clamped to Size minus Position, so exactly 50 bytes come back.
  ASSERT_EQ(stream.Read(back.data(), 1000), 50);
  EXPECT_EQ(memcmp(back.data(), data.data(), 50), 0);
}

// 100, 0x1000 and the 0x100-byte write all round to the same 0x20000 block. The first SetSize
// allocates it and nothing later reallocates it.
TEST(TStreamTest, BlocksComeFromTheProcessHeapAndStayWhileTheRoundedSizeHolds) {
  sim::SimulatedWindows win;
  TStream stream;
  stream.SetSize(100);
  uint8_t* block = stream.Memory;
  stream.SetSize(0x1000);  // still within 0x20000
  stream.Write(gBytes.data(), 0x100);
  EXPECT_EQ(stream.Memory, block);
  // Together with the next check, this ties the single allocation to 131072 bytes, which is
  // 0x20000.
  EXPECT_EQ(win.CountEvents("HeapAlloc "), 1u);
  EXPECT_EQ(win.CountEvents("HeapAlloc 131072"), 1u);
  EXPECT_EQ(win.CountEvents("HeapReAlloc"), 0u);
}

// A size above 0x7FFE0000 has no rounded block (the signed rounding would
// overflow): the request ends the process silently with exit code 0, as a
// block the heap refuses does, and never turns into a small block.
TEST(TStreamTest, RequestsBeyondTheLimitEndTheProcessQuietly) {
  // 0x7FFE0000 is the largest multiple of 0x20000 below 2^31. Rounding anything above it up would
  // need 0x80000000, which a signed 32-bit value cannot hold. The Write case ends at 0x7FFE0001.
  const struct {
    const char* shows;
    std::function<void(TStream&)> act;
  } cases[] = {
      {"SetSize one byte past the limit", [](TStream& s) { s.SetSize(0x7FFE0001); }},
      {"SetSize to the largest signed size", [](TStream& s) { s.SetSize(0x7FFFFFFF); }},
      {"Write ending past the limit", [](TStream& s) { WriteAt(s, 0x7FFE0000, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    sim::SimulatedWindows win;
    TStream stream;
    // RunProcess catches the process's end so the loop can go on. The stream is declared outside
    // the lambda so its fields can be checked afterwards.
    const sim::ProcessResult result = sim::RunProcess([&] { c.act(stream); });
    EXPECT_TRUE(result.exitProcessCalled);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(win.messageBoxes.empty());
    // No allocation is even attempted: the request ends the process before the heap is asked.
    EXPECT_EQ(win.CountEvents("HeapAlloc"), 0u);
    EXPECT_EQ(stream.Memory, nullptr);
  }
}

// The stream object, too, comes from the process heap: the two streams that
// a fatal error leaves behind are reclaimed with the process's heap (in the
// host build they used to escape the simulated heap and leak), and a heap
// that refuses the object ends the process quietly.
TEST(TStreamTest, TheStreamObjectLivesOnTheProcessHeap) {
  {
    sim::SimulatedWindows win;
    TStream* stream = new TStream;
    // Before any SetSize, the heap holds only the object, with no block yet.
    EXPECT_EQ(win.heapInUse, sizeof(TStream));
    stream->SetSize(100);
    delete stream;
    // delete gives back both the 100-byte request's block and the object.
    EXPECT_EQ(win.heapInUse, 0u);
  }
  {
    sim::SimulatedWindows win;
    // The first allocation is the one that fails, and here that is the object itself.
    win.failAllocationNumber = 1;
    TStream* stream = nullptr;
    const sim::ProcessResult result = sim::RunProcess([&] { stream = new TStream; });
    EXPECT_TRUE(result.exitProcessCalled);
    EXPECT_EQ(result.exitCode, 0u);
    // The assignment never runs, because the process ends inside new.
    EXPECT_EQ(stream, nullptr);
  }
}

TEST(TStreamTest, ABlockTheHeapRefusesEndsTheProcessQuietly) {
  sim::SimulatedWindows win;
  // Here the first allocation is the block that SetSize(100) asks for, since the stream is on the
  // stack.
  win.failAllocationNumber = 1;
  TStream stream;
  const sim::ProcessResult result = sim::RunProcess([&] { stream.SetSize(100); });
  EXPECT_TRUE(result.exitProcessCalled);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_TRUE(win.messageBoxes.empty());
}

}  // namespace
