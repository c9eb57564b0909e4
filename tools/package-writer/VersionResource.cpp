/*
 * Writes and reads the Windows version resource, a tree of nodes that each hold a 6-byte header, a
 * NUL-ended UTF-16 key, a value and 4-byte aligned children. The parsers check the author's text
 * and fill a VersionInfo. BuildVersionResource nests Block calls from the leaves outward: strings,
 * string table, StringFileInfo and VarFileInfo, then the root with its 52-byte fixed part. It
 * works this way because a header's length is known only once its children are in.
 * ReadVersionResource walks the same layout with ReadNode and Children, which clamp offsets to
 * each node's end, and keeps the fixed versions, the Translation and the first table whose key is
 * eight hexadecimal digits.
 */
#include "tools/package-writer/VersionResource.h"

#include <ctype.h>
#include <stdio.h>

#include <stdexcept>

#include "platform/unicode/UnicodeText.h"

namespace packagewriter {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// Little-endian reads with no bounds check of their own; callers first make sure the bytes lie
// inside the node they are reading.
uint32_t Read16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Read32(const Bytes& b, size_t at) { return Read16(b, at) | Read16(b, at + 2) << 16; }

void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes& out, uint32_t value) { Put16(out, value & 0xFFFF), Put16(out, value >> 16); }
// Pads with zeros to the next multiple of 4: the 6-byte header plus the 32 bytes of
// "VS_VERSION_INFO" and its NUL make 38, which becomes 40.
void PadTo4(Bytes& out) { out.resize((out.size() + 3) / 4 * 4, 0); }

// Compares keys ignoring letter case, so "fileversion" and "FileVersion" count as the same key in
// the duplicate and version checks.
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One node of the version tree: length, value length, type (0 binary, 1
// text), the key in UTF-16 with its NUL, the value and the children, each
// 4-byte aligned. `valueLength` counts bytes for binary values and UTF-16
// units (with the NUL) for text.
Bytes Block(const std::u16string& key, uint16_t type, const Bytes& value, uint32_t valueLength,
            const std::vector<Bytes>& children = {}) {
  // The six header bytes stay zero until the end, when the key, value and every child give the
  // total length.
  Bytes out(6, 0);
  for (char16_t c : key) Put16(out, c);
  Put16(out, 0);
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // Each child starts on a 4-byte boundary; nothing pads the last one, so the length ends at its
    // final byte.
    PadTo4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Every node, nested ones included, passes this check, so an oversized string table fails before
  // its parents are built.
  if (out.size() > 0xFFFF)
    Fail("the version strings come to " + std::to_string(out.size()) + " bytes; a version resource holds at most 65535");
  out[0] = static_cast<uint8_t>(out.size()), out[1] = static_cast<uint8_t>(out.size() >> 8);
  out[2] = static_cast<uint8_t>(valueLength), out[3] = static_cast<uint8_t>(valueLength >> 8);
  out[4] = static_cast<uint8_t>(type);
  return out;
}

std::u16string Ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Language then code page, four lowercase hex digits each: 0x0409 and 1200 (0x04b0) give
// "040904b0".
std::string TableKey(const VersionInfo& info) {
  char key[16];
  snprintf(key, sizeof key, "%04x%04x", info.language, info.codePage);
  return key;
}

// A node as read: where its value and its children lie, inside `end`.
struct Node {
  std::u16string key;
  uint32_t type = 0, valueLength = 0;
  // File offsets into the data; `value` and `children` are clamped to `end`, so a node whose
  // lengths overrun it yields an empty value or no children instead of reads past it.
  size_t value = 0, children = 0, end = 0;
};

bool ReadNode(const Bytes& data, size_t at, size_t limit, Node& node) {
  // The node's length must cover at least its header and fit between `at` and `limit`; callers
  // keep `at` at or below `limit`, so the subtraction cannot wrap.
  if (limit - at < 6 || Read16(data, at) < 6 || Read16(data, at) > limit - at) return false;
  node = Node();
  node.end = at + Read16(data, at);
  node.valueLength = Read16(data, at + 2);
  node.type = Read16(data, at + 4);
  size_t p = at + 6;
  for (; p + 2 <= node.end && Read16(data, p) != 0; p += 2) node.key += static_cast<char16_t>(Read16(data, p));
  // A key with no NUL before the node's end rejects the node.
  if (p + 2 > node.end) return false;
  // The value starts at the first 4-byte boundary after the key's NUL.
  node.value = std::min((p + 2 + 3) / 4 * 4, node.end);
  // Text values count UTF-16 units, so a valueLength of 4 for "1.0" and its NUL covers 8 bytes.
  const size_t valueBytes = node.type == 1 ? 2 * size_t(node.valueLength) : node.valueLength;
  node.children = std::min((std::min(node.value + valueBytes, node.end) + 3) / 4 * 4, node.end);
  return true;
}

// The children of `parent`, in order.
std::vector<Node> Children(const Bytes& data, const Node& parent, size_t from) {
  std::vector<Node> nodes;
  // A node that fails ReadNode ends the list without an error; each sibling starts at the previous
  // one's end rounded up to 4.
  for (size_t at = from; at < parent.end;) {
    Node node;
    if (!ReadNode(data, at, parent.end, node)) break;
    nodes.push_back(node);
    at = (node.end + 3) / 4 * 4;
  }
  return nodes;
}

std::string TextAt(const Bytes& data, size_t from, size_t end) {
  std::u16string text;
  // Text stops at the first NUL or the node's end, and malformed UTF-16 is replaced instead of
  // failing the read.
  for (size_t at = from; at + 2 <= end && Read16(data, at) != 0; at += 2) text += static_cast<char16_t>(Read16(data, at));
  return *unicode::Utf8FromUtf16(text, unicode::Malformed::Replace);
}

}  // namespace

