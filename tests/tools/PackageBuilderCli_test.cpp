// The package-builder binary, run as a user runs it: bad build input is
// refused with one line and nothing written, a built package inspects back
// to what was asked, and inspect names each way a package can be broken.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "package/StubTypes.h"
#include "tests/support/Packages.h"
#include "tests/support/StubImages.h"
#include "tests/support/TestIcon.h"
#include "tools/common/CommandOptions.h"
#include "tools/common/StubCodeIdentity.h"
#include "tools/package-writer/StubBranding.h"
#include "tools/common/StubIdentity.h"
#include "tools/package-writer/PackageWriter.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using packagewriter::Bytes;

// The exit status, or -1 when the child did not exit normally, with everything it wrote to stdout
// and stderr.
struct RunResult {
  int status;
  std::string out, err;
};

// The whole file as bytes in a string; a file that cannot be opened gives "".
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes unchanged in binary mode, replacing any file of that name.
void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void WriteAll(const fs::path& path, const Bytes& bytes) { WriteAll(path, std::string(bytes.begin(), bytes.end())); }

// The check named `name` in an inspect --json report; null when it has none.
json CheckNamed(const json& report, const std::string& name) {
  // Returns the first check whose name matches. The null returned otherwise makes ["passed"] on it
  // compare as null, so a missing check fails the expectation.
  for (const json& check : report.at("checks"))
    if (check.at("name") == name) return check;
  return nullptr;
}

class PackageBuilderCli : public ::testing::Test {
 protected:
  // Each test gets its own new folder from mkdtemp, so files never pass from one test to another;
  // TearDown removes it with all it holds.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "package-builder-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path In(const std::string& name) const { return dir_ / name; }

