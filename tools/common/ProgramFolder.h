// The folder that holds the running program, where the tools look for the
// loader.exe installed with them (tools/common/DefaultStub.h). Linux:
// ProgramFolderPosix.cpp; Windows: ProgramFolderWindows.cpp.
#pragma once

#include <string>

namespace toolsystem {

// The folder of the running program's file (links resolved on Linux), UTF-8;
// "" when it cannot be found.
std::string ProgramFolder();

}  // namespace toolsystem
