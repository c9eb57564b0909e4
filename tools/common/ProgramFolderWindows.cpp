/*
 * Asks Windows for the running module's path, growing the buffer until the path fits, and returns
 * its folder.
 */
#include <windows.h>

#include <filesystem>

#include "tools/common/ProgramFolder.h"

namespace toolsystem {

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A length equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path().u8string();
}

}  // namespace toolsystem
