// A setup program against the place it is given in (the 32-bit or the
// 64-bit build) and against the Windows the package accepts: build refuses a
// file that cannot be that build and warns about accepted Windows that will
// not start it; inspect reports the same for any package.
#pragma once

#include <string>
#include <vector>

#include "package/StubTypes.h"
#include "tools/common/KnownWindows.h"
#include "tools/common/ProgramImage.h"

namespace packagebuilder {

// "" when `image` can be given as --setup64 (`as64`) or --setup32; else what
// it is and what to do, to follow the file's name: "is an x86-64 program:
// give it as --setup64".
std::string SlotProblem(const programimage::ProgramImage& image, bool as64);

// The same for inspect, of a payload that is already packed: "" or, say,
// "an x86-64 program as the 32-bit build: 32-bit Windows will not start it".
std::string PayloadSlotProblem(const programimage::ProgramImage& image, bool payload64);

// An accepted Windows that will not start the program, and why.
struct StartRefusal {
  const knownwindows::Edition* edition;
  std::string why;  // "it needs Windows 6.0 or later"
};

// Every edition that `header` accepts (by SupportedSystems) and on which the
// loader picks payload64 (`payload64`) or payload32 (also where only "/32"
// picks it), which Windows will not start `image` on.
std::vector<StartRefusal> AcceptedWindowsThatRefuse(const loader::PackageHeader& header, bool payload64,
                                                    const programimage::ProgramImage& image);

// The builder's one-line warning about `file` (a program that only needs a
// newer Windows than some it is picked on): "setup64.exe needs Windows 6.0
// or later, but the package accepts Windows XP x64, where Windows will not
// start it; drop xp from --systems or link the program for 5.2". "" when
// `refusals` is empty.
std::string VersionWarning(const std::string& file, const programimage::ProgramImage& image,
                           const std::vector<StartRefusal>& refusals);

}  // namespace packagebuilder