  // Runs package-builder in the test's folder with stdout and stderr caught.
  RunResult Run(const std::vector<std::string>& arguments) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    // The child moves into the test folder, points stdout and stderr at files there and replaces
    // itself with the binary named by PACKAGE_BUILDER.
    const pid_t child = fork();
    if (child == 0) {
      // 127 marks any step of the child that failed; _exit ends the forked copy without running
      // the test process's exit handlers or flushing its copied buffers.
      if (chdir(dir_.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
      // argv[0] is the binary's path, then the arguments, then the null execv needs.
      std::vector<char*> argv{const_cast<char*>(PACKAGE_BUILDER)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(PACKAGE_BUILDER, argv.data());
      _exit(127);
    }
    int status = 0;
    // Waits for this child alone; the capture files are read only after it has ended, so they are
    // complete.
    waitpid(child, &status, 0);
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    // Removing the capture files keeps them out of Listing, which compares the folder before and
    // after a run.
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // Name -> size of every file in the folder: what a failed build must leave as it was.
  std::map<std::string, uintmax_t> Listing() const {
    // Folders count as size 0; comparing names and sizes catches a file created, removed or
    // rewritten with another length.
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(dir_))
      files[entry.path().filename().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return files;
  }

  // Runs package-builder with `arguments`, which it must refuse: one line
  // on stderr that holds `error`, nothing on stdout, the folder as it was.
  void ExpectRefused(const std::vector<std::string>& arguments, const std::string& error) {
    const auto before = Listing();
    const RunResult result = Run(arguments);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
    // Exactly one newline: the refusal fits on one line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    // The folder must match its listing from before the run: no output file, not even an empty or
    // partial one.
    EXPECT_EQ(Listing(), before);
  }

  // The test's own temporary folder, made in SetUp and removed in TearDown.
  fs::path dir_;
};

// ---- build: refused input ----

struct BadBuildRow {
  const char* what;
  std::vector<std::string> arguments;
  const char* error;  // part of the one line on stderr
};

// Each row gives the arguments after "build"; the test adds --stub stub.exe unless the row names a
// stub, and writes every file the rows name. "option given twice" proves the last value counts:
// s64.bin, given second, is what the error names.
const std::vector<BadBuildRow> kBadBuilds = {
    {"setup file missing", {"--setup32", "missing.bin", "-o", "out.exe"}, "cannot read the setup32 missing.bin"},
    {"setup file is a folder", {"--setup64", "folder", "-o", "out.exe"}, "not a regular file"},
    {"stub missing", {"--stub", "none.exe", "--setup32", "s32.bin", "-o", "out.exe"}, "cannot read the stub"},
    {"stub pointing to a PE header at 128",
     {"--stub", "stub128.exe", "--setup32", "s32.bin", "-o", "out.exe"}, "at 128, not 256"},
    {"stub whose locator slot is taken", {"--stub", "stubslot.exe", "--setup32", "s32.bin", "-o", "out.exe"},
     "128..151 are not free"},
    {"stub that already carries a package",
     {"--stub", "packaged.exe", "--setup32", "s32.bin", "-o", "out.exe"}, "already carries a package"},
    {"signed stub: a package after the signature would break it",
     {"--stub", "signed.exe", "--setup32", "s32.bin", "-o", "out.exe"}, "the stub is signed"},
    {"payload above 0x7FFE0000 bytes", {"--setup32", "huge.bin", "-o", "out.exe"}, "at most 2147352576"},
    {"offsets reaching 2^31", {"--setup32", "s32.bin", "--extra-outside", "nearly2g.bin", "-o", "out.exe"},
     "below 2^31"},
    {"text above 65535 UTF-16 units", {"--setup32", "s32.bin", "--system-text-file", "long.txt", "-o", "out.exe"},
     "at most 65535"},
    {"text that is not UTF-8", {"--setup32", "s32.bin", "--architecture-text-file", "latin1.txt", "-o", "out.exe"},
     "not valid UTF-8"},
    {"unknown system name", {"--setup32", "s32.bin", "--systems", "xp,11", "-o", "out.exe"}, "unknown system \"11\""},
    {"release range without a dash", {"--setup32", "s32.bin", "--release-ids", "1507", "-o", "out.exe"}, "MIN-MAX"},
    {"release range of words", {"--setup32", "s32.bin", "--release-ids=a-b", "-o", "out.exe"}, "MIN-MAX"},
    {"release range upside down", {"--setup32", "s32.bin", "--release-ids", "9999-1507", "-o", "out.exe"},
     "MIN is above MAX"},
    {"unknown option", {"--setup32", "s32.bin", "--frobnicate", "-o", "out.exe"}, "unknown option --frobnicate"},
    {"no payload", {"-o", "out.exe"}, "nothing to package"},
    {"no output", {"--setup32", "s32.bin"}, "no output file"},
    {"elevation 3", {"--setup32", "s32.bin", "--elevation", "3", "-o", "out.exe"}, "above 2"},
    {"dictionary of 2 GiB", {"--setup32", "s32.bin", "--dictionary-size", "2G", "-o", "out.exe"}, "2 GiB or more"},
    {"dictionary with a bad suffix", {"--setup32", "s32.bin", "--dictionary-size=4X", "-o", "out.exe"}, "K, M or G"},
    {"lc + lp above 4", {"--setup32", "s32.bin", "--lc", "4", "--lp", "1", "-o", "out.exe"}, "at most 4"},
    {"preset 10", {"--setup32", "s32.bin", "--lzma-preset", "10", "-o", "out.exe"}, "a preset 0..9, optionally with e"},
    {"preset with another letter", {"--setup32", "s32.bin", "--lzma-preset=6x", "-o", "out.exe"}, "not \"6x\""},
    {"preset e alone", {"--setup32", "s32.bin", "--lzma-preset", "e", "-o", "out.exe"}, "not \"e\""},
    {"--smallest with a preset", {"--setup32", "s32.bin", "--smallest", "--lzma-preset", "9", "-o", "out.exe"},
     "give --smallest or --lzma-preset, not both"},
    {"--smallest with a dictionary", {"--setup32", "s32.bin", "--dictionary-size", "1M", "--smallest", "-o", "out.exe"},
     "give --smallest or --dictionary-size, not both"},
    {"--no-64bit with --setup64", {"--setup64", "s64.bin", "--no-64bit", "-o", "out.exe"}, "contradicts --setup64"},
    {"option given twice: the last counts", {"--setup32", "s32.bin", "--setup32", "s64.bin", "-o", "out.exe"},
     "s64.bin is an x86-64 program"},
    {"value on a switch", {"--setup32", "s32.bin", "--detached=yes", "-o", "out.exe"}, "takes no value"},
    {"value missing at the end", {"-o", "out.exe", "--setup32"}, "needs a value"},
    {"systems given both ways", {"--setup32", "s32.bin", "--systems", "xp", "--systems-raw", "1", "-o", "out.exe"},
     "not both"},
    {"output that is the stub", {"--setup32", "s32.bin", "-o", "stub.exe"}, "is the stub"},
    // Setup files that are not a Windows program of their build.
    {"x86-64 program as --setup32", {"--setup32", "s64.bin", "-o", "out.exe"},
     "s64.bin is an x86-64 program: give it as --setup64"},
    {"swapped pair", {"--setup32", "s64.bin", "--setup64", "s32.bin", "-o", "out.exe"},
     "s64.bin is an x86-64 program: give it as --setup64"},
    {"x86 program as --setup64", {"--setup64", "s32.bin", "-o", "out.exe"},
     "s32.bin is a 32-bit x86 program: give it as --setup32"},
    {"text file", {"--setup32", "readme.txt", "-o", "out.exe"}, "readme.txt is not a Windows program: it does not begin with \"MZ\""},
    {"MS-DOS program", {"--setup32", "dos.exe", "-o", "out.exe"}, "dos.exe is not a Windows program: it has an MZ header but no PE header"},
    {"DLL", {"--setup32", "library.dll", "-o", "out.exe"}, "library.dll is a DLL (x86), not a program"},
    {"driver", {"--setup64", "driver.sys", "-o", "out.exe"}, "driver.sys is an image for subsystem 1, not a Windows GUI or console program"},
    {"ARM64 program", {"--setup64", "arm64.exe", "-o", "out.exe"}, "arm64.exe is a program for ARM64"},
    // The author's icon and version.
    {"icon missing", {"--setup32", "s32.bin", "--icon", "none.ico", "-o", "out.exe"}, "cannot read the icon none.ico"},
    {"icon that is a PNG file", {"--setup32", "s32.bin", "--icon", "image.png", "-o", "out.exe"},
     "--icon image.png: not an .ico file"},
    {"icon without an image", {"--setup32", "s32.bin", "--icon", "empty.ico", "-o", "out.exe"},
     "--icon empty.ico: the icon holds no image"},
    {"icon whose image disagrees with its size", {"--setup32", "s32.bin", "--icon", "lying.ico", "-o", "out.exe"},
     "--icon lying.ico: image 1 of 1: the directory says 16x16, its data say 32x32"},
    {"version string without =", {"--setup32", "s32.bin", "--version-info", "CompanyName", "-o", "out.exe"},
     "--version-info: \"CompanyName\" is not KEY=VALUE"},
    {"version key of an unknown form", {"--setup32", "s32.bin", "--version-info", "Company Name=X", "-o", "out.exe"},
     "--version-info: \"Company Name\" is not a version key"},
    {"version of five numbers", {"--setup32", "s32.bin", "--version-info=FileVersion=1.2.3.4.5", "-o", "out.exe"},
     "--version-info: FileVersion: \"1.2.3.4.5\" is not a version of 1 to 4 numbers from 0 to 65535"},
    {"version number above 65535", {"--setup32", "s32.bin", "--version-info", "ProductVersion=1.65536", "-o", "out.exe"},
     "ProductVersion: \"1.65536\" is not a version"},
    {"version file with a bad line", {"--setup32", "s32.bin", "--version-info-file", "version.txt", "-o", "out.exe"},
     "--version-info-file version.txt line 3: \"Legal Copyright\" is not a version key"},
    {"version strings given both ways",
     {"--setup32", "s32.bin", "--version-info", "A=b", "--version-info-file", "version.txt", "-o", "out.exe"},
     "give --version-info or --version-info-file, not both"},
    {"version language without strings", {"--setup32", "s32.bin", "--version-language", "0407", "-o", "out.exe"},
     "--version-language needs --version-info or --version-info-file"},
    {"version language by name",
     {"--setup32", "s32.bin", "--version-info", "A=b", "--version-language", "German", "-o", "out.exe"},
     "--version-language: \"German\" is not LANGUAGE[:CODEPAGE]"},
    {"a stub without resources to rewrite", {"--setup32", "s32.bin", "--icon", "good.ico", "-o", "out.exe"},
     "the stub cannot be branded: not a PE32 or PE32+ image"},
    {"output that is the icon", {"--stub", "pe.exe", "--setup32", "s32.bin", "--icon", "good.ico", "-o", "good.ico"},
     "the output good.ico is the input good.ico"},
};

TEST_F(PackageBuilderCli, BadBuildInputIsRefusedAndNothingWritten) {
  // The stub is also kept as text, to check after each refusal that stub.exe was left as it was.
  const Bytes minimal = packagewriter::MinimalStub();
  const std::string stub(minimal.begin(), minimal.end());
  WriteAll(In("stub.exe"), stub);
  WriteAll(In("s32.bin"), fixtures::SetupProgram(2000, 1));
  WriteAll(In("s64.bin"), fixtures::SetupProgram(3000, 2, fixtures::Program64()));
  WriteAll(In("readme.txt"), std::string("Read me first.\r\n"));
  Bytes dos = fixtures::SetupProgram(2000, 4);
  loader::WriteLittle32(dos.data() + 0x3C, 0x40);  // no "PE\0\0" there
  WriteAll(In("dos.exe"), dos);
  fixtures::ProgramHeaders dll, driver = fixtures::Program64(), arm64 = fixtures::Program64();
  // One header field changed in each: the DLL flag, subsystem 1 and machine 0xAA64, the values the
  // expected errors name.
  dll.dll = true;
  driver.subsystem = 1;
  arm64.machine = 0xAA64;
  WriteAll(In("library.dll"), fixtures::SetupProgram(2000, 5, dll));
  WriteAll(In("driver.sys"), fixtures::SetupProgram(2000, 6, driver));
  WriteAll(In("arm64.exe"), fixtures::SetupProgram(2000, 7, arm64));
  Bytes stub128 = packagewriter::MinimalStub();
  // e_lfanew at 0x3C now points to 128 instead of 256.
  loader::WriteLittle32(stub128.data() + 0x3C, 128);
  WriteAll(In("stub128.exe"), stub128);
  Bytes stubSlot = packagewriter::MinimalStub();
  // Byte 140 lies inside the locator slot 128..151, so the slot is no longer free.
  stubSlot[140] = 1;
  WriteAll(In("stubslot.exe"), stubSlot);
  // A PE32 optional header whose certificate table (data directory 4) is
  // not empty: a signed loader image.
  Bytes signedStub = packagewriter::MinimalStub();
  // 0x10B is the PE32 magic; + 92 is NumberOfRvaAndSizes, 16 so that directory 4 exists; 96 + 4 *
  // 8 is that directory, given the offset 1024 and size 2000.
  loader::WriteLittle16(signedStub.data() + 256 + 24, 0x10B);
  loader::WriteLittle32(signedStub.data() + 256 + 24 + 92, 16);
  loader::WriteLittle32(signedStub.data() + 256 + 24 + 96 + 4 * 8, 1024);
  loader::WriteLittle32(signedStub.data() + 256 + 24 + 96 + 4 * 8 + 4, 2000);
  WriteAll(In("signed.exe"), signedStub);
  // A stub that already holds a package, built by the library from the minimal stub and a small
  // setup.
  packagewriter::PackagePlan packaged;
  packaged.stub = packagewriter::MinimalStub();
  packaged.setup32 = fixtures::SetupProgram(100, 3);
  WriteAll(In("packaged.exe"), packagewriter::BuildPackage(packaged).bytes);
  // 65536 ASCII characters make 65536 UTF-16 units, one above the limit.
  WriteAll(In("long.txt"), std::string(65536, 'a'));
  // 0xE9 at the end of the text, with nothing after it, is not a whole UTF-8 sequence.
  WriteAll(In("latin1.txt"), std::string("caf\xE9"));
  fs::create_directory(In("folder"));
  // A stub with resources, for the last row, where the output is the icon; the minimal stub.exe
  // has no resources, and the row before it expects branding it to be refused.
  WriteAll(In("pe.exe"), fixtures::PeStub());
  WriteAll(In("good.ico"), testicon::IconFile({{16, 32, false}}));
  WriteAll(In("image.png"), testicon::ImageData({32, 32, true}));
  // An .ico header of type 1 whose image count is 0.
  WriteAll(In("empty.ico"), Bytes{0, 0, 1, 0, 0, 0});
  Bytes lying = testicon::IconFile({{32, 32, false}});
  // The directory's width and height bytes say 16 while the bitmap is 32x32.
  lying[6] = lying[7] = 16;
  WriteAll(In("lying.ico"), lying);
  WriteAll(In("version.txt"), std::string("CompanyName=Example\r\n# a comment\r\nLegal Copyright=2024\r\n"));
  // Sparse files: sized past the limits without taking disk or being read.
  WriteAll(In("huge.bin"), "");
  // 0x7FFE0001 is one byte above the payload limit of 0x7FFE0000, which is 2147352576.
  fs::resize_file(In("huge.bin"), 0x7FFE0001);
  WriteAll(In("nearly2g.bin"), "");
  // 0x7FFFFF00 bytes of data after the range bring the package's offsets to 2^31.
  fs::resize_file(In("nearly2g.bin"), 0x7FFFFF00);

  // Every row runs against the same files, and the stub must come out of each refusal unchanged.
  for (const BadBuildRow& row : kBadBuilds) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> arguments{"build"};
    // Rows that name --stub keep theirs; the others get the minimal stub, so the row's own fault
    // is the only one.
    if (std::find(row.arguments.begin(), row.arguments.end(), "--stub") == row.arguments.end())
      arguments.insert(arguments.end(), {"--stub", "stub.exe"});
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ExpectRefused(arguments, row.error);
    EXPECT_EQ(ReadAll(In("stub.exe")), stub);
  }
}

TEST_F(PackageBuilderCli, NoProgramCheckPacksAnyFile) {
  WriteAll(In("stub.exe"), packagewriter::MinimalStub());
  WriteAll(In("readme.txt"), std::string("Not a program.\r\n"));
  // --no-program-check lets a text file through as the 32-bit build, with nothing on stderr.
  const RunResult build =
      Run({"build", "--stub", "stub.exe", "--setup32", "readme.txt", "--no-program-check", "-o", "out.exe"});
  EXPECT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  // inspect still says what it is.
  const RunResult inspect = Run({"inspect", "out.exe"});
  // inspect still judges the program and fails, exit status 1; "Not a program.\r\n" is 16 bytes,
  // the size the report gives.
  EXPECT_EQ(inspect.status, 1);
  EXPECT_NE(inspect.out.find("FAIL  program32: file that does not begin with \"MZ\", 16 bytes: no Windows starts it"),
            std::string::npos)
      << inspect.out;
}

// A program linked for a newer Windows than some the package accepts is
// packed with a warning that names both, and inspect shows the same.
TEST_F(PackageBuilderCli, WarnsAboutAcceptedWindowsOlderThanTheProgram) {
  WriteAll(In("stub.exe"), packagewriter::MinimalStub());
  // 6.0 and 5.1 are the subsystem versions the expected warnings quote; vista32 is the 32-bit
  // setup raised to 6.0.
  fixtures::ProgramHeaders vista64 = fixtures::Program64(), xp32;
  vista64.subsystemMajor = 6;
  vista64.subsystemMinor = 0;
  xp32.subsystemMajor = 5;
  xp32.subsystemMinor = 1;
  WriteAll(In("setup64.exe"), fixtures::SetupProgram(4000, 64, vista64));
  WriteAll(In("setup32.exe"), fixtures::SetupProgram(3000, 32, xp32));
  fixtures::ProgramHeaders vista32 = xp32;
  vista32.subsystemMajor = 6;
  vista32.subsystemMinor = 0;
  WriteAll(In("vista32.exe"), fixtures::SetupProgram(3000, 33, vista32));

  struct Row {
    const char* what;
    std::vector<std::string> arguments;
    std::string warnings;  // stderr, whole
  };
  const Row rows[] = {
      {"6.0 in a package that accepts XP", {"--setup64", "setup64.exe", "--systems", "xp,vista,7,8,8.1,10,later"},
       "package-builder: warning: setup64.exe needs Windows 6.0 or later, but the package accepts Windows XP x64, "
       "where Windows will not start it; drop xp from --systems or link the program for 5.2\n"},
      {"5.1 in a package that accepts every Windows, with the 6.0 one",
       {"--setup32", "setup32.exe", "--setup64", "setup64.exe"},
       "package-builder: warning: setup32.exe needs Windows 5.1 or later, but the package accepts Windows 95, 98, ME, "
       "NT 4 and 2000, where Windows will not start it; drop 95, 98, me, nt4 and 2000 from --systems or link the "
       "program for 4.0\n"
       "package-builder: warning: setup64.exe needs Windows 6.0 or later, but the package accepts Windows XP x64, "
       "where Windows will not start it; drop xp from --systems or link the program for 5.2\n"},
      {"the 32-bit build counts on 64-bit XP too, where /32 picks it",
       {"--setup32", "vista32.exe", "--setup64", "setup64.exe", "--systems", "xp,vista"},
       "package-builder: warning: vista32.exe needs Windows 6.0 or later, but the package accepts Windows XP and XP "
       "x64, where Windows will not start it; drop xp from --systems or link the program for 5.1\n"
       "package-builder: warning: setup64.exe needs Windows 6.0 or later, but the package accepts Windows XP x64, "
       "where Windows will not start it; drop xp from --systems or link the program for 5.2\n"},
      {"no warning from Vista on", {"--setup32", "setup32.exe", "--setup64", "setup64.exe", "--systems", "vista,7"}, ""},
  };
  // Warnings do not stop a build: each row exits 0 and writes out.exe.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> arguments{"build", "--stub", "stub.exe", "-o", "out.exe"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const RunResult build = Run(arguments);
    EXPECT_EQ(build.status, 0);
    // stderr is compared whole, so a missing, extra or reworded warning fails the row.
    EXPECT_EQ(build.err, row.warnings);
    EXPECT_NE(build.out.find("wrote out.exe"), std::string::npos) << build.out;
  }

  // Accepting xp, vista and 7: the 32-bit build at 5.1 starts on all of them, the 64-bit build at
  // 6.0 not on XP x64.
  ASSERT_EQ(Run({"build", "--stub", "stub.exe", "--setup32", "setup32.exe", "--setup64", "setup64.exe", "--systems",
                 "xp,vista,7", "-o", "xp.exe"})
                .status,
            0);
  const RunResult text = Run({"inspect", "xp.exe"});
  EXPECT_EQ(text.status, 0) << text.out;
  // program64 passes with a warning, so inspect exits 0 and the result line names it.
  for (const char* fact :
       {"  ok    program32: x86 GUI program, 3000 bytes, needs Windows 5.1: every Windows the package accepts starts it\n",
        "  warn  program64: x86-64 GUI program, 4000 bytes, needs Windows 6.0: the package accepts Windows XP x64, where "
        "Windows will not start it (LaunchFailed)\n",
        "Result: all 12 checks passed, 1 with a warning: program64\n"})
    EXPECT_NE(text.out.find(fact), std::string::npos) << fact << "\n" << text.out;
  const RunResult inspected = Run({"inspect", "xp.exe", "--json"});
  EXPECT_EQ(inspected.status, 0);
  const json report = json::parse(inspected.out);
  const json& program64 = report.at("programs").at("payload64");
  EXPECT_EQ(program64.at("machine"), "x86-64");
  // 34404 is 0x8664, the PE machine code for x86-64.
  EXPECT_EQ(program64.at("machineCode"), 34404);
  EXPECT_EQ(program64.at("subsystem"), 2);
  EXPECT_EQ(program64.at("subsystemVersion"), "6.0");
  EXPECT_EQ(program64.at("notStartedOn"),
            json::parse(R"([{"windows": "Windows XP x64", "reason": "it needs Windows 6.0 or later"}])"));
  // The warning leaves the check passed.
  EXPECT_EQ(CheckNamed(report, "program64")["passed"], true);
}

TEST_F(PackageBuilderCli, HelpPrintsUsage) {
  const RunResult result = Run({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("package-builder build [options] -o OUT"), std::string::npos);
  EXPECT_NE(result.out.find("package-builder inspect FILE [--json]"), std::string::npos);
  EXPECT_NE(result.out.find("package-builder extract FILE [options]"), std::string::npos);
  EXPECT_NE(result.out.find("--payload32 OUT"), std::string::npos);
  EXPECT_NE(result.out.find(tooloptions::kOptionRules), std::string::npos) << result.out;
  // Help anywhere among the arguments, in any case, even after a command and before an unknown
  // option, prints the same usage.
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"inspect", "x.exe", "-H"}, {"build", "--HELP", "--bogus"}})
    EXPECT_EQ(Run(asked).out, result.out);
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // "package-builder " is 16 characters; the version line begins with it.
  EXPECT_EQ(version.out.compare(0, 16, "package-builder "), 0) << version.out;
  EXPECT_EQ(Run({"--Version"}).out, version.out);
  // No arguments, or inspect without a file, is a usage error with status 2; extract --help is
  // help, status 0.
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"inspect"}).status, 2);
  EXPECT_EQ(Run({"extract", "--help"}).status, 0);
}

