// Starting, waiting for and ending processes.
#include "platform/Platform.h"

#include <windows.h>

// The records' sizes go into their size fields, which Windows checks. The
// 64-bit test build has pointer-sized members of eight bytes.
#if defined(_WIN64)
static_assert(sizeof(STARTUPINFOA) == 104, "STARTUPINFOA is 104 bytes on x86-64");
static_assert(sizeof(SHELLEXECUTEINFOA) == 112, "SHELLEXECUTEINFOA is 112 bytes on x86-64");
#else
// These checks stop the build when a layout differs, since the size written into cb or cbSize
// below must match the one Windows expects.
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA is 68 bytes");
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "SHELLEXECUTEINFOA is 60 bytes");
#endif

namespace platform {

bool CreateProcessA(char* commandLine, const char* currentDirectory, ProcessInformation& info) {
  // Zeroing leaves every field but cb at its default: with dwFlags 0, Windows ignores the window
  // and standard-handle fields.
  STARTUPINFOA startupInfo = {};
  startupInfo.cb = sizeof startupInfo;
  PROCESS_INFORMATION started = {};
  // With no application name, the program is taken from the first token of commandLine; handles
  // are not inherited, and a null currentDirectory keeps the caller's.
  const BOOL ok = ::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, currentDirectory,
                                   &startupInfo, &started);
  // The fields are copied out whatever the result, so they mean something only when true is
  // returned.
  info.Process = started.hProcess;
  info.Thread = started.hThread;
  info.ProcessId = started.dwProcessId;
  info.ThreadId = started.dwThreadId;
  return ok != FALSE;
}

bool ShellExecuteExA(ShellExecuteRecord& record) {
  SHELLEXECUTEINFOA execute = {};
  execute.cbSize = sizeof execute;
  // SEE_MASK_NOCLOSEPROCESS makes Windows leave the started process's handle in hProcess, which is
  // copied to record.Process.
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.lpVerb = record.Verb;
  execute.lpFile = record.File;
  execute.lpParameters = record.Parameters;
  execute.nShow = SW_SHOW;
  const BOOL ok = ::ShellExecuteExA(&execute);
  record.Process = execute.hProcess;
  return ok != FALSE;
}

// Waits with no timeout, and the wait's result is dropped.
void WaitForSingleObject(Handle handle) { ::WaitForSingleObject(handle, INFINITE); }

void ExitProcess(uint32_t exitCode) { ::ExitProcess(exitCode); }

}  // namespace platform
