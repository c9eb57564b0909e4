// make-code-page-tables: writes the simulated Windows' code page and case
// tables, as C++ source, from Windows' own tables in the .nls format that
// Wine ships (Debian's libwine: /usr/share/wine/nls).
//
//   make-code-page-tables NLS-DIR OUTPUT.cpp
//
// Reads c_CP.nls for each ANSI code page of Windows and l_intl.nls (the
// upper-case table). Exit code 0, or 1 with one line on the standard error
// when a file is missing or not laid out as expected; OUTPUT is then not
// written.
//
// A c_CP.nls file is a sequence of 16-bit little-endian words:
//   a header of 13 words: its size (13), the code page, the largest
//     character in bytes (1 or 2), the default character (bytes put for a
//     character the page lacks), the Unicode default character (what bytes
//     the page lacks decode to), two translations of them, and 12 bytes of
//     lead byte ranges;
//   the size in words of the decoding part (from this word on, less one),
//     then 256 units: what each single byte decodes to;
//   a glyph table flag, and when it is not 0, 256 glyph units;
//   the number of lead byte ranges (0 for a single-byte code page), then
//     256 words: for each byte 0, or the offset from here of the 256 units
//     its second bytes decode to;
//   after the decoding part, the encoding: for each UTF-16 unit the bytes
//     it becomes, one byte each on a single-byte code page, a word each
//     (a lead byte above the second) on a double-byte one. It holds the
//     best-fit characters: bytes that do not decode back to the unit.
// l_intl.nls: a word, the size in words of the upper-case table, the table
// (three levels: unit + t[t[t[unit >> 8] + (unit >> 4 & 15)] + (unit & 15)]),
// and the lower-case table.
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The ANSI code pages of Windows.
const unsigned kAnsiCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

std::vector<uint16_t> ReadWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path +
                             " (Windows' tables as Wine ships them: Debian package libwine, which scripts/setup.sh "
                             "installs)");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return words;
}

struct CodePage {
  unsigned number = 0;
  uint16_t defaultBytes = 0, defaultUnit = 0;
  std::vector<uint16_t> single;  // 256
  std::vector<uint8_t> leads;    // 256: 0, or 1 + the lead byte's row in `pairs`; empty for single-byte
  std::vector<uint16_t> pairs;   // 256 per lead byte
  std::vector<std::pair<uint16_t, uint16_t>> encodings;  // unit, bytes: where the first decoding differs
};

CodePage ReadCodePage(const std::string& folder, unsigned number) {
  const std::string path = folder + "/c_" + std::to_string(number) + ".nls";
  const std::vector<uint16_t> w = ReadWords(path);
  auto fail = [&path](const std::string& what) { return std::runtime_error(path + ": " + what); };
  auto at = [&](size_t index) {
    if (index >= w.size()) throw fail("ends early");
    return w[index];
  };
  if (at(0) != 13 || at(1) != number) throw fail("not a code page table of code page " + std::to_string(number));
  const uint16_t width = at(2);
  if (width != 1 && width != 2) throw fail("a largest character of " + std::to_string(width) + " bytes");

  CodePage page;
  page.number = number;
  page.defaultBytes = at(3);
  page.defaultUnit = at(4);
  size_t p = 13;
  const size_t encoding = p + at(p) + 1;
  ++p;
  for (size_t i = 0; i < 256; ++i) page.single.push_back(at(p + i));
  p += 256;
  p += at(p) != 0 ? 257 : 1;  // the glyph table
  const bool doubleByte = at(p++) != 0;
  if (doubleByte != (width == 2)) throw fail("lead bytes do not match the character size");
  if (doubleByte) {
    const size_t offsets = p;
    page.leads.assign(256, 0);
    for (size_t lead = 0; lead < 256; ++lead) {
      const uint16_t offset = at(offsets + lead);
      if (offset == 0) continue;
      page.leads[lead] = static_cast<uint8_t>(page.pairs.size() / 256 + 1);
      for (size_t trail = 0; trail < 256; ++trail) page.pairs.push_back(at(offsets + offset + trail));
    }
  }
  if (encoding + (width == 2 ? 65536 : 32768) > w.size()) throw fail("ends before its encoding table");

  auto encodes = [&](size_t unit) -> uint16_t {
    if (width == 2) return w[encoding + unit];
    const uint16_t pair = w[encoding + unit / 2];
    return unit % 2 == 0 ? pair & 0xFF : pair >> 8;
  };
  // The encoding is written as what reading the decoding backwards does not
  // give: the first bytes that decode to a unit, single bytes first, then
  // pairs by lead and second byte; the default character for the rest.
  std::map<uint16_t, uint16_t> backwards;
  for (unsigned byte = 0; byte < 256; ++byte)
    if (page.leads.empty() || page.leads[byte] == 0) backwards.emplace(page.single[byte], byte);
  for (unsigned lead = 0; lead < page.leads.size(); ++lead) {
    if (page.leads[lead] == 0) continue;
    for (unsigned trail = 0; trail < 256; ++trail)
      backwards.emplace(page.pairs[(page.leads[lead] - 1) * 256 + trail], static_cast<uint16_t>(lead << 8 | trail));
  }
  for (size_t unit = 0; unit < 65536; ++unit) {
    const auto found = backwards.find(static_cast<uint16_t>(unit));
    const uint16_t derived = found != backwards.end() ? found->second : page.defaultBytes;
    if (encodes(unit) != derived) page.encodings.emplace_back(static_cast<uint16_t>(unit), encodes(unit));
  }
  return page;
}

