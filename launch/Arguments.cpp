#include "launch/Arguments.h"

#include "launch/ArgumentSplitter.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "run/Paths.h"
#include "run/StubCore.h"

namespace loader {

namespace {

// Reads one argument from `p`, appending it to `text` when that is not null.
const char* ReadAnsiArgument(const char* p, platform::AnsiString* text, bool* empty) {
  return ReadArgument(
      p, [](const char* at) { return platform::CharNextA(at); },
      [text](const char* from, const char* to) {
        if (text != nullptr) text->Append(from, static_cast<size_t>(to - from));
      },
      empty);
}

}  // namespace

TArguments::TArguments() {
  bool empty = false;
  const char* first = ReadAnsiArgument(platform::GetCommandLineA(), nullptr, &empty);

  // Counted first, so that the ends take one block of the right size.
  for (const char* p = ReadAnsiArgument(first, nullptr, &empty); !empty; p = ReadAnsiArgument(p, nullptr, &empty)) {
    ++count_;
  }
  if (count_ == 0) return;
  ends_ = static_cast<size_t*>(platform::Allocate(static_cast<size_t>(count_) * sizeof(size_t)));

  const char* p = first;
  for (int32_t i = 0; i < count_; ++i) {
    p = ReadAnsiArgument(p, &text_, &empty);
    ends_[i] = text_.Length();
  }
}

TArguments::~TArguments() { platform::Release(ends_); }

platform::AnsiString TArguments::At(int32_t index) const {
  if (index == 0) return LoaderPath();
  if (index < 1 || index > count_) return platform::AnsiString();
  const size_t start = index == 1 ? 0 : ends_[index - 2];
  return platform::AnsiString(text_.Text() + start, ends_[index - 1] - start);
}

bool WideArgument(int32_t index, platform::AnsiString& argument) {
  const auto getCommandLine = reinterpret_cast<platform::GetCommandLineWFunction>(KernelFunction("GetCommandLineW"));
  if (getCommandLine == nullptr) return false;
  const uint16_t* p = getCommandLine();
  const auto step = [](const uint16_t* at) { return *at != 0 ? at + 1 : at; };
  platform::AnsiString* text = nullptr;
  const auto take = [&text](const uint16_t* from, const uint16_t* to) {
    if (text != nullptr) text->Append(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from) * 2);
  };
  // The program name, then arguments up to `index`; once one comes out empty,
  // so do all after it.
  bool empty = false;
  for (int32_t i = 0; i <= index; ++i) {
    if (i == index) text = &argument;
    p = ReadArgument(p, step, take, &empty);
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
