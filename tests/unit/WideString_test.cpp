// The UTF-16 string's replacement and resizing at the edges of its range.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "platform/WideString.h"
#include "platform/simulated/SimulatedWindows.h"

namespace {

std::u16string Units(const platform::WideString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.Units()), s.Length());
}

void Assign(platform::WideString& s, const std::u16string& text) {
  uint16_t* units = s.Resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) units[i] = text[i];
}

TEST(WideStringTest, ReplacesAndCutsARangeThatRunsPastTheEnd) {
  const struct {
    const char* shows;
    size_t position, count;
    std::u16string text, result;
  } rows[] = {
      {"inside", 1, 2, u"XY", u"aXYdef"},
      {"shorter text", 2, 3, u"", u"abf"},
      {"longer text", 0, 6, u"a longer text", u"a longer text"},
      {"count past the end: cut at the end", 4, 10, u"Z", u"abcdZ"},
      {"count of the largest size", 3, SIZE_MAX, u"", u"abc"},
      {"position at the end: appended", 6, 0, u"gh", u"abcdefgh"},
      {"position past the end: appended", 9, 1, u"Z", u"abcdefZ"},
  };
  sim::SimulatedWindows win;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    platform::WideString s;
    Assign(s, u"abcdef");
    s.Replace(row.position, row.count, reinterpret_cast<const uint16_t*>(row.text.data()), row.text.size());
    EXPECT_EQ(Units(s), row.result);
    EXPECT_EQ(s.Units()[s.Length()], 0) << "the closing unit";
  }
}

// A length whose bytes do not fit a size_t ends the process before any block
// is asked for; wrapped round, it would ask for a tiny block and write the
// closing unit far beyond it.
TEST(WideStringTest, ALengthBeyondTheAddressableEndsTheProcess) {
  sim::SimulatedWindows win;
  const sim::ProcessResult result = sim::RunProcess([] {
    platform::WideString s;
    s.Resize(SIZE_MAX / 2);
  });
  EXPECT_TRUE(result.exitProcessCalled);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(win.CountEvents("HeapAlloc"), 0u);
}

}  // namespace
