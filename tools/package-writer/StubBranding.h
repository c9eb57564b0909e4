// The author's brand on the stub: the author's icon in place of the stub's,
// and a version resource, written into a new resource section before the
// package is appended. The manifest and every other resource stay as they
// are.
#pragma once

#include <optional>
#include <vector>

#include "tools/package-writer/IconFile.h"
#include "tools/package-writer/PackageWriter.h"
#include "tools/package-writer/VersionResource.h"

namespace packagewriter {

struct StubBranding {
  std::vector<IconImage> icon;         // empty: the stub keeps its own icon
  std::optional<VersionInfo> version;  // none: the stub keeps its version resource (or has none)

  bool Empty() const { return icon.empty() && !version; }
};

// `stub` with `branding`: every icon and icon group replaced by one group
// (the name and language of the stub's first) holding `branding.icon`,
// numbered 1, 2, ...; every version resource replaced by one of
// `branding.version`, in its language. Throws std::runtime_error with a
// one-line reason when the stub cannot take a new resource section or the
// result would not keep the loader's layout.
Bytes BrandStub(const Bytes& stub, const StubBranding& branding);

}  // namespace packagewriter
