// loader-simulator: its options, its code page and JSON output, and the
// loader's decisions as the simulator reports them for a package on disk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/simulated/SimulatedWindows.h"
#include "run/StubCore.h"
#include "tests/support/Packages.h"
#include "tools/common/CommandOptions.h"
#include "tools/loader-simulator/CodePage1252.h"
#include "tools/loader-simulator/SimulatorMain.h"
#include "tools/loader-simulator/SimulatorOptions.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

using nlohmann::ordered_json;
using packagewriter::PackagePlan;
using simulator::ParseSimulatorOptions;

// ---- Options -------------------------------------------------------------------

TEST(LoaderSimulatorOptions, DefaultsFollowThePackageFileAndTheVersion) {
  const auto parsed = ParseSimulatorOptions({"out/My Setup.exe"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.loaderPath, "C:\\Downloads\\My Setup.exe");
  // arguments is an optional. It stays empty when --command-line is absent, which differs from an
  // explicitly empty command line (see the "attached empty value" row below).
  EXPECT_FALSE(parsed.options.arguments.has_value());
  // Without --wow64 or --no-wow64, the simulated Windows counts as 64-bit by its version: the
  // default 10.0 does and 5.1 does not.
  EXPECT_TRUE(parsed.options.RunsUnderWow64());  // 10.0
  EXPECT_FALSE(ParseSimulatorOptions({"p", "--windows=5.1"}).options.RunsUnderWow64());
  // --wow64 overrides the version, so even Windows 5.1 becomes 64-bit.
  EXPECT_TRUE(ParseSimulatorOptions({"p", "--windows=5.1", "--wow64"}).options.RunsUnderWow64());
  EXPECT_FALSE(ParseSimulatorOptions({"p", "--wow64", "--no-wow64"}).options.RunsUnderWow64());  // last wins
}

TEST(LoaderSimulatorOptions, ValuesComeAfterAnEqualsSignOrAsTheNextArgument) {
  // One case of the table: shows labels failure messages, arguments is the whole argument vector,
  // and expectedArguments is the command line the parse must hold.
  struct Row {
    const char* shows;
    std::vector<std::string> arguments;
    std::string expectedArguments;
  };
  // The "next argument" rows show that a value taken from the following argument is taken whatever
  // it is, even empty or starting with "-". They also show that the option may stand before the
  // package. The last row gives UTF-8 and expects single code page 1252 bytes, so option text is
  // converted while parsing.
  const Row rows[] = {
      {"attached value", {"p", "--command-line=/S"}, "/S"},
      {"attached value that begins with -", {"p", "--command-line=-temp x"}, "-temp x"},
      {"attached value holding =", {"p", "--command-line=/a=b"}, "/a=b"},
      {"attached empty value", {"p", "--command-line="}, ""},
      {"next argument", {"--command-line", "/temp D:\\x", "p"}, "/temp D:\\x"},
      {"next argument, empty", {"p", "--command-line", ""}, ""},
      {"next argument that begins with -", {"p", "--command-line", "-s"}, "-s"},
      {"the last of two, the name in any case", {"p", "--command-line=/a", "--COMMAND-LINE=/b"}, "/b"},
      {"UTF-8 arrives as code page 1252", {"p", "--command-line=caf\xC3\xA9 \xE2\x82\xAC"}, "caf\xE9 \x80"},
  };
  for (const Row& row : rows) {
    const auto parsed = ParseSimulatorOptions(row.arguments);
    ASSERT_TRUE(parsed.ok) << row.shows << ": " << parsed.error;
    EXPECT_EQ(parsed.options.arguments.value_or("<none>"), row.expectedArguments) << row.shows;
  }
}

TEST(LoaderSimulatorOptions, BadOptionsAreRefusedWithOneLine) {
  struct Row {
    const char* shows;
    std::vector<std::string> arguments;
    // A substring the error must contain, not the whole message, so the wording around it may
    // change.
    const char* errorHolds;
  };
  const Row rows[] = {
      {"no package", {"--json"}, "no package"},
      {"two packages", {"a", "b"}, "more than one"},
      {"unknown option", {"p", "--windws=5.1"}, "unknown option --windws"},
      {"flag with a value", {"p", "--json=yes"}, "takes no value"},
      {"value missing at the end", {"p", "--temp"}, "needs a value"},
      {"version without minor", {"p", "--windows=10"}, "MAJOR.MINOR"},
      {"version not a number", {"p", "--windows=xp.1"}, "MAJOR.MINOR"},
      {"platform id not a number", {"p", "--platform-id=-1"}, "--platform-id"},
      {"service pack too large", {"p", "--service-pack=65536"}, "--service-pack"},
      {"hex with an odd digit count", {"p", "--release-id-hex=313"}, "odd"},
      {"hex that is not hex", {"p", "--release-id-hex=zz"}, "hexadecimal"},
      {"map without :=", {"p", "--map=Z=\\\\s\\x"}, "X:="},
      {"loader path without a folder", {"p", "--loader-path=setup.exe"}, "full path"},
      {"a character 1252 lacks", {"p", "--temp=C:\\\xCE\xA9\\"}, "U+03A9"},
      {"invalid UTF-8", {"p", "--command-line=\xC3"}, "not valid UTF-8"},
      {"an OEM code page, which no Windows has as its ANSI one", {"p", "--code-page=437"}, "874, 932"},
      {"a code page no Windows has", {"p", "--code-page=1259"}, "1250 to 1258"},
  };
  // Every row must fail, name its cause and stay on one line.
  for (const Row& row : rows) {
    const auto parsed = ParseSimulatorOptions(row.arguments);
    EXPECT_FALSE(parsed.ok) << row.shows;
    EXPECT_NE(parsed.error.find(row.errorHolds), std::string::npos) << row.shows << ": " << parsed.error;
    // find('\n') returning npos proves that the message has no line break anywhere, a trailing one
    // included.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << row.shows;
  }
}

// A text that is not UTF-8 is refused alike with --code-page and without:
// no code page of the simulated Windows lets malformed bytes reach it.
TEST(LoaderSimulatorOptions, TextThatIsNotUtf8IsRefusedWhateverTheCodePage) {
  // Here the whole error text must match, so the message may not vary with the code page chosen.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } rows[] = {
      {{"dl/bad\xFF.exe"}, "the package file's name is not valid UTF-8; give the loader's path with --loader-path"},
      {{"p", "--loader-path=C:\\bad\xFF.exe"}, "--loader-path is not valid UTF-8"},
      {{"p", "--command-line=/x \xE2\x82"}, "--command-line is not valid UTF-8"},
      {{"p", "--exists=C:\\\xC0\xAF\\"}, "--exists is not valid UTF-8"},
  };
  for (const auto& row : rows) {
    // The empty first entry is the run with no --code-page at all; the check below appends nothing
    // for it.
    std::vector<std::string> codePages = {""};
    // Each page that sim::KnownCodePages() lists is tried, so a page added to that list is covered
    // here too.
    for (const uint32_t page : sim::KnownCodePages()) codePages.push_back("--code-page=" + std::to_string(page));
    for (const std::string& codePage : codePages) {
      std::vector<std::string> arguments = row.arguments;
      if (!codePage.empty()) arguments.push_back(codePage);
      const auto parsed = ParseSimulatorOptions(arguments);
      EXPECT_FALSE(parsed.ok) << row.error << " " << codePage;
      // Exact equality, not a substring: the same bytes must give the same message with and
      // without a code page.
      EXPECT_EQ(parsed.error, row.error) << codePage;
    }
  }
  // --short-path is checked apart from the loop, once with --code-page=932, and must give the same
  // kind of one-line error.
  const auto shortPath = ParseSimulatorOptions({"p", "--code-page=932", "--short-path=C:\\\xFF=C:\\A~1"});
  EXPECT_EQ(shortPath.error, "--short-path is not valid UTF-8");
}

