#include "tools/common/Release.h"

#include "tools/common/ReleaseData.h"

namespace release {
namespace {

struct ReleaseStub {
  const char* version;
  const char* identity;
};

const ReleaseStub kReleaseStubs[] = {LOADER_RELEASE_STUBS{nullptr, nullptr}};

}  // namespace

const char* Version() { return LOADER_RELEASE_VERSION; }

std::string ReleaseOfStub(const std::string& identity) {
  for (const ReleaseStub* r = kReleaseStubs; r->version; ++r)
    if (identity == r->identity) return r->version;
  return std::string();
}

std::string KnownReleases() {
  std::string list;
  for (const ReleaseStub* r = kReleaseStubs; r->version; ++r) list += (list.empty() ? "" : ", ") + std::string(r->version);
  return list.empty() ? std::string("none") : list;
}

}  // namespace release
