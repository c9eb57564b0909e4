#include "launch/Arguments.h"

#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

namespace {

// The ANSI command line is walked by characters of the code page (CharNextA),
// the wide one (`wide`) by UTF-16 units; both split by the same rule. The
// tests look at the first unit of a character, as an unsigned value.
uint32_t UnitAt(const char* p, bool wide) {
  return wide ? *reinterpret_cast<const uint16_t*>(p) : static_cast<uint8_t>(*p);
}

const char* Next(const char* p, bool wide) {
  if (!wide) return platform::CharNextA(p);
  return UnitAt(p, true) != 0 ? p + 2 : p;
}

// Separators are the space and every control character; bytes 0x80 to 0xFF
// are argument characters.
bool IsSeparator(const char* p, bool wide) {
  const uint32_t unit = UnitAt(p, wide);
  return unit != 0 && unit <= 0x20;
}

// Takes the whole character at p into `argument` (when one is collected) and
// returns the start of the next character.
const char* TakeCharacter(const char* p, bool wide, platform::AnsiString* argument) {
  const char* next = Next(p, wide);
  if (argument != nullptr) argument->Append(p, static_cast<size_t>(next - p));
  return next;
}

// Reads one argument from `p`: skips separators and pairs of double quotes,
// then collects characters, a double quote opening a run that ends at the
// next double quote or the end of the text (both quotes dropped). Stores the
// argument's bytes in `argument` when it is not null, sets `empty` when
// nothing was taken, and returns where the next argument starts.
const char* ReadArgument(const char* p, bool wide, platform::AnsiString* argument, bool* empty) {
  for (;;) {
    while (IsSeparator(p, wide)) p = Next(p, wide);
    if (UnitAt(p, wide) == '"' && UnitAt(Next(p, wide), wide) == '"') {
      p = Next(Next(p, wide), wide);
      continue;
    }
    break;
  }

  bool taken = false;
  while (UnitAt(p, wide) > 0x20) {
    if (UnitAt(p, wide) == '"') {
      p = Next(p, wide);
      while (UnitAt(p, wide) != 0 && UnitAt(p, wide) != '"') {
        p = TakeCharacter(p, wide, argument);
        taken = true;
      }
      if (UnitAt(p, wide) == '"') p = Next(p, wide);
    } else {
      p = TakeCharacter(p, wide, argument);
      taken = true;
    }
  }
  *empty = !taken;
  return p;
}

// Argument `index` (1 or more) of `commandLine` into `argument`; false when
// the line has fewer arguments.
bool ReadArgumentAt(const char* commandLine, bool wide, int32_t index, platform::AnsiString* argument) {
  bool empty = false;
  const char* p = ReadArgument(commandLine, wide, nullptr, &empty);
  for (int32_t i = 1; i < index; ++i) {
    p = ReadArgument(p, wide, nullptr, &empty);
    if (empty) return false;
  }
  ReadArgument(p, wide, argument, &empty);
  return !empty;
}

}  // namespace

int32_t ArgumentCount() {
  bool empty = false;
  const char* p = ReadArgument(platform::GetCommandLineA(), false, nullptr, &empty);
  int32_t count = 0;
  for (;;) {
    p = ReadArgument(p, false, nullptr, &empty);
    if (empty) return count;
    ++count;
  }
}

platform::AnsiString Argument(int32_t index) {
  if (index == 0) return LoaderPath();
  platform::AnsiString argument;
  if (index > 0) ReadArgumentAt(platform::GetCommandLineA(), false, index, &argument);
  return argument;
}

bool WideArgument(int32_t index, platform::AnsiString& argument) {
  const auto getCommandLine = reinterpret_cast<platform::GetCommandLineWFunction>(KernelFunction("GetCommandLineW"));
  if (getCommandLine == nullptr || index < 1) return false;
  const char* commandLine = reinterpret_cast<const char*>(getCommandLine());
  if (commandLine == nullptr || !ReadArgumentAt(commandLine, true, index, &argument)) return false;
  argument.Append('\0');  // with the string's own NUL, a wide NUL
  return true;
}

bool SwitchEquals(const platform::AnsiString& argument, const char* switchText) {
  const size_t length = platform::StringLength(switchText);
  if (argument.Length() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t a = static_cast<uint8_t>(argument[i]);
    uint8_t s = static_cast<uint8_t>(switchText[i]);
    if (a >= 0x61 && a <= 0x7A) a = static_cast<uint8_t>(a - 0x20);
    if (s >= 0x61 && s <= 0x7A) s = static_cast<uint8_t>(s - 0x20);
    if (a != s) return false;
  }
  return true;
}

bool ExactEquals(const platform::AnsiString& argument, const char* switchText) {
  return argument.Equals(switchText);
}

}  // namespace loader