TEST(LoaderSimulatorOptions, RegistryAndMachineValues) {
  // The hex value is byte pairs separated by spaces. The drive "z:" comes back under 'Z', so drive
  // letters are folded to upper case. "--service-pack", "3" takes its value from the next
  // argument.
  const auto parsed = ParseSimulatorOptions(
      {"p", "--release-id-hex=31 38 30 39 00", "--map=z:=\\\\srv\\share", "--exists=D:\\Scratch\\", "--service-pack", "3"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // RawBytes records that the ReleaseId came as bytes, not text. The five bytes are kept as given,
  // trailing NUL included, which is why the expectation uses the std::string constructor with a
  // length.
  EXPECT_EQ(parsed.options.releaseIdForm, simulator::SimulatorOptions::ReleaseIdForm::RawBytes);
  EXPECT_EQ(parsed.options.releaseId, std::string("1809\0", 5));
  EXPECT_EQ(parsed.options.networkDrives.at('Z'), "\\\\srv\\share");
  // --exists values are kept as given, trailing backslash included.
  EXPECT_EQ(parsed.options.existingPaths, std::vector<std::string>{"D:\\Scratch\\"});
  EXPECT_EQ(parsed.options.servicePackMajor, 3);
}

// ---- Code page and JSON ------------------------------------------------------------

TEST(LoaderSimulatorText, CodePage1252RoundTripsEveryByte) {
  std::string all;
  // Every byte value from 1 to 255, each once, goes to UTF-8 and back, and must come back
  // unchanged.
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string back, problem;
  // Utf8ToCodePage1252 returns false and fills problem on text it cannot convert, and the ASSERT
  // prints that reason.
  ASSERT_TRUE(simulator::Utf8ToCodePage1252(simulator::CodePage1252ToUtf8(all), back, problem)) << problem;
  EXPECT_EQ(back, all);
  // Worked bytes: 0x80 becomes a three-byte UTF-8 sequence, 0x9F a two-byte one, and 0x81 becomes
  // C2 81, the UTF-8 form of U+0081. That last mapping is how a byte with no 1252 character still
  // survives the round trip above.
  EXPECT_EQ(simulator::CodePage1252ToUtf8("\x80\x81\x9F\xE9"), "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xA9");
}

// ---- Runs ----------------------------------------------------------------------------

// A package written to a fresh folder on disk as setup.exe, so that the loader
// is C:\Downloads\setup.exe by default.
class LoaderSimulatorRun : public ::testing::Test {
 protected:
  // folder_ is empty when a test wrote no package, so nothing is removed then; otherwise the
  // folder and everything in it go.
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // The folder is made on the first call only. Each later call in the same test writes over the
  // same setup.exe, so the returned path always holds the most recently written package.
  std::string WritePackage(const PackagePlan& inputs) {
    if (folder_.empty()) {
      // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why pattern is copied
      // into folder_ after the call. A failure is recorded without ending the test.
      std::string pattern = ::testing::TempDir() + "loader-simulator-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a folder under " << ::testing::TempDir();
      folder_ = pattern;
    }
    const packagewriter::BuiltPackage package = packagewriter::BuildPackage(inputs);
    // The name setup.exe is what every expected path below is built from, such as
    // C:\Downloads\setup.exe and the temporary copy ...\Temp\setup.exe.
    const std::string path = folder_ + "/setup.exe";
    // Binary mode keeps the package bytes free of any newline translation.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.bytes.data()), static_cast<std::streamsize>(package.bytes.size()));
    return path;
  }

  struct Output {
    int code;
    std::string out, err;
  };
  // arguments is taken by value so that the package can be put first without touching the caller's
  // vector; SimulatorMain thus sees the package, then the options.
  static Output Run(const std::string& package, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), package);
    std::ostringstream out, err;
    // The two streams are captured apart, so tests can require an empty stdout and a one-line
    // stderr on errors.
    const int code = simulator::SimulatorMain(arguments, out, err);
    return {code, out.str(), err.str()};
  }

 private:
  std::string folder_;
};

// A fresh plan on every call, so one row's mutation never carries into the next row.
PackagePlan Default() { return fixtures::DefaultPlan(); }

// Each row: a package, the simulator's options, and fields its --json
// object must hold with these values. Together they walk the loader's
// decision tables.
struct RunRow {
  const char* shows;
  std::function<void(PackagePlan&)> package;  // null: the default package
  std::vector<std::string> options;
  std::vector<std::string> jsonHas;  // JSON members ("name":value,...), joined into one object
};

