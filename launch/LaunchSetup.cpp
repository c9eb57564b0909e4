#include "launch/LaunchSetup.h"

#include "launch/Arguments.h"
#include "launch/SetupCommandLine.h"
#include "platform/Platform.h"
#include "run/Paths.h"

namespace loader {

namespace {

// Windows Vista (6.0) brought User Account Control, and with it the shell
// road for users outside the Administrators group.
constexpr uint32_t kFirstVersionWithElevation = 6;

// ElevationMode values that change the silent shell start.
constexpr uint8_t kElevationRunAs = 1;
constexpr uint8_t kElevationNoAdmin = 2;

// True when one of the arguments, searched from the last, is "/silent" or
// "/s" in any case.
bool IsSilent(const TArguments& arguments) {
  for (int32_t i = arguments.Count(); i >= 1; --i) {
    const platform::AnsiString argument = arguments.At(i);
    if (SwitchEquals(argument, "/silent") || SwitchEquals(argument, "/s")) return true;
  }
  return false;
}

// CreateProcessA in the loader's own folder (drive-letter form, as the module
// name gives it). Ends the run with LaunchFailed when it cannot start.
void StartDirectly(const platform::AnsiString& copyPath, const platform::AnsiString& setupArguments,
                   const PackageLocator& locator) {
  platform::AnsiString commandLine = BuildSetupCommandLine(copyPath, setupArguments);
  const platform::AnsiString directory = FolderPart(LoaderPath());
  platform::ProcessInformation info = {};
  if (!platform::CreateProcessA(commandLine.MutableText(), directory.Text(), info)) {
    ShowFatalError(FatalError::LaunchFailed);
  }
  if (locator.DetachedFileSize() != 0) return;
  platform::WaitForSingleObject(info.Process);
  platform::DeleteFileA(copyPath.Text());
}

// ShellExecuteExA with the verb and parameters that the silent switches and
// ElevationMode choose. Ends the run with LaunchFailed when it cannot start.
void StartThroughShell(const platform::AnsiString& copyPath, const platform::AnsiString& setupArguments,
                       const TArguments& arguments, const PackageLocator& locator, const PackageHeader& header) {
  const char* verb = "open";
  platform::AnsiString parameters(setupArguments);
  const uint8_t mode = header.ElevationMode();
  if (!IsSilent(arguments) || mode == kElevationNoAdmin) {
    parameters.Append(" /noadmin");
  } else if (mode == kElevationRunAs) {
    verb = "runas";
  }

  platform::ShellExecuteRecord record = {};
  record.Verb = verb;
  record.File = copyPath.Text();
  record.Parameters = parameters.Text();
  if (!platform::ShellExecuteExA(record)) ShowFatalError(FatalError::LaunchFailed);
  if (locator.DetachedFileSize() != 0) return;
  platform::WaitForSingleObject(record.Process);
  platform::CloseHandle(record.Process);
  platform::DeleteFileA(copyPath.Text());
}

}  // namespace

bool IsAdministrator(platform::CheckTokenMembershipFunction& checkTokenMembership) {
  static const uint8_t kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
  // SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS.
  static const uint32_t kAdministrators[8] = {32, 544, 0, 0, 0, 0, 0, 0};

  platform::Sid sid = nullptr;
  if (!platform::AllocateAndInitializeSid(kNtAuthority, 2, kAdministrators, &sid)) return false;

  if (checkTokenMembership == nullptr) {
    // advapi32 is loaded already; it is only looked at, never loaded here.
    // CheckTokenMembership is missing on Windows 95 to NT 4, so it is never
    // bound at load time.
    platform::Module advapi = platform::GetModuleHandleA("advapi32.dll");
    if (advapi != nullptr) {
      checkTokenMembership = reinterpret_cast<platform::CheckTokenMembershipFunction>(
          platform::GetProcAddress(advapi, "CheckTokenMembership"));
    }
  }

  bool member = false;
  if (checkTokenMembership != nullptr) {
    int32_t isMember = 0;
    // A null token is the caller's own.
    if (checkTokenMembership(nullptr, sid, &isMember) != 0) member = isMember != 0;
  }
  platform::FreeSid(sid);
  return member;
}

void LaunchSetup(const platform::AnsiString& copyPath, const platform::AnsiString& setupArguments,
                 const TArguments& arguments, const PackageLocator& locator, const PackageHeader& header,
                 const SystemVersion& version) {
  // The run asks once, so the address it finds is kept for the rest of the run.
  platform::CheckTokenMembershipFunction checkTokenMembership = nullptr;
  if (version.MajorVersion < kFirstVersionWithElevation || IsAdministrator(checkTokenMembership)) {
    StartDirectly(copyPath, setupArguments, locator);
  } else {
    StartThroughShell(copyPath, setupArguments, arguments, locator, header);
  }
}

}  // namespace loader
