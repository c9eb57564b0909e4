#include "run/Paths.h"

#include "platform/Platform.h"

namespace loader {

namespace {

// MAX_PATH and its NUL, the size of every path buffer here.
constexpr uint32_t kPathSize = 261;

// Index just past the last backslash, 0 without one; `last` is set to the
// start of the last character.
size_t NameStart(const platform::AnsiString& path, size_t* last) {
  const char* const text = path.Text();
  size_t start = 0;
  *last = 0;
  for (const char* p = text; *p != 0; p = platform::CharNextA(p)) {
    *last = static_cast<size_t>(p - text);
    if (*p == '\\') start = *last + 1;
  }
  return start;
}

}  // namespace

platform::AnsiString FolderPart(const platform::AnsiString& path) {
  size_t last;
  return path.Left(NameStart(path, &last));
}

platform::AnsiString NamePart(const platform::AnsiString& path) {
  size_t last;
  return path.From(NameStart(path, &last));
}

bool EndsWithBackslash(const platform::AnsiString& path) {
  size_t last;
  return !path.IsEmpty() && NameStart(path, &last) == last + 1;
}

void* KernelFunction(const char* name) {
  return platform::GetProcAddress(platform::GetModuleHandleA("kernel32"), name);
}

void UseShortFormIfLossy(platform::AnsiString& path, const uint16_t* wide, bool whole) {
  if (!whole) return;
  // Two bytes a character: room for a double-byte code page.
  char ansi[2 * kPathSize];
  bool lossy = false;
  if (platform::WideCharToAnsiExactly(wide, ansi, sizeof ansi, &lossy) == 0 || !lossy) return;

  const auto getShortPathName =
      reinterpret_cast<platform::GetShortPathNameWFunction>(KernelFunction("GetShortPathNameW"));
  if (getShortPathName == nullptr) return;
  uint16_t shortPath[kPathSize];
  const uint32_t length = getShortPathName(wide, shortPath, kPathSize);
  if (length == 0 || length >= kPathSize) return;
  if (platform::WideCharToAnsiExactly(shortPath, ansi, sizeof ansi, &lossy) == 0 || lossy) return;
  path = ansi;
}

}  // namespace loader
