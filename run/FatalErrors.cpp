/*
 * Turns a FatalError into its text and shows it in an error box captioned with the loader's own
 * path, then ends the process with exit code 0. LoaderPath reads the module name into a 261-byte
 * buffer and also asks for the wide name, when kernel32 has it, so that UseShortFormIfLossy can
 * put in the short form when the ANSI code page cannot spell the path.
 */
#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

const char* FatalErrorText(FatalError error) {
  switch (error) {
    case FatalError::PackageDamaged:
      return "An error occurred while trying to read the setup package.  It has most likely been damaged.  "
             "Please obtain a new copy from the vendor.";
    case FatalError::PackageTruncated:
      return "The setup package has been truncated.  You most likely have an incomplete download.  "
             "Try downloading it again.";
    case FatalError::TempCopyFailed:
      return "An error occurred while trying to create a temporary copy of the setup package.  Please make sure "
             "that you have sufficient access rights to this computer to install software and that the Windows "
             "TEMP folder can be written to.  You can make this installer use a different folder for its temporary "
             "files using the /temp command line parameter followed by the path to a folder you can write to and "
             "run applications from.";
    case FatalError::LaunchFailed:
      // LaunchFailed, and any value outside the enumeration, fall through to the launch text after
      // the switch.
      break;
  }
  return "The temporary copy of the setup package could not be executed.  Your system may have a software "
         "restriction policy in place that blocks executables in the temporary files folder.  You can make this "
         "installer use a different folder for its temporary files using the /temp command line parameter followed "
         "by the path to a folder you can write to and run applications from.";
}

platform::AnsiString LoaderPath() {
  char buffer[261];
  buffer[0] = 0;
  uint32_t length = platform::GetModuleFileNameA(buffer, sizeof buffer);
  // A length of 261 or more, as when the name was cut, is clamped to 260 so the NUL below stays
  // inside the buffer.
  if (length >= sizeof buffer) length = sizeof buffer - 1;
  buffer[length] = 0;

  // A folder or name that the ANSI code page cannot spell comes back with '?'
  // in it, which no ANSI call can open: its short form can be.
  platform::AnsiString path(buffer);
  const auto getModuleFileName =
      reinterpret_cast<platform::GetModuleFileNameWFunction>(KernelFunction("GetModuleFileNameW"));
  if (getModuleFileName != nullptr) {
    uint16_t wide[sizeof buffer];
    // A wide length of 0 (failure) or of 261 or more (cut short) counts as not whole, so the ANSI
    // path stays as read.
    const uint32_t wideLength = getModuleFileName(nullptr, wide, sizeof buffer);
    UseShortFormIfLossy(path, wide, wideLength != 0 && wideLength < sizeof buffer);
  }
  return path;
}

void ShowFatalError(FatalError error) {
  platform::MessageBoxA(FatalErrorText(error), LoaderPath().Text(), platform::MB_ICONERROR);
  // MessageBoxA blocks until the box is closed, so the process ends only after the text has been
  // shown.
  EndProcess();
}

void EndProcess() { platform::ExitProcess(0); }

}  // namespace loader
