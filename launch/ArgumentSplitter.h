// The rule by which a command line splits into arguments, for 8-bit text in
// the ANSI code page and for UTF-16 text alike: the caller passes the step to
// the next character (CharNextA for the code page, one unit for UTF-16).
#pragma once

#include <stdint.h>

#include <type_traits>

namespace loader {

// The unit at p as an unsigned value: bytes 0x80 and above, and every UTF-16
// unit above 0x20, are argument characters.
template <typename Char>
inline uint32_t UnitAt(const Char* p) {
  return static_cast<std::make_unsigned_t<Char>>(*p);
}

// Reads one argument from `p`: skips separators (the units 0x01 to 0x20) and
// pairs of double quotes, then collects characters, a double quote opening a
// run that ends at the next double quote or the end of the text (both quotes
// dropped). `next(p)` returns the start of the character after the one at p
// (it is never asked to step over the terminating NUL); `take(p, end)`
// receives each character collected, as the units from p up to end. Sets
// `empty` when nothing was collected (only at the end of the text) and returns
// where the next argument starts.
template <typename Char, typename Next, typename Take>
const Char* ReadArgument(const Char* p, Next next, Take take, bool* empty) {
  for (;;) {
    while (UnitAt(p) != 0 && UnitAt(p) <= 0x20) p = next(p);
    if (UnitAt(p) == '"' && UnitAt(p + 1) == '"') {
      p = next(next(p));
      continue;
    }
    break;
  }

  bool taken = false;
  while (UnitAt(p) > 0x20) {
    if (UnitAt(p) == '"') {
      p = next(p);
      while (UnitAt(p) != 0 && UnitAt(p) != '"') {
        const Char* end = next(p);
        take(p, end);
        p = end;
        taken = true;
      }
      if (UnitAt(p) == '"') p = next(p);
    } else {
      const Char* end = next(p);
      take(p, end);
      p = end;
      taken = true;
    }
  }
  *empty = !taken;
  return p;
}

}  // namespace loader
