#pragma once

#include "launch/Arguments.h"
#include "package/StubTypes.h"
#include "platform/AnsiString.h"
#include "platform/Platform.h"
#include "run/StubCore.h"

namespace loader {

// True when CheckTokenMembership reports the caller's token as a member of
// the built-in Administrators group; every failure counts as false.
// `checkTokenMembership` is the run's remembered address of the function:
// looked up in advapi32 while it is null, and kept there once found.
bool IsAdministrator(platform::CheckTokenMembershipFunction& checkTokenMembership);

// Starts the copy directly (CreateProcessA) or through the shell
// (ShellExecuteExA; the silent switches are looked for among `arguments`),
// then, unless DetachedFileSize is set, waits for it and deletes the copy.
// Returns after that; ends the run with LaunchFailed when the start fails.
void LaunchSetup(const platform::AnsiString& copyPath, const platform::AnsiString& setupArguments,
                 const TArguments& arguments, const PackageLocator& locator, const PackageHeader& header,
                 const SystemVersion& version);

}  // namespace loader