// The fragments are raw strings of JSON text, so each doubled backslash is one backslash in the
// simulated Windows path.
const char kLaunch64[] = R"("outcome":"launch","payload":"64")";
const char kLaunch32[] = R"("outcome":"launch","payload":"32")";
const char kRefused[] = R"("outcome":"message")";
const char kArchitectureText[] = R"("text":"This program does not run on this architecture.")";
// The default temporary folder, where the copy takes the loader's name, setup.exe.
const char kTempCopy[] = R"("temporary_copy":"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe")";
// The shell road passes the loader's own path, quoted, followed by /noadmin as its parameters.
const char kShellNoAdmin[] = R"("road":"shell","verb":"open","parameters":"\"C:\\Downloads\\setup.exe\" /noadmin")";
// The direct road starts the temporary copy with the loader's quoted path as its argument, in the
// loader's folder with a trailing backslash.
const char kDirect[] =
    R"("road":"direct","command_line":"\"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe\" \"C:\\Downloads\\setup.exe\"","current_directory":"C:\\Downloads\\")";

void Only64(PackagePlan& inputs) { inputs.setup32.reset(); }
// Only a 32-bit build, declared as refusing 64-bit Windows, so /32 cannot get past the refusal.
void Refuse64(PackagePlan& inputs) {
  inputs.setup64.reset();
  inputs.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
}
// Clears in supportedSystems the bit that SystemElement gives for "xp". 1ull keeps the shift in 64
// bits, matching the 64-bit mask.
void NoXp(PackagePlan& inputs) { inputs.supportedSystems &= ~(1ull << packagewriter::SystemElement("xp")); }
// Makes the 64-bit build exactly as large as the 32-bit one, so the rows using it have two builds
// of one size to tell apart.
void SameSize(PackagePlan& inputs) { inputs.setup64 = fixtures::SetupProgram(inputs.setup32->size(), 64, fixtures::Program64()); }
void From1903(PackagePlan& inputs) { inputs.minReleaseId = 1903; }

// Each row starts from Default(), applies its package function, appends --json and checks only the
// fields it names; other fields may hold anything. In the lambda of "the architecture refusal
// comes first", the comma operator calls Only64 and then NoXp.
const RunRow kRunRows[] = {
    // Payload selection.
    {"64-bit Windows by default takes the 64-bit build", nullptr, {}, {kLaunch64, kTempCopy}},
    {"/32 keeps the 32-bit build", nullptr, {"--command-line=/32"}, {kLaunch32}},
    {"32-bit Windows", nullptr, {"--no-wow64"}, {kLaunch32}},
    {"no IsWow64Process counts as 32-bit", nullptr, {"--wow64", "--no-IsWow64Process"}, {kLaunch32}},
    {"Windows XP is 32-bit by default", nullptr, {"--windows=5.1"}, {kLaunch32}},
    {"64-bit only on 32-bit Windows", Only64, {"--no-wow64"}, {kRefused, kArchitectureText}},
    {"64-bit only takes 64 even with /32", Only64, {"--command-line=/32"}, {kLaunch64}},
    {"refusing 64-bit Windows, also with /32", Refuse64, {"--command-line=/32"}, {kRefused, kArchitectureText}},
    {"refusing 64-bit Windows runs on 32-bit", Refuse64, {"--no-wow64"}, {kLaunch32}},
    {"builds of one size told apart: 64", SameSize, {}, {kLaunch64}},
    {"builds of one size told apart: 32", SameSize, {"--command-line=/32"}, {kLaunch32}},
    // The version gate.
    {"Windows XP excluded", NoXp, {"--windows=5.1"}, {kRefused, R"("text":"This program does not run on Windows XP.")"}},
    {"the architecture refusal comes first", [](PackagePlan& s) { Only64(s), NoXp(s); }, {"--windows=5.1"},
     {kRefused, kArchitectureText}},
    {"release 1809 below a minimum of 1903", From1903, {"--release-id=1809"},
     {kRefused, R"("text":"This program does not run on Windows 10 1809 (October 2018 Update).")"}},
    {"the default release 2009 passes 1903", From1903, {}, {kLaunch64}},
    {"raw ReleaseId bytes without a NUL", From1903, {"--release-id-hex=3138303041"},
     {kRefused, R"("text":"This program does not run on Windows 10 1800A.")"}},
    {"no ReleaseId passes", From1903, {"--release-id=1809", "--no-release-id"}, {kLaunch64}},
    {"a failed version query refuses nothing and starts directly", NoXp, {"--windows=5.1", "--version-query-fails"},
     {kLaunch32, kDirect}},
    {"Windows 2000 SP3 when only 2000 is listed", [](PackagePlan& s) { s.supportedSystems = 1u << 4; },
     {"--windows=5.0", "--service-pack=3"},
     {kRefused, R"("text":"This program does not run on Windows 2000 Service Pack 3.")"}},
    // The roads.
    {"not an administrator on 10.0: shell, open, /noadmin", nullptr, {"--no-admin"}, {kShellNoAdmin, R"("wait":true)"}},
    {"administrator on 10.0: direct", nullptr, {"--admin"}, {kDirect}},
    {"Windows XP: direct", nullptr, {"--windows=5.1", "--no-admin"}, {kDirect}},
    {"no CheckTokenMembership: shell", nullptr, {"--admin", "--no-CheckTokenMembership"}, {kShellNoAdmin}},
    {"silent with ElevationMode 1: runas without /noadmin", [](PackagePlan& s) { s.elevationMode = 1; },
     {"--command-line=/S"}, {R"("road":"shell","verb":"runas","parameters":"\"C:\\Downloads\\setup.exe\" /S")"}},
    {"a mapped drive passes the share's path", nullptr,
     {"--loader-path=Z:\\Setup\\setup.exe", "--map=Z:=\\\\server\\share", "--admin"},
     {R"("command_line":"\"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe\" \"\\\\server\\share\\Setup\\setup.exe\"")",
      R"("current_directory":"Z:\\Setup\\")"}},
    {"detached: no wait", [](PackagePlan& s) { s.detached = true; }, {}, {kLaunch64, R"("wait":false)"}},
    // What a real Windows would not start.
    {"an x86-64 build given as the 32-bit one, on 32-bit Windows",
     [](PackagePlan& s) { s.setup32 = fixtures::SetupProgram(3000, 64, fixtures::Program64()); }, {"--no-wow64"},
     {kLaunch32, R"("notes":["a real Windows 10.0 (32-bit) will not start the setup program, so the run ends in )"
                 R"(LaunchFailed: it is an x86-64 program, and this Windows is 32-bit"])"}},
    {"a build linked for 5.2 on Windows XP", nullptr, {"--windows=5.1", "--wow64"},
     {kLaunch64, R"("notes":["a real Windows 5.1 (64-bit) will not start the setup program, so the run ends in )"
                 R"(LaunchFailed: it needs Windows 5.2 or later"])"}},
    {"the default builds start everywhere they are picked", nullptr, {"--windows=4.0", "--platform-id=1"},
     {kLaunch32, R"("wait":true)"}},
    // The temporary folder.
    {"/temp last: the loader's folder, where its own name is taken", nullptr, {"--command-line=/temp"},
     {R"("temporary_copy":"C:\\Downloads\\setup2.exe")"}},
    {"GetTempPathA reports nothing: C:\\", nullptr, {"--temp="}, {R"("temporary_copy":"C:\\setup.exe")"}},
    {"a taken name in the temp folder is numbered", nullptr,
     {"--exists=C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe"},
     {R"("temporary_copy":"C:\\Users\\User\\AppData\\Local\\Temp\\setup2.exe")"}},
    {"/temp to a folder that exists", nullptr, {"--command-line=/temp D:\\Scratch", "--exists=D:\\Scratch\\"},
     {R"("temporary_copy":"D:\\Scratch\\setup.exe")"}},
    {"/temp to a folder that does not exist", nullptr, {"--command-line=/temp D:\\Scratch"},
     {R"("outcome":"fatal","error":"TempCopyFailed")"}},
    // Faults.
    {"create fails", nullptr, {"--create-fails"}, {R"("outcome":"fatal","error":"TempCopyFailed")"}},
    {"short write", nullptr, {"--write-short"}, {R"("outcome":"fatal","error":"TempCopyFailed")"}},
    {"start fails", nullptr, {"--start-fails"}, {R"("outcome":"fatal","error":"LaunchFailed")"}},
    {"open fails", nullptr, {"--open-fails"},
     {R"("outcome":"fatal","error":"PackageDamaged")"}},
};

