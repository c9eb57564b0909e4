/*
 * Splits ANSI paths at their last backslash by stepping through characters with CharNextA, and
 * looks kernel32 functions up by name at each call. UseShortFormIfLossy first converts the wide
 * path exactly; only when that loses characters does it ask for the short form, which it keeps
 * only if that converts without loss.
 */
#include "run/Paths.h"

#include "platform/Platform.h"

namespace loader {

namespace {

// MAX_PATH and its NUL, the size of every path buffer here.
constexpr uint32_t kPathSize = 261;

}  // namespace

size_t NameStart(const platform::AnsiString& path) {
  const char* const text = path.Text();
  size_t start = 0;
  // Stepping by character, not by byte, keeps a second byte equal to '\\' from counting; for
  // "C:\a\b" the last backslash is at 4, so start ends as 5.
  for (const char* p = text; *p != 0; p = platform::CharNextA(p)) {
    if (*p == '\\') start = static_cast<size_t>(p - text) + 1;
  }
  return start;
}

platform::AnsiString FolderPart(const platform::AnsiString& path) { return path.Left(NameStart(path)); }

platform::AnsiString NamePart(const platform::AnsiString& path) { return path.From(NameStart(path)); }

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
  // A length of kPathSize or more means the buffer was too small, and is the size the short form
  // would need.
  if (length == 0 || length >= kPathSize) return;
  if (platform::WideCharToAnsiExactly(shortPath, ansi, sizeof ansi, &lossy) == 0 || lossy) return;
  path = ansi;
}

}  // namespace loader
