// Starting the setup program directly or through the shell, waiting for it,
// deleting the copy; and the Administrators membership test that picks the
// road.
#include <gtest/gtest.h>

#include <string>

#include "launch/LaunchSetup.h"
#include "launch/SetupCommandLine.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/StubCore.h"

namespace {

// The path of the copy that LaunchSetup starts and must later delete; Prepare creates it so that
// `Exists` checks can show whether it was removed.
const char kCopy[] = "C:\\Temp\\setup.exe";
const char kLoader[] = "\"C:\\Downloads\\setup.exe\"";  // quoted, as the setup arguments start

using Road = sim::LaunchRecord::Road;

// Returns a zeroed locator, or, when `detached` is set, one with a 32-bit value written at byte
// 20; the detached test relies on that value to make LaunchSetup neither wait nor delete.
loader::PackageLocator Locator(bool detached) {
  loader::PackageLocator locator = {};
  if (detached) loader::WriteLittle32(locator.Bytes + 20, 0x12345);
  return locator;
}

// Only byte 17 of an otherwise zeroed header is set, carrying the ElevationMode that the road and
// verb tables vary.
loader::PackageHeader Header(uint8_t elevationMode) {
  loader::PackageHeader header = {};
  header.Bytes[17] = elevationMode;
  return header;
}

// A machine with the copy in place and the loader's arguments `arguments`.
void Prepare(sim::SimulatedWindows& win, const std::string& arguments) {
  // Each test calls this on a fresh machine before Launch, so the copy exists before the start and
  // its later absence proves the delete.
  win.AddFile(kCopy, "MZ setup program");
  win.SetArguments(arguments);
}

// Runs LaunchSetup as the loader's last step on Windows `major`, with the
// setup arguments built from the machine's command line.
sim::ProcessResult Launch(uint32_t major, uint8_t elevationMode, bool detached = false) {
  // RunProcess runs the lambda as a simulated process and reports whether ExitProcess was reached
  // and with what code; the version is major `major`, minor 0, NT platform.
  return sim::RunProcess([&] {
    const loader::TArguments arguments;
    const platform::AnsiString setupArguments = loader::BuildSetupArguments(arguments);
    const loader::SystemVersion version = {major, 0, loader::kPlatformWin32Nt};
    loader::LaunchSetup(kCopy, setupArguments, arguments, Locator(detached), Header(elevationMode), version);
  });
}

// The setup arguments for loader arguments without spaces.
std::string SetupArguments(const std::string& arguments) {
  // For example "/S" gives "\"C:\\Downloads\\setup.exe\" /S", and an empty string gives the quoted
  // loader path alone, with no trailing space.
  return arguments.empty() ? kLoader : std::string(kLoader) + " " + arguments;
}

// One case for the road choice: the simulated version, membership and API presence, and the
// expected road and whether the membership test ran.
struct RoadRow {
  const char* what;
  uint32_t major;
  bool administrator;
  bool hasCheckTokenMembership;
  const char* arguments;
  Road road;
  bool membershipTested;  // AllocateAndInitializeSid ran
};

// Below major 6 the start is direct and no SID is allocated; from 6 up membership is tested and
// only an administrator with CheckTokenMembership goes direct. The last row shows 0x80000000
// treated as at least 6, so the comparison is unsigned.
const RoadRow kRoadRows[] = {
    {"Windows 95 family, silent user", 4, false, false, "/silent", Road::Direct, false},
    {"Windows XP, non-admin, silent", 5, false, true, "/silent", Road::Direct, false},
    {"failed version query (major 0)", 0, false, true, "", Road::Direct, false},
    {"Vista, administrator", 6, true, true, "/S", Road::Direct, true},
    {"Windows 10, administrator", 10, true, true, "", Road::Direct, true},
    {"Vista, non-admin", 6, false, true, "", Road::Shell, true},
    {"Windows 10, non-admin", 10, false, true, "/s", Road::Shell, true},
    {"administrator without CheckTokenMembership", 10, true, false, "", Road::Shell, true},
    {"major version compared unsigned", 0x80000000u, false, true, "", Road::Shell, true},
};

TEST(LaunchSetupTest, ChoosesTheRoad) {
  for (const RoadRow& row : kRoadRows) {
    // Every row runs under three modes to show that ElevationMode never changes the road.
    for (uint8_t mode : {0, 1, 2}) {
      SCOPED_TRACE(std::string(row.what) + ", ElevationMode " + std::to_string(mode));
      // A new machine per iteration keeps `launches` and the event counts from carrying over
      // between cases.
      sim::SimulatedWindows w;
      Prepare(w, row.arguments);
      w.administrator = row.administrator;
      w.hasCheckTokenMembership = row.hasCheckTokenMembership;
      const sim::ProcessResult result = Launch(row.major, mode);
      EXPECT_FALSE(result.exitProcessCalled);
      // ASSERT ends the iteration before `launches[0]` is read when no start was recorded.
      ASSERT_EQ(w.launches.size(), 1u);
      EXPECT_EQ(w.launches[0].road, row.road);
      EXPECT_EQ(w.CountEvents("AllocateAndInitializeSid"), row.membershipTested ? 1u : 0u);
      if (row.road == Road::Direct) {
        // ElevationMode and the silent switches play no part here.
        EXPECT_EQ(w.launches[0].commandLine,
                  std::string("\"") + kCopy + "\" " + SetupArguments(row.arguments));
        // The direct command line is the quoted copy, a space, then the setup arguments unchanged,
        // so /noadmin never appears there.
        EXPECT_EQ(w.launches[0].commandLine.find("/noadmin"), std::string::npos);
      }
    }
  }
}

struct ShellRow {
  const char* what;
  uint8_t elevationMode;
  const char* arguments;
  const char* verb;
  bool noadmin;
};

// Silent means a whole word /s or /silent in any case and any position; "/silent=1" and "/silent:"
// are not silent. The verb is "runas" only for silent with mode 1, and /noadmin is appended unless
// the start is silent and the mode is not 2.
const ShellRow kShellRows[] = {
    {"not silent, mode 0", 0, "", "open", true},
    {"not silent, mode 1", 1, "/x", "open", true},
    {"not silent, mode 2", 2, "", "open", true},
    {"not silent, mode 3", 3, "", "open", true},
    {"not silent, mode 255", 255, "", "open", true},
    {"/silent=1 is not silent", 1, "/silent=1", "open", true},
    {"/silent: is not silent", 1, "/silent:", "open", true},
    {"silent /S, mode 0", 0, "/S", "open", false},
    {"silent /S, mode 1", 1, "/S", "runas", false},
    {"silent /S, mode 2", 2, "/S", "open", true},
    {"silent /S, mode 3", 3, "/S", "open", false},
    {"silent /S, mode 255", 255, "/S", "open", false},
    {"silent /SILENT, mode 1", 1, "/SILENT", "runas", false},
    {"silent /silent, mode 2", 2, "/silent", "open", true},
    {"silent /s first among others, mode 1", 1, "/s a /temp D:\\x", "runas", false},
    {"silent /Silent last, mode 0", 0, "a b /Silent", "open", false},
};

// Major 6 with the machine's default membership puts every row on the shell road, as the assertion
// checks.
TEST(LaunchSetupTest, ShellVerbAndParameters) {
  for (const ShellRow& row : kShellRows) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows w;
    Prepare(w, row.arguments);
    const sim::ProcessResult result = Launch(6, row.elevationMode);
    EXPECT_FALSE(result.exitProcessCalled);
    ASSERT_EQ(w.launches.size(), 1u);
    const sim::LaunchRecord& launch = w.launches[0];
    EXPECT_EQ(launch.road, Road::Shell);
    EXPECT_EQ(launch.verb, row.verb);
    // The shell gets the copy's path unquoted as its file, while the parameters hold the quoted
    // loader path and the arguments.
    EXPECT_EQ(launch.file, kCopy);  // without quotes
    EXPECT_EQ(launch.parameters, SetupArguments(row.arguments) + (row.noadmin ? " /noadmin" : ""));
  }
}

