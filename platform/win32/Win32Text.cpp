// Message boxes and text conversion in the system's ANSI code page.
#include "platform/Platform.h"

#include <windows.h>

namespace platform {

// Steps one character in the ANSI code page, so both bytes of a double-byte character are passed
// over together.
const char* CharNextA(const char* p) { return ::CharNextA(p); }

int32_t MessageBoxA(const char* text, const char* caption, uint32_t style) {
  // No owner window.
  return ::MessageBoxA(nullptr, text, caption, style);
}

uint32_t GetACP() { return ::GetACP(); }

int32_t MultiByteToWideChar(uint32_t codePage, const char* text, int32_t count, uint16_t* wide, int32_t wideCount) {
  // Flags are 0; a count of -1 converts through the NUL, and a wideCount of 0 asks only for the
  // size needed.
  return ::MultiByteToWideChar(codePage, 0, text, count, reinterpret_cast<wchar_t*>(wide), wideCount);
}

int32_t WideCharToMultiByte(uint32_t codePage, const uint16_t* wide, int32_t count, char* text, int32_t byteCount) {
  return ::WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(wide), count, text, byteCount, nullptr,
                               nullptr);
}

int32_t WideCharToAnsiExactly(const uint16_t* wide, char* text, int32_t byteCount, bool* lossy) {
  BOOL usedDefault = FALSE;
  // WC_NO_BEST_FIT_CHARS stops Windows from swapping in a look-alike, so any unspellable character
  // sets usedDefault; 0 comes back on failure, including a buffer too small.
  const int32_t written = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(wide),
                                                -1, text, byteCount, nullptr, &usedDefault);
  *lossy = usedDefault != FALSE;
  return written;
}

}  // namespace platform
