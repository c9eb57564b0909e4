// The simulated ANSI code pages: 1252 in full, and the double-byte code pages
// 932, 936, 949 and 950 with their structure (lead bytes 0x81 to 0x9F and 0xE0
// to 0xFC in 932, 0x81 to 0xFE in the others), the characters of the host's
// iconv tables and, where Windows differs from those, the tables read from
// Wine (CodePageTables.cpp). A byte sequence a table lacks decodes to the
// default character, U+30FB in 932 and '?' elsewhere. Towards the code page,
// a character the page lacks takes a best-fit look-alike unless
// WC_NO_BEST_FIT_CHARS is given (BestFit1252.cpp, CodePageTables.cpp).
#include <iconv.h>
#include <string.h>

#include <algorithm>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/simulated/State.h"

namespace sim {

bool IsLeadByte(uint32_t codePage, uint8_t byte) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  if (codePage == 936 || codePage == 949 || codePage == 950) return byte >= 0x81 && byte <= 0xFE;
  return false;
}

bool IsLeadByte932(uint8_t byte) { return IsLeadByte(932, byte); }

namespace {

constexpr uint32_t kCodePage1252 = 1252;
constexpr uint32_t kCodePage932 = 932;
constexpr uint16_t kDefault932 = 0x30FB;  // what Windows puts for an unknown 932 character

// Windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same code points, as
// Windows maps them.
const uint16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};


// CP_ACP (0) is the configured code page; 0 comes back for an unknown one.
uint32_t Resolve(uint32_t codePage) {
  if (codePage == 0) codePage = Win().codePage;
  const bool known = codePage == kCodePage1252 || codePage == 932 || codePage == 936 || codePage == 949 ||
                     codePage == 950;
  return known ? codePage : 0;
}

// The host's converters, opened on first use and closed when the program ends.
class Converters {
 public:
  ~Converters() {
    for (const auto& entry : opened_) {
      if (entry.second != kNone) iconv_close(entry.second);
    }
  }
  // From (`toWide`) or to a double-byte code page; kNone when the host has none.
  iconv_t Get(uint32_t codePage, bool toWide) {
    auto found = opened_.find({codePage, toWide});
    if (found != opened_.end()) return found->second;
    const std::string name = "CP" + std::to_string(codePage);
    const iconv_t made = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    opened_[{codePage, toWide}] = made;
    return made;
  }
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  std::map<std::pair<uint32_t, bool>, iconv_t> opened_;
};

iconv_t Converter(uint32_t codePage, bool toWide) {
  static Converters converters;
  return converters.Get(codePage, toWide);
}

// One character of a double-byte code page (one or two bytes) through the
// host's table, 0 when it has none.
uint16_t DecodeDoubleByte(uint32_t codePage, const uint8_t* bytes, size_t length) {
  const iconv_t decoder = Converter(codePage, true);
  if (decoder == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  uint8_t out[4];
  char* at = reinterpret_cast<char*>(out);
  size_t inLeft = length, outLeft = sizeof out;
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  if (iconv(decoder, &in, &inLeft, &at, &outLeft) == static_cast<size_t>(-1) || outLeft != 2) return 0;
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

// What Windows decodes `value` (one byte, or a lead and a second byte) to
// where that differs from iconv; 0 elsewhere.
uint16_t FromRuns(uint32_t codePage, uint16_t value) {
  const DoubleByteTables* tables = DoubleByteTablesOf(codePage);
  if (tables == nullptr) return 0;
  for (size_t i = 0; i < tables->runCount; ++i) {
    const DecodeRun& run = tables->runs[i];
    if (value >= run.bytes && value - run.bytes < run.count && (run.bytes < 0x100) == (value < 0x100))
      return static_cast<uint16_t>(run.unit + (value - run.bytes));
  }
  return 0;
}

// The bytes of a one- or two-byte value.
std::string BytesOf(uint16_t value) {
  if (value < 0x100) return std::string(1, static_cast<char>(value));
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// `unit` in a sorted table of units, or null.
const UnitBytes* Find(const UnitBytes* table, size_t count, uint16_t unit) {
  const UnitBytes* end = table + count;
  const UnitBytes* found =
      std::lower_bound(table, end, unit, [](const UnitBytes& entry, uint16_t u) { return entry.unit < u; });
  return found != end && found->unit == unit ? found : nullptr;
}

std::vector<uint16_t> Decode(uint32_t codePage, const uint8_t* bytes, size_t length) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = bytes[i];
    if (codePage == kCodePage1252) {
      units.push_back(byte >= 0x80 && byte <= 0x9F ? k1252High[byte - 0x80] : byte);
    } else if (byte < 0x80) {
      units.push_back(byte);
    } else if (codePage == kCodePage932 && byte >= 0xA1 && byte <= 0xDF) {
      units.push_back(static_cast<uint16_t>(0xFF61 + (byte - 0xA1)));  // half-width katakana
    } else {
      size_t size = 1;
      if (IsLeadByte(codePage, byte) && i + 1 < length && bytes[i + 1] != 0) size = 2;
      uint16_t unit = FromRuns(codePage, size == 1 ? byte : static_cast<uint16_t>(byte << 8 | bytes[i + 1]));
      if (unit == 0) unit = DecodeDoubleByte(codePage, bytes + i, size);
      units.push_back(unit != 0 ? unit : codePage == kCodePage932 ? kDefault932 : '?');
      i += size - 1;
    }
  }
  return units;
}

// The bytes of `unit` in code page 1252, or none; with `bestFit` a character
// the code page lacks may take a look-alike (WideCharToMultiByte without
// WC_NO_BEST_FIT_CHARS, and the ANSI file calls).
std::string Encode1252(uint16_t unit, bool bestFit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return std::string(1, static_cast<char>(unit));
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == unit) return std::string(1, static_cast<char>(0x80 + i));
  }
  if (!bestFit) return std::string();
  const uint8_t fit = BestFit1252(unit);
  return fit == '?' ? std::string() : std::string(1, static_cast<char>(fit));
}