TEST_F(LoaderSimulatorRun, CrossesTheLoadersDecisionTables) {
  for (const RunRow& row : kRunRows) {
    PackagePlan inputs = Default();
    // A null std::function means that the row keeps the default package.
    if (row.package) row.package(inputs);
    std::vector<std::string> options = row.options;
    options.push_back("--json");
    const Output output = Run(WritePackage(inputs), options);
    // kSimulated is expected even for refusals and fatal outcomes. The exit code says the
    // simulation ran, and the outcome field says what the loader did.
    EXPECT_EQ(output.code, simulator::kSimulated) << row.shows << ": " << output.err;
    std::string members;
    // The members are joined with commas and wrapped in braces, so {kLaunch64, kTempCopy} becomes
    // {"outcome":"launch","payload":"64","temporary_copy":"..."}.
    for (const std::string& member : row.jsonHas) members += (members.empty() ? "" : ",") + member;
    const ordered_json got = ordered_json::parse(output.out), wanted = ordered_json::parse("{" + members + "}");
    // value() with a null default makes a field missing from the output compare as null and fail,
    // instead of throwing.
    for (const auto& field : wanted.items())
      EXPECT_EQ(got.value(field.key(), ordered_json()), field.value()) << row.shows << ": " << field.key() << "\n  output: " << output.out;
  }
}

TEST_F(LoaderSimulatorRun, JsonIsOneObjectPerOutcome) {
  const std::string package = WritePackage(Default());
  // The text is compared whole, so the key order, the absence of spaces and the single trailing
  // newline are all fixed. With no options, the run takes the 64-bit build and the same shell road
  // with /noadmin that --no-admin gives.
  EXPECT_EQ(Run(package, {"--json"}).out,
            R"({"outcome":"launch","payload":"64","temporary_copy":"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe",)"
            R"("road":"shell","verb":"open","parameters":"\"C:\\Downloads\\setup.exe\" /noadmin","wait":true})"
            "\n");
  // A fatal outcome carries the loader's own message, taken from loader::FatalErrorText, and the
  // loader's path as its caption.
  EXPECT_EQ(Run(package, {"--json", "--start-fails"}).out,
            std::string(R"({"outcome":"fatal","error":"LaunchFailed","text":")") +
                loader::FatalErrorText(loader::FatalError::LaunchFailed) +
                R"(","caption":"C:\\Downloads\\setup.exe"})" "\n");
}

TEST_F(LoaderSimulatorRun, TextsAndPathsAreShownFromCodePage1252) {
  PackagePlan inputs = Default();
  // An empty supportedSystems mask refuses every Windows, so the package's system message is what
  // the run shows.
  inputs.supportedSystems = 0;
  // The expectations below show %USER% coming out as "Windows 10" and the \n as a line break.
  inputs.systemMessage = fixtures::Text("Pas sur %USER% \xE2\x80\x94 d\xC3\xA9sol\xC3\xA9.\nAu revoir.");
  const std::string package = WritePackage(inputs);
  // The loader path is UTF-8. The run converts it to 1252 and must show it back in UTF-8
  // unchanged.
  const std::vector<std::string> options = {"--loader-path=C:\\T\xC3\xA9l\xC3\xA9" "chargements\\setup.exe"};

  std::vector<std::string> json = options;
  json.push_back("--json");
  // In JSON, the message's single \n appears as an escaped \r\n, and the caption is the loader
  // path with its backslashes escaped.
  EXPECT_EQ(Run(package, json).out,
            "{\"outcome\":\"message\",\"text\":\"Pas sur Windows 10 \xE2\x80\x94 d\xC3\xA9sol\xC3\xA9.\\r\\nAu revoir.\","
            "\"caption\":\"C:\\\\T\xC3\xA9l\xC3\xA9" "chargements\\\\setup.exe\"}\n");

  // Without --json, the report is made of labelled lines whose values start at one column. The
  // second line of a multi-line text is indented to that column.
  const std::string human = Run(package, options).out;
  EXPECT_NE(human.find("Caption:           C:\\T\xC3\xA9l\xC3\xA9" "chargements\\setup.exe\n"), std::string::npos) << human;
  EXPECT_NE(human.find("Text:              Pas sur Windows 10 \xE2\x80\x94 d\xC3\xA9sol\xC3\xA9.\n"
                       "                   Au revoir.\n"),
            std::string::npos)
      << human;
}

