// The loader's view of its own command line, split as the system's ANSI
// characters step (CharNextA). Argument 0 is LoaderPath().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/AnsiString.h"

namespace loader {

// The arguments after the program name, split from the process command line
// once, when the table is made. The command line does not change during a
// run, so the run makes one table at its start and hands it to every step
// that looks at the arguments; each answer is the one a fresh split gives.
class TArguments {
 public:
  // Splits GetCommandLineA(). Ends the process when the heap refuses.
  TArguments();
  TArguments(const TArguments&) = delete;
  TArguments& operator=(const TArguments&) = delete;
  ~TArguments();

  // The number of arguments after the program name.
  int32_t Count() const { return count_; }
  // Argument `index`: 0 is LoaderPath(); 1 to Count() the arguments; any
  // other index gives the empty string.
  platform::AnsiString At(int32_t index) const;

 private:
  platform::AnsiString text_;  // the arguments, one after the other
  size_t* ends_ = nullptr;     // ends_[i]: where argument i + 1 ends in text_
  int32_t count_ = 0;
};

// Argument `index` (1 or more) of the wide command line (GetCommandLineW, split
// by the same rule) into `argument`, as NUL-terminated UTF-16 units; false
// when the call is missing (Windows 95, 98 and ME) or the line has no such
// argument.
bool WideArgument(int32_t index, platform::AnsiString& argument);

// True when both are equal, the letters a to z compared without case.
bool SwitchEquals(const platform::AnsiString& argument, const char* switchText);

// True when both are equal byte for byte.
bool ExactEquals(const platform::AnsiString& argument, const char* switchText);

}  // namespace loader
