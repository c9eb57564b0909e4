// UTF-16 text, as packages store it, for the tools' UTF-8 output.
#pragma once

#include <string>

namespace tooltext {

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace tooltext
