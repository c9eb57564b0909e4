// UTF-8 and UTF-16 as every host part converts them: well-formed text both
// ways, and each malformed part refused where it starts or replaced by one
// U+FFFD, as Unicode recommends.
#include <gtest/gtest.h>

#include <string>

#include "platform/unicode/UnicodeText.h"

namespace {

using unicode::Malformed;

// Well-formed input gives Replace nothing to replace, so both policies must give the same text in
// both directions.
TEST(UnicodeText, WellFormedTextRoundTrips) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"plain ASCII\r\n", u"plain ASCII\r\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xE3\x82\xBD", u"caf\u00E9 \u20AC \u30BD"},  // two and three bytes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                                      // four bytes, a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},                    // the highest of each length
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(unicode::IsUtf8(row.utf8));
    // Each row is converted under both policies, one after the other.
    for (const Malformed policy : {Malformed::Refuse, Malformed::Replace}) {
      EXPECT_EQ(unicode::Utf16FromUtf8(row.utf8, policy), row.utf16) << row.utf8;
      EXPECT_EQ(unicode::Utf8FromUtf16(row.utf16, policy), row.utf8) << row.utf8;
    }
  }
}

TEST(UnicodeText, MalformedUtf8IsRefusedWhereItStartsOrReplacedPartByPart) {
  const struct {
    const char* shows;
    std::string utf8;
    size_t badAt;
    std::u16string replaced;
  } rows[] = {
      {"a byte that starts nothing", "bad\xFF.exe", 3, u"bad\uFFFD.exe"},
      {"a lone continuation byte", "a\x80" "b", 1, u"a\uFFFDb"},
      {"a sequence cut by the end", "ok\xE2\x82", 2, u"ok\uFFFD"},
      {"a sequence cut by another character", "\xF0\x9F\x98" "A", 0, u"\uFFFDA"},
      {"an overlong form", "\xC0\xAF", 0, u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", 0, u"\uFFFD\uFFFD\uFFFD"},
      {"a surrogate in UTF-8", "\xED\xA0\x80", 0, u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Unicode's own example of maximal parts", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", 1,
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& row : rows) {
    // 99 is no row's offset, so a function that never wrote the offset fails the check.
    size_t at = 99, checkedAt = 99;
    EXPECT_EQ(unicode::Utf16FromUtf8(row.utf8, Malformed::Refuse, &at), std::nullopt) << row.shows;
    EXPECT_EQ(at, row.badAt) << row.shows;
    EXPECT_FALSE(unicode::IsUtf8(row.utf8, &checkedAt)) << row.shows;
    EXPECT_EQ(checkedAt, row.badAt) << row.shows;
    // The table's counts show the unit of replacement: one U+FFFD for a cut-short sequence, but
    // one per byte for an overlong, surrogate or out-of-range form.
    EXPECT_EQ(unicode::Utf16FromUtf8(row.utf8, Malformed::Replace), row.replaced) << row.shows;
  }
}

// Offsets here count UTF-16 code units. Each unpaired surrogate becomes one replacement.
TEST(UnicodeText, UnpairedSurrogatesAreRefusedOrReplaced) {
  const struct {
    std::u16string utf16;
    size_t badAt;
    std::string replaced;
  } rows[] = {
      {u"a\xD800", 1, "a\xEF\xBF\xBD"},
      {u"\xDC00z", 0, "\xEF\xBF\xBDz"},
      {u"\xDC00\xD800", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way round
  };
  // A low surrogate before a high one is two unpaired surrogates, so refusal reports 0 and
  // replacement gives two.
  for (const auto& row : rows) {
    size_t at = 99;
    EXPECT_EQ(unicode::Utf8FromUtf16(row.utf16, Malformed::Refuse, &at), std::nullopt);
    EXPECT_EQ(at, row.badAt);
    EXPECT_EQ(unicode::Utf8FromUtf16(row.utf16, Malformed::Replace), row.replaced);
  }
}

}  // namespace