uint64_t ParseVersionNumber(const std::string& text) {
  const std::string why = "\"" + text + "\" is not a version of 1 to 4 numbers from 0 to 65535 (\"1.2.3\", \"1.2.3.4\")";
  uint64_t version = 0;
  int parts = 0;
  size_t at = 0;
  for (;;) {
    size_t end = at;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // Each number needs 1 to 5 digits, which also keeps stoul in range. An empty part ("1..2",
    // "1.", ".1") or a fifth number fails.
    if (end == at || end - at > 5 || ++parts > 4) Fail(why);
    const unsigned long number = std::stoul(text.substr(at, end - at));
    if (number > 0xFFFF) Fail(why);
    version |= uint64_t(number) << (16 * (4 - parts));
    if (end == text.size()) return version;
    if (text[end] != '.') Fail(why);
    at = end + 1;
  }
}

std::string VersionNumberText(uint64_t version) {
  return std::to_string(version >> 48) + "." + std::to_string(version >> 32 & 0xFFFF) + "." +
         std::to_string(version >> 16 & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

void AddVersionString(VersionInfo& info, const std::string& keyValue) {
  const size_t equals = keyValue.find('=');
  if (equals == std::string::npos) Fail("\"" + keyValue + "\" is not KEY=VALUE");
  const std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
  // The key must start with a letter. `form` stays true only while each character is a letter,
  // digit, '_', '-' or '.'.
  bool form = !key.empty() && isalpha(static_cast<unsigned char>(key[0]));
  for (char c : key) form = form && (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
  if (!form) Fail("\"" + key + "\" is not a version key (a letter, then letters, digits, '_', '-' or '.')");
  for (const auto& given : info.strings)
    if (SameKey(given.first, key)) Fail(key + " is given twice");
  try {
    // The converted text is discarded; the call only checks that the value is UTF-8, and its error
    // is rethrown with the key in front.
    TextFromUtf8(value);
  } catch (const std::runtime_error& e) {
    Fail(key + ": " + e.what());
  }
  if (SameKey(key, "FileVersion") || SameKey(key, "ProductVersion")) {
    uint64_t number = 0;
    try {
      number = ParseVersionNumber(value);
    } catch (const std::runtime_error& e) {
      Fail(key + ": " + e.what());
    }
    bool productGiven = false;
    // Only earlier strings are seen here, since this pair is appended afterwards.
    for (const auto& given : info.strings) productGiven = productGiven || SameKey(given.first, "ProductVersion");
    if (SameKey(key, "FileVersion")) info.fileVersion = number;
    // FileVersion also fills the product version until a ProductVersion is given. A later
    // ProductVersion overwrites it, and a FileVersion that follows a ProductVersion leaves it
    // alone.
    if (SameKey(key, "ProductVersion") || !productGiven) info.productVersion = number;
  }
  info.strings.emplace_back(key, value);
}

void ParseVersionLanguage(const std::string& text, VersionInfo& info) {
  const std::string why = "\"" + text + "\" is not LANGUAGE[:CODEPAGE], four hexadecimal digits (0409) and a number to 65535";
  const size_t colon = text.find(':');
  const std::string language = text.substr(0, colon);
  if (language.size() != 4 || language.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) Fail(why);
  info.language = static_cast<uint16_t>(std::stoul(language, nullptr, 16));
  // The code page is 1200 whenever no colon follows the language.
  info.codePage = 1200;
  if (colon == std::string::npos) return;
  const std::string codePage = text.substr(colon + 1);
  // Allowing at most five digits keeps stoul from overflowing before the 65535 check.
  if (codePage.empty() || codePage.size() > 5 || codePage.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(codePage) > 0xFFFF)
    Fail(why);
  info.codePage = static_cast<uint16_t>(std::stoul(codePage));
}

Bytes BuildVersionResource(const VersionInfo& info) {
  std::vector<Bytes> strings;
  for (const auto& [key, value] : info.strings) {
    const std::u16string text = TextFromUtf8(value);
    Bytes data;
    for (char16_t c : text) Put16(data, c);
    Put16(data, 0);
    // A string's valueLength counts UTF-16 units, NUL included: "1.0" gives 4.
    strings.push_back(Block(Ascii16(key), 1, data, static_cast<uint32_t>(text.size() + 1)));
  }
  // The table and StringFileInfo carry no value of their own, only children.
  const Bytes table = Block(Ascii16(TableKey(info)), 1, {}, 0, strings);
  const Bytes stringInfo = Block(u"StringFileInfo", 1, {}, 0, {table});
  Bytes translation;
  Put16(translation, info.language);
  Put16(translation, info.codePage);
  // Translation is binary (type 0): four bytes repeating the table key's language and code page.
  const Bytes varInfo = Block(u"VarFileInfo", 1, {}, 0, {Block(u"Translation", 0, translation, 4)});
  // VS_FIXEDFILEINFO: signature, structure version 1.0, the versions, every
  // flag valid and none set, a Win32 program for Windows NT, no date.
  Bytes fixed;
  // Thirteen 32-bit fields, 52 bytes, the size ReadVersionResource looks for. Each version is
  // split into its upper two numbers, then its lower two.
  for (uint32_t field : {0xFEEF04BDu, 0x00010000u, uint32_t(info.fileVersion >> 32), uint32_t(info.fileVersion),
                         uint32_t(info.productVersion >> 32), uint32_t(info.productVersion), 0x3Fu, 0u, 0x00040004u, 1u,
                         0u, 0u, 0u})
    Put32(fixed, field);
  return Block(u"VS_VERSION_INFO", 0, fixed, static_cast<uint32_t>(fixed.size()), {stringInfo, varInfo});
}

bool ReadVersionResource(const Bytes& data, VersionInfo& info, std::string& error) {
  // Reset first, so parts missing from the resource keep their defaults.
  info = VersionInfo();
  Node root;
  if (!ReadNode(data, 0, data.size(), root) || root.key != u"VS_VERSION_INFO") {
    error = "not a version resource (VS_VERSION_INFO)";
    return false;
  }
  // The fixed versions are taken only when 52 bytes starting with the signature lie inside the
  // root's value. Otherwise they stay 0 and the read still succeeds.
  if (root.valueLength >= 52 && root.end - root.value >= 52 && Read32(data, root.value) == 0xFEEF04BDu) {
    info.fileVersion = uint64_t(Read32(data, root.value + 8)) << 32 | Read32(data, root.value + 12);
    info.productVersion = uint64_t(Read32(data, root.value + 16)) << 32 | Read32(data, root.value + 20);
  }
  bool table = false;
  for (const Node& child : Children(data, root, root.children)) {
    // VarFileInfo counts only before a string table is read; once read, the table's key decides
    // the language and code page.
    if (child.key == u"VarFileInfo" && !table) {
      for (const Node& var : Children(data, child, child.children)) {
        if (var.key != u"Translation" || var.children - var.value < 4) continue;
        info.language = static_cast<uint16_t>(Read16(data, var.value));
        info.codePage = static_cast<uint16_t>(Read16(data, var.value + 2));
      }
    }
    if (child.key != u"StringFileInfo" || table) continue;
    for (const Node& strings : Children(data, child, child.children)) {
      const std::string key = *unicode::Utf8FromUtf16(strings.key, unicode::Malformed::Replace);
      // Tables whose key is not eight hexadecimal digits are skipped.
      if (key.size() != 8 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
      info.language = static_cast<uint16_t>(std::stoul(key.substr(0, 4), nullptr, 16));
      info.codePage = static_cast<uint16_t>(std::stoul(key.substr(4), nullptr, 16));
      for (const Node& string : Children(data, strings, strings.children))
        info.strings.emplace_back(*unicode::Utf8FromUtf16(string.key, unicode::Malformed::Replace),
                                  TextAt(data, string.value, string.end));
      // Only the first usable table is kept; later StringFileInfo blocks are passed over.
      table = true;
      break;
    }
  }
  // True once the root key matches, even with no strings or fixed part.
  return true;
}

}  // namespace packagewriter
