// The simulated ANSI code pages, those of Windows (874, 932, 936, 949, 950
// and 1250 to 1258), from Windows' own tables (kCodePageTables). Bytes a
// code page lacks decode to its default character (U+30FB in 932, '?'
// elsewhere), and so does a lead byte without a second byte. Towards the
// code page, each unit takes the bytes the table gives it; bytes that decode
// to another unit are a best fit, put only where best fits are allowed
// (WideCharToMultiByte without WC_NO_BEST_FIT_CHARS), and elsewhere the
// character counts as lacking and becomes the default character.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "platform/simulated/State.h"

namespace sim {

namespace {

// The table of `codePage`, or null for one Windows does not have.
const CodePageTable* TableOf(uint32_t codePage) {
  for (size_t i = 0; i < kCodePageTableCount; ++i)
    if (kCodePageTables[i].codePage == codePage) return &kCodePageTables[i];
  return nullptr;
}

// CP_ACP (0) is the configured code page; null comes back for an unknown one.
const CodePageTable* Resolve(uint32_t codePage) { return TableOf(codePage == 0 ? Win().codePage : codePage); }

bool IsLead(const CodePageTable& table, uint8_t byte) { return table.leads != nullptr && table.leads[byte] != 0; }

// What one byte value (below 0x100) or a lead and a second byte decode to.
uint16_t DecodeValue(const CodePageTable& table, uint16_t value) {
  if (value < 0x100) return IsLead(table, static_cast<uint8_t>(value)) ? table.defaultUnit : table.single[value];
  if (!IsLead(table, static_cast<uint8_t>(value >> 8))) return table.defaultUnit;
  return table.pairs[(table.leads[value >> 8] - 1) * 256 + (value & 0xFF)];
}

// The character at `bytes` (`length` > 0 bytes left): its unit, and in
// `size` its bytes, 2 for a lead byte followed by a byte other than NUL.
uint16_t DecodeCharacter(const CodePageTable& table, const uint8_t* bytes, size_t length, size_t* size) {
  *size = IsLead(table, bytes[0]) && length > 1 && bytes[1] != 0 ? 2 : 1;
  return DecodeValue(table, *size == 2 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : bytes[0]);
}

// The bytes the table gives each unit, made on first use: the first bytes
// that decode to it (single bytes first), else the default character, and
// then the table's own encodings, as the generator wrote them.
const std::vector<uint16_t>& EncodingOf(const CodePageTable& table) {
  static std::map<uint32_t, std::vector<uint16_t>> made;
  std::vector<uint16_t>& encoding = made[table.codePage];
  if (!encoding.empty()) return encoding;
  std::vector<bool> taken(0x10000, false);
  encoding.assign(0x10000, table.defaultBytes);
  auto take = [&](uint16_t unit, uint16_t bytes) {
    if (taken[unit]) return;
    taken[unit] = true;
    encoding[unit] = bytes;
  };
  for (unsigned byte = 0; byte < 0x100; ++byte)
    if (!IsLead(table, static_cast<uint8_t>(byte))) take(table.single[byte], static_cast<uint16_t>(byte));
  for (unsigned lead = 0; lead < 0x100 && table.leads != nullptr; ++lead)
    for (unsigned trail = 0; trail < 0x100 && IsLead(table, static_cast<uint8_t>(lead)); ++trail)
      take(DecodeValue(table, static_cast<uint16_t>(lead << 8 | trail)), static_cast<uint16_t>(lead << 8 | trail));
  for (size_t i = 0; i < table.encodingCount; ++i) encoding[table.encodings[i].unit] = table.encodings[i].bytes;
  return encoding;
}

// The bytes of `unit` when they decode back to it, else null.
const uint16_t* ExactBytes(const CodePageTable& table, uint16_t unit) {
  const uint16_t& bytes = EncodingOf(table)[unit];
  return DecodeValue(table, bytes) == unit ? &bytes : nullptr;
}

void Append(std::vector<uint8_t>& out, uint16_t value) {
  if (value >= 0x100) out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

std::vector<uint16_t> Decode(const CodePageTable& table, const uint8_t* bytes, size_t length) {
  std::vector<uint16_t> units;
  for (size_t i = 0, size = 0; i < length; i += size) units.push_back(DecodeCharacter(table, bytes + i, length - i, &size));
  return units;
}

// `units` in the code page, with best-fit characters or without; a character
// it lacks becomes the default character and sets `lossy`.
std::vector<uint8_t> Encode(const CodePageTable& table, const uint16_t* units, size_t length, bool bestFit,
                            bool* lossy = nullptr) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length; ++i) {
    const uint16_t unit = units[i];
    uint16_t value = EncodingOf(table)[unit];
    bool lacking = DecodeValue(table, value) != unit && (!bestFit || value == table.defaultBytes);
    // A surrogate pair is one character the code pages lack: one default character.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
      lacking = true;
    }
    if (lacking) {
      value = table.defaultBytes;
      if (lossy != nullptr) *lossy = true;
    }
    Append(bytes, value);
  }
  return bytes;
}

