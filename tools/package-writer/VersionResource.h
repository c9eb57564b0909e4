// The version resource (VS_VERSIONINFO) that Explorer's Details and
// GetFileVersionInfo read: the fixed file and product versions and one table
// of strings in one language and code page. The builder writes one from the
// author's KEY=VALUE pairs; inspect reads any package's back.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/package-writer/PackageWriter.h"

namespace packagewriter {

struct VersionInfo {
  uint16_t language = 0x0409;  // U.S. English
  uint16_t codePage = 1200;    // UTF-16
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key and value, in the order given
  uint64_t fileVersion = 0, productVersion = 0;  // four 16-bit numbers, the first in the top bits
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each number 0 to 65535; missing numbers
// are 0. Throws std::runtime_error with a one-line reason otherwise.
uint64_t ParseVersionNumber(const std::string& text);

// "1.2.3.4".
std::string VersionNumberText(uint64_t version);

// Adds one "KEY=VALUE" (UTF-8) to `info`. FileVersion and ProductVersion
// must be version numbers and set the fixed fields too; without a
// ProductVersion the fixed product version is the file version. Throws
// std::runtime_error with a one-line reason for a key that is not a letter
// followed by letters, digits, '_', '-' or '.', a key given twice (in any
// case), a value that is not UTF-8, or a version that is not one.
void AddVersionString(VersionInfo& info, const std::string& keyValue);

// "0407" or "0407:1252": the language (four hexadecimal digits) and the
// code page (decimal, 1200 when not given) of the string table. Throws
// std::runtime_error with a one-line reason otherwise.
void ParseVersionLanguage(const std::string& text, VersionInfo& info);

// The VS_VERSIONINFO block. Throws std::runtime_error when the strings make
// it larger than the 65535 bytes its length field can give.
Bytes BuildVersionResource(const VersionInfo& info);

// Reads a VS_VERSIONINFO block: the fixed versions and the first string
// table with its language and code page. False, with the reason in `error`,
// when the data are not one.
bool ReadVersionResource(const Bytes& data, VersionInfo& info, std::string& error);

}  // namespace packagewriter