TEST_F(LoaderSimulatorRun, HumanReportOfAStartAndOfAMissingTempFolder) {
  const std::string package = WritePackage(Default());
  // --admin on 10.0 takes the direct road. The --command-line text is appended after the loader's
  // path exactly as given, inner quotes included.
  const std::string started = Run(package, {"--admin", "--command-line=/S \"two words\""}).out;
  // Each line, newline included, must occur somewhere in the report; their order is not checked.
  for (const char* line : {"Windows:           10.0, platform 2, 64-bit (WOW64), administrator\n",
                           "Payload:           64-bit\n", "Road:              direct (CreateProcessA)\n",
                           "Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe\" "
                           "\"C:\\Downloads\\setup.exe\" /S \"two words\"\n",
                           "Current directory: C:\\Downloads\\\n",
                           "Wait:              yes: waits for the setup program, then deletes the copy\n"})
    EXPECT_NE(started.find(line), std::string::npos) << line << "\nin:\n" << started;

  // /temp names a folder the simulated Windows lacks, since nothing was declared with --exists.
  const std::string failed = Run(package, {"--command-line=/temp D:\\Scratch"}).out;
  EXPECT_NE(failed.find("fatal: the loader's own error TempCopyFailed"), std::string::npos) << failed;
  // The note gives the folder with a trailing backslash added, and the --exists option that would
  // create it.
  EXPECT_NE(failed.find("Note:              the folder D:\\Scratch\\ does not exist in the simulated Windows; "
                        "--exists=D:\\Scratch\\ makes it"),
            std::string::npos)
      << failed;
}

// ---- The matrix ------------------------------------------------------------------------

// One line of --matrix --json: the row's Windows and user, its options and
// its result object.
struct JsonRow {
  // windows is the name as the matrix prints it, such as "Windows 10 1809"; together with bits it
  // names one simulated Windows.
  std::string windows;
  int bits;
  bool administrator, silent;
  // The options a single run needs to reproduce this row, as used by the tests below.
  std::vector<std::string> options;
  ordered_json result;
};

// Each line of the output is one JSON object. at() throws when a member is missing, and the test
// then fails on the exception.
std::vector<JsonRow> ParseRows(const std::string& out) {
  std::vector<JsonRow> rows;
  std::istringstream lines(out);
  // getline stops at the end of the stream, so a final newline yields no extra empty line to
  // parse.
  for (std::string line; std::getline(lines, line);) {
    const ordered_json row = ordered_json::parse(line);
    rows.push_back({row.at("windows"), row.at("bits"), row.at("administrator"), row.at("silent"), row.at("options"),
                    row.at("result")});
  }
  return rows;
}

// XP to 10 and later, releases 1809 to 2009, "runas" for a silent user, and
// a 64-bit build linked for Windows 6.0 that 64-bit XP will not start.
PackagePlan MatrixPackage() {
  PackagePlan inputs = Default();
  inputs.supportedSystems = 0x80000000000007E0ull;
  inputs.minReleaseId = 1809;
  inputs.maxReleaseId = 2009;
  // ElevationMode 1 is what sends silent users to "runas" (see the ElevationMode row in kRunRows).
  inputs.elevationMode = 1;
  fixtures::ProgramHeaders vista64 = fixtures::Program64();
  // A subsystem version of 6.0 means that the 64-bit build needs Windows 6.0. 64-bit XP therefore
  // picks it, but a real one would not start it.
  vista64.subsystemMajor = 6;
  vista64.subsystemMinor = 0;
  inputs.setup64 = fixtures::SetupProgram(5000, 64, vista64);
  return inputs;
}

TEST_F(LoaderSimulatorRun, MatrixJsonRowsAreSingleRuns) {
  const std::string package = WritePackage(MatrixPackage());
  // With --json, --matrix prints one JSON line per row instead of a table.
  const Output matrix = Run(package, {"--matrix", "--json"});
  ASSERT_EQ(matrix.code, simulator::kSimulated) << matrix.err;
  const std::vector<JsonRow> rows = ParseRows(matrix.out);

  std::vector<std::string> windows;
  // Collapses runs of equal "name bits" into one entry, giving each simulated Windows once in
  // output order. This relies on each Windows' rows being printed together.
  for (const JsonRow& row : rows)
    if (windows.empty() || windows.back() != row.windows + " " + std::to_string(row.bits))
      windows.push_back(row.windows + " " + std::to_string(row.bits));
  // All 32-bit systems come before the 64-bit ones. Releases just outside the package's limits
  // (1808, 2010) appear next to the limits themselves, along with a Windows 10 that has no
  // ReleaseId.
  const std::vector<std::string> expected = {
      "Windows 95 32", "Windows 98 32", "Windows ME 32", "Windows NT 4 32", "Windows 2000 no SP 32",
      "Windows 2000 SP3 32", "Windows 2000 SP4 32", "Windows XP 32", "Windows Vista 32", "Windows 7 32",
      "Windows 8 32", "Windows 8.1 32", "Windows 10 1808 32", "Windows 10 1809 32", "Windows 10 2009 32",
      "Windows 10 2010 32", "Windows 10 (no ReleaseId) 32", "Windows XP x64 64", "Windows Vista 64", "Windows 7 64",
      "Windows 8 64", "Windows 8.1 64", "Windows 10 1808 64", "Windows 10 1809 64", "Windows 10 2009 64",
      "Windows 10 2010 64", "Windows 10 (no ReleaseId) 64", "Windows 11 64"};
  EXPECT_EQ(windows, expected);
  // Four rows per Windows: administrator or not, times silent or not.
  ASSERT_EQ(rows.size(), 4 * expected.size());  // administrator or not, silent or not

  // Every row's result is what one run with the row's options prints.
  for (const JsonRow& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--json");
    // The row's result must equal, as parsed JSON, what one run with the row's options prints, so
    // each matrix row is one ordinary run.
    EXPECT_EQ(ordered_json::parse(Run(package, options).out), row.result) << row.windows << " " << row.bits;
  }
}