// With Z: mapped to a share, the working directory keeps the drive-letter folder with a trailing
// backslash, while the loader path passed to setup is expanded to the share's UNC form.
TEST(LaunchSetupTest, DirectStartRunsInTheLoadersFolderInDriveLetterForm) {
  sim::SimulatedWindows win;
  win.networkDrives['Z'] = "\\\\server\\share";
  win.modulePath = "Z:\\Tools\\setup.exe";
  Prepare(win, "/S");
  const sim::ProcessResult result = Launch(5, 0);
  EXPECT_FALSE(result.exitProcessCalled);
  ASSERT_EQ(win.launches.size(), 1u);
  EXPECT_EQ(win.launches[0].road, Road::Direct);
  EXPECT_EQ(win.launches[0].currentDirectory, "Z:\\Tools\\");
  EXPECT_EQ(win.launches[0].commandLine, "\"C:\\Temp\\setup.exe\" \"\\\\server\\share\\Tools\\setup.exe\" /S");
}

// The callback runs while the simulated setup is alive, so it proves the copy still exists until
// the wait returns; the event order requires start, then wait, then delete.
TEST(LaunchSetupTest, DirectStartWaitsThenDeletesTheCopy) {
  sim::SimulatedWindows win;
  Prepare(win, "");
  bool copyPresentWhileRunning = false;
  win.whileSetupRuns = [&](const sim::LaunchRecord&) { copyPresentWhileRunning = win.Exists(kCopy); };
  Launch(5, 0);
  ASSERT_EQ(win.launches.size(), 1u);
  // The default module path is the loader's own, so the working directory is its folder,
  // "C:\\Downloads\\".
  EXPECT_EQ(win.launches[0].currentDirectory, "C:\\Downloads\\");
  EXPECT_TRUE(win.launches[0].waitedFor);
  EXPECT_TRUE(copyPresentWhileRunning);
  EXPECT_FALSE(win.Exists(kCopy));
  EXPECT_LT(win.FindEvent("CreateProcessA"), win.FindEvent("WaitForSingleObject"));
  EXPECT_LT(win.FindEvent("WaitForSingleObject"), win.FindEvent(std::string("DeleteFileA ") + kCopy));
}

