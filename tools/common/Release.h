// The release these tools belong to: its version, and the releases whose
// loader.exe they recognise by stub identity (release/stubs.txt, compiled
// in by cmake/Release.cmake).
#pragma once

#include <string>

namespace release {

// This release's version, "1.0.0".
const char* Version();

// The version of the release whose loader.exe has the stub identity
// `identity` ("sha256:..."), or "" when it is none of the releases known here.
std::string ReleaseOfStub(const std::string& identity);

// The known releases for a message, "1.0.0" or "1.0.0, 1.1.0".
std::string KnownReleases();

}  // namespace release