// The bytes of `unit` in a double-byte code page, or none: Windows' own
// where they differ from iconv, else iconv's when they decode back to `unit`
// (iconv takes some look-alikes one way only, which Windows does not).
std::string EncodeDoubleByte(uint32_t codePage, uint16_t unit) {
  if (unit < 0x80) return std::string(1, static_cast<char>(unit));
  const DoubleByteTables* tables = DoubleByteTablesOf(codePage);
  if (tables != nullptr) {
    if (const UnitBytes* exact = Find(tables->exact, tables->exactCount, unit))
      return exact->bytes != 0 ? BytesOf(exact->bytes) : std::string();
    for (size_t i = 0; i < tables->runCount; ++i) {
      const DecodeRun& run = tables->runs[i];
      if (unit >= run.unit && unit - run.unit < run.count)
        return BytesOf(static_cast<uint16_t>(run.bytes + (unit - run.unit)));
    }
  }
  const iconv_t encoder = Converter(codePage, false);
  if (encoder == reinterpret_cast<iconv_t>(-1)) return std::string();
  uint8_t in[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
  char* from = reinterpret_cast<char*>(in);
  char out[4];
  char* at = out;
  size_t inLeft = 2, outLeft = sizeof out;
  iconv(encoder, nullptr, nullptr, nullptr, nullptr);
  if (iconv(encoder, &from, &inLeft, &at, &outLeft) == static_cast<size_t>(-1)) return std::string();
  const std::string bytes(out, sizeof out - outLeft);
  const std::vector<uint16_t> back = Decode(codePage, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return back.size() == 1 && back[0] == unit ? bytes : std::string();
}

// The best-fit bytes of a character a double-byte code page lacks, or none.
std::string BestFitDoubleByte(uint32_t codePage, uint16_t unit) {
  const DoubleByteTables* tables = DoubleByteTablesOf(codePage);
  if (tables == nullptr) return std::string();
  const UnitBytes* fit = Find(tables->bestFits, tables->bestFitCount, unit);
  return fit != nullptr ? BytesOf(fit->bytes) : std::string();
}

// `units` in the code page, with best-fit characters or without; a character
// it lacks becomes '?' and sets `lossy`.
std::vector<uint8_t> Encode(uint32_t codePage, const uint16_t* units, size_t length, bool bestFit,
                            bool* lossy = nullptr) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length; ++i) {
    const uint16_t unit = units[i];
    std::string encoded;
    // A surrogate pair is one character the code pages lack: one '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else {
      encoded = codePage == kCodePage1252 ? Encode1252(unit, bestFit) : EncodeDoubleByte(codePage, unit);
      if (encoded.empty() && bestFit && codePage != kCodePage1252) encoded = BestFitDoubleByte(codePage, unit);
    }
    if (encoded.empty()) {
      encoded = "?";
      if (lossy != nullptr) *lossy = true;
    }
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

}  // namespace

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
  codePage = sim::Resolve(codePage);
  if (codePage == 0 || text == nullptr || count == 0 || count < -1 || wideCount < 0) return 0;
  // -1: the whole text, its terminating NUL included.
  const size_t length = count == -1 ? strlen(text) + 1 : static_cast<size_t>(count);
  const std::vector<uint16_t> units = sim::Decode(codePage, reinterpret_cast<const uint8_t*>(text), length);
  if (wideCount == 0) return static_cast<int32_t>(units.size());
  if (wide == nullptr || static_cast<size_t>(wideCount) < units.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  if (!units.empty()) memcpy(wide, units.data(), units.size() * sizeof(uint16_t));
  return static_cast<int32_t>(units.size());
}

int32_t WideCharToMultiByte(uint32_t codePage, const uint16_t* wide, int32_t count, char* text, int32_t byteCount) {
  codePage = sim::Resolve(codePage);
  if (codePage == 0 || wide == nullptr || count == 0 || count < -1 || byteCount < 0) return 0;
  size_t length = static_cast<size_t>(count);
  if (count == -1) {
    length = 0;
    while (wide[length] != 0) ++length;
    ++length;
  }
  const std::vector<uint8_t> bytes = sim::Encode(codePage, wide, length, true);
  if (byteCount == 0) return static_cast<int32_t>(bytes.size());
  if (text == nullptr || static_cast<size_t>(byteCount) < bytes.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  if (!bytes.empty()) memcpy(text, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

}  // namespace platform

namespace platform {

int32_t WideCharToAnsiExactly(const uint16_t* wide, char* text, int32_t byteCount, bool* lossy) {
  *lossy = false;
  const uint32_t codePage = sim::Resolve(0);
  if (codePage == 0 || wide == nullptr || byteCount < 0) return 0;
  size_t length = 0;
  while (wide[length] != 0) ++length;
  const std::vector<uint8_t> bytes = sim::Encode(codePage, wide, length + 1, false, lossy);
  if (byteCount == 0) return static_cast<int32_t>(bytes.size());
  if (text == nullptr || static_cast<size_t>(byteCount) < bytes.size()) return 0;  // ERROR_INSUFFICIENT_BUFFER
  memcpy(text, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

}  // namespace platform