// On the shell road the process handle must be waited on and closed before the copy is deleted.
TEST(LaunchSetupTest, ShellStartWaitsClosesThenDeletes) {
  sim::SimulatedWindows win;
  Prepare(win, "");
  bool copyPresentWhileRunning = false;
  win.whileSetupRuns = [&](const sim::LaunchRecord&) { copyPresentWhileRunning = win.Exists(kCopy); };
  Launch(10, 0);
  ASSERT_EQ(win.launches.size(), 1u);
  EXPECT_TRUE(win.launches[0].waitedFor);
  EXPECT_TRUE(win.launches[0].processHandleClosed);
  EXPECT_TRUE(copyPresentWhileRunning);
  EXPECT_FALSE(win.Exists(kCopy));
  const ptrdiff_t wait = win.FindEvent("WaitForSingleObject");
  const ptrdiff_t close = win.FindEvent("CloseHandle process");
  const ptrdiff_t remove = win.FindEvent(std::string("DeleteFileA ") + kCopy);
  EXPECT_LT(win.FindEvent("ShellExecuteExA"), wait);
  EXPECT_LT(wait, close);
  EXPECT_LT(close, remove);
}

// When the shell returns no process handle, one wait is still recorded before the delete, and the
// copy is removed all the same.
TEST(LaunchSetupTest, ShellWithoutProcessHandleStillClosesAndDeletes) {
  sim::SimulatedWindows win;
  Prepare(win, "");
  win.shellGivesNoProcess = true;
  const sim::ProcessResult result = Launch(10, 0);
  EXPECT_FALSE(result.exitProcessCalled);
  EXPECT_EQ(win.CountEvents("WaitForSingleObject"), 1u);
  EXPECT_LT(win.FindEvent("WaitForSingleObject"), win.FindEvent(std::string("DeleteFileA ") + kCopy));
  EXPECT_FALSE(win.Exists(kCopy));
}

// A detached start, on either road, returns without waiting, closing the handle or deleting, so
// the copy remains.
TEST(LaunchSetupTest, DetachedStartNeitherWaitsNorDeletes) {
  struct Row {
    const char* what;
    uint32_t major;
    Road road;
  };
  for (const Row& row : {Row{"direct", 5, Road::Direct}, Row{"shell", 10, Road::Shell}}) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows w;
    Prepare(w, "");
    const sim::ProcessResult result = Launch(row.major, 0, true);
    EXPECT_FALSE(result.exitProcessCalled);
    ASSERT_EQ(w.launches.size(), 1u);
    EXPECT_EQ(w.launches[0].road, row.road);
    EXPECT_FALSE(w.launches[0].waitedFor);
    EXPECT_FALSE(w.launches[0].processHandleClosed);
    EXPECT_EQ(w.CountEvents("WaitForSingleObject"), 0u);
    EXPECT_EQ(w.CountEvents("CloseHandle process"), 0u);
    EXPECT_EQ(w.CountEvents("DeleteFileA"), 0u);
    EXPECT_TRUE(w.Exists(kCopy));
  }
}