std::vector<uint16_t> ReadUpperCase(const std::string& folder) {
  const std::string path = folder + "/l_intl.nls";
  const std::vector<uint16_t> w = ReadWords(path);
  if (w.size() < 2 || w[1] < 256 || 2u + w[1] > w.size()) throw std::runtime_error(path + ": not a case table");
  return std::vector<uint16_t>(w.begin() + 2, w.begin() + 2 + w[1]);
}

std::string Hex(unsigned value) {
  char text[8];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// `values` as the rows of a C++ array initializer.
template <typename T>
void WriteRows(std::ostream& out, const std::vector<T>& values) {
  for (size_t i = 0; i < values.size(); ++i)
    out << (i % 12 == 0 ? "    " : " ") << Hex(values[i]) << "," << (i % 12 == 11 || i + 1 == values.size() ? "\n" : "");
}

std::string Source(const std::vector<CodePage>& pages, const std::vector<uint16_t>& upperCase) {
  std::ostringstream out;
  out << "// Generated at build time by platform/simulated/tables/MakeCodePageTables.cpp\n"
         "// from Windows' code page and case tables as Wine ships them; do not edit.\n"
         "#include \"platform/simulated/State.h\"\n\nnamespace sim {\n\nnamespace {\n\n";
  for (const CodePage& page : pages) {
    const std::string n = std::to_string(page.number);
    out << "const uint16_t kSingle" << n << "[256] = {\n";
    WriteRows(out, page.single);
    out << "};\n";
    if (!page.leads.empty()) {
      out << "const uint8_t kLeads" << n << "[256] = {\n";
      WriteRows(out, page.leads);
      out << "};\nconst uint16_t kPairs" << n << "[] = {\n";
      WriteRows(out, page.pairs);
      out << "};\n";
    }
    out << "const UnitBytes kEncodings" << n << "[] = {\n";
    for (size_t i = 0; i < page.encodings.size(); ++i)
      out << (i % 6 == 0 ? "    " : " ") << "{" << Hex(page.encodings[i].first) << ", " << Hex(page.encodings[i].second)
          << "}," << (i % 6 == 5 || i + 1 == page.encodings.size() ? "\n" : "");
    if (page.encodings.empty()) out << "    {0, 0},  // none\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\nconst CodePageTable kCodePageTables[] = {\n";
  for (const CodePage& page : pages) {
    const std::string n = std::to_string(page.number);
    const bool pairs = !page.leads.empty();
    out << "    {" << n << ", " << Hex(page.defaultBytes) << ", " << Hex(page.defaultUnit) << ", kSingle" << n << ", "
        << (pairs ? "kLeads" + n : "nullptr") << ", " << (pairs ? "kPairs" + n : "nullptr") << ", kEncodings" << n
        << ", " << page.encodings.size() << "},\n";
  }
  out << "};\nconst size_t kCodePageTableCount = " << pages.size() << ";\n\nconst uint16_t kUpperCaseTable[] = {\n";
  WriteRows(out, upperCase);
  out << "};\n\n}  // namespace sim\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make-code-page-tables NLS-DIR OUTPUT.cpp\n");
    return 2;
  }
  try {
    std::vector<CodePage> pages;
    for (unsigned number : kAnsiCodePages) pages.push_back(ReadCodePage(argv[1], number));
    const std::string source = Source(pages, ReadUpperCase(argv[1]));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    fprintf(stderr, "make-code-page-tables: %s\n", error.what());
    remove(argv[2]);
    return 1;
  }
  return 0;
}