TEST_F(LoaderSimulatorRun, MatrixLinesAgreeWithSingleRuns) {
  const std::string package = WritePackage(MatrixPackage());
  // The table and the JSON come from two separate runs of the same package.
  const std::string text = Run(package, {"--matrix"}).out;
  const std::vector<JsonRow> rows = ParseRows(Run(package, {"--matrix", "--json"}).out);
  // One Windows and user, the line the table prints for them, and lines that one run with that
  // row's options must show.
  struct Case {
    const char* windows;
    int bits;
    bool administrator, silent;
    std::string matrixLine;                   // in the table
    std::vector<std::string> singleRunHolds;  // in the text of one run with the row's options
  };
  // A line that starts with blanks continues the Windows named above it. "anyone" means all four
  // users share one outcome and get one line. The XP x64 case shows the table reporting a start of
  // the 64-bit build and, beside it, the LaunchFailed that MatrixPackage's 6.0 subsystem version
  // brings.
  const Case cases[] = {
      {"Windows 98", 32, false, true,
       "Windows 98                      anyone            refused: system text with \"Windows 98\"\n",
       {"Text:              This program does not run on Windows 98.\n"}},
      {"Windows XP x64", 64, true, false,
       "Windows XP x64                  anyone            starts the 64-bit build, direct; LaunchFailed "
       "on a real Windows: it needs Windows 6.0 or later\n",
       {"Payload:           64-bit\n", "Road:              direct (CreateProcessA)\n",
        "Note:              a real Windows 5.2 (64-bit) will not start the setup program, so the run ends in "
        "LaunchFailed: it needs Windows 6.0 or later\n"}},
      {"Windows 7", 64, false, true,
       "                                user, silent      starts the 64-bit build, shell \"runas\"\n",
       {"Payload:           64-bit\n", "Verb:              runas\n", "Parameters:        \"C:\\Downloads\\setup.exe\" /S\n"}},
      {"Windows 10 1808", 32, true, true,
       "Windows 10 1808                 anyone            refused: system text with \"Windows 10 "
       "1808\"\n",
       {"This program does not run on Windows 10 1808.\n"}},
      {"Windows 10 1809", 32, false, false,
       "                                user, not silent  starts the 32-bit build, shell \"open\" + "
       "/noadmin\n",
       {"Payload:           32-bit\n", "Verb:              open\n", "Parameters:        \"C:\\Downloads\\setup.exe\" /noadmin\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_NE(text.find(c.matrixLine), std::string::npos) << c.matrixLine << "\nin:\n" << text;
    // The JSON row matched by Windows, bits, administrator and silent supplies the options for the
    // single run.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const JsonRow& r) {
      return r.windows == c.windows && r.bits == c.bits && r.administrator == c.administrator && r.silent == c.silent;
    });
    ASSERT_NE(row, rows.end());
    // Run without --json, so it is the single run's human report that is checked.
    const std::string single = Run(package, row->options).out;
    for (const std::string& fact : c.singleRunHolds) EXPECT_NE(single.find(fact), std::string::npos) << fact << "\nin:\n" << single;
  }
  // Windows in a row with one outcome share their lines, and say so.
  EXPECT_NE(text.find("Windows Vista, 7, 8, 8.1        administrator     starts the 32-bit build, direct\n"),
            std::string::npos)
      << text;
}

TEST_F(LoaderSimulatorRun, MatrixSetsTheWindowsAndTheUserItself) {
  const std::string package = WritePackage(Default());
  // Each of these sets the Windows or the user, which --matrix sets itself for every row, so each
  // is refused.
  for (const char* owned : {"--windows=5.1", "--admin", "--no-release-id", "--wow64"}) {
    const Output output = Run(package, {"--matrix", owned});
    EXPECT_EQ(output.code, simulator::kBadOption) << owned;
    EXPECT_NE(output.err.find("--matrix sets the Windows and the user of each row; leave out"), std::string::npos)
        << output.err;
  }
  // Other options reach every row, and the silent rows add /S to a given command line.
  const std::vector<JsonRow> rows = ParseRows(Run(package, {"--matrix", "--json", "--command-line=/lang=de"}).out);
  ASSERT_FALSE(rows.empty());
  for (const JsonRow& row : rows) {
    // The command line is the row's last option. Silent rows get " /S" appended to the one given,
    // and the other rows keep it unchanged.
    EXPECT_EQ(row.options.back() == "--command-line=/lang=de /S", row.silent) << row.options.back();
    // A start passes the arguments on, in its parameters or its command line.
    const std::string passed = row.result.value("parameters", row.result.value("command_line", ""));
    // A start passes the arguments in its parameters on the shell road or its command line on the
    // direct road. A refusal has neither, so passed is empty and must not contain them.
    EXPECT_EQ(passed.find("/lang=de") != std::string::npos, row.result.at("outcome") == "launch") << row.result;
  }
  // With --code-page the texts are UTF-8 already, and stay so: on the silent
  // rows' command line, and where the table names the package's texts.
  PackagePlan accented = Default();
  // Without a 32-bit build, every 32-bit row refuses with the architecture text.
  accented.setup32.reset();
  accented.architectureMessage = fixtures::Text("Seulement 64 bits, d\xC3\xA9sol\xC3\xA9.");
  // This write replaces setup.exe, so package now names the accented package too.
  const std::string table = Run(WritePackage(accented), {"--matrix", "--code-page=1252"}).out;
  // The table names which of the package's texts a refusal shows, not the text itself.
  EXPECT_NE(table.find("refused: architecture text"), std::string::npos) << table;
  // With --code-page, the UTF-8 argument is kept byte for byte, and silent rows still append "
  // /S".
  for (const JsonRow& row :
       ParseRows(Run(package, {"--matrix", "--json", "--code-page=1252", "--command-line=caf\xC3\xA9"}).out))
    EXPECT_EQ(row.options.back() == "--command-line=caf\xC3\xA9 /S", row.silent) << row.windows;
}

