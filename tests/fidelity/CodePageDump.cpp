/*
 * Writes a code page's conversions as text lines. The M lines cover every single byte from 0x80 to
 * 0xFF, plus every lead byte followed by each of the 256 trail bytes, each mapped to UTF-16. The W
 * lines map each UTF-16 unit from 0x80 to 0xFFFF, except surrogates, back to bytes, and the N
 * lines do the same through the exact ANSI conversion and add its lossy flag. A SimulatedWindows
 * with that code page set stays alive for the whole dump.
 */
#include "tests/fidelity/CodePageDump.h"

#include <stdio.h>

#include "platform/Platform.h"
#include "platform/simulated/SimulatedWindows.h"
#include "platform/simulated/State.h"

namespace fidelity {

namespace {

// Zero-padded uppercase hex, for example Hex(0x41, 4) gives "0041"; the 8-byte buffer holds up to
// 7 digits.
std::string Hex(unsigned value, int digits) {
  char text[8];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string HexBytes(const char* bytes, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Hex(static_cast<uint8_t>(bytes[i]), 2);
  return text;
}

void BytesToWide(uint32_t codePage, const char* bytes, int count, std::ostream& out) {
  uint16_t wide[4];
  // At most 4 UTF-16 units are kept, and only as many as the call returns are printed; a result of
  // zero or below prints none.
  const int32_t units = platform::MultiByteToWideChar(codePage, bytes, count, wide, 4);
  out << "M " << HexBytes(bytes, count) << " ";
  for (int32_t i = 0; i < units; ++i) out << (i ? "," : "") << Hex(wide[i], 4);
  out << "\n";
}

}  // namespace

void DumpCodePage(uint32_t codePage, std::ostream& out) {
  sim::SimulatedWindows win;
  win.codePage = codePage;  // the exact conversion works on the ANSI code page
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    char bytes[2] = {static_cast<char>(lead), 0};
    // A byte that is not a lead byte gets one line; a lead byte gets its own line, then one line
    // for each trail byte.
    if (!sim::IsLeadByte(codePage, static_cast<uint8_t>(lead))) {
      BytesToWide(codePage, bytes, 1, out);
      continue;
    }
    BytesToWide(codePage, bytes, 1, out);
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      bytes[1] = static_cast<char>(trail);
      BytesToWide(codePage, bytes, 2, out);
    }
  }
  for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
    // Lone surrogate halves are not characters on their own, so they are not converted.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const uint16_t wide[2] = {static_cast<uint16_t>(unit), 0};
    char bytes[8];
    const int32_t count = platform::WideCharToMultiByte(codePage, wide, 1, bytes, sizeof bytes);
    out << "W " << Hex(unit, 4) << " " << HexBytes(bytes, count) << "\n";
    bool lossy = false;
    const int32_t exact = platform::WideCharToAnsiExactly(wide, bytes, sizeof bytes, &lossy);
    // The exact count is taken to include a terminator, so one byte less is printed; a result of
    // zero or below prints no bytes.
    out << "N " << Hex(unit, 4) << " " << HexBytes(bytes, exact > 0 ? exact - 1 : 0) << " " << (lossy ? 1 : 0)
        << "\n";
  }
}

}  // namespace fidelity
