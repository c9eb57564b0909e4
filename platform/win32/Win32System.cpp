// Version, registry, run-time lookups and security identifiers.
#include "platform/Platform.h"

#include <windows.h>

// These are the two sizes QueryVersion puts in dwOSVersionInfoSize, so a layout that differs fails
// the build.
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes");

namespace platform {

namespace {

// GetVersionExA on a zeroed OSVERSIONINFOEXA that announces `size` bytes: the
// 148 of OSVERSIONINFOA, which every Windows takes, or the whole 156. One
// copy serves both forms below.
__attribute__((noinline)) bool QueryVersion(OsVersionInfoEx& info, DWORD size) {
  // Zeroed so that with the 148-byte size, which fills only the OSVERSIONINFOA part, the
  // service-pack fields copied below read as 0.
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = size;
  // The A call takes an OSVERSIONINFOA pointer; Windows tells the two forms apart by
  // dwOSVersionInfoSize alone.
  if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return false;
  info = {version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, version.dwPlatformId,
          version.wServicePackMajor, version.wServicePackMinor};
  return true;
}

}  // namespace

bool GetVersionExA(OsVersionInfo& info) {
  OsVersionInfoEx version;
  // Asks with the short 148-byte size, then keeps only the four fields that the short form has.
  if (!QueryVersion(version, sizeof(OSVERSIONINFOA))) return false;
  info = {version.MajorVersion, version.MinorVersion, version.BuildNumber, version.PlatformId};
  return true;
}

bool GetVersionExA(OsVersionInfoEx& info) { return QueryVersion(info, sizeof(OSVERSIONINFOEXA)); }

// The key is written even when the open fails, then as null unless Windows set it; the LONG result
// is returned unchanged.
int32_t RegOpenLocalMachineKeyA(const char* subKey, uint32_t access, Handle* key) {
  HKEY opened = nullptr;
  const LONG result = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, access, &opened);
  *key = opened;
  return result;
}

// `*size` must hold the buffer's size on entry and gets the byte count Windows reports, also when
// `data` is null or too small; `type` may be null.
int32_t RegQueryValueExA(Handle key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  DWORD valueType = 0;
  DWORD valueSize = *size;
  const LONG result = ::RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &valueType, data, &valueSize);
  if (type != nullptr) *type = valueType;
  *size = valueSize;
  return result;
}

void RegCloseKey(Handle key) { ::RegCloseKey(static_cast<HKEY>(key)); }

Module GetModuleHandleA(const char* name) { return ::GetModuleHandleA(name); }

void* GetProcAddress(Module module, const char* name) {
  // The FARPROC is cast to void*, which is null when `name` is not exported.
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

Module LoadLibraryA(const char* path) { return ::LoadLibraryA(path); }

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) { return ::GetSystemDirectoryA(buffer, size); }

// A pseudo-handle for the calling process.
Handle GetCurrentProcess() { return ::GetCurrentProcess(); }

bool AllocateAndInitializeSid(const uint8_t authority[6], uint8_t subAuthorityCount,
                              const uint32_t subAuthorities[8], Sid* sid) {
  // SID_IDENTIFIER_AUTHORITY is the six bytes themselves.
  static_assert(sizeof(SID_IDENTIFIER_AUTHORITY) == 6 && alignof(SID_IDENTIFIER_AUTHORITY) == 1,
                "SID_IDENTIFIER_AUTHORITY is six bytes");
  // The const_cast only fits the Windows prototype, which takes a non-const pointer.
  const auto identifierAuthority =
      const_cast<SID_IDENTIFIER_AUTHORITY*>(reinterpret_cast<const SID_IDENTIFIER_AUTHORITY*>(authority));
  PSID made = nullptr;
  // All eight sub-authorities are read whatever subAuthorityCount is, so the array must always
  // hold eight entries; Windows keeps the first subAuthorityCount of them.
  const BOOL ok = ::AllocateAndInitializeSid(identifierAuthority, subAuthorityCount, subAuthorities[0],
                                             subAuthorities[1], subAuthorities[2], subAuthorities[3],
                                             subAuthorities[4], subAuthorities[5], subAuthorities[6],
                                             subAuthorities[7], &made);
  *sid = made;
  // `*sid` is written even on failure; a SID made here is released with FreeSid.
  return ok != FALSE;
}

void FreeSid(Sid sid) { ::FreeSid(sid); }

}  // namespace platform
