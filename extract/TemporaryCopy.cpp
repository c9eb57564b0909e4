#include "extract/TemporaryCopy.h"

#include <string.h>

#include "launch/Arguments.h"
#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

namespace {

constexpr uint32_t kTempPathBufferSize = 256;

// The temporary folder as GetTempPathA gives it, or its short form when the
// ANSI code page cannot spell it (GetTempPathW tells).
platform::AnsiString SystemTemporaryFolder() {
  char buffer[kTempPathBufferSize];
  memset(buffer, 0, sizeof buffer);
  platform::GetTempPathA(kTempPathBufferSize, buffer);
  size_t length = 0;
  while (length < sizeof buffer && buffer[length] != 0) ++length;
  platform::AnsiString folder(buffer, length);

  const auto getTempPath = reinterpret_cast<platform::GetTempPathWFunction>(KernelFunction("GetTempPathW"));
  if (getTempPath != nullptr) {
    uint16_t wide[kTempPathBufferSize];
    const uint32_t wideLength = getTempPath(kTempPathBufferSize, wide);
    UseShortFormIfLossy(folder, wide, wideLength != 0 && wideLength < kTempPathBufferSize);
  }
  return folder;
}

// Argument `index`, or the short form of the folder it names when the ANSI
// code page cannot spell it (the wide command line tells).
platform::AnsiString FolderArgument(const TArguments& arguments, int32_t index) {
  platform::AnsiString folder = arguments.At(index);
  platform::AnsiString wide;
  const bool whole = WideArgument(index, wide);
  UseShortFormIfLossy(folder, reinterpret_cast<const uint16_t*>(wide.Text()), whole);
  return folder;
}

// The folder for the copy, ending with a backslash: the loader's own when
// "/temp" is the last argument, else the one after the "/temp" nearest to the
// end, else the system's temporary folder.
platform::AnsiString TemporaryFolder(const TArguments& arguments) {
  const int32_t count = arguments.Count();
  if (SwitchEquals(arguments.At(count), "/temp")) return FolderPart(LoaderPath());

  platform::AnsiString folder = SystemTemporaryFolder();
  if (folder.IsEmpty()) folder = "C:\\";

  for (int32_t i = count - 1; i >= 1; --i) {
    if (SwitchEquals(arguments.At(i), "/temp")) {
      folder = FolderArgument(arguments, i + 1);
      break;
    }
  }
  if (folder.IsEmpty() || NameStart(folder) != folder.Length()) folder.Append('\\');
  return folder;
}

// `path` with the digits of n before its last four characters (at its start
// when it has fewer). Characters as CharNextA steps: a double-byte character
// counts once and is never cut in two.
platform::AnsiString NumberedPath(const platform::AnsiString& path, uint32_t n) {
  const char* text = path.Text();
  const char* starts[4] = {text, text, text, text};  // the last four characters seen
  uint32_t count = 0;
  for (const char* p = text; *p != 0; p = platform::CharNextA(p)) starts[count++ % 4] = p;
  const size_t at = count < 4 ? 0 : static_cast<size_t>(starts[count % 4] - text);
  platform::AnsiString numbered = path.Left(at);
  numbered.AppendDecimal(n);
  numbered.Append(path.From(at));
  return numbered;
}

// The folder and the loader's file name, numbered from 2 while taken.
platform::AnsiString FreePath(const platform::AnsiString& folder) {
  platform::AnsiString path(folder);
  path.Append(NamePart(LoaderPath()));
  if (!PathExists(path)) return path;
  for (uint32_t n = 2;; ++n) {
    platform::AnsiString candidate = NumberedPath(path, n);
    if (!PathExists(candidate)) return candidate;
  }
}

}  // namespace

bool PathExists(const platform::AnsiString& path) {
  const platform::Handle search = platform::FindFirstFileA(path.Text());
  if (search == platform::InvalidHandle()) return false;
  platform::FindClose(search);
  return true;
}

platform::AnsiString WriteTemporaryCopy(const TStream& output, uint32_t size, const TArguments& arguments) {
  platform::AnsiString path = FreePath(TemporaryFolder(arguments));

  const platform::Handle file = platform::CreateFileForWriting(path.Text());
  if (file == platform::InvalidHandle()) ShowFatalError(FatalError::TempCopyFailed);
  // Never more than the stream holds; a shortfall is a short write below.
  const uint32_t held = output.Size > 0 ? static_cast<uint32_t>(output.Size) : 0;
  const uint32_t written = platform::WriteFile(file, output.Memory, size < held ? size : held);
  platform::CloseHandle(file);
  if (written != size) {
    platform::DeleteFileA(path.Text());
    ShowFatalError(FatalError::TempCopyFailed);
  }
  return path;
}

}  // namespace loader
