// Writes small ZIP archives for the tests of the example's archive reader:
// stored entries by default, and where each record lies, so that a test can
// damage one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sdk/setup_package.h"

namespace zipfixture {

using Bytes = std::vector<uint8_t>;

struct Entry {
  std::string name;
  Bytes data;
  uint16_t flags = 0x800;  // the name is UTF-8
  uint16_t method = 0;     // stored
};

struct Archive {
  Bytes bytes;
  std::vector<size_t> locals;      // each entry's local record
  std::vector<size_t> directories;  // each entry's central directory record
  size_t end = 0;                   // the end record
};

inline void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
inline void Set32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The archive: local records with the data, the central directory, the end
// record and `comment`.
inline Archive Write(const std::vector<Entry>& entries, const std::string& comment = "") {
  Archive a;
  Bytes& out = a.bytes;
  for (const Entry& e : entries) {
    a.locals.push_back(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 10);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, 0x5C3A0000);  // a fixed time and date
    Put32(out, sp_crc32(0, e.data.data(), e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  const size_t directory = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    a.directories.push_back(out.size());
    Put32(out, 0x02014B50);
    Put16(out, 0x031E);
    Put16(out, 10);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, 0x5C3A0000);
    Put32(out, sp_crc32(0, e.data.data(), e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, 0);  // extra field
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(a.locals[i]));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  a.end = out.size();
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(a.end - directory));
  Put32(out, static_cast<uint32_t>(directory));
  Put16(out, static_cast<uint16_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return a;
}

}  // namespace zipfixture
