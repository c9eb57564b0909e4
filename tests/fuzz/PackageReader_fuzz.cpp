// libFuzzer target: the setup program's side. A package file is opened and
// verified with the setup program's library (sdk/), and the example setup
// program's archive reader walks the data inside and after the checksum
// range; the same bytes are split as a command line, narrow and wide. Every
// range the two hand out must lie within what holds it, every read of one
// must succeed, every entry name they give must be safe, and no split
// argument may overrun a buffer of the command line's length; sanitizers
// and a time limit catch the rest.
//
// Layout: byte 0 holds flags (bit 0: keep the stored checksum; otherwise
// the harness writes the right CRC-32 of the range the locator names, so
// that mutations reach what lies behind the check), the rest is the file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sdk/setup_package.h"
#include "stored_zip.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Finding(const char* what) {
  fprintf(stderr, "FINDING: %s\n", what);
  abort();
}

int ReadMemory(void* context, uint64_t offset, void* buffer, size_t size) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  if (offset > bytes.size() || size > bytes.size() - offset) return 1;
  memcpy(buffer, bytes.data() + offset, size);
  return 0;
}

uint32_t Little32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool Within(const sp_range& inner, const sp_range& outer) {
  return inner.offset >= outer.offset && inner.size <= outer.size &&
         inner.offset - outer.offset <= outer.size - inner.size;
}

void ReadWhole(const sp_package& package, const sp_range& range) {
  Bytes bytes(static_cast<size_t>(range.size));
  if (sp_read(&package, range, 0, bytes.data(), bytes.size()) != SP_OK) Finding("a range handed out cannot be read");
}

void WalkArchive(const sp_package& package, const sp_range& range) {
  zip_archive archive;
  if (zip_open(&archive, &package, range) != ZIP_OK) return;
  zip_entry entry;
  while (zip_next(&archive, &entry) == ZIP_OK) {
    const size_t length = strnlen(entry.name, ZIP_NAME_CAPACITY);
    if (length == ZIP_NAME_CAPACITY || !zip_name_is_safe(entry.name, length)) Finding("an unsafe entry name");
    if (!Within(entry.data, range)) Finding("an entry's data outside its archive");
    ReadWhole(package, entry.data);
  }
}

template <typename Char>
void SplitAll(const std::basic_string<Char>& line, sp_result (*split)(const Char*, unsigned, Char*, size_t)) {
  std::vector<Char> out(line.size() + 1);
  size_t total = 0;
  for (unsigned i = 0;; ++i) {
    const sp_result result = split(line.c_str(), i, out.data(), out.size());
    if (result == SP_ERROR_NO_ARGUMENT) break;
    if (result != SP_OK) Finding("an argument did not fit a buffer of the command line's length");
    total += std::char_traits<Char>::length(out.data());
    if (total > line.size()) Finding("the arguments hold more than their command line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  Bytes file(data + 1, data + size);
  const bool keepChecksum = data[0] & 1;
  if (!keepChecksum && file.size() >= 152) {
    const uint64_t start = Little32(file, 128), length = Little32(file, 132);
    if (start <= file.size() && length <= file.size() - start) {
      const uint32_t crc = sp_crc32(0, file.data() + start, static_cast<size_t>(length));
      for (int i = 0; i < 4; ++i) file[136 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
  }

  const sp_source source{ReadMemory, &file, file.size()};
  sp_package package;
  if (sp_open_source(&package, &source) == SP_OK) {
    const sp_range whole{0, file.size()};
    if (!Within(package.inside, whole) || !Within(package.outside, whole) ||
        package.inside.offset + package.inside.size != package.outside.offset ||
        package.inside.offset < uint64_t(package.header_offset) + 70)
      Finding("the data ranges are not where the records say");
    const sp_result verified = sp_verify(&package, nullptr, nullptr);
    if (verified != SP_OK && verified != SP_ERROR_CHECKSUM) Finding("verify failed for another reason");
    if (!keepChecksum && verified != SP_OK) Finding("a repaired checksum did not verify");
    ReadWhole(package, package.inside);
    ReadWhole(package, package.outside);
    WalkArchive(package, package.inside);
    WalkArchive(package, package.outside);
    sp_close(&package);
  }

  const std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
  SplitAll<char>(narrow.substr(0, narrow.find('\0')), sp_argument);
  std::wstring wide;
  for (size_t i = 1; i + 1 < size; i += 2) wide += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  SplitAll<wchar_t>(wide.substr(0, wide.find(L'\0')), sp_argument_w);
  return 0;
}
