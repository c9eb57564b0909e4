#include "platform/unicode/UnicodeText.h"

#include <stdint.h>

namespace unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes the sequence at `text[at]`: true with its code point in `c`, or
// false for a malformed one; either way `length` is how many bytes it takes
// (a malformed part as long as it could still have become a character, at
// least one byte, which makes one U+FFFD each).
bool Decode(std::string_view text, size_t at, char32_t& c, size_t& length) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  length = 1;
  if (lead < 0x80) {
    c = lead;
    return true;
  }
  size_t continuation;
  uint8_t low = 0x80, high = 0xBF;  // the range of the next byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return false;
  }
  for (size_t i = 0; i < continuation; ++i) {
    if (at + length >= text.size()) return false;
    const uint8_t next = static_cast<uint8_t>(text[at + length]);
    if (next < low || next > high) return false;
    c = (c << 6) | (next & 0x3F);
    low = 0x80, high = 0xBF;
    ++length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// Where a conversion meets a malformed part at `at`: false to refuse, with
// `at` put in `*badAt` when given; else true, the part's character being
// U+FFFD.
bool Mend(Malformed policy, size_t at, size_t* badAt, char32_t& c) {
  if (policy == Malformed::Refuse) {
    if (badAt != nullptr) *badAt = at;
    return false;
  }
  c = kReplacement;
  return true;
}

}  // namespace

std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8, Malformed policy, size_t* badAt) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t c;
    size_t length;
    if (!Decode(utf8, at, c, length) && !Mend(policy, at, badAt, c)) return std::nullopt;
    AppendUtf16(out, c);
    at += length;
  }
  return out;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view utf16, Malformed policy, size_t* badAt) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t at = 0; at < utf16.size();) {
    size_t units;
    char32_t c = CodePointAt(utf16, at, &units);
    if ((IsHighSurrogate(c) || IsLowSurrogate(c)) && !Mend(policy, at, badAt, c)) return std::nullopt;
    AppendUtf8(out, c);
    at += units;
  }
  return out;
}

bool IsUtf8(std::string_view text, size_t* badAt) {
  char32_t c;
  for (size_t at = 0, length = 0; at < text.size(); at += length)
    if (!Decode(text, at, c, length)) return Mend(Malformed::Refuse, at, badAt, c);
  return true;
}

char32_t CodePointAt(std::u16string_view utf16, size_t at, size_t* units) {
  const char32_t c = utf16[at];
  const bool pair = IsHighSurrogate(c) && at + 1 < utf16.size() && IsLowSurrogate(utf16[at + 1]);
  if (units != nullptr) *units = pair ? 2 : 1;
  return pair ? 0x10000 + ((c - 0xD800) << 10) + (utf16[at + 1] - 0xDC00) : c;
}

}  // namespace unicode