// A failed start on either road shows one message box with the LaunchFailed text, captioned with
// the loader's path, style 0x10, then exits with code 0 and leaves the copy in place.
TEST(LaunchSetupTest, FailedStartShowsLaunchFailedAndLeavesTheCopy) {
  for (uint32_t major : {5u, 10u}) {
    SCOPED_TRACE("major " + std::to_string(major));
    sim::SimulatedWindows w;
    Prepare(w, "/S");
    w.startFails = true;
    const sim::ProcessResult result = Launch(major, 1);
    EXPECT_TRUE(result.exitProcessCalled);
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(w.messageBoxes.size(), 1u);
    EXPECT_EQ(w.messageBoxes[0].text, loader::FatalErrorText(loader::FatalError::LaunchFailed));
    EXPECT_EQ(w.messageBoxes[0].caption, "C:\\Downloads\\setup.exe");
    EXPECT_EQ(w.messageBoxes[0].style, 0x10u);
    EXPECT_EQ(w.CountEvents("WaitForSingleObject"), 0u);
    EXPECT_EQ(w.CountEvents("DeleteFileA"), 0u);
    EXPECT_TRUE(w.Exists(kCopy));
  }
}

// `freeSid` is how many FreeSid calls are expected; `result` is the expected membership.
struct MembershipRow {
  const char* what;
  bool administrator;
  bool hasCheckTokenMembership;
  bool checkFails;
  bool allocateFails;
  bool result;
  size_t freeSid;
};

// Every failure yields false, and only when the SID could not be allocated is FreeSid not called.
const MembershipRow kMembershipRows[] = {
    {"member", true, true, false, false, true, 1},
    {"not a member", false, true, false, false, false, 1},
    {"CheckTokenMembership missing", true, false, false, false, false, 1},
    {"CheckTokenMembership fails", true, true, true, false, false, 1},
    {"SID not created: nothing freed", true, true, false, true, false, 0},
};

TEST(IsAdministratorTest, EveryFailureCountsAsNoMembership) {
  for (const MembershipRow& row : kMembershipRows) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows win;
    win.administrator = row.administrator;
    win.hasCheckTokenMembership = row.hasCheckTokenMembership;
    win.checkTokenMembershipFails = row.checkFails;
    win.allocateSidFails = row.allocateFails;
    // Starting `member` at the opposite of the expected value makes a call that never assigns it
    // fail the check.
    bool member = !row.result;
    // `found` starts null; IsAdministrator stores the looked-up function in it, which the next
    // test reuses.
    platform::CheckTokenMembershipFunction found = nullptr;
    const sim::ProcessResult result = sim::RunProcess([&] { member = loader::IsAdministrator(found); });
    EXPECT_FALSE(result.exitProcessCalled);
    EXPECT_EQ(member, row.result);
    EXPECT_EQ(win.CountEvents("FreeSid"), row.freeSid);
    if (row.freeSid == 1) {
      EXPECT_LT(win.FindEvent("AllocateAndInitializeSid"), win.FindEvent("FreeSid"));
      // advapi32.dll is looked up once whenever a SID was allocated, even when
      // CheckTokenMembership turns out to be missing.
      EXPECT_EQ(win.CountEvents("GetModuleHandleA advapi32.dll"), 1u);
    }
    // Whenever the function exists and the SID was created, the membership check runs before the
    // SID is freed.
    if (row.hasCheckTokenMembership && !row.allocateFails) {
      EXPECT_LT(win.FindEvent("CheckTokenMembership"), win.FindEvent("FreeSid"));
    }
  }
}

// Passing the same `found` to both calls means GetProcAddress runs once, while the membership
// check and FreeSid still run on each call.
TEST(IsAdministratorTest, LooksUpCheckTokenMembershipOncePerRun) {
  sim::SimulatedWindows win;
  win.administrator = true;
  bool first = false, second = false;
  sim::RunProcess([&] {
    platform::CheckTokenMembershipFunction found = nullptr;
    first = loader::IsAdministrator(found);
    second = loader::IsAdministrator(found);
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(win.CountEvents("GetProcAddress CheckTokenMembership"), 1u);
  EXPECT_EQ(win.CountEvents("CheckTokenMembership"), 2u);
  EXPECT_EQ(win.CountEvents("FreeSid"), 2u);
}

}  // namespace
