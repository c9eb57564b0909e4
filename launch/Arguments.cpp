#include "launch/Arguments.h"

#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

namespace {

// The ANSI command line, stepped by characters of the code page (CharNextA),
// and the wide one, stepped by UTF-16 units; the splitting rule is the same.
struct AnsiText {
  using Unit = char;
  using Collected = platform::AnsiString;
  // The first byte of the character at p, as an unsigned value.
  static uint32_t Lead(const Unit* p) { return static_cast<uint8_t>(*p); }
  static const Unit* Next(const Unit* p) { return platform::CharNextA(p); }
  static void Take(Collected* argument, const Unit* p, const Unit* next) {
    argument->Append(p, static_cast<size_t>(next - p));
  }
};

struct WideText {
  using Unit = uint16_t;
  using Collected = platform::WideString;
  static uint32_t Lead(const Unit* p) { return *p; }
  static const Unit* Next(const Unit* p) { return *p != 0 ? p + 1 : p; }
  static void Take(Collected* argument, const Unit* p, const Unit* next) {
    argument->Replace(argument->Length(), 0, p, static_cast<size_t>(next - p));
  }
};

// Separators are the space and every control character; bytes 0x80 to 0xFF
// are argument characters.
template <typename Text>
inline bool IsSeparator(const typename Text::Unit* p) {
  return Text::Lead(p) != 0 && Text::Lead(p) <= 0x20;
}

// Takes the whole character at p into `argument` (when one is collected) and
// returns the start of the next character.
template <typename Text>
const typename Text::Unit* TakeCharacter(const typename Text::Unit* p, typename Text::Collected* argument) {
  const typename Text::Unit* next = Text::Next(p);
  if (argument != nullptr) Text::Take(argument, p, next);
  return next;
}

// Reads one argument from `p`: skips separators and pairs of double quotes,
// then collects characters, a double quote opening a run that ends at the
// next double quote or the end of the text (both quotes dropped). Stores the
// argument in `argument` when it is not null, sets `empty` when nothing was
// taken, and returns where the next argument starts.
template <typename Text>
const typename Text::Unit* ReadArgument(const typename Text::Unit* p, typename Text::Collected* argument,
                                        bool* empty) {
  for (;;) {
    while (IsSeparator<Text>(p)) p = Text::Next(p);
    if (*p == '"' && p[1] == '"') {
      p = Text::Next(Text::Next(p));
      continue;
    }
    break;
  }

  bool taken = false;
  while (Text::Lead(p) > 0x20) {
    if (*p == '"') {
      p = Text::Next(p);
      while (*p != 0 && *p != '"') {
        p = TakeCharacter<Text>(p, argument);
        taken = true;
      }
      if (*p == '"') p = Text::Next(p);
    } else {
      p = TakeCharacter<Text>(p, argument);
      taken = true;
    }
  }
  *empty = !taken;
  return p;
}

// Argument `index` (1 or more) of `commandLine` into `argument`; false, with
// `argument` empty, when the line has fewer arguments.
template <typename Text>
bool ReadArgumentAt(const typename Text::Unit* commandLine, int32_t index, typename Text::Collected* argument) {
  bool empty = false;
  const typename Text::Unit* p = ReadArgument<Text>(commandLine, nullptr, &empty);
  for (int32_t i = 1; i < index; ++i) {
    p = ReadArgument<Text>(p, nullptr, &empty);
    if (empty) return false;
  }
  ReadArgument<Text>(p, argument, &empty);
  return !empty;
}

}  // namespace

int32_t ArgumentCount() {
  bool empty = false;
  const char* p = ReadArgument<AnsiText>(platform::GetCommandLineA(), nullptr, &empty);
  int32_t count = 0;
  for (;;) {
    p = ReadArgument<AnsiText>(p, nullptr, &empty);
    if (empty) return count;
    ++count;
  }
}

platform::AnsiString Argument(int32_t index) {
  if (index == 0) return LoaderPath();
  platform::AnsiString argument;
  if (index > 0) ReadArgumentAt<AnsiText>(platform::GetCommandLineA(), index, &argument);
  return argument;
}

bool WideArgument(int32_t index, platform::WideString& argument) {
  const auto getCommandLine = reinterpret_cast<platform::GetCommandLineWFunction>(KernelFunction("GetCommandLineW"));
  if (getCommandLine == nullptr || index < 1) return false;
  const uint16_t* commandLine = getCommandLine();
  return commandLine != nullptr && ReadArgumentAt<WideText>(commandLine, index, &argument);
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
