#include "tools/loader-simulator/CodePage1252.h"

#include <stdint.h>
#include <stdio.h>

#include <optional>

#include "platform/unicode/UnicodeText.h"

namespace simulator {
namespace {

// Unicode of the bytes 0x80 to 0x9F; the other bytes map to themselves.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t UnicodeOf(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte; }

bool ByteFor(uint32_t codePoint, uint8_t& byte) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    byte = static_cast<uint8_t>(codePoint);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == codePoint) {
      byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

bool Utf8ToCodePage1252(const std::string& utf8, std::string& out, std::string& problem) {
  out.clear();
  const std::optional<std::u16string> wide = unicode::Utf16FromUtf8(utf8, unicode::Malformed::Refuse);
  if (!wide) {
    problem = "is not valid UTF-8";
    return false;
  }
  for (size_t at = 0, units = 1; at < wide->size(); at += units) {
    const uint32_t codePoint = unicode::CodePointAt(*wide, at, &units);
    uint8_t byte;
    if (!ByteFor(codePoint, byte)) {
      char name[16];
      snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
      problem = std::string("holds the character ") + name + ", which code page 1252 lacks";
      return false;
    }
    out += static_cast<char>(byte);
  }
  return true;
}

std::string CodePage1252ToUtf8(const std::string& bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide += static_cast<char16_t>(UnicodeOf(static_cast<uint8_t>(c)));
  return *unicode::Utf8FromUtf16(wide, unicode::Malformed::Replace);
}

}  // namespace simulator
