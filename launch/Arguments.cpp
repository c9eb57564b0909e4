/*
 * Splits the process command line once into a single concatenated text plus a table of end
 * offsets, so At answers by slicing rather than by splitting again. The constructor walks the line
 * twice with ReadArgument: first only to count, then to collect each argument's bytes into text_
 * and record where it ends. WideArgument instead splits GetCommandLineW again on each call.
 * SwitchEquals and ExactEquals compare an argument against a switch's text.
 */
#include "launch/Arguments.h"

#include "launch/ArgumentSplitter.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

constexpr CommandLineEncoding kAnsi = CommandLineEncoding::Ansi;

TArguments::TArguments() {
  bool empty = false;
  // The program name is read with no text buffer, only to find where the first real argument
  // starts.
  const char* first = ReadArgument(platform::GetCommandLineA(), kAnsi, nullptr, &empty);

  // Counted first, so that the ends take one block of the right size.
  for (const char* p = ReadArgument(first, kAnsi, nullptr, &empty); !empty;
       p = ReadArgument(p, kAnsi, nullptr, &empty)) {
    ++count_;
  }
  // With no arguments ends_ stays null; At's range check returns before it would be read.
  if (count_ == 0) return;
  ends_ = static_cast<size_t*>(platform::Allocate(static_cast<size_t>(count_) * sizeof(size_t)));

  const char* p = first;
  for (int32_t i = 0; i < count_; ++i) {
    p = ReadArgument(p, kAnsi, &text_, &empty);
    ends_[i] = text_.Length();
  }
}

TArguments::~TArguments() { platform::Release(ends_); }

platform::AnsiString TArguments::At(int32_t index) const {
  if (index == 0) return LoaderPath();
  if (index < 1 || index > count_) return platform::AnsiString();
  // For arguments "a" and "bc", text_ is "abc" and ends_ is {1, 3}, so At(2) starts at ends_[0] =
  // 1 and takes 3 - 1 = 2 bytes, giving "bc".
  const size_t start = index == 1 ? 0 : ends_[index - 2];
  return platform::AnsiString(text_.Text() + start, ends_[index - 1] - start);
}

bool WideArgument(int32_t index, platform::AnsiString& argument) {
  const auto getCommandLine = reinterpret_cast<platform::GetCommandLineWFunction>(KernelFunction("GetCommandLineW"));
  if (getCommandLine == nullptr) return false;
  const char* p = reinterpret_cast<const char*>(getCommandLine());
  // The program name, then arguments up to `index`; once one comes out empty,
  // so do all after it.
  bool empty = false;
  // Pass 0 skips the program name, so index 1 takes two reads and only the second collects into
  // `argument`.
  for (int32_t i = 0; i <= index; ++i) {
    p = ReadArgument(p, CommandLineEncoding::Utf16, i == index ? &argument : nullptr, &empty);
  }
  argument.Append('\0');  // with the string's own NUL, a wide NUL
  return !empty;
}

bool SwitchEquals(const platform::AnsiString& argument, const char* switchText) {
  const size_t length = platform::StringLength(switchText);
  if (argument.Length() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t a = static_cast<uint8_t>(argument[i]);
    uint8_t s = static_cast<uint8_t>(switchText[i]);
    // Bytes 0x61 to 0x7A (a to z) are moved down by 0x20 to A to Z; every other byte, 0x80 and
    // above included, is compared unchanged, so "/S" matches "/s".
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