// ---- build, then inspect ----

// The presets as xz names them and the window the header states: the
// preset's own cut to the larger program unless given, the same bytes as
// the library builds from the same settings.
TEST_F(PackageBuilderCli, PresetsAndTheStatedWindow) {
  // The 64-bit program, at 300000 bytes, is the larger of the two, so it sets the cut.
  const Bytes s32 = fixtures::SetupProgram(40000, 32), s64 = fixtures::SetupProgram(300000, 64, fixtures::Program64());
  WriteAll(In("stub.exe"), packagewriter::MinimalStub(2048));
  WriteAll(In("s32.bin"), s32);
  WriteAll(In("s64.bin"), s64);
  struct Row {
    std::vector<std::string> options;
    void (*settings)(packagewriter::LzmaSettings&);
    uint32_t stated;
  };
  // Preset 9 has a window above 300000 and is stated as 300000; preset 0's 256 KiB is below it and
  // stated as is; a --dictionary-size of 1 MiB is stated as given, though larger than the program.
  const Row rows[] = {
      {{}, [](packagewriter::LzmaSettings&) {}, 300000},
      {{"--lzma-preset", "9e"}, [](packagewriter::LzmaSettings& l) { l.preset = 9, l.extreme = true; }, 300000},
      {{"--lzma-preset=0E"}, [](packagewriter::LzmaSettings& l) { l.preset = 0, l.extreme = true; }, 256u << 10},
      {{"--smallest"}, [](packagewriter::LzmaSettings& l) { l.preset = 9, l.extreme = l.wholeProgram = true; }, 300000},
      {{"--lzma-preset", "2", "--dictionary-size", "1M"},
       [](packagewriter::LzmaSettings& l) { l.preset = 2, l.dictionarySize = 1u << 20; }, 1u << 20},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = {"build", "--stub", "stub.exe", "--setup32", "s32.bin", "--setup64", "s64.bin"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.insert(arguments.end(), {"-o", "out.exe"});
    // With no options the list holds 9 arguments, so more than 9 means the row has options and
    // arguments[7] is the first of them.
    SCOPED_TRACE(arguments.size() > 9 ? arguments[7] : "defaults");
    const RunResult build = Run(arguments);
    ASSERT_EQ(build.status, 0) << build.err;

    packagewriter::PackagePlan inputs;
    inputs.stub = packagewriter::MinimalStub(2048);
    inputs.setup32 = s32;
    inputs.setup64 = s64;
    // The row's settings on a plan with the same stub and programs make the library's package, the
    // reference for the CLI's output.
    row.settings(inputs.lzma);
    const packagewriter::BuiltPackage expected = packagewriter::BuildPackage(inputs);
    EXPECT_EQ(expected.header.LzmaDictionarySize(), row.stated);
    const std::string built = ReadAll(In("out.exe"));
    EXPECT_EQ(built.size(), expected.bytes.size());
    // Both files must be the same length, and from 70 bytes into the header to the end they must
    // be the same bytes.
    EXPECT_TRUE(built.compare(expected.locator.HeaderOffset() + 70, std::string::npos,
                              std::string(expected.bytes.begin() + expected.locator.HeaderOffset() + 70,
                                          expected.bytes.end())) == 0);
    // inspect reads the same window back from the header and finds nothing wrong.
    const json report = json::parse(Run({"inspect", "--json", "out.exe"}).out);
    EXPECT_EQ(report.at("/header/dictionarySize"_json_pointer), row.stated);
    EXPECT_EQ(report.at("/passed"_json_pointer), true);
  }
}

TEST_F(PackageBuilderCli, BuildThenInspectGivesBackWhatWasAsked) {
  const Bytes s32 = fixtures::SetupProgram(40000, 32), s64 = fixtures::SetupProgram(60000, 64, fixtures::Program64());
  WriteAll(In("stub.exe"), packagewriter::MinimalStub(2048));
  WriteAll(In("s32.bin"), s32);
  WriteAll(In("s64.bin"), s64);
  WriteAll(In("system.txt"), std::string("\xEF\xBB\xBFNot on %USER%.\nSorry, caf\xC3\xA9."));
  WriteAll(In("inside.bin"), std::string(40, 'i'));
  WriteAll(In("outside.bin"), std::string(30, 'o'));

  // Option names in any case; of the two --elevation values the last counts.
  const RunResult build = Run({"build", "--ELEVATION", "1", "--stub", "stub.exe", "--setup32", "s32.bin", "--Setup64=s64.bin",
                               "--systems", "XP,vista,7,8,8.1,10,later", "--release-ids", "1507-9999",
                               "--elevation=2", "--architecture-text", "Needs a 64-bit %USER%",
                               "--system-text-file", "system.txt", "--extra-inside", "inside.bin",
                               "--extra-outside", "outside.bin", "--detached", "--lzma-preset", "3",
                               "--dictionary-size", "64K", "--lc", "1", "--lp", "2", "--pb", "1", "--end-marker",
                               "-o", "out.exe"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  // A successful build prints one line on stdout and nothing on stderr.
  EXPECT_EQ(std::count(build.out.begin(), build.out.end(), '\n'), 1) << build.out;
  EXPECT_NE(build.out.find("wrote out.exe"), std::string::npos) << build.out;

  // The same inputs through the library give the same bytes.
  packagewriter::PackagePlan inputs;
  inputs.stub = packagewriter::MinimalStub(2048);
  inputs.setup32 = s32;
  inputs.setup64 = s64;
  // The raw 64-bit system set in the header for the --systems list given above.
  inputs.supportedSystems = 0x80000000000007E0ull;
  inputs.minReleaseId = 1507;
  inputs.maxReleaseId = 9999;
  inputs.elevationMode = 2;
  // %USER% is stored as given, not expanded.
  inputs.architectureMessage = u"Needs a 64-bit %USER%";
  // The file's UTF-8 byte-order mark is dropped and its \n becomes \r\n: that is the text the
  // library must be given to produce the same bytes.
  inputs.systemMessage = u"Not on %USER%.\r\nSorry, caf\u00E9.";
  inputs.extraInside = Bytes(40, 'i');
  inputs.extraOutside = Bytes(30, 'o');
  inputs.detached = true;
  inputs.lzma.preset = 3;
  // 64K is 64 * 1024 bytes.
  inputs.lzma.dictionarySize = 64 * 1024;
  inputs.lzma.lc = 1, inputs.lzma.lp = 2, inputs.lzma.pb = 1;
  inputs.lzma.endMarker = true;
  const Bytes expected = packagewriter::BuildPackage(inputs).bytes;
  // The CLI's package equals the library's, byte for byte.
  EXPECT_TRUE(ReadAll(In("out.exe")) == std::string(expected.begin(), expected.end()));
  // The package is made executable for its owner.
  EXPECT_EQ(fs::status(In("out.exe")).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  const RunResult text = Run({"inspect", "out.exe"});
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_EQ(text.err, "");
  for (const char* fact : {"lc 1, lp 2, pb 1), dictionary 65536 bytes", "xp, vista, 7, 8, 8.1, 10, later",
                           "1507-9999", "ElevationMode      2 (\"open\" with /noadmin)",
                           "decompressed 40000", "decompressed 60000", "    | Needs a 64-bit %USER%",
                           "    | Not on %USER%.\n    | Sorry, caf\xC3\xA9.\n", "detached: no wait",
                           "Result: all 12 checks passed"})
    EXPECT_NE(text.out.find(fact), std::string::npos) << fact << "\n" << text.out;

  const RunResult inspected = Run({"inspect", "--json", "out.exe"});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  const json report = json::parse(inspected.out);
  const struct {
    const char* pointer;
    json value;
  } facts[] = {
      {"/header/dictionarySize", 65536},
      {"/header/lc", 1},
      {"/header/supportedSystems", "0x80000000000007E0"},
      {"/header/minReleaseId", 1507},
      {"/header/maxReleaseId", 9999},
      {"/header/elevationMode", 2},
      {"/header/payload32/decompressedSize", 40000},
      {"/header/payload64/decompressedSize", 60000},
      {"/header/systemText/text", "Not on %USER%.\r\nSorry, caf\xC3\xA9."},
      {"/header/otherElements", json::array()},
      {"/selection/windows64", "payload64"},
      {"/passed", true},
  };
  // Each value must match exactly; supportedSystems is reported as a hex string, not a number.
  for (const auto& fact : facts) EXPECT_EQ(report.at(json::json_pointer(fact.pointer)), fact.value) << fact.pointer;
  // Two spaces a level, the fields in the order of the text report.
  EXPECT_EQ(inspected.out.front(), '{');
  // The last field is passed, at the top level with two spaces of indent, and a newline follows
  // the closing brace.
  const std::string end = "\n  \"passed\": true\n}\n";
  EXPECT_EQ(inspected.out.compare(inspected.out.size() - end.size(), end.size(), end), 0) << inspected.out;
}

// ---- the author's icon and version ----

// A build with --icon and --version-info makes the package the library
// makes on the branded stub; inspect shows the author's resources with the
// stub's code identity, and a manifest or icon changed afterwards is flagged.
TEST_F(PackageBuilderCli, BrandedBuildThenInspectShowsTheAuthorsResources) {
  const Bytes stub = fixtures::PeStub(), s32 = fixtures::SetupProgram(3000, 32);
  const std::vector<testicon::ImagePlan> images = {{16, 4, false}, {32, 32, false}, {256, 32, true}};
  WriteAll(In("stub.exe"), stub);
  WriteAll(In("s32.bin"), s32);
  WriteAll(In("author.ico"), testicon::IconFile(images));
  // --version-info is given three times and all three strings are kept, as the library plan below
  // shows.
  const RunResult build = Run({"build", "--stub", "stub.exe", "--setup32", "s32.bin", "--icon", "author.ico",
                               "--version-info", "CompanyName=Müller GmbH", "--version-info", "FileVersion=3.1",
                               "--version-info=ProductName=Rakete", "--version-language", "0407:1252", "-o", "out.exe"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");

  packagewriter::StubBranding branding;
  branding.icon = packagewriter::ReadIconFile(testicon::IconFile(images));
  packagewriter::VersionInfo version;
  packagewriter::ParseVersionLanguage("0407:1252", version);
  for (const char* given : {"CompanyName=Müller GmbH", "FileVersion=3.1", "ProductName=Rakete"})
    packagewriter::AddVersionString(version, given);
  branding.version = version;
  packagewriter::PackagePlan inputs;
  // The library brands the stub first and packages the branded bytes; the CLI must give the same
  // file.
  inputs.stub = packagewriter::BrandStub(stub, branding);
  inputs.setup32 = s32;
  // No --systems was given; this is the raw set the package then carries.
  inputs.supportedSystems = 0x80000000000007FFull;
  const Bytes expected = packagewriter::BuildPackage(inputs).bytes;
  const std::string built = ReadAll(In("out.exe"));
  EXPECT_TRUE(built == std::string(expected.begin(), expected.end()));
  // The build line reports the size of the branded stub, not of stub.exe.
  EXPECT_NE(build.out.find("(stub " + std::to_string(inputs.stub.size()) + ","), std::string::npos) << build.out;

  std::string codeIdentity, error;
  // The code identity is taken from the unbranded stub; inspect of the branded package must show
  // that same value.
  ASSERT_TRUE(toolhash::StubCodeIdentity(stub, codeIdentity, error)) << error;
  const RunResult text = Run({"inspect", "out.exe"});
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("  Identity           " + toolhash::StubIdentity(inputs.stub) + "\n"
                          "  Code identity      " + codeIdentity + "\n"
                          "  Icon               group 1, language 0409: 16x16 BMP 4-bit, 32x32 BMP 32-bit, 256x256 PNG 32-bit\n"
                          "  Version            file 3.1.0.0, product 3.1.0.0, language 0407, code page 1252\n"
                          "    CompanyName      Müller GmbH\n"
                          "    FileVersion      3.1\n"
                          "    ProductName      Rakete\n"
                          "  Manifest           the stub's own: asInvoker, uiAccess false, dpiAware true, "
                          "supportedOS Vista, 7, 8, 8.1, 10\n"),
            std::string::npos)
      << text.out;
  for (const char* fact : {"  ok    resources: icon group 1 (3 images), version 3.1.0.0, manifest\n",
                           "  ok    manifest: the stub's own\n", "Result: all 12 checks passed\n"})
    EXPECT_NE(text.out.find(fact), std::string::npos) << fact << "\n" << text.out;
  const RunResult inspected = Run({"inspect", "--json", "out.exe"});
  EXPECT_EQ(inspected.status, 0);
  const json report = json::parse(inspected.out);
  const json& resources = report.at("stubResources");
  EXPECT_EQ(report.at("stubCodeIdentity"), codeIdentity);
  EXPECT_EQ(resources.at("icons").at(0).at("images").at(2),
            (json{{"width", 256}, {"height", 256}, {"bitCount", 32}, {"format", "png"}}));
  EXPECT_EQ(resources.at("version").at("strings").at("CompanyName"), "Müller GmbH");
  EXPECT_EQ(resources.at("version").at("fileVersion"), "3.1.0.0");
  EXPECT_EQ(resources.at("manifest").at("requestedExecutionLevel"), "asInvoker");
  EXPECT_EQ(resources.at("manifest").at("stubOwn"), true);

  // Changed afterwards, by hand: the manifest asks for elevation (its
  // length kept); an icon's entry in the group no longer fits its image.
  const struct {
    // The manifest edit swaps 27 bytes for 27, so nothing in the file moves; the icon-group edit
    // changes one group entry so it no longer matches its image, as the warning shows.
    const char* what;
    std::string from, to;
    const char* warning;
    // Whether inspect still shows the stub's code identity: the manifest change alters it, the
    // icon-group change does not.
    bool keepsCodeIdentity;
  } changes[] = {
      {"manifest", "asInvoker\" uiAccess=\"false\"", "requireAdministrator\"      ",
       "  warn  manifest: differs from the stub's own: requestedExecutionLevel requireAdministrator (the stub's: "
       "asInvoker); uiAccess none (the stub's: false)\n",
       false},
      {"icon group", std::string("\x20\x20\x00\x00\x01\x00\x20\x00", 8), std::string("\x30\x30\x00\x00\x01\x00\x20\x00", 8),
       "  warn  resources: icon group 1 (3 images), version 3.1.0.0, manifest; icon group 1, icon 2: the group says "
       "48x48 in 4264 bytes, its data are 32x32 BMP 32-bit in 4264\n",
       true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    std::string changed = built;
    // The text must occur exactly once, so the edit lands where it is meant to.
    const size_t at = changed.find(change.from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(changed.find(change.from, at + 1), std::string::npos);
    changed.replace(at, change.from.size(), change.to);
    WriteAll(In("changed.exe"), changed);
    const RunResult warned = Run({"inspect", "changed.exe"});
    // Both changes are warnings: status 0.
    EXPECT_EQ(warned.status, 0) << "a warning, not a failure";
    EXPECT_NE(warned.out.find(change.warning), std::string::npos) << warned.out;
    EXPECT_EQ(warned.out.find("  Code identity      " + codeIdentity + "\n") != std::string::npos, change.keepsCodeIdentity)
        << warned.out;
    const json checks = json::parse(Run({"inspect", "--json", "changed.exe"}).out).at("checks");
    // In the JSON report at least one check carries warning true.
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(), [](const json& c) { return c.at("warning") == true; }));
  }

  // A loader image without a package: its identities and resources, and the
  // one failed check that says it carries no package.
  const RunResult bare = Run({"inspect", "stub.exe"});
  // A stub with no package fails only the locator check, the one check run, so the exit status is
  // 1.
  EXPECT_EQ(bare.status, 1);
  // The bare stub shows its own 32x32 4-bit icon and no version resource.
  for (const std::string& fact :
       {"  Identity           " + toolhash::StubIdentity(stub) + "\n", "  Code identity      " + codeIdentity + "\n",
        std::string("  Icon               group 1, language 0409: 32x32 BMP 4-bit\n  Version            none\n"),
        std::string("Result: 1 of 1 checks failed: locator\n")})
    EXPECT_NE(bare.out.find(fact), std::string::npos) << fact << "\n" << bare.out;
}

// ---- inspect: broken packages ----

struct BrokenRow {
  const char* what;
  std::function<void(packagewriter::BuiltPackage&)> breakIt;
  const char* check;    // the failed check's name
  const char* problem;  // part of its detail
};

// The 32-bit payload's size; the 64-bit one is 1000 bytes larger, so the two cannot be confused.
const uint32_t kPayloadSize = 3000;

// Both builds, both texts and 20 bytes after the range; endMarker asks for LZMA streams that end
// with an end marker.
packagewriter::BuiltPackage GoodPackage(bool endMarker = false) {
  packagewriter::PackagePlan inputs;
  inputs.stub = packagewriter::MinimalStub();
  inputs.setup32 = fixtures::SetupProgram(kPayloadSize, 32);
  inputs.setup64 = fixtures::SetupProgram(kPayloadSize + 1000, 64, fixtures::Program64());
  inputs.architectureMessage = u"Architecture refused";
  inputs.systemMessage = u"System %USER% refused";
  inputs.extraOutside = Bytes(20, 'x');
  inputs.lzma.endMarker = endMarker;
  return packagewriter::BuildPackage(inputs);
}

// `field` is the header offset of a payload descriptor and `part` one of its 32-bit words; the
// rows use part 1 as the compressed size and part 2 as the stated decompressed size. Rewrite
// follows every edit.
void SetDescriptor(packagewriter::BuiltPackage& p, unsigned field, unsigned part, uint32_t value) {
  loader::WriteLittle32(p.header.Bytes + field + 4 * part, value);
  packagewriter::Rewrite(p);
}

// Rows that edit the header or locator call Rewrite and fail a named check other than the
// checksum; the row that flips a byte of p.bytes alone fails the checksum. The locator word at 0
// is HeaderOffset, the one at 4 bounds the checksum range, the one at 20 is DetachedFileSize.
const std::vector<BrokenRow> kBroken = {
    {"file cut before the package ends", [](auto& p) { p.bytes.resize(p.bytes.size() - 10); }, "size", "truncated"},
    {"detached file cut short",
     [](auto& p) {
       // DetachedFileSize is set to the whole size before one byte is dropped, so the file ends
       // one byte short of it.
       loader::WriteLittle32(p.locator.Bytes + 20, static_cast<uint32_t>(p.bytes.size()));
       packagewriter::Rewrite(p);
       p.bytes.pop_back();
     },
     "size", "below DetachedFileSize"},
    {"byte changed in the checksum range",
     [](auto& p) { p.bytes[p.header.ArchitectureMessage().Offset] ^= 1; }, "checksum", "mismatch"},
    {"checksum range beyond the end",
     [](auto& p) {
       loader::WriteLittle32(p.locator.Bytes + 4, static_cast<uint32_t>(p.bytes.size()));
       packagewriter::Rewrite(p);
     },
     "checksum", "beyond the end"},
    {"header beyond the end",
     [](auto& p) {
       // HeaderOffset 30 bytes before the end leaves too little room for the header.
       loader::WriteLittle32(p.locator.Bytes + 0, static_cast<uint32_t>(p.bytes.size() - 30));
       loader::WriteLittle32(p.locator.Bytes + 4, 0);
       packagewriter::Rewrite(p);
     },
     "header", "beyond the end"},
    {"no package: HeaderOffset 0",
     [](auto& p) {
       loader::WriteLittle32(p.locator.Bytes, 0);
       packagewriter::Rewrite(p, false);
     },
     "locator", "no package"},
    {"file shorter than the locator", [](auto& p) { p.bytes.resize(140); }, "locator", "too short"},
    {"payload stated longer than it decodes",
     [](auto& p) { SetDescriptor(p, loader::header_offset::Payload32, 2, kPayloadSize + 100); }, "payload32",
     "does not decode to the stated size"},
    {"payload stream cut short",
     [](auto& p) { SetDescriptor(p, loader::header_offset::Payload64, 1, p.header.Payload64().CompressedSize / 2); },
     "payload64", "does not decode to the stated size"},
    {"payload stream reaching past the end",
     [](auto& p) { SetDescriptor(p, loader::header_offset::Payload64, 1, 0x100000); }, "payload64",
     "beyond the end of the file"},
    {"properties byte 225",
     [](auto& p) {
       // 225 is the first invalid properties byte: (pb * 5 + lp) * 9 + lc is at most (4 * 5 + 4) *
       // 9 + 8 = 224.
       p.header.Bytes[0] = 225;
       packagewriter::Rewrite(p);
     },
     "lzma-properties", "225"},
    {"dictionary of 0x80000000",
     [](auto& p) {
       // The four bytes after the properties byte are the dictionary size; 0x80000000 is 2^31.
       loader::WriteLittle32(p.header.Bytes + 1, 0x80000000u);
       packagewriter::Rewrite(p);
     },
     "lzma-properties", "2^31"},
    {"system text beyond the end",
     [](auto& p) {
       // The system text's offset is put 4 bytes before the end of the file, so the text runs past
       // it.
       loader::WriteLittle32(p.header.Bytes + loader::header_offset::SystemMessage,
                             static_cast<uint32_t>(p.bytes.size() - 4));
       packagewriter::Rewrite(p);
     },
     "system-text", "beyond the end"},
    {"swapped builds, packed by another builder",
     [](auto& p) {
       // The library packs the swapped programs without refusing them, so inspect's own check of
       // each build is what must catch it.
       packagewriter::PackagePlan inputs;
       inputs.stub = packagewriter::MinimalStub();
       inputs.setup32 = fixtures::SetupProgram(kPayloadSize, 64, fixtures::Program64());
       inputs.setup64 = fixtures::SetupProgram(kPayloadSize, 32);
       p = packagewriter::BuildPackage(inputs);
     },
     "program32", "x86-64 GUI program, 3000 bytes, needs Windows 5.2: an x86-64 program as the 32-bit build"},
    {"swapped builds: the 64-bit one too",
     [](auto& p) {
       packagewriter::PackagePlan inputs;
       inputs.stub = packagewriter::MinimalStub();
       inputs.setup32 = fixtures::SetupProgram(kPayloadSize, 64, fixtures::Program64());
       inputs.setup64 = fixtures::SetupProgram(kPayloadSize, 32);
       p = packagewriter::BuildPackage(inputs);
     },
     "program64", "a 32-bit x86 program as the 64-bit build"},
    {"a DLL as the only build",
     [](auto& p) {
       packagewriter::PackagePlan inputs;
       inputs.stub = packagewriter::MinimalStub();
       fixtures::ProgramHeaders dll;
       dll.dll = true;
       inputs.setup32 = fixtures::SetupProgram(kPayloadSize, 32, dll);
       p = packagewriter::BuildPackage(inputs);
     },
     "program32", "no Windows starts it: it is a DLL"},
    {"no payload at all",
     [](auto& p) {
       // Payload32 offset 0 and the refuse marker for Payload64 leave the package no payload at
       // all.
       loader::WriteLittle32(p.header.Bytes + loader::header_offset::Payload32, 0);
       loader::WriteLittle32(p.header.Bytes + loader::header_offset::Payload64, loader::kRefuse64BitWindows);
       packagewriter::Rewrite(p);
     },
     "payloads", "no payload"},
};

TEST_F(PackageBuilderCli, InspectNamesEachBrokenPackage) {
  for (const BrokenRow& row : kBroken) {
    SCOPED_TRACE(row.what);
    packagewriter::BuiltPackage package = GoodPackage();
    row.breakIt(package);
    WriteAll(In("broken.exe"), package.bytes);

    const RunResult text = Run({"inspect", "broken.exe"});
    EXPECT_EQ(text.status, 1);
    // The check's FAIL line, found by its name.
    const std::string line = std::string("FAIL  ") + row.check + ": ";
    const size_t at = text.out.find(line);
    ASSERT_NE(at, std::string::npos) << text.out;
    // The problem is searched only up to that line's end, so text on other lines cannot match.
    EXPECT_NE(text.out.substr(at, text.out.find('\n', at) - at).find(row.problem), std::string::npos) << text.out;
    // The failed check's name also reaches stderr.
    EXPECT_NE(text.err.find(row.check), std::string::npos) << text.err;

    const RunResult inspected = Run({"inspect", "broken.exe", "--json"});
    EXPECT_EQ(inspected.status, 1);
    EXPECT_EQ(CheckNamed(json::parse(inspected.out), row.check)["passed"], false) << inspected.out;
  }
}

// "--" ends the options: a file whose name begins with "-" can be inspected.
TEST_F(PackageBuilderCli, InspectTakesAFileNamedLikeAnOptionAfterTwoDashes) {
  WriteAll(In("-x.exe"), GoodPackage().bytes);
  // After "--", -x.exe is a file name.
  const RunResult inspected = Run({"inspect", "--", "-x.exe"});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_EQ(inspected.out.compare(0, 8, "-x.exe: "), 0) << inspected.out;
  // Without "--", -x.exe is read as an option and refused.
  EXPECT_NE(Run({"inspect", "-x.exe"}).err.find("unknown option -x.exe"), std::string::npos);
}

// A file name that is not UTF-8 still gives valid JSON, which a strict reader
// takes: each malformed byte sequence of the name becomes U+FFFD.
TEST_F(PackageBuilderCli, InspectJsonOfANameThatIsNotUtf8IsValid) {
  WriteAll(In("bad\xFF.exe"), GoodPackage().bytes);
  const RunResult inspected = Run({"inspect", "--json", "bad\xFF.exe"});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_EQ(json::parse(inspected.out).at("file"), "bad\xEF\xBF\xBD.exe");
}

// What signing does to a package: the PE checksum and the certificate-table
// entry set, the certificate appended. The stub is over 1 MiB, so that inspect
// reads it in more than one piece.
TEST_F(PackageBuilderCli, InspectPrintsTheStubIdentityOfTheUnsignedStub) {
  Bytes stub = packagewriter::MinimalStub((1u << 20) + 5000);
  loader::WriteLittle16(stub.data() + 256 + 24, 0x10B);      // PE32
  loader::WriteLittle32(stub.data() + 256 + 24 + 92, 16);    // NumberOfRvaAndSizes
  // From byte 1024 on, the stub gets varying bytes rather than zeros, so each piece inspect reads
  // differs.
  for (size_t at = 1024; at < stub.size(); ++at) stub[at] = static_cast<uint8_t>(at * 13);
  // The expected identity is that of the unsigned stub exactly as written to stub.exe.
  const std::string expected = toolhash::StubIdentity(stub);
  WriteAll(In("stub.exe"), stub);
  WriteAll(In("s32.bin"), fixtures::SetupProgram(3000, 32));
  ASSERT_EQ(Run({"build", "--stub", "stub.exe", "--setup32", "s32.bin", "-o", "out.exe"}).status, 0);

  Bytes signedPackage;
  {
    const std::string built = ReadAll(In("out.exe"));
    signedPackage.assign(built.begin(), built.end());
  }
  const size_t packageSize = signedPackage.size();
  loader::WriteLittle32(signedPackage.data() + 256 + 24 + 64, 0x12345);            // CheckSum
  loader::WriteLittle32(signedPackage.data() + 256 + 24 + 96 + 32, uint32_t(packageSize));  // the certificate table
  loader::WriteLittle32(signedPackage.data() + 256 + 24 + 96 + 36, 1500);
  // The table entry points at packageSize, where 1500 appended bytes of 0x5A begin.
  signedPackage.resize(packageSize + 1500, 0x5A);
  WriteAll(In("signed.exe"), signedPackage);

  // Both files must show the unsigned stub's identity: the checksum, the table entry and the
  // appended bytes do not change it.
  for (const char* file : {"out.exe", "signed.exe"}) {
    SCOPED_TRACE(file);
    const RunResult text = Run({"inspect", file});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("Stub at 0\n  Identity           " + expected + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(json::parse(Run({"inspect", file, "--json"}).out).at("stubIdentity"), expected);
  }
  // A changed stub byte is a different stub.
  signedPackage[600] ^= 1;
  WriteAll(In("signed.exe"), signedPackage);
  EXPECT_EQ(Run({"inspect", "signed.exe"}).out.find(expected), std::string::npos);
}

TEST_F(PackageBuilderCli, InspectFollowsTheLoadersDecodingRule) {
  // An end marker exactly at the stated size is fine; stating fewer bytes
  // than the stream holds is fine too, as the loader stops there.
  packagewriter::BuiltPackage marked = GoodPackage(/*endMarker=*/true);
  WriteAll(In("marked.exe"), marked.bytes);
  EXPECT_EQ(Run({"inspect", "marked.exe"}).status, 0);
  // One byte fewer than the 3000 encoded, with an end marker in the stream.
  SetDescriptor(marked, loader::header_offset::Payload32, 2, kPayloadSize - 1);
  WriteAll(In("shorter.exe"), marked.bytes);
  EXPECT_EQ(Run({"inspect", "shorter.exe"}).status, 0);

  // With an end marker, a stated size past it stops at the marker.
  SetDescriptor(marked, loader::header_offset::Payload32, 2, kPayloadSize + 1);
  WriteAll(In("longer.exe"), marked.bytes);
  const RunResult result = Run({"inspect", "longer.exe"});
  EXPECT_EQ(result.status, 1);
  // One byte more than the 3000 encoded fails: the end marker ends decoding at 3000, short of
  // 3001.
  EXPECT_NE(result.out.find("FAIL  payload32: offset"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("end marker stops decoding after 3000 bytes"), std::string::npos) << result.out;

  // A file that cannot be read gives status 1 and its name on stderr.
  const RunResult missing = Run({"inspect", "missing.exe"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read missing.exe"), std::string::npos) << missing.err;
}

// ---- extract ----

struct ExtractRow {
  const char* what;
  std::vector<std::string> build;                           // besides --stub and -o
  std::vector<std::pair<std::string, std::string>> parts;  // extract's option, the build input it gives back
};

// In every row --data-outside comes last and --data-inside second to last; the test reads the two
// sizes from those places.
const std::vector<ExtractRow> kExtracts = {
    {"both builds, data inside and after",
     {"--setup32", "s32.bin", "--setup64", "s64.bin", "--extra-inside", "inside.bin", "--extra-outside", "outside.bin"},
     {{"--payload32", "s32.bin"}, {"--payload64", "s64.bin"}, {"--data-inside", "inside.bin"},
      {"--data-outside", "outside.bin"}}},
    {"the 32-bit build alone, 64-bit Windows refused, detached, other LZMA settings",
     {"--setup32", "s32.bin", "--refuse-64bit", "--detached", "--end-marker", "--lc", "0", "--lp", "2", "--pb", "0",
      "--dictionary-size", "4K", "--lzma-preset", "9", "--extra-outside", "outside.bin"},
     {{"--payload32", "s32.bin"}, {"--data-inside", "empty.bin"}, {"--data-outside", "outside.bin"}}},
    {"the 64-bit build alone, with texts",
     {"--setup64", "s64.bin", "--system-text", "Not on %USER%.", "--architecture-text", "Not here.",
      "--extra-inside", "inside.bin"},
     {{"--payload64", "s64.bin"}, {"--data-inside", "inside.bin"}, {"--data-outside", "empty.bin"}}},
};

TEST_F(PackageBuilderCli, ExtractGivesBackTheInputsOfABuild) {
  WriteAll(In("stub.exe"), packagewriter::MinimalStub(2048));
  WriteAll(In("s32.bin"), fixtures::SetupProgram(70000, 32));
  WriteAll(In("s64.bin"), fixtures::SetupProgram(50000, 64, fixtures::Program64()));
  Bytes inside = fixtures::SetupProgram(30000, 7);
  inside[0] = 'P';  // not a program: any data
  WriteAll(In("inside.bin"), inside);
  WriteAll(In("outside.bin"), std::string(1234, 'o'));
  // empty.bin is what extract must give back for data the build did not get.
  WriteAll(In("empty.bin"), "");
  for (const ExtractRow& row : kExtracts) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> build = {"build", "--stub", "stub.exe", "-o", "package.exe"};
    build.insert(build.end(), row.build.begin(), row.build.end());
    ASSERT_EQ(Run(build).status, 0);

    std::vector<std::string> extract = {"extract", "package.exe"};
    // Each part goes to out-NAME, is compared with NAME and removed, so the next row starts clean.
    for (const auto& [option, input] : row.parts) extract.insert(extract.end(), {option, "out-" + input});
    const RunResult result = Run(extract);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // One line on stdout for each file extracted.
    EXPECT_EQ(static_cast<size_t>(std::count(result.out.begin(), result.out.end(), '\n')), row.parts.size())
        << result.out;
    for (const auto& [option, input] : row.parts) {
      EXPECT_TRUE(ReadAll(In("out-" + input)) == ReadAll(In(input))) << option;
      fs::remove(In("out-" + input));
    }

    // inspect shows the same two ranges: the data after the range ends
    // the file, the data inside ends where it begins.
    const uint64_t end = fs::file_size(In("package.exe"));
    // With the row order above: in the first row 1234 bytes after and 30000 inside, so the inside
    // range starts at end - 31234 and the after range at end - 1234.
    const uint64_t outside = fs::file_size(In(row.parts.back().second));
    const uint64_t insideSize = fs::file_size(In(row.parts[row.parts.size() - 2].second));
    const std::string text = Run({"inspect", "package.exe"}).out;
    EXPECT_NE(text.find("Data the loader does not read\n  Inside the range   offset " +
                        std::to_string(end - outside - insideSize) + ", " + std::to_string(insideSize) +
                        " bytes\n  After the range    offset " + std::to_string(end - outside) + ", " +
                        std::to_string(outside) + " bytes\n"),
              std::string::npos)
        << text;
    const json data = json::parse(Run({"inspect", "package.exe", "--json"}).out).at("data");
    EXPECT_EQ(data.at("outside"), (json{{"offset", end - outside}, {"size", outside}})) << data;
    // problem is null when the ranges agree.
    EXPECT_EQ(data.at("problem"), nullptr) << data;
  }
}

struct BadExtractRow {
  const char* what;
  std::vector<std::string> arguments;  // after "extract"
  const char* error;                   // part of the one line on stderr
};

const std::vector<BadExtractRow> kBadExtracts = {
    {"a changed byte in the checksum range", {"changed.exe", "--data-outside", "x.bin"}, "checksum does not match"},
    {"a package cut short", {"cut.exe", "--data-inside", "x.bin"}, "cut short"},
    {"records outside the package", {"outside.exe", "--data-inside", "x.bin"}, "point outside it"},
    {"no package in the file", {"stub.exe", "--data-inside", "x.bin"}, "carries no setup package"},
    {"no 64-bit payload", {"refuses64.exe", "--payload64", "x.exe"}, "has no 64-bit payload (its offset is 0xFFFFFFFF)"},
    {"no 32-bit payload", {"only64.exe", "--payload32", "x.exe"}, "has no 32-bit payload"},
    {"a payload that does not decode, after data that would",
     {"longer.exe", "--data-inside", "x.bin", "--payload32", "x.exe"}, "does not decode to the stated size"},
    {"nothing asked for", {"good.exe"}, "nothing to extract"},
    {"no package named", {"--data-inside", "x.bin"}, "extract needs a FILE"},
    {"the package as output", {"good.exe", "--payload32", "good.exe"}, "is the package"},
    {"one output twice", {"good.exe", "--payload32", "x.bin", "--data-inside", "x.bin"}, "given twice"},
    {"an output folder that does not exist", {"good.exe", "--payload32", "none/x.exe"}, "does not exist"},
    {"a package that does not exist", {"missing.exe", "--payload32", "x.exe"}, "cannot read missing.exe"},
};

TEST_F(PackageBuilderCli, ExtractRefusesWithOneLineAndWritesNothing) {
  packagewriter::PackagePlan plan;
  plan.stub = packagewriter::MinimalStub();
  plan.setup32 = fixtures::SetupProgram(kPayloadSize, 32);
  plan.extraInside = Bytes(100, 'i');
  plan.extraOutside = Bytes(100, 'o');
  packagewriter::BuiltPackage good = packagewriter::BuildPackage(plan);
  WriteAll(In("good.exe"), good.bytes);
  WriteAll(In("stub.exe"), plan.stub);
  Bytes changed = good.bytes;
  // One byte of the 32-bit payload, inside the checksum range.
  changed[good.header.Payload32().FileOffset + 10] ^= 1;
  WriteAll(In("changed.exe"), changed);
  // One byte short of the whole package.
  WriteAll(In("cut.exe"), Bytes(good.bytes.begin(), good.bytes.end() - 1));
  packagewriter::BuiltPackage outside = good;
  // EndOfData one past the checksum range's end, so the records point outside the package.
  loader::WriteLittle32(outside.header.Bytes + loader::header_offset::EndOfData, good.checksumRangeEnd + 1);
  packagewriter::Rewrite(outside);
  WriteAll(In("outside.exe"), outside.bytes);
  packagewriter::BuiltPackage longer = good;
  // Stated 100 bytes more than the payload decodes to.
  SetDescriptor(longer, loader::header_offset::Payload32, 2, kPayloadSize + 100);
  WriteAll(In("longer.exe"), longer.bytes);
  packagewriter::PackagePlan refuses = plan;
  // A package that refuses 64-bit Windows, whose 64-bit offset the expected error gives as
  // 0xFFFFFFFF.
  refuses.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
  WriteAll(In("refuses64.exe"), packagewriter::BuildPackage(refuses).bytes);
  packagewriter::PackagePlan only64 = plan;
  // No 32-bit build, a 64-bit one in its place.
  only64.setup32.reset();
  only64.setup64 = fixtures::SetupProgram(kPayloadSize, 64, fixtures::Program64());
  WriteAll(In("only64.exe"), packagewriter::BuildPackage(only64).bytes);

  // The longer.exe row asks for the data inside before the failing payload; ExpectRefused still
  // demands the folder unchanged, so not even the data that could be extracted may be written.
  for (const BadExtractRow& row : kBadExtracts) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> arguments = {"extract"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ExpectRefused(arguments, row.error);
  }
}

}  // namespace