TEST_F(LoaderSimulatorRun, RefusesWhatItCannotSimulateWithOneLine) {
  // Run puts "--help" first, where a package would go. It prints usage instead of simulating and
  // exits with kSimulated.
  const Output help = Run("--help", {});
  EXPECT_EQ(help.code, simulator::kSimulated);
  EXPECT_NE(help.out.find("Usage: loader-simulator PACKAGE [options]"), std::string::npos);
  // The usage text must include tooloptions::kOptionRules verbatim.
  EXPECT_NE(help.out.find(tooloptions::kOptionRules), std::string::npos) << help.out;
  std::ostringstream version, noError;
  // The fourth argument supplies the version text, so the test fixes what is printed; "--Version"
  // shows that the option name matches in any case.
  EXPECT_EQ(simulator::SimulatorMain({"--Version"}, version, noError, [] { return std::string("loader-simulator 9\n"); }),
            simulator::kSimulated);
  EXPECT_EQ(version.str(), "loader-simulator 9\n");

  // A package file that does not exist cannot be simulated: nothing goes to stdout and exactly one
  // line goes to stderr.
  const Output missing = Run(::testing::TempDir() + "no-such-package.exe", {});
  EXPECT_EQ(missing.code, simulator::kCannotSimulate);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

  // An option with a bad value gives kBadOption, again with one line.
  const Output bad = Run(WritePackage(Default()), {"--windows=ten"});
  EXPECT_EQ(bad.code, simulator::kBadOption);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;

  // Short paths that no Windows gives: other numbers of names, and two short
  // forms of one folder.
  const std::vector<std::string> badShortPaths[] = {
      {"--short-path=C:\\Setup Files\\Иван.exe=C:\\____~J3S.EXE"},
      {"--short-path=C:\\Setup Files\\Иван.exe=C:\\SETUPF~1\\____~J3S.EXE",
       "--short-path=C:\\Setup Files\\Петр.exe=C:\\SETUPF~2\\____~AB1.EXE"},
  };
  // The first case gives one short name for a long path of two names. The second gives the folder
  // "Setup Files" two short forms. --code-page=1252 is added so that the Cyrillic names themselves
  // are not the error; the refusal must name the folder.
  for (std::vector<std::string> options : badShortPaths) {
    options.push_back("--code-page=1252");
    const Output refused = Run(WritePackage(Default()), options);
    EXPECT_EQ(refused.code, simulator::kBadOption);
    EXPECT_NE(refused.err.find("Setup Files"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  }
}

}  // namespace

namespace {

TEST_F(LoaderSimulatorRun, CodePageShowsWhatTheLoaderDoesWithNamesItCannotSpell) {
  const std::string package = WritePackage(Default());
  struct Row {
    const char* shows;
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  // Several rows use double-byte code pages (932, 936, 949, 950), where a character's second byte
  // can be 0x5C, the backslash, and the expected paths split folders only at whole characters.
  // "/temp" with no folder puts the copy in the loader's folder, where the loader's own name is
  // taken. The copy is then numbered before its extension: setup.exe becomes setup2.exe, and
  // ______~1.EXE becomes ______~12.EXE.
  const Row rows[] = {
      {"a Cyrillic folder on 1252 is reached through its short name",
       {"--code-page=1252", "--admin", "--loader-path=C:\\Users\\Иван\\Downloads\\setup.exe"},
       {"Windows:           10.0, platform 2, 64-bit (WOW64), code page 1252, administrator\n",
        "Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\setup.exe\" "
        "\"C:\\Users\\____~1\\Downloads\\setup.exe\"\n",
        "Current directory: C:\\Users\\____~1\\Downloads\\\n"}},
      {"a Japanese name on 932 splits by characters; so does a /temp folder ending in 0x5C",
       {"--admin", "--loader-path=C:\\dl\\ソフト.exe", "--command-line=/temp C:\\ソ", "--exists=C:\\ソ\\",
        "--code-page=932"},
       {"Temporary copy:    C:\\ソ\\ソフト.exe\n", "Current directory: C:\\dl\\\n"}},
      // 運 is DF 5C in GBK, 許 and 功 are B3 5C and A5 5C in Big5; Hangul never
      // ends in 0x5C. The short names are the ones Wine made for these names.
      {"a GBK name on 936 whose first character ends in 0x5C, and a /temp folder whose last one does",
       {"--admin", "--loader-path=C:\\dl\\運行.exe", "--command-line=/temp C:\\運", "--exists=C:\\運\\",
        "--code-page=936"},
       {"Command line:      \"C:\\運\\運行.exe\" \"C:\\dl\\運行.exe\" /temp C:\\運\n", "Current directory: C:\\dl\\\n"}},
      {"a Hangul name in a Hangul folder on 949",
       {"--admin", "--loader-path=C:\\다운로드\\설치.exe", "--code-page=949"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\설치.exe\" \"C:\\다운로드\\설치.exe\"\n",
        "Current directory: C:\\다운로드\\\n"}},
      {"a Big5 name on 950 in a folder whose first character ends in 0x5C, and a /temp folder ending so",
       {"--admin", "--loader-path=C:\\許可\\功能.exe", "--command-line=/temp C:\\許", "--exists=C:\\許\\",
        "--code-page=950"},
       {"Command line:      \"C:\\許\\功能.exe\" \"C:\\許可\\功能.exe\" /temp C:\\許\n", "Current directory: C:\\許可\\\n"}},
      {"a Hangul folder on 936 is reached through the short names, the loader's GBK name too",
       {"--admin", "--loader-path=C:\\dl\\한국\\運行.exe", "--short-path=C:\\dl\\한국=C:\\dl\\__~~~4ND",
        "--short-path=C:\\dl\\한국\\運行.exe=C:\\dl\\__~~~4ND\\__~~~AYE.EXE", "--code-page=936"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\__~~~AYE.EXE\" \"C:\\dl\\__~~~4ND\\__~~~AYE.EXE\"\n",
        "Current directory: C:\\dl\\__~~~4ND\\\n"}},
      {"so is a folder on 949 of which one character is spelled (件) and one is not (软)",
       {"--admin", "--loader-path=C:\\dl\\软件\\설치.exe", "--short-path=C:\\dl\\软件=C:\\dl\\__~~~FNJ",
        "--short-path=C:\\dl\\软件\\설치.exe=C:\\dl\\__~~~FNJ\\__~~~RNQ.EXE", "--code-page=949"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\__~~~RNQ.EXE\" \"C:\\dl\\__~~~FNJ\\__~~~RNQ.EXE\"\n",
        "Current directory: C:\\dl\\__~~~FNJ\\\n"}},
      {"and a Cyrillic folder on 950, which lacks Cyrillic",
       {"--admin", "--loader-path=C:\\dl\\Иван\\功能.exe", "--short-path=C:\\dl\\Иван=C:\\dl\\____~J3S",
        "--short-path=C:\\dl\\Иван\\功能.exe=C:\\dl\\____~J3S\\__~~~0UV.EXE", "--code-page=950"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\__~~~0UV.EXE\" \"C:\\dl\\____~J3S\\__~~~0UV.EXE\"\n",
        "Current directory: C:\\dl\\____~J3S\\\n"}},
      {"the short names a real Windows gave are used, also for a name the code page spells, which opens by both",
       {"--code-page=1252", "--admin", "--loader-path=C:\\Иван\\café.exe", "--short-path=C:\\Иван=C:\\____~J3S",
        "--short-path=C:\\Иван\\café.exe=C:\\____~J3S\\CAF_~BGO.EXE"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\CAF_~BGO.EXE\" \"C:\\____~J3S\\CAF_~BGO.EXE\"\n",
        "Current directory: C:\\____~J3S\\\n"}},
      {"a name the code page cannot spell inside a folder it spells but Windows shortens all the same; "
       "\"/temp\" last writes and starts the copy there through the short folder",
       {"--code-page=1252", "--admin", "--loader-path=C:\\José\\Программа.exe", "--short-path=C:\\José=C:\\JOS~AB",
        "--short-path=C:\\José\\Программа.exe=C:\\JOS~AB\\______~1.EXE", "--command-line=/temp"},
       {"Command line:      \"C:\\JOS~AB\\______~12.EXE\" \"C:\\JOS~AB\\______~1.EXE\" /temp\n"}},
      {"a taken name whose short form is the copy's name numbers the copy, also behind a doubled backslash",
       {"--code-page=1252", "--admin", "--loader-path=C:\\Иван\\Setup Program.exe",
        "--short-path=C:\\Иван=C:\\____~J3S", "--short-path=C:\\Иван\\Setup Program.exe=C:\\____~J3S\\SETU~MOV.EXE",
        "--exists=C:\\t\\Setup Program.exe", "--short-path=C:\\t\\Setup Program.exe=C:\\t\\SETU~MOV.EXE",
        "--command-line=/temp C:\\\\t"},
       {"Temporary copy:    C:\\\\t\\SETU~MOV2.EXE\n"}},
      {"a taken name found by its short form behind a folder whose second byte is 0x5C (許 is B3 5C in 950)",
       {"--code-page=950", "--admin", "--loader-path=C:\\許한\\許.exe", "--short-path=C:\\許한=C:\\__~~~2MJ",
        "--short-path=C:\\許한\\許.exe=C:\\__~~~2MJ\\_~~~~4ZW.EXE", "--exists=C:\\許\\t\\許.exe\\",
        "--short-path=C:\\許\\t\\許.exe=C:\\_~~~~4F4\\t\\_~~~~4ZW.EXE", "--command-line=/temp C:\\許\\t"},
       {"Temporary copy:    C:\\許\\t\\_~~~~4ZW2.EXE\n"}},
      {"a taken name found by its short form in a \"/temp\" folder given from the root without a drive letter",
       {"--code-page=1252", "--admin", "--loader-path=C:\\Иван\\café.exe", "--short-path=C:\\Иван=C:\\____~J3S",
        "--short-path=C:\\Иван\\café.exe=C:\\____~J3S\\CAF_~BGO.EXE", "--exists=C:\\t\\café.exe",
        "--short-path=C:\\t\\café.exe=C:\\t\\CAF_~BGO.EXE", "--command-line=/temp \\t"},
       {"Temporary copy:    \\t\\CAF_~BGO2.EXE\n"}},
      {"a short path gives its folders' short forms: the case folder of a scenario past index 999 has one",
       {"--code-page=936", "--admin", "--loader-path=C:\\fid\\1001-case\\설치.exe",
        "--short-path=C:\\fid\\1001-case\\설치.exe=C:\\fid\\1001~LRA\\__~~~RNQ.EXE"},
       {"Command line:      \"C:\\Users\\User\\AppData\\Local\\Temp\\__~~~RNQ.EXE\" \"C:\\fid\\1001~LRA\\__~~~RNQ.EXE\"\n",
        "Current directory: C:\\fid\\1001~LRA\\\n"}},
      {"a short path made partly from --short-path and partly from the simulated Windows' own short names",
       {"--code-page=1252", "--admin", "--loader-path=C:\\Setup Files\\Иван\\setup.exe",
        "--short-path=C:\\Setup Files=C:\\SETUPF~1", "--command-line=/temp"},
       {"Command line:      \"C:\\SETUPF~1\\____~1\\setup2.exe\" \"C:\\SETUPF~1\\____~1\\setup.exe\" /temp\n",
        "Current directory: C:\\SETUPF~1\\____~1\\\n"}},
      {"a loader named ソ, whose second byte is 0x5C, is a file and not a folder",
       {"--code-page=932", "--loader-path=C:\\dl\\ソ"},
       {"Temporary copy:    C:\\Users\\User\\AppData\\Local\\Temp\\ソ\n"}},
      {"without --code-page a name 1252 lacks is still an error", {"--loader-path=C:\\Иван\\setup.exe"}, {}},
      {"a Cyrillic name on 1251 is spelled as it is, and found in another case",
       {"--code-page=1251", "--admin", "--loader-path=C:\\Загрузки\\Установка.exe", "--command-line=/temp",
        "--exists=C:\\ЗАГРУЗКИ\\установка.EXE"},
       {"Windows:           10.0, platform 2, 64-bit (WOW64), code page 1251, administrator\n",
        "Temporary copy:    C:\\Загрузки\\Установка2.exe\n"}},
      {"a Greek name on 1253 needs no short name either",
       {"--code-page=1253", "--admin", "--loader-path=C:\\Λήψεις\\Εγκατάσταση.exe"},
       {"Current directory: C:\\Λήψεις\\\n"}},
      {"a Thai name on 874", {"--code-page=874", "--admin", "--loader-path=C:\\ดาวน์โหลด\\ติดตั้ง.exe"},
       {"Current directory: C:\\ดาวน์โหลด\\\n"}},
  };
  for (const Row& r : rows) {
    // SCOPED_TRACE attaches the row's description to every failure inside this iteration.
    SCOPED_TRACE(r.shows);
    const auto run = Run(package, r.options);
    // An empty lines list marks the case expected to fail. Its error must name U+0418, a character
    // of the path that code page 1252 lacks.
    if (r.lines.empty()) {
      EXPECT_NE(run.err.find("U+0418"), std::string::npos) << run.err;
      continue;
    }
    // Each expected line must appear somewhere in stdout; their order and any other lines are
    // free.
    for (const std::string& line : r.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
}

TEST_F(LoaderSimulatorRun, ANameTakenInAnotherCaseBeyondAsciiNumbersTheCopy) {
  const std::string package = WritePackage(Default());
  // --temp sets the temporary folder. The existing file differs from the copy's path in the case
  // of every part, non-ASCII letters included, yet still counts as taken.
  const std::string out =
      Run(package, {"--temp=C:\\Users\\José\\Temp\\", "--exists=C:\\UserS\\jOsÉ\\TEmp\\SEtup.eXe"}).out;
  // The copy is numbered setup2.exe, and the report keeps the case that --temp gave, not the case
  // that --exists gave.
  EXPECT_NE(out.find("Temporary copy:    C:\\Users\\José\\Temp\\setup2.exe\n"), std::string::npos) << out;
}

}  // namespace
