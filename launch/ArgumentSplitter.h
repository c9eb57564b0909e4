// The rule by which a command line splits into arguments, for 8-bit text in
// the ANSI code page and for UTF-16 text alike.
#pragma once

#include "platform/AnsiString.h"

namespace loader {

// How a command line is walked: ANSI characters, stepped by CharNextA, or
// UTF-16 units, stepped one at a time.
enum class CommandLineEncoding { Ansi, Utf16 };

// Reads one argument from `p`, text in `encoding`: skips separators (the
// units 0x01 to 0x20) and pairs of double quotes, then collects characters, a
// double quote opening a run that ends at the next double quote or the end of
// the text (both quotes dropped). Bytes 0x80 and above, and every UTF-16 unit
// above 0x20, are argument characters. Appends the bytes of each character
// collected to `text` when that is not null. Sets `empty` when nothing was
// collected (only at the end of the text) and returns where the next
// argument starts.
const char* ReadArgument(const char* p, CommandLineEncoding encoding, platform::AnsiString* text, bool* empty);

}  // namespace loader
