// Every locale: a loader, temporary folder or "/temp" folder whose name the
// ANSI code page cannot spell is reached through its short (8.3) form, and
// paths in a double-byte code page split by characters, never at a second
// byte 0x5C. Where the code page spells a path exactly nothing changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/simulated/SimulatedWindows.h"
#include "run/Paths.h"
#include "run/SimulatedProcess.h"
#include "tests/support/Packages.h"

namespace {

// ソフト.exe in code page 932: ソ is 83 5C, its second byte a backslash's.
const std::string kSoftware932 = "\x83\x5C\x83\x74\x83\x67.exe";

const packagewriter::BuiltPackage& Package() {
  static const packagewriter::BuiltPackage package = packagewriter::BuildPackage(fixtures::DefaultPlan());
  return package;
}

// Puts the package at `ansiPath` (the file as the ANSI calls find it) and
// makes the administrator's direct start, which shows the current directory.
void InstallAt(sim::SimulatedWindows& win, const std::string& ansiPath) {
  win.administrator = true;
  win.modulePath = ansiPath;
  fixtures::InstallLoader(win, Package());
}

std::string Str(const platform::AnsiString& s) { return std::string(s.Text(), s.Length()); }

// Short names of the volume: none, C:\Users\IVAN~1 for C:\Users\Иван, or that
// one with GetShortPathNameW failing (a folder on the way may not be listed).
enum class ShortNames { None, Ivan, CallFails };

struct LoaderPathCase {
  const char* what;
  std::string unicodePath;  // UTF-8
  bool wideCalls;           // false: Windows 95, 98 and ME
  ShortNames shortNames;
  // A started run: the loader's path as the setup program gets it, and its
  // current directory; "" for a run that ends with PackageDamaged.
  std::string argument0;
  std::string directory;
  bool asksShortForm;
};

TEST(UnspelledLoaderPath, TakesTheShortFormWhereTheVolumeHasOne) {
  const std::string ivan = "C:\\Users\\Иван\\Downloads\\setup.exe";
  const std::string ivanShort = "C:\\Users\\IVAN~1\\Downloads\\setup.exe";
  // Folders whose short forms make paths of 260 characters, the most the
  // ANSI calls take, and 261.
  const std::string folder260(234, 'd');
  const std::string folder261(235, 'd');
  const LoaderPathCase cases[] = {
      {"Cyrillic folder on 1252", ivan, true, ShortNames::Ivan, ivanShort, "C:\\Users\\IVAN~1\\Downloads\\", true},
      {"no short names on the volume: as before, the '?' path cannot be opened", ivan, true, ShortNames::None, "",
       "", true},
      {"the short form cannot be had: as before", ivan, true, ShortNames::CallFails, "", "", true},
      {"a short form that the code page still cannot spell: as before", "C:\\Users\\Иван\\Загрузки\\setup.exe", true,
       ShortNames::Ivan, "", "", true},
      {"Windows 95, 98 and ME, without the wide calls: as before", ivan, false, ShortNames::Ivan, "", "", false},
      {"Windows 95, 98 and ME, a path the code page spells: started without the wide calls",
       "C:\\Users\\José\\Downloads\\setup.exe", false, ShortNames::Ivan, "C:\\Users\\Jos\xE9\\Downloads\\setup.exe",
       "C:\\Users\\Jos\xE9\\Downloads\\", false},
      {"spelled exactly by 1252: the path as GetModuleFileNameA gives it, no short form asked",
       "C:\\Users\\José\\Downloads\\setup.exe", true, ShortNames::Ivan, "C:\\Users\\Jos\xE9\\Downloads\\setup.exe",
       "C:\\Users\\Jos\xE9\\Downloads\\", false},
      {"a short form of 260 characters", "C:\\Users\\Иван\\" + folder260 + "\\setup.exe", true, ShortNames::Ivan,
       "C:\\Users\\IVAN~1\\" + folder260 + "\\setup.exe", "C:\\Users\\IVAN~1\\" + folder260 + "\\", true},
      {"a short form of 261 characters: as before", "C:\\Users\\Иван\\" + folder261 + "\\setup.exe", true,
       ShortNames::Ivan, "", "", true},
  };
  for (const LoaderPathCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimulatedWindows win;
    const std::string spelled = win.AnsiFormOf(c.unicodePath);
    // The file as the ANSI calls find it: Иван by its short name. A name that
    // is left unspelled has no ANSI form: the file is put elsewhere.
    std::string held = spelled;
    if (held.find("????") != std::string::npos) held.replace(held.find("????"), 4, "IVAN~1");
    InstallAt(win, held.find('?') == std::string::npos ? held : ivanShort);
    win.SetUnicodeModulePath(c.unicodePath);
    win.SetArguments("/S");
    win.hasWideCalls = c.wideCalls;
    if (c.shortNames != ShortNames::None) win.shortPaths["C:\\Users\\Иван"] = "C:\\Users\\IVAN~1";
    win.shortPathFails = c.shortNames == ShortNames::CallFails;

    const sim::ProcessResult result = loader::RunLoaderProcess();
    EXPECT_EQ(result.exitCode, 0u);
    // LoaderPath is taken anew at each use, and each use asks again.
    EXPECT_EQ(win.CountEvents("GetShortPathNameW C:\\Users\\") > 0, c.asksShortForm);
    if (c.argument0.empty()) {
      ASSERT_EQ(win.messageBoxes.size(), 1u);
      EXPECT_EQ(win.messageBoxes[0].caption, spelled);
      EXPECT_NE(win.messageBoxes[0].text.find("damaged"), std::string::npos);
      continue;
    }
    ASSERT_EQ(win.launches.size(), 1u);
    EXPECT_TRUE(win.messageBoxes.empty());
    EXPECT_EQ(win.launches[0].commandLine, "\"C:\\Temp\\setup.exe\" \"" + c.argument0 + "\" /S");
    EXPECT_EQ(win.launches[0].currentDirectory, c.directory);
    EXPECT_FALSE(win.Exists("C:\\Temp\\setup.exe"));
  }
}

struct FolderCase {
  const char* what;
  const char* tempPath;     // UTF-8, what GetTempPathW reports
  const char* commandLine;  // UTF-8, the whole command line
  const char* copy;         // where the copy is written; "" for TempCopyFailed
};

TEST(UnspelledTemporaryFolder, TakesTheShortFormOfTheFolder) {
  const FolderCase cases[] = {
      {"TEMP under a Cyrillic user name", "C:\\Users\\Иван\\AppData\\Local\\Temp\\",
       "\"C:\\Downloads\\setup.exe\"", "C:\\Users\\IVAN~1\\AppData\\Local\\Temp\\setup.exe"},
      {"/temp with a Cyrillic folder", "C:\\Temp\\", "\"C:\\Downloads\\setup.exe\" /temp C:\\Сборка /S",
       "C:\\SBORKA~1\\setup.exe"},
      {"/temp with a quoted Cyrillic folder and a space", "C:\\Temp\\",
       "\"C:\\Downloads\\setup.exe\" /temp \"C:\\Сборка\\\" /S", "C:\\SBORKA~1\\setup.exe"},
      // The UTF-16 units of П, Р, О and Т end in the bytes 0x1F, 0x20, 0x1E and
      // 0x22: read a byte at a time, a control character, a space and a quote.
      {"/temp with a Cyrillic folder of letters whose low bytes split arguments", "C:\\Temp\\",
       "\"C:\\Downloads\\setup.exe\" /temp C:\\ПРОТОКОЛ /S", "C:\\PROTOK~1\\setup.exe"},
      {"/temp and its Cyrillic folder apart by the control character U+0001", "C:\\Temp\\",
       "\"C:\\Downloads\\setup.exe\" /temp\x01" "C:\\Сборка /S", "C:\\SBORKA~1\\setup.exe"},
      {"/temp with a Cyrillic folder that has no short form: as before", "C:\\Temp\\",
       "\"C:\\Downloads\\setup.exe\" /temp C:\\Почта", ""},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimulatedWindows win;
    InstallAt(win, "C:\\Downloads\\setup.exe");
    win.AddFolder("C:\\Users\\IVAN~1\\AppData\\Local\\Temp");
    win.AddFolder("C:\\SBORKA~1");
    win.AddFolder("C:\\PROTOK~1");
    win.shortPaths["C:\\Users\\Иван"] = "C:\\Users\\IVAN~1";
    win.shortPaths["C:\\Сборка"] = "C:\\SBORKA~1";
    win.shortPaths["C:\\ПРОТОКОЛ"] = "C:\\PROTOK~1";
    win.SetUnicodeTempPath(c.tempPath);
    win.SetUnicodeCommandLine(c.commandLine);

    loader::RunLoaderProcess();
    if (*c.copy == 0) {
      ASSERT_EQ(win.messageBoxes.size(), 1u);
      EXPECT_NE(win.messageBoxes[0].text.find("temporary copy"), std::string::npos);
      EXPECT_GE(win.FindEvent("CreateFileA write C:\\?????\\setup.exe"), 0);
      continue;
    }
    ASSERT_EQ(win.launches.size(), 1u);
    EXPECT_EQ(win.launches[0].commandLine.find("\"" + std::string(c.copy) + "\" \"C:\\Downloads\\setup.exe\""), 0u)
        << win.launches[0].commandLine;
  }
}

TEST(DoubleBytePaths, SplitByCharactersNeverAtASecondByte) {
  struct Row {
    uint32_t codePage;
    std::string path, folder, name;
    bool endsWithBackslash;
  };
  const Row rows[] = {
      {932, "C:\\dl\\" + kSoftware932, "C:\\dl\\", kSoftware932, false},
      {932, "C:\\\x83\x5C", "C:\\", "\x83\x5C", false},
      {932, "C:\\\x83\x5C\\", "C:\\\x83\x5C\\", "", true},
      {932, "\x83\x5C\x83\x5C", "", "\x83\x5C\x83\x5C", false},
      // B3 5C is one character in 936 (砛) and in 950 (許).
      {936, "C:\\dl\\\xB3\x5C.exe", "C:\\dl\\", "\xB3\x5C.exe", false},
      {950, "C:\\\xB3\x5C", "C:\\", "\xB3\x5C", false},
      // A single-byte code page: every 0x5C is a backslash, as before.
      {1252, "C:\\dl\\\x83\x5C" "a", "C:\\dl\\\x83\\", "a", false},
      {1252, "C:\\\x83\x5C", "C:\\\x83\\", "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    sim::SimulatedWindows win;
    win.codePage = r.codePage;
    EXPECT_EQ(Str(loader::FolderPart(r.path.c_str())), r.folder);
    EXPECT_EQ(Str(loader::NamePart(r.path.c_str())), r.name);
    EXPECT_EQ(loader::NameStart(r.path.c_str()) == r.path.size(), r.endsWithBackslash);
  }
}

TEST(DoubleBytePaths, JapaneseLoaderNameOnCodePage932) {
  struct Row {
    const char* what;
    std::string arguments, copy;
  };
  const Row rows[] = {
      {"copy named like the loader in the temporary folder", "", "C:\\Temp\\" + kSoftware932},
      {"a /temp folder whose last character ends in 0x5C gets its backslash", "/temp C:\\\x83\x5C",
       "C:\\\x83\x5C\\" + kSoftware932},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sim::SimulatedWindows win;
    win.codePage = 932;
    win.AddFolder("C:\\\x83\x5C");
    InstallAt(win, "C:\\dl\\" + kSoftware932);
    win.SetArguments(r.arguments);

    loader::RunLoaderProcess();
    ASSERT_EQ(win.launches.size(), 1u);
    EXPECT_TRUE(win.messageBoxes.empty());
    const std::string tail = r.arguments.empty() ? "" : " " + r.arguments;
    EXPECT_EQ(win.launches[0].commandLine, "\"" + r.copy + "\" \"C:\\dl\\" + kSoftware932 + "\"" + tail);
    EXPECT_EQ(win.launches[0].currentDirectory, "C:\\dl\\");
    EXPECT_EQ(win.CountEvents("GetShortPathNameW"), 0u);
  }
}

TEST(SimulatedNames, FoldCaseBeyondAsciiAsNtfsDoes) {
  struct Row {
    uint32_t codePage;
    std::string stored, asked;
    bool same;
  };
  const Row rows[] = {
      {1252, "C:\\Users\\Jos\xE9\\Temp\\setup.exe", "C:\\UserS\\jOs\xC9\\TEmp\\SEtup.eXe", true},
      {1252, "C:\\\x9A\x9C\x9E\xFF", "C:\\\x8A\x8C\x8E\x9F", true},
      {1252, "C:\\\xF7", "C:\\\xD7", false},  // division and multiplication signs
      {932, "C:\\\x82\x81\x83\xBF\x84\x70\x84\x80", "C:\\\x82\x60\x83\x9F\x84\x40\x84\x4F", true},
      {932, "C:\\\x83\x61", "C:\\\x83\x41", false},  // a second byte is no letter
      {1251, "C:\\\xE0\xFF\xB8", "C:\\\xC0\xDF\xA8", true},  // а я ё, А Я Ё
      {1253, "C:\\\xE1\xF3\xF2", "C:\\\xC1\xD3\xF2", true},  // α σ ς: final sigma keeps its form
      {1250, "C:\\\x9A\xB3\xF8", "C:\\\x8A\xA3\xD8", true},  // š ł ř
      {936, "C:\\\xA3\xE1\xA6\xC1", "C:\\\xA3\xC1\xA6\xA1", true},  // full-width a, Greek alpha
      {949, "C:\\\xA5\xE1", "C:\\\xA5\xC1", true},  // Greek alpha
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.asked);
    sim::SimulatedWindows win;
    win.codePage = r.codePage;
    win.AddFile(r.stored, "x");
    EXPECT_EQ(win.Exists(r.asked), r.same);
  }
}

TEST(SimulatedNames, ACopyTakenInAnotherCaseBeyondAsciiIsNumbered) {
  sim::SimulatedWindows win;
  InstallAt(win, "C:\\Downloads\\setup.exe");
  win.tempPath = "C:\\Users\\Jos\xE9\\Temp\\";
  win.AddFile("C:\\UserS\\jOs\xC9\\TEmp\\SEtup.eXe", "someone else's");
  loader::RunLoaderProcess();
  ASSERT_EQ(win.launches.size(), 1u);
  EXPECT_EQ(win.launches[0].commandLine.find("\"C:\\Users\\Jos\xE9\\Temp\\setup2.exe\""), 0u);
}

}  // namespace
