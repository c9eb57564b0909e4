#include "launch/ArgumentSplitter.h"

#include <stdint.h>

#include "platform/Platform.h"

namespace loader {

namespace {

// The unit at p as an unsigned value.
uint32_t UnitAt(const char* p, CommandLineEncoding encoding) {
  if (encoding == CommandLineEncoding::Utf16) return *reinterpret_cast<const uint16_t*>(p);
  return static_cast<uint8_t>(*p);
}

// The start of the character after the one at p; a UTF-16 text never steps
// past its terminating NUL.
const char* Next(const char* p, CommandLineEncoding encoding) {
  if (encoding == CommandLineEncoding::Ansi) return platform::CharNextA(p);
  return UnitAt(p, encoding) != 0 ? p + sizeof(uint16_t) : p;
}

}  // namespace

const char* ReadArgument(const char* p, CommandLineEncoding encoding, platform::AnsiString* text, bool* empty) {
  const size_t unitSize = encoding == CommandLineEncoding::Utf16 ? sizeof(uint16_t) : 1;
  for (;;) {
    const uint32_t unit = UnitAt(p, encoding);
    if (unit != 0 && unit <= 0x20) {
      p = Next(p, encoding);
    } else if (unit == '"' && UnitAt(p + unitSize, encoding) == '"') {
      p = Next(Next(p, encoding), encoding);
    } else {
      break;
    }
  }

  bool taken = false;
  bool quoted = false;  // inside a run that a double quote opened
  for (;;) {
    const uint32_t unit = UnitAt(p, encoding);
    if (quoted ? unit == 0 : unit <= 0x20) break;
    const char* end = Next(p, encoding);
    if (unit == '"') {
      quoted = !quoted;
    } else {
      if (text != nullptr) text->Append(p, static_cast<size_t>(end - p));
      taken = true;
    }
    p = end;
  }
  *empty = !taken;
  return p;
}

}  // namespace loader
