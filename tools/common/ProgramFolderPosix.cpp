/*
 * Finds the program's folder by reading the /proc/self/exe link; any failure gives an empty
 * string.
 */
#include <filesystem>

#include "tools/common/ProgramFolder.h"

namespace toolsystem {

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace toolsystem
