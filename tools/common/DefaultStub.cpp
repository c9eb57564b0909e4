/*
 * Finds the loader.exe installed with a tool and describes it for --version. FindDefaultStub tries
 * two places built from the program's folder, NoDefaultStub turns the places tried into a one-line
 * reason, and VersionText reads the file found, takes its two identities and looks up the release
 * they belong to.
 */
#include "tools/common/DefaultStub.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/common/Release.h"
#include "tools/common/StubCodeIdentity.h"
#include "tools/common/StubIdentity.h"

namespace release {

DefaultStubSearch FindDefaultStub(const std::string& programFolder) {
  DefaultStubSearch search;
  if (programFolder.empty()) return search;
  const std::filesystem::path folder = std::filesystem::u8path(programFolder);
  for (const std::filesystem::path& place :
       {folder / "loader.exe", (folder / ".." / "share" / "setup-loader" / "loader.exe").lexically_normal()}) {
    search.looked.push_back(place.u8string());
    std::error_code error;
    // Every place is recorded in looked even after a file is found, and only the first regular
    // file is kept; the error_code makes a place that cannot be examined count as absent instead
    // of throwing.
    if (search.found.empty() && std::filesystem::is_regular_file(place, error)) search.found = place.u8string();
  }
  return search;
}

std::string NoDefaultStub(const DefaultStubSearch& search) {
  if (search.looked.empty()) return "the program's own folder, where loader.exe is installed, cannot be found";
  std::string places;
  for (size_t i = 0; i < search.looked.size(); ++i)
    places += (i == 0 ? "" : i + 1 == search.looked.size() ? " or " : ", ") + search.looked[i];
  return "no loader.exe at " + places;
}

std::string VersionText(const std::string& program, const std::string& programFolder) {
  std::string text = program + " " + Version() + "\n";
  const DefaultStubSearch search = FindDefaultStub(programFolder);
  if (search.found.empty()) return text + "Default stub: none (" + NoDefaultStub(search) + ")\n";
  text += "Default stub: " + search.found + "\n";
  std::ifstream file(std::filesystem::u8path(search.found), std::ios::binary);
  if (!file) return text + "  cannot be read\n";
  const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // bad() after the read catches a failure partway through, which opening the file alone could not
  // show.
  if (file.bad()) return text + "  cannot be read\n";
  const std::string identity = toolhash::StubIdentity(stub);
  std::string codeIdentity, error;
  toolhash::StubCodeIdentity(stub, codeIdentity, error);
  // Both identities are handed to the lookup, and an empty version means no release known here
  // matches.
  const StubRelease found = FindStubRelease(identity, codeIdentity);
  if (found.version.empty())
    return text + "  " + identity + ", not the loader.exe of a release known here (" + KnownReleases() + ")\n";
  return text + "  " + identity + ", the loader.exe of release " + found.version +
         (found.whole ? "" : " with another icon or version") + "\n";
}

}  // namespace release
