// The tools' JSON text: escaped as JSON wants, and always valid, a string that
// is not UTF-8 coming out as the one conversion's Replace policy makes it.
#include <gtest/gtest.h>

#include <string>

#include "platform/unicode/UnicodeText.h"
#include "tools/common/Json.h"

namespace {

using tooljson::Json;

TEST(JsonText, OneLineOrIndentedWithStringsEscaped) {
  const Json value = {{"b", "q\"b\\s\r\n\t\x01"}, {"a", Json::array({1, true, nullptr})}, {"e", Json::array()}};
  EXPECT_EQ(tooljson::JsonText(value), R"({"b":"q\"b\\s\r\n\t\u0001","a":[1,true,null],"e":[]})");
  EXPECT_EQ(tooljson::JsonText(value, 2),
            "{\n  \"b\": \"q\\\"b\\\\s\\r\\n\\t\\u0001\",\n  \"a\": [\n    1,\n    true,\n    null\n  ],\n  \"e\": []\n}");
}

TEST(JsonText, MalformedUtf8BecomesWhatTheConversionReplacesItWith) {
  for (const std::string bad : {"bad\xFF.exe", "ok\xE2\x82", "\xF0\x9F\x98" "A", "\xC0\xAF", "\xED\xA0\x80",
                                "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d"}) {
    const std::string text = tooljson::JsonText(Json{{"file", bad}});
    const Json back = Json::parse(text);  // strict: it refuses text that is not UTF-8
    const std::string replaced = *unicode::Utf8FromUtf16(
        *unicode::Utf16FromUtf8(bad, unicode::Malformed::Replace), unicode::Malformed::Replace);
    EXPECT_EQ(back.at("file"), replaced) << text;
  }
}

}  // namespace
