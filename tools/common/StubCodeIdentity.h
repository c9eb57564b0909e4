// The code identity of a loader image: the stub identity (StubIdentity.h)
// of the image with its resource section rebuilt without icons, icon groups
// and version resources. The author's icon and version leave it as the
// release's stub has it, so a branded package still matches its release and
// `make reproduce`; a change of the code, the data, the manifest or any
// other resource changes it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace toolhash {

// "sha256:" and 64 hexadecimal digits in `identity`. False, with the reason
// in `error`, when the image's resource section cannot be rebuilt (no PE
// image, no resource section, a layout that cannot move, a damaged resource
// tree). A signature's certificate-table entry counts as absent.
bool StubCodeIdentity(const std::vector<uint8_t>& stub, std::string& identity, std::string& error);

}  // namespace toolhash
