// Package texts: UTF-8 in, UTF-16 with CR LF line breaks out, as the loader
// shows them in a message box.
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/unicode/UnicodeText.h"
#include "tools/package-writer/PackageWriter.h"

namespace packagewriter {

std::u16string TextFromUtf8(const std::string& utf8) {
  size_t bad = 0;
  const std::optional<std::u16string> wide = unicode::Utf16FromUtf8(utf8, unicode::Malformed::Refuse, &bad);
  if (!wide) throw std::runtime_error("text is not valid UTF-8 (byte " + std::to_string(bad) + ")");
  std::u16string text;
  text.reserve(wide->size());
  for (size_t i = 0; i < wide->size(); ++i) {
    const char16_t c = (*wide)[i];
    if (c == u'\r' || c == u'\n') {
      // CR LF, a lone LF and a lone CR each become one CR LF.
      if (c == u'\r' && i + 1 < wide->size() && (*wide)[i + 1] == u'\n') ++i;
      text += u"\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace packagewriter
