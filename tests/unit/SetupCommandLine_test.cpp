// The setup program's arguments and command line, and the network form of
// the loader's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/Arguments.h"
#include "launch/SetupCommandLine.h"
#include "platform/simulated/SimulatedWindows.h"

namespace {

// Copies exactly Length bytes, so the comparison does not depend on a terminator.
std::string Str(const platform::AnsiString& s) { return std::string(s.Text(), s.Length()); }

// The doubled space and the empty "" produce no arguments, leaving five; At is 1-based because the
// loader's own path is not counted.
TEST(SetupCommandLineTest, WorkedExample) {
  sim::SimulatedWindows win;
  win.modulePath = "C:\\Downloads\\setup.exe";
  win.commandLine = "\"C:\\Downloads\\setup.exe\" /S alpha \"two words\"  \"\"  /temp D:\\Scratch";

  const loader::TArguments split;
  ASSERT_EQ(split.Count(), 5);
  const std::vector<std::string> expected = {"/S", "alpha", "two words", "/temp", "D:\\Scratch"};
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(Str(split.At(i)), expected[i - 1]) << "argument " << i;

  // The setup arguments start with the loader's quoted path, then each argument, and quotes are
  // put back only around "two words", which contains a space.
  const platform::AnsiString arguments = loader::BuildSetupArguments(split);
  EXPECT_EQ(Str(arguments), "\"C:\\Downloads\\setup.exe\" /S alpha \"two words\" /temp D:\\Scratch");
  // The setup program's quoted path comes first, followed by one space and the argument string
  // unchanged.
  EXPECT_EQ(Str(loader::BuildSetupCommandLine("D:\\Scratch\\setup.exe", arguments)),
            "\"D:\\Scratch\\setup.exe\" \"C:\\Downloads\\setup.exe\" /S alpha \"two words\" /temp D:\\Scratch");
  // The local drive was asked about and its path kept.
  EXPECT_EQ(win.CountEvents("WNetGetUniversalNameA C:\\Downloads\\setup.exe"), 1u);
}

// One row of the argument-building table: the loader's command line tail and the exact argument
// string expected for the setup program.
struct ArgumentsRow {
  const char* what;
  std::string commandLine;  // after the quoted loader path; empty = none
  std::string setupArguments;
};

// A tab alone does not cause quoting, but a space does; quote pairs inside an argument are dropped
// and the argument is joined; empty pairs vanish; and /32 is passed on like any other switch.
const ArgumentsRow kArgumentsRows[] = {
    {"no arguments: the quoted loader path alone", "", "\"C:\\Downloads\\setup.exe\""},
    {"a tab but no space goes on unquoted", "\"a\tb\" c", "\"C:\\Downloads\\setup.exe\" a\tb c"},
    {"a quoted run inside an argument is passed quoted", "a\"b c\"d", "\"C:\\Downloads\\setup.exe\" \"ab cd\""},
    {"pairs of quotes pass nothing", "\"\" x \"\"", "\"C:\\Downloads\\setup.exe\" x"},
    {"switches are passed on", "/32 /temp", "\"C:\\Downloads\\setup.exe\" /32 /temp"},
    {"an unclosed run ending in spaces is quoted", "\"a  ", "\"C:\\Downloads\\setup.exe\" \"a  \""},
};

TEST(SetupCommandLineTest, BuildsSetupArguments) {
  for (const ArgumentsRow& row : kArgumentsRows) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows win;
    // The module path keeps the simulation's default, which is why every expected string starts
    // with the quoted C:\Downloads path.
    win.SetArguments(row.commandLine);
    EXPECT_EQ(Str(loader::BuildSetupArguments(loader::TArguments())), row.setupArguments);
  }
}

// With no arguments, both strings end right after the loader's quoted path, with no trailing
// space.
TEST(SetupCommandLineTest, CommandLineWithoutArguments) {
  sim::SimulatedWindows win;
  win.SetArguments("");
  EXPECT_EQ(Str(loader::BuildSetupCommandLine("C:\\Temp\\setup.exe", loader::BuildSetupArguments(loader::TArguments()))),
            "\"C:\\Temp\\setup.exe\" \"C:\\Downloads\\setup.exe\"");
}

// The loader's own path reaches the setup program in the form that points to the server share, not
// as the mapped drive letter.
TEST(SetupCommandLineTest, ArgumentsCarryTheUniversalFormOfAMappedDrive) {
  sim::SimulatedWindows win;
  win.networkDrives['Z'] = "\\\\server\\share";
  win.modulePath = "Z:\\Tools\\setup.exe";
  win.SetArguments("/S");
  EXPECT_EQ(Str(loader::BuildSetupArguments(loader::TArguments())), "\"\\\\server\\share\\Tools\\setup.exe\" /S");
}

// hasMpr says whether mpr.dll can be loaded; queried says whether WNetGetUniversalNameA must be
// called.
struct UniversalRow {
  const char* what;
  std::string path;
  bool hasMpr;
  std::string result;
  bool queried;  // WNetGetUniversalNameA was called
};

// Only a path that starts with a drive letter and a colon is asked about; UNC paths, relative
// paths and one-character paths pass through untouched, and without mpr.dll nothing is asked at
// all.
const UniversalRow kUniversalRows[] = {
    {"mapped drive: universal form", "Z:\\Tools\\setup.exe", true, "\\\\server\\share\\Tools\\setup.exe", true},
    {"local drive: asked, unchanged", "C:\\Downloads\\setup.exe", true, "C:\\Downloads\\setup.exe", true},
    {"network path: never asked", "\\\\server\\share\\setup.exe", true, "\\\\server\\share\\setup.exe", false},
    {"relative path: never asked", "setup.exe", true, "setup.exe", false},
    {"one character: never asked", "Z", true, "Z", false},
    {"no mpr.dll: unchanged", "Z:\\Tools\\setup.exe", false, "Z:\\Tools\\setup.exe", false},
};

TEST(SetupCommandLineTest, UniversalPath) {
  for (const UniversalRow& row : kUniversalRows) {
    SCOPED_TRACE(row.what);
    sim::SimulatedWindows win;
    win.networkDrives['Z'] = "\\\\server\\share";
    win.hasMpr = row.hasMpr;
    EXPECT_EQ(Str(loader::UniversalPath(row.path.c_str())), row.result);
    EXPECT_EQ(win.CountEvents("WNetGetUniversalNameA"), row.queried ? 1u : 0u);
    // The query's buffer is given back.
    EXPECT_EQ(win.CountEvents("HeapAlloc 2000"), win.CountEvents("HeapFree 2000"));
    EXPECT_EQ(win.CountEvents("HeapAlloc 2000"), row.queried ? 1u : 0u);
  }
}

// mpr.dll is loaded once, by its full path in the system folder rather than by bare name, and its
// function is looked up once.
TEST(SetupCommandLineTest, LoadsMprFromTheSystemFolderByFullPath) {
  sim::SimulatedWindows win;
  win.systemDirectory = "D:\\WinNT\\System32";
  win.networkDrives['Z'] = "\\\\server\\share";
  EXPECT_EQ(Str(loader::UniversalPath("Z:\\a.exe")), "\\\\server\\share\\a.exe");
  EXPECT_EQ(win.CountEvents("LoadLibraryA"), 1u);
  EXPECT_EQ(win.CountEvents("LoadLibraryA D:\\WinNT\\System32\\mpr.dll"), 1u);
  EXPECT_EQ(win.CountEvents("GetProcAddress WNetGetUniversalNameA"), 1u);
}

}  // namespace
