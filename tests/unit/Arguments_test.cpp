// Splitting the loader's command line into arguments, and the two ways an
// argument is compared with a switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/Arguments.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/SimulatedProcess.h"
#include "run/StubCore.h"
#include "tests/support/Packages.h"

namespace {

// Copies exactly Length() bytes from Text(), so a missing terminator does not matter, embedded
// zero bytes are kept, and an empty AnsiString compares equal to "".
std::string Str(const platform::AnsiString& s) { return std::string(s.Text(), s.Length()); }

// One command line and the arguments expected after the program name. codePage decides whether a
// lead byte takes the byte after it into the same character.
struct SplitRow {
  const char* what;
  uint32_t codePage;
  std::string commandLine;
  std::vector<std::string> arguments;
};

// The first token of every commandLine is the program name and never appears in arguments, quoted
// or not. Together the rows pin the separators as the bytes up to 0x20: \x01 and \x1f split
// arguments, while '!' (0x21) and every byte from 0x80 up are argument characters.
const SplitRow kSplitRows[] = {
    {"program name alone", 1252, "\"C:\\Downloads\\setup.exe\"", {}},
    {"blank command line", 1252, "  \t ", {}},
    {"program name with a space, quoted", 1252, "\"C:\\Program Files\\setup.exe\" a", {"a"}},
    {"runs of spaces between arguments", 1252, "setup.exe   a  b   ", {"a", "b"}},
    {"tabs and control characters separate", 1252, "setup.exe\ta\x01" "b\x1f" "c\r\nd", {"a", "b", "c", "d"}},
    {"'!', the character after the space, starts an argument", 1252, "setup.exe !a  !", {"!a", "!"}},
    {"quoted run keeps its spaces", 1252, "setup.exe \"two words\" x", {"two words", "x"}},
    {"quoted run inside an argument", 1252, "setup.exe a\"b c\"d", {"ab cd"}},
    {"quoted run keeps a tab", 1252, "setup.exe \"a\tb\" c", {"a\tb", "c"}},
    {"lone pair of quotes adds nothing", 1252, "setup.exe \"\" x \"\"", {"x"}},
    {"pair of quotes before an argument", 1252, "setup.exe \"\"abc", {"abc"}},
    {"pairs repeat before an argument", 1252, "setup.exe \"\"\"\"\"abc\" d", {"abc", "d"}},
    {"pair of quotes inside an argument is dropped", 1252, "setup.exe a\"\"b", {"ab"}},
    {"lone quote at the end adds nothing", 1252, "setup.exe a \"", {"a"}},
    {"quote opening at the end of an argument", 1252, "setup.exe ab\"", {"ab"}},
    {"unclosed run takes the rest, separators included", 1252, "setup.exe a \"b  c\td ", {"a", "b  c\td "}},
    {"backslash is no escape before a quote", 1252, "setup.exe \"C:\\x\\\" y", {"C:\\x\\", "y"}},
    {"bytes 0x80 and above are argument characters", 1252, "setup.exe \xA0\xFF \x80" "a\x85", {"\xA0\xFF", "\x80" "a\x85"}},
    {"double-byte character with trail byte 0x5C", 932, "setup.exe \"\x83\x5C\" \x83\x5C" "x", {"\x83\x5C", "\x83\x5C" "x"}},
};

TEST(ArgumentsTest, SplitsCommandLines) {
  for (const SplitRow& row : kSplitRows) {
    SCOPED_TRACE(row.what);
    // Each row gets a fresh simulated machine, set up before split is built, so no row sees
    // another row's code page or command line.
    sim::SimulatedWindows win;
    win.codePage = row.codePage;
    win.commandLine = row.commandLine;

    const loader::TArguments split;
    const int32_t count = split.Count();
    ASSERT_EQ(count, static_cast<int32_t>(row.arguments.size()));
    // Arguments are counted from 1 because At(0) is the loader path, which is tested separately;
    // row.arguments[i - 1] therefore matches At(i).
    for (int32_t i = 1; i <= count; ++i) EXPECT_EQ(Str(split.At(i)), row.arguments[i - 1]) << "argument " << i;
    // One past the last argument gives an empty string, not a failure.
    EXPECT_EQ(Str(split.At(count + 1)), "");
  }
}

// A lead byte takes the byte after it into the same character, whatever that
// byte is: the splitter steps whole characters, never bytes.
TEST(ArgumentsTest, StepsWholeDoubleByteCharacters) {
  sim::SimulatedWindows win;
  win.codePage = 932;
  // Trace in code page 932: 0x81 takes the first quote into its character, so no run opens and the
  // space after b ends argument 1. The second quote then opens a run that is never closed, so it
  // takes " d\x81" with its space, giving c d\x81. The final 0x81 has no byte after it and still
  // stays in the argument.
  win.commandLine = "setup.exe a\x81\"b c\" d\x81";
  const loader::TArguments doubleByte;
  ASSERT_EQ(doubleByte.Count(), 2);
  EXPECT_EQ(Str(doubleByte.At(1)), "a\x81\"b");
  EXPECT_EQ(Str(doubleByte.At(2)), "c d\x81");

  // The same bytes in a single-byte code page: the quote opens a run.
  win.codePage = 1252;
  // Same bytes, code page 1252: the first quote now opens a run that the second quote closes, so
  // the space inside the run is kept and the space after it separates.
  const loader::TArguments singleByte;
  ASSERT_EQ(singleByte.Count(), 2);
  EXPECT_EQ(Str(singleByte.At(1)), "a\x81" "b c");
  EXPECT_EQ(Str(singleByte.At(2)), "d\x81");
}

TEST(ArgumentsTest, ArgumentZeroIsTheLoaderPathAndIndexesPastTheEndAreEmpty) {
  sim::SimulatedWindows win;
  // The module path and the command line's first token name different programs. This shows that
  // At(0) comes from the module path, not from the command line.
  win.modulePath = "D:\\Some Folder\\loader.exe";
  win.commandLine = "other.exe /x y";

  const loader::TArguments split;
  EXPECT_EQ(Str(split.At(0)), "D:\\Some Folder\\loader.exe");
  EXPECT_EQ(Str(split.At(0)), Str(loader::LoaderPath()));
  EXPECT_EQ(Str(split.At(1)), "/x");
  EXPECT_EQ(Str(split.At(2)), "y");
  EXPECT_EQ(Str(split.At(3)), "");
  EXPECT_EQ(Str(split.At(1000)), "");
  // A negative index, like an index past Count(), gives an empty string.
  EXPECT_EQ(Str(split.At(-1)), "");
}

// Several runs in one host process (the fuzz target, the simulator): each
// run splits its own command line, nothing of an earlier run's is kept.
TEST(ArgumentsTest, EveryRunSplitsItsOwnCommandLine) {
  sim::SimulatedWindows win;
  // One machine with an installed loader and package is reused for every run. Only the launch
  // record and the arguments change between runs.
  fixtures::InstallLoader(win, packagewriter::BuildPackage(fixtures::DefaultPlan()));
  win.administrator = true;
  for (const std::string arguments : {"/32 \"two words\" x", "", "/temp C:\\Work"}) {
    SCOPED_TRACE(arguments);
    win.launches.clear();
    win.SetArguments(arguments);
    loader::RunLoaderProcess();
    ASSERT_EQ(win.launches.size(), 1u);
    const std::string& line = win.launches[0].commandLine;
    // The launched command line must end with the quoted setup path followed by the arguments
    // unchanged. With no arguments, no space is added after the path.
    const std::string tail = "\"C:\\Downloads\\setup.exe\"" + (arguments.empty() ? "" : " " + arguments);
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  }
}

// switchEquals is the expected result of SwitchEquals, which the rows show folding only ASCII
// letters. exactEquals is the expected result of ExactEquals, which needs identical bytes.
struct CompareRow {
  const char* what;
  std::string argument;
  const char* switchText;
  bool switchEquals;
  bool exactEquals;
};

// The edge rows fix case folding to ASCII A to Z only. '`' sits just before 'a' and '{' just after
// 'z'. The pairs 0xE1/0xC1 and 0xE9/0xC9 differ by 0x20 yet do not match. An argument that is
// longer or shorter than the switch never matches.
const CompareRow kCompareRows[] = {
    {"same bytes", "/s", "/s", true, true},
    {"upper case", "/SILENT", "/silent", true, false},
    {"mixed case", "/Silent", "/silent", true, false},
    {"short switch upper case", "/S", "/s", true, false},
    {"switch text in upper case", "/temp", "/TEMP", true, false},
    {"digits", "/32", "/32", true, true},
    {"trailing text", "/silent=1", "/silent", false, false},
    {"trailing colon", "/silent:", "/silent", false, false},
    {"leading space", " /s", "/s", false, false},
    {"prefix only", "/sil", "/silent", false, false},
    {"two empty strings", "", "", true, true},
    {"edge letters a and z", "AZ", "az", true, false},
    {"backquote is not an upper-case @", "`", "@", false, false},
    {"brace is not an upper-case bracket", "{", "[", false, false},
    {"0xE1 is not mapped onto 0xC1", "\xE1", "\xC1", false, false},
    {"0xE9 is not mapped onto 0xC9", "/\xE9t\xE9", "/\xC9T\xC9", false, false},
    {"high bytes compare unchanged", "/\xE9", "/\xE9", true, true},
};

TEST(ArgumentsTest, ComparesSwitches) {
  sim::SimulatedWindows win;
  for (const CompareRow& row : kCompareRows) {
    SCOPED_TRACE(row.what);
    // Built with an explicit length, so the empty row gives an empty AnsiString and high bytes
    // pass through unchanged.
    const platform::AnsiString argument(row.argument.c_str(), row.argument.size());
    EXPECT_EQ(loader::SwitchEquals(argument, row.switchText), row.switchEquals);
    EXPECT_EQ(loader::ExactEquals(argument, row.switchText), row.exactEquals);
  }
}

}  // namespace
