// The release these tools belong to: its version, and the releases whose
// loader.exe they recognise by stub identity (release/stubs.txt, compiled
// in by cmake/Release.cmake).
#pragma once

#include <string>

namespace release {

// This release's version, "1.0.0".
const char* Version();

// The release whose loader.exe a stub is, found by its stub identity
// (StubIdentity.h), or by its code identity (StubCodeIdentity.h) when the
// package wears the author's icon or version resource.
struct StubRelease {
  std::string version;  // "" when it is none of the releases known here
  bool whole = false;   // the stub identity is the release's too, not only its code identity
};
StubRelease FindStubRelease(const std::string& identity, const std::string& codeIdentity);

// The known releases for a message, "1.0.0" or "1.0.0, 1.1.0".
std::string KnownReleases();

}  // namespace release
