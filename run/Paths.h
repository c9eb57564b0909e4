// ANSI paths: their split into folder and name, walked by characters of the
// ANSI code page, and the form of a path that the ANSI calls can open when the
// code page cannot spell it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/AnsiString.h"

namespace loader {

// The folder part of `path`: up to and including its last backslash, empty
// when it has none. The second byte of a double-byte character is never
// taken for a backslash.
platform::AnsiString FolderPart(const platform::AnsiString& path);

// The name part of `path`: everything after its last backslash, the whole
// path when it has none.
platform::AnsiString NamePart(const platform::AnsiString& path);

// Index just past the last backslash of `path`, 0 when it has none: where
// its name part starts. Equal to its length when it ends with a backslash.
size_t NameStart(const platform::AnsiString& path);

// A function of kernel32 by name, or null.
void* KernelFunction(const char* name);

// Replaces `path`, the ANSI form of a path, with the short (8.3) form of its
// wide form `wide` when the ANSI code page cannot spell `wide` and the short
// form exists and can be spelled; else `path` stays. A `wide` that is not
// `whole` (the wide call failed or its answer did not fit) leaves it too.
void UseShortFormIfLossy(platform::AnsiString& path, const uint16_t* wide, bool whole);

}  // namespace loader
