// The simulated Windows' conversions of one ANSI code page, whole, in the
// lines codepage.c prints under Wine, so the two can be compared line by line.
#pragma once

#include <stdint.h>

#include <ostream>

namespace fidelity {

// Writes the M, W and N lines of `codePage` (one of sim::KnownCodePages()) as
// the simulated Windows converts it; see codepage.c for their form.
void DumpCodePage(uint32_t codePage, std::ostream& out);

}  // namespace fidelity
