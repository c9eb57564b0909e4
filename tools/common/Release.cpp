/*
 * Looks up a stub's release in the compiled-in list, which ends at an entry whose version is null;
 * every loop stops there.
 */
#include "tools/common/Release.h"

#include "tools/common/ReleaseData.h"

namespace release {
namespace {

struct ReleaseStub {
  const char* version;
  const char* identity;
  const char* codeIdentity;
};

const ReleaseStub kReleaseStubs[] = {LOADER_RELEASE_STUBS{nullptr, nullptr, nullptr}};

}  // namespace

const char* Version() { return LOADER_RELEASE_VERSION; }

StubRelease FindStubRelease(const std::string& identity, const std::string& codeIdentity) {
  // All whole identities are searched before any code identity, so a whole match wins even over an
  // earlier release's code match.
  for (const ReleaseStub* r = kReleaseStubs; r->version; ++r)
    if (identity == r->identity) return StubRelease{r->version, true};
  for (const ReleaseStub* r = kReleaseStubs; r->version; ++r)
    if (!codeIdentity.empty() && codeIdentity == r->codeIdentity) return StubRelease{r->version, false};
  return StubRelease{};
}

std::string KnownReleases() {
  std::string list;
  for (const ReleaseStub* r = kReleaseStubs; r->version; ++r) list += (list.empty() ? "" : ", ") + std::string(r->version);
  return list.empty() ? std::string("none") : list;
}

}  // namespace release
