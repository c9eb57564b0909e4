// The simulated Windows where the other tests lean on it: a fault here would
// make them pass or fail for the wrong reason.
#include "platform/simulated/SimulatedWindows.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

using platform::InvalidHandle;

TEST(SimulatedFiles, PathsIgnoreTheCaseOfLettersAndStartFromTheCurrentDirectory) {
  sim::SimulatedWindows win;
  win.AddFile("C:\\Downloads\\Setup.EXE", "MZ");
  win.AddFile("C:\\Work\\data.bin", "xyz");

  EXPECT_TRUE(win.Exists("c:\\downloads\\setup.exe"));
  EXPECT_TRUE(win.IsFolder("C:\\TEMP\\"));  // a trailing backslash names the folder
  platform::Handle file = platform::OpenFileForReading("c:\\DOWNLOADS\\setup.exe");
  EXPECT_NE(file, InvalidHandle());
  platform::CloseHandle(file);

  platform::Handle relative = platform::OpenFileForReading("DATA.bin");
  ASSERT_NE(relative, InvalidHandle());
  char bytes[3];
  EXPECT_EQ(platform::ReadFile(relative, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "xyz");
  platform::CloseHandle(relative);

  // One file, whatever the case of the name it was written under.
  EXPECT_EQ(win.Files(), (std::vector<std::string>{"C:\\Downloads\\Setup.EXE", "C:\\Work\\data.bin"}));
}

// Found under Wine: paths as the ANSI file calls take them.
TEST(SimulatedFiles, TrailingDotsAndSpacesAndTheLengthTheAnsiCallsTake) {
  struct Row {
    const char* path;
    bool opens;
  };
  const std::string folder = "C:\\Temp\\";
  const Row rows[] = {
      {"C:\\Temp\\Work.\\a.exe", true},    // a folder name loses one trailing dot
      {"C:\\Temp\\Work..\\a.exe", false},  // but only one
      {"C:\\Temp\\Work \\a.exe", false},   // and no space
      {"C:\\Temp\\Work\\a.exe. .", true},  // the last name loses its dots and spaces
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    sim::SimulatedWindows win;
    win.AddFile("C:\\Temp\\Work\\a.exe", "MZ");
    platform::Handle file = platform::OpenFileForReading(row.path);
    EXPECT_EQ(file != InvalidHandle(), row.opens);
    if (file != InvalidHandle()) platform::CloseHandle(file);
    platform::Handle search = platform::FindFirstFileA(row.path);
    EXPECT_EQ(search != InvalidHandle(), row.opens);
    if (search != InvalidHandle()) platform::FindClose(search);
  }

  // 260 characters are taken, 261 are not: neither created, found nor deleted.
  for (size_t length : {260u, 261u}) {
    SCOPED_TRACE(length);
    sim::SimulatedWindows win;
    const std::string name(length - folder.size() - 6, 'o');
    win.AddFolder(folder + name);
    const std::string path = folder + name + "\\a.exe";
    ASSERT_EQ(path.size(), length);
    win.AddFile(path, "MZ");
    platform::Handle search = platform::FindFirstFileA(path.c_str());
    EXPECT_EQ(search != InvalidHandle(), length == 260);
    if (search != InvalidHandle()) platform::FindClose(search);
    platform::DeleteFileA(path.c_str());
    EXPECT_EQ(win.Exists(path), length == 261);
    platform::Handle file = platform::CreateFileForWriting(path.c_str());
    EXPECT_EQ(file != InvalidHandle(), length == 260);
    if (file != InvalidHandle()) platform::CloseHandle(file);
  }
}

// A copy whose full path has 260 characters is written, but neither
// CreateProcessA nor the shell finds it (seed 1, scenarios 46, 499, 670 and
// 774 of the fidelity runs); the full path counts, not the text given.
TEST(SimulatedProcesses, NoRoadStartsAProgramOf260Characters) {
  struct Row {
    size_t length;      // of the program's full path
    const char* given;  // the folder as the command line spells it
    bool starts;
  };
  const Row rows[] = {
      {259, "C:\\Temp\\", true},
      {260, "C:\\Temp\\", false},
      {259, "C:\\Temp\\.\\", true},  // given as 261 characters
      {260, "C:\\Temp\\x\\..\\", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    SCOPED_TRACE(row.given);
    sim::SimulatedWindows win;
    const std::string name(row.length - std::string("C:\\Temp\\\\a.exe").size(), 'o');
    win.AddFolder("C:\\Temp\\x");
    win.AddFolder("C:\\Temp\\" + name);
    win.AddFile("C:\\Temp\\" + name + "\\a.exe", "MZ");
    const std::string program = row.given + name + "\\a.exe";
    std::string commandLine = "\"" + program + "\" /S";
    platform::ProcessInformation info{};
    EXPECT_EQ(platform::CreateProcessA(&commandLine[0], "C:\\Temp\\", info), row.starts);
    platform::ShellExecuteRecord record{"open", program.c_str(), "/S", nullptr};
    EXPECT_EQ(platform::ShellExecuteExA(record), row.starts);
  }
}

// The ANSI calls convert a name before they use it: a lead byte whose second
// byte the code page has no character for becomes '?' on 936, 949 and 950,
// and no file takes that name; 932 puts U+30FB instead, a valid character.
TEST(SimulatedFiles, ANameWithADoubleByteCharacterTheCodePageLacks) {
  struct Row {
    uint32_t codePage;
    const char* path;
    bool created;
  };
  const Row rows[] = {
      {936, "C:\\Temp\\\xD5\x5C.exe", true},  // 誠.exe
      {936, "C:\\Temp\\\xCA" "2.exe", false},
      {949, "C:\\Temp\\\x81" "2.exe", false},
      {950, "C:\\Temp\\\xA5" "2.exe", false},
      {932, "C:\\Temp\\\x81" "2.exe", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    sim::SimulatedWindows win;
    win.codePage = row.codePage;
    platform::Handle file = platform::CreateFileForWriting(row.path);
    EXPECT_EQ(file != InvalidHandle(), row.created);
    if (file != InvalidHandle()) platform::CloseHandle(file);
  }
}

TEST(SimulatedFiles, CreatingAFileNeedsItsFolderAndNeverMakesOne) {
  sim::SimulatedWindows win;
  EXPECT_EQ(platform::CreateFileForWriting("D:\\Scratch\\setup.exe"), InvalidHandle());
  EXPECT_EQ(platform::CreateFileForWriting("C:\\Temp\\Missing\\setup.exe"), InvalidHandle());
  EXPECT_FALSE(win.Exists("C:\\Temp\\Missing"));
  EXPECT_FALSE(win.Exists("D:\\"));

  platform::Handle file = platform::CreateFileForWriting("C:\\Temp\\setup.exe");
  ASSERT_NE(file, InvalidHandle());
  platform::CloseHandle(file);
  EXPECT_TRUE(win.Exists("C:\\Temp\\setup.exe"));
}

TEST(SimulatedFiles, ShortWritesShortReadsAndANegativeMoveThatFails) {
  sim::SimulatedWindows win;
  win.writeLimit = 3;
  platform::Handle file = platform::CreateFileForWriting("C:\\Temp\\a.bin");
  ASSERT_NE(file, InvalidHandle());
  EXPECT_EQ(platform::WriteFile(file, "abcdef", 6), 3u);
  platform::CloseHandle(file);
  EXPECT_EQ(win.FileBytes("C:\\Temp\\a.bin"), "abc");

  win.AddFile("C:\\Temp\\b.bin", "0123456789");
  win.readLimit = 4;
  file = platform::OpenFileForReading("C:\\Temp\\b.bin");
  char bytes[10];
  platform::SetFilePointer(file, 2);
  platform::SetFilePointer(file, -1);  // fails: the position stays at 2
  EXPECT_EQ(platform::ReadFile(file, bytes, 10), 4u);
  EXPECT_EQ(std::string(bytes, 4), "2345");
  win.readLimit = -1;
  platform::SetFilePointer(file, 8);
  EXPECT_EQ(platform::ReadFile(file, bytes, 10), 2u);  // what is there, up to the end
  platform::CloseHandle(file);
}

TEST(SimulatedText, CodePage1252RoundTrip) {
  sim::SimulatedWindows win;
  // Euro sign, S caron, y diaeresis, A, and the unassigned 0x81 kept as U+0081.
  const char ansi[] = "\x80\x8A\xFF" "A\x81";
  const uint16_t wide[] = {0x20AC, 0x0160, 0x00FF, 'A', 0x0081};
  uint16_t units[5] = {};
  ASSERT_EQ(platform::MultiByteToWideChar(1252, ansi, 5, units, 5), 5);
  EXPECT_EQ(std::vector<uint16_t>(units, units + 5), std::vector<uint16_t>(wide, wide + 5));
  char back[5] = {};
  ASSERT_EQ(platform::WideCharToMultiByte(1252, wide, 5, back, 5), 5);
  EXPECT_EQ(std::string(back, 5), std::string(ansi, 5));

  // A character the code page lacks becomes its best fit where there is one
  // (alpha, A macron, infinity), else '?' (the arrow, a kanji).
  const uint16_t lacking[] = {0x03B1, 0x0100, 0x221E, 0x2192, 0x65E5};
  char fitted[5] = {};
  EXPECT_EQ(platform::WideCharToMultiByte(1252, lacking, 5, fitted, 5), 5);
  EXPECT_EQ(std::string(fitted, 5), "aA8??");
}

TEST(SimulatedText, CodePage932PutsBestFitsWithOneOrTwoBytes) {
  sim::SimulatedWindows win;
  win.codePage = 932;
  // e acute and the yen sign take one byte, the cent sign the full-width
  // one's two; a Hangul syllable has none and becomes '?'; ソ is its own.
  const uint16_t wide[] = {0x00E9, 0x00A5, 0x00A2, 0xD55C, 0x30BD};
  char ansi[16] = {};
  const int32_t n = platform::WideCharToMultiByte(932, wide, 5, ansi, sizeof ansi);
  EXPECT_EQ(std::string(ansi, n > 0 ? static_cast<size_t>(n) : 0), "e\x5C\x81\x91?\x83\x5C");
}

// Places where Windows' tables differ from the common mappings of these code
// pages, each once a difference found against Wine (the whole comparison is
// the fidelity.codepages test), and a character of each other code page.
TEST(SimulatedText, CodePagesConvertAsWindowsTablesSay) {
  struct Row {
    uint32_t codePage;
    const char* bytes;
    uint16_t unit;
  };
  const Row exact[] = {
      {932, "\x80", 0x0080},      // no character in the common mapping, U+30FB there
      {932, "\xA0", 0xF8F0},      // nor 0xA0 to 0xFF beyond the katakana
      {932, "\xFF", 0xF8F3},
      {936, "\xA1\x40", 0xE4C6},  // user-defined characters: private use
      {949, "\xC9\xA1", 0xE000},
      {950, "\x81\x40", 0xEEB8},
      {950, "\xF9\xF9", 0x2550},  // two bytes decode to U+2550; Windows puts these
      {874, "\xA1", 0x0E01},       // Thai ko kai
      {1250, "\x8A", 0x0160},      // S caron, at another place than in 1252
      {1251, "\xC0", 0x0410},      // Cyrillic A
      {1253, "\xC1", 0x0391},      // Greek Alpha
      {1254, "\xD0", 0x011E},      // G breve
      {1255, "\xE0", 0x05D0},      // alef
      {1256, "\xC7", 0x0627},      // alef
      {1257, "\xC0", 0x0104},      // A ogonek
      {1258, "\xC3", 0x0102},      // A breve
  };
  for (const Row& row : exact) {
    SCOPED_TRACE(row.codePage);
    SCOPED_TRACE(row.unit);
    sim::SimulatedWindows win;
    win.codePage = row.codePage;
    const int32_t size = static_cast<int32_t>(strlen(row.bytes));
    uint16_t unit = 0;
    EXPECT_EQ(platform::MultiByteToWideChar(row.codePage, row.bytes, size, &unit, 1), 1);
    EXPECT_EQ(unit, row.unit);
    const uint16_t wide[] = {row.unit, 0};
    char bytes[8] = {};
    bool lossy = true;
    EXPECT_EQ(platform::WideCharToAnsiExactly(wide, bytes, sizeof bytes, &lossy), size + 1);
    EXPECT_EQ(std::string(bytes), row.bytes);
    EXPECT_FALSE(lossy);
  }

  // Best fits where best fits are allowed; without them the default
  // character, and the conversion counts as lossy. The common mapping puts
  // 0x815C for the em dash and 0x7E for the overline on 932, one way only;
  // Windows has neither.
  const Row fitted[] = {
      {932, "?", 0x2014}, {932, "?", 0x203E}, {936, "\xA1\xE9", 0x00A2}, {949, "A", 0x00C0}, {950, "!", 0x00A1},
      {1251, "A", 0x00C0}, {1253, "?", 0x0410}, {874, "?", 0x00E9},
  };
  for (const Row& row : fitted) {
    SCOPED_TRACE(row.codePage);
    SCOPED_TRACE(row.unit);
    sim::SimulatedWindows win;
    win.codePage = row.codePage;
    char bytes[8] = {};
    const int32_t n = platform::WideCharToMultiByte(row.codePage, &row.unit, 1, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0), row.bytes);
    const uint16_t wide[] = {row.unit, 0};
    bool lossy = false;
    EXPECT_EQ(platform::WideCharToAnsiExactly(wide, bytes, sizeof bytes, &lossy), 2);
    EXPECT_EQ(std::string(bytes), "?");
    EXPECT_TRUE(lossy);
  }
}

TEST(SimulatedText, CharNextStepsOverALeadByteAndNeverPastTheEnd) {
  sim::SimulatedWindows win;
  win.codePage = 932;
  const char text[] = "\x82\xA0x";
  EXPECT_EQ(platform::CharNextA(text), text + 2);
  const char cut[] = "\x82";  // a lead byte right before the NUL
  EXPECT_EQ(platform::CharNextA(cut), cut + 1);
  EXPECT_EQ(platform::CharNextA(cut + 1), cut + 1);

  win.codePage = 1252;
  EXPECT_EQ(platform::CharNextA(text), text + 1);
}

TEST(SimulatedHeap, CountsBytesInUseAndTheirPeak) {
  sim::SimulatedWindows win;
  void* a = platform::HeapAlloc(100);
  void* b = platform::HeapAlloc(50);
  platform::HeapFree(a);
  b = platform::HeapReAlloc(b, 70);
  EXPECT_EQ(win.heapInUse, 70u);
  EXPECT_EQ(win.heapPeak, 150u);

  win.heapLimit = 100;
  EXPECT_EQ(platform::HeapAlloc(31), nullptr);
  EXPECT_EQ(platform::HeapReAlloc(b, 101), nullptr);  // and b stays as it was
  EXPECT_EQ(win.heapInUse, 70u);
  platform::HeapFree(b);
  EXPECT_EQ(win.heapInUse, 0u);
}

TEST(SimulatedProcess, ExitProcessUnwindsToTheTestAndClosesWhatWasOpen) {
  sim::SimulatedWindows win;
  win.AddFile("C:\\Temp\\held.bin", "x");
  bool ranOn = false;
  const sim::ProcessResult ended = sim::RunProcess([&] {
    platform::OpenFileForReading("C:\\Temp\\held.bin");
    platform::ExitProcess(0);
    ranOn = true;
  });
  EXPECT_TRUE(ended.exitProcessCalled);
  EXPECT_EQ(ended.exitCode, 0u);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(win.events.back(), "ExitProcess 0");
  EXPECT_EQ(win.filesOpenAtExit, std::vector<std::string>{"C:\\Temp\\held.bin"});

  // The ended process's handle is gone, so the file can go too.
  const sim::ProcessResult returned = sim::RunProcess([] { platform::DeleteFileA("C:\\Temp\\held.bin"); });
  EXPECT_FALSE(returned.exitProcessCalled);
  EXPECT_FALSE(win.Exists("C:\\Temp\\held.bin"));
}

}  // namespace
