// UTF-8 and UTF-16, converted the one way every host part of the project
// converts them: the simulated Windows, the tools and the tests. (The
// Windows stub has its own code-page calls and needs none of this.)
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <string_view>

namespace unicode {

// What a conversion does with input that is not well formed: a malformed,
// overlong or cut UTF-8 sequence, a surrogate or a value above U+10FFFF
// encoded in UTF-8, or an unpaired UTF-16 surrogate.
enum class Malformed {
  Refuse,   // the conversion fails
  Replace,  // each maximal malformed part becomes U+FFFD, as Unicode recommends
};

// `utf8` as UTF-16. With Refuse, nullopt at the first malformed sequence,
// whose byte offset goes to `*badAt` when given; with Replace never nullopt.
std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8, Malformed policy, size_t* badAt = nullptr);

// `utf16` as UTF-8. With Refuse, nullopt at the first unpaired surrogate,
// whose index goes to `*badAt` when given; with Replace never nullopt.
std::optional<std::string> Utf8FromUtf16(std::u16string_view utf16, Malformed policy, size_t* badAt = nullptr);

// Whether `text` is well-formed UTF-8; when not, the byte offset of the
// first malformed sequence goes to `*badAt` when given.
bool IsUtf8(std::string_view text, size_t* badAt = nullptr);

// The code point of the character that starts at `utf16[at]` (a surrogate
// pair is one character), and how many units it takes, 1 or 2. An unpaired
// surrogate is returned as it is.
char32_t CodePointAt(std::u16string_view utf16, size_t at, size_t* units = nullptr);

}  // namespace unicode