uint16_t UpperCase(uint16_t unit) {
  const uint16_t* t = kUpperCaseTable;
  return static_cast<uint16_t>(unit + t[t[t[unit >> 8] + (unit >> 4 & 0x0F)] + (unit & 0x0F)]);
}

}  // namespace

bool IsLeadByte(uint32_t codePage, uint8_t byte) {
  const CodePageTable* table = TableOf(codePage);
  return table != nullptr && IsLead(*table, byte);
}

std::string FoldCase(const std::string& text) {
  const SimulatedWindows* win = CurrentOrNull();
  const CodePageTable* table = TableOf(win != nullptr ? win->codePage : 1252);
  if (table == nullptr) return text;
  std::string folded;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0, size = 0; i < text.size(); i += size) {
    const uint16_t unit = DecodeCharacter(*table, bytes + i, text.size() - i, &size);
    const uint16_t upper = UpperCase(unit);
    const uint16_t* capital = upper != unit ? ExactBytes(*table, upper) : nullptr;
    if (capital == nullptr) {
      folded.append(text, i, size);
    } else {
      std::vector<uint8_t> spelled;
      Append(spelled, *capital);
      folded.append(spelled.begin(), spelled.end());
    }
  }
  return folded;
}

std::vector<uint32_t> KnownCodePages() {
  std::vector<uint32_t> pages;
  for (size_t i = 0; i < kCodePageTableCount; ++i) pages.push_back(kCodePageTables[i].codePage);
  return pages;
}

}  // namespace sim

namespace platform {

uint32_t GetACP() { return sim::Win().codePage; }

const char* CharNextA(const char* p) {
  if (*p == 0) return p;  // never past the terminating NUL
  const uint8_t lead = static_cast<uint8_t>(*p);
  if (sim::IsLeadByte(sim::Win().codePage, lead) && p[1] != 0) return p + 2;
  return p + 1;
}

int32_t MultiByteToWideChar(uint32_t codePage, const char* text, int32_t count, uint16_t* wide, int32_t wideCount) {
  const sim::CodePageTable* table = sim::Resolve(codePage);
  if (table == nullptr || text == nullptr || count == 0 || count < -1 || wideCount < 0) return 0;
  // -1: the whole text, its terminating NUL included.
  const size_t length = count == -1 ? strlen(text) + 1 : static_cast<size_t>(count);
  const std::vector<uint16_t> units = sim::Decode(*table, reinterpret_cast<const uint8_t*>(text), length);
  if (wideCount == 0) return static_cast<int32_t>(units.size());
  if (wide == nullptr || static_cast<size_t>(wideCount) < units.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  if (!units.empty()) memcpy(wide, units.data(), units.size() * sizeof(uint16_t));
  return static_cast<int32_t>(units.size());
}

int32_t WideCharToMultiByte(uint32_t codePage, const uint16_t* wide, int32_t count, char* text, int32_t byteCount) {
  const sim::CodePageTable* table = sim::Resolve(codePage);
  if (table == nullptr || wide == nullptr || count == 0 || count < -1 || byteCount < 0) return 0;
  size_t length = static_cast<size_t>(count);
  if (count == -1) {
    length = 0;
    while (wide[length] != 0) ++length;
    ++length;
  }
  const std::vector<uint8_t> bytes = sim::Encode(*table, wide, length, true);
  if (byteCount == 0) return static_cast<int32_t>(bytes.size());
  if (text == nullptr || static_cast<size_t>(byteCount) < bytes.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  if (!bytes.empty()) memcpy(text, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

int32_t WideCharToAnsiExactly(const uint16_t* wide, char* text, int32_t byteCount, bool* lossy) {
  *lossy = false;
  const sim::CodePageTable* table = sim::Resolve(0);
  if (table == nullptr || wide == nullptr || byteCount < 0) return 0;
  size_t length = 0;
  while (wide[length] != 0) ++length;
  const std::vector<uint8_t> bytes = sim::Encode(*table, wide, length + 1, false, lossy);
  if (byteCount == 0) return static_cast<int32_t>(bytes.size());
  if (text == nullptr || static_cast<size_t>(byteCount) < bytes.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  memcpy(text, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

}  // namespace platform
