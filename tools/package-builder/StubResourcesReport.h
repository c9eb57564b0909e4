// The stub's resources and code identity in inspect's report, as text and
// as JSON.
#pragma once

#include "tools/common/Json.h"
#include "tools/package-builder/StubResources.h"

namespace packagebuilder {

// The lines after the stub's identity: "Code identity", "Icon", "Version"
// with its strings, "Manifest".
void PrintStubFacts(const StubFacts& facts);

// The value of "stubResources": null when the stub is not a PE image.
tooljson::Json StubFactsJson(const StubFacts& facts);

}  // namespace packagebuilder
