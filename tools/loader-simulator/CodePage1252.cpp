/*
 * Converts between UTF-8 and code page 1252 through UTF-16 and the platform's code-page calls.
 * Encoding refuses invalid UTF-8 and any character without an exact 1252 byte; decoding never
 * fails.
 */
#include "tools/loader-simulator/CodePage1252.h"

#include <stdint.h>
#include <stdio.h>

#include <optional>

#include "platform/Platform.h"
#include "platform/unicode/UnicodeText.h"

namespace simulator {

bool Utf8ToCodePage1252(const std::string& utf8, std::string& out, std::string& problem) {
  out.clear();
  const std::optional<std::u16string> wide = unicode::Utf16FromUtf8(utf8, unicode::Malformed::Refuse);
  if (!wide) {
    problem = "is not valid UTF-8";
    return false;
  }
  // Steps by the number of units that CodePointAt reports, so a surrogate pair is read as one code
  // point.
  for (size_t at = 0, units = 1; at < wide->size(); at += units) {
    const uint32_t codePoint = unicode::CodePointAt(*wide, at, &units);
    // The simulated Windows' own code page 1252: a character is taken when
    // its byte reads back as the same character (no best fit).
    const uint16_t unit = static_cast<uint16_t>(codePoint);
    char byte = 0;
    uint16_t back = 0;
    // Code points above 0xFFFF are refused before the cast could cut them. A character converted
    // to some other byte reads back as a different unit, so it is refused too.
    if (codePoint > 0xFFFF || platform::WideCharToMultiByte(1252, &unit, 1, &byte, 1) != 1 ||
        platform::MultiByteToWideChar(1252, &byte, 1, &back, 1) != 1 || back != unit) {
      char name[16];
      snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
      problem = std::string("holds the character ") + name + ", which code page 1252 lacks";
      return false;
    }
    out += byte;
  }
  return true;
}

std::string CodePage1252ToUtf8(const std::string& bytes) {
  // Code page 1252 is single-byte, so one UTF-16 unit per byte is enough.
  std::u16string wide(bytes.size(), u'\0');
  if (!bytes.empty())
    platform::MultiByteToWideChar(1252, bytes.data(), static_cast<int32_t>(bytes.size()),
                                  reinterpret_cast<uint16_t*>(&wide[0]), static_cast<int32_t>(wide.size()));
  return *unicode::Utf8FromUtf16(wide, unicode::Malformed::Replace);
}

}  // namespace simulator
