#include "tests/fidelity/Scenario.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>

#include "package/StubTypes.h"
#include "tools/loader-simulator/CodePage1252.h"

namespace fidelity {
namespace {

using packagewriter::Bytes;

// A generator for one scenario, seeded from the run's seed and the index.
class Dice {
 public:
  Dice(uint64_t seed, uint32_t index) : engine_(Mix(seed) ^ Mix(0x9E3779B97F4A7C15ull + index)) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(static_cast<uint32_t>(items.size()))]; }

 private:
  static uint64_t Mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::mt19937_64 engine_;
};

// What Wine 8 reports to the 32-bit loader, whose manifest names Windows
// Vista to 10, for each preset; and NT versions with service packs that it
// takes from the registry.
const std::vector<WindowsChoice>& WindowsChoices() {
  static const std::vector<WindowsChoice> kChoices = {
      {"win95", 4, 0, 1, 0},          {"win98", 4, 10, 1, 0},         {"winme", 4, 90, 1, 0},
      {"nt40", 4, 0, 2, 6},           {"win2k", 5, 0, 2, 4},          {"winxp", 5, 1, 2, 3},
      {"vista", 6, 0, 2, 2},          {"win7", 6, 1, 2, 1},           {"win8", 6, 2, 2, 0},
      {"win81", 6, 3, 2, 0},          {"win10", 10, 0, 2, 0},         {"win10", 10, 0, 2, 0},
      {"win10", 10, 0, 2, 0},         {"nt:5.0:2195:0", 5, 0, 2, 0},  {"nt:5.0:2195:1", 5, 0, 2, 1},
      {"nt:5.0:2195:2", 5, 0, 2, 2},  {"nt:5.0:2195:3", 5, 0, 2, 3},  {"nt:5.0:2195:4", 5, 0, 2, 4},
      {"nt:4.0:1381:3", 4, 0, 2, 3},  {"nt:5.1:2600:2", 5, 1, 2, 2},  {"nt:5.2:3790:1", 5, 2, 2, 1},
  };
  return kChoices;
}

std::optional<std::string> PickReleaseId(Dice& dice) {
  switch (dice.Below(8)) {
    case 0: return std::nullopt;
    case 1: return std::string(63, '1') + '\0';  // the longest that fits the loader's buffer
    case 2: return std::string(64, '2') + '\0';  // one byte too long: the read fails
    case 3: return dice.Pick<std::string>({"abc", "19H2", "", " 1903", "1809x", "4294967297"}) + '\0';
    default:
      return dice.Pick<std::string>({"1507", "1511", "1607", "1703", "1709", "1803", "1809", "1903", "2004",
                                     "2009", "0", "65536"}) +
             '\0';
  }
}

// A folder for "/temp" and the relative path under the case folder it names
// (empty when it lies elsewhere).
struct TempFolder {
  std::string argument;
  std::string relative;
};

// Folder and loader names for scenarios with names outside ASCII: on 1252
// Cyrillic, which it cannot spell, and a name with an accent, which it can;
// on the double-byte code pages names whose second byte is 0x5C where the
// code page has such characters (932 ソ, 表, 能; 936 乗, 誠; 950 許, 功, 蓋),
// names in another script it cannot spell (Korean on 932, 936 and 950; Thai
// and simplified Chinese on 949), and both in one name. A loader name
// without an extension is never also a folder name: the two would be one
// path in the case folder.
struct ForeignNames {
  std::vector<std::string> folders;
  std::vector<std::string> loaderNames;
};

const ForeignNames& ForeignNamesOf(uint32_t codePage) {
  static const std::map<uint32_t, ForeignNames> kNames = {
      {1252,
       {{"Иван", "Сборка", "Пользователь", "Café Иван", "José"},
        {"Программа.exe", "установка.exe", "Иванов", "café.exe"}}},
      {932, {{"ソフト", "表", "能力", "한글", "ソ한", "データ"}, {"ソフト.exe", "表.exe", "能", "설치.exe", "ソ한.exe"}}},
      {936, {{"乗", "誠实", "软件", "한글", "乗한", "设置"}, {"乗.exe", "软件.exe", "誠", "설치.exe", "乗한.exe"}}},
      {949,
       {{"한글", "프로그램", "ไทย", "软件", "한ไทย", "設定"}, {"설치.exe", "프로그램.exe", "한", "软件.exe", "한ไทย.exe"}}},
      {950, {{"許", "功能", "軟體", "한글", "許한", "蓋子"}, {"許.exe", "功能.exe", "蓋", "설치.exe", "許한.exe"}}},
  };
  return kNames.at(codePage);
}

const std::vector<std::string>& ForeignFolders(uint32_t codePage) { return ForeignNamesOf(codePage).folders; }

const std::vector<std::string>& ForeignLoaderNames(uint32_t codePage) { return ForeignNamesOf(codePage).loaderNames; }

// The loader's folder and name and the temporary folder, some of them
// outside ASCII.
void PickNames(Dice& dice, Scenario& s) {
  if (dice.Chance(40)) s.loaderFolder = dice.Pick(ForeignFolders(s.codePage)) + "\\";
  if (dice.Chance(40)) s.loaderName = dice.Pick(ForeignLoaderNames(s.codePage));
  if (dice.Chance(35)) s.tempFolder = dice.Pick(ForeignFolders(s.codePage)) + "\\Temp";
}

TempFolder PickTempFolder(Dice& dice, const Scenario& s) {
  const std::string& caseFolder = s.caseFolder;
  std::string slashed = caseFolder + "\\t";
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (s.unicode && dice.Chance(35)) {
    const std::string name = dice.Pick(ForeignFolders(s.codePage));
    return dice.Chance(50) ? TempFolder{caseFolder + "\\" + name, name + "\\"}
                           : TempFolder{caseFolder + "\\" + name + "\\", name + "\\"};
  }
  if (!s.unicode && dice.Chance(12)) {
    // A folder whose copy's path is about as long as the ANSI calls take.
    const size_t length = 256 + dice.Below(8), fixed = caseFolder.size() + 2 + s.loaderName.size();
    const std::string name = "L" + std::string(length - fixed - 1, 'o');
    return {caseFolder + "\\" + name, name + "\\"};
  }
  if (dice.Chance(10)) return {caseFolder + "\\t.", "t\\"};  // a name ending in a dot
  switch (dice.Below(11)) {
    case 0: return {caseFolder + "\\t", "t\\"};
    case 1: return {caseFolder + "\\t\\", "t\\"};
    case 2: return {"work", "work\\"};
    case 3: return {"\"" + caseFolder + "\\with space\"", "with space\\"};
    case 4: return {slashed, "t\\"};                                    // forward slashes
    case 5: return {caseFolder + "\\\\t", "t\\"};                          // a doubled backslash
    case 6: return {"..\\" + caseFolder.substr(7) + "\\t", "t\\"};         // up and back down
    case 7: return {caseFolder.substr(2) + "\\t", "t\\"};                 // rooted, no drive letter
    case 8: return {"/silent", "-"};  // a switch taken as the folder: C:\silent\, outside the case folder
    case 9: return {caseFolder + "\\.\\t", "t\\"};                         // a dot folder
    default: return {caseFolder + "\\missing\\deeper", "missing\\deeper\\"};
  }
}

std::string Separator(Dice& dice) { return dice.Pick<std::string>({" ", " ", " ", "  ", "\t", " \t "}); }

// The arguments, and the folder under the case folder the copy most likely goes to.
void PickArguments(Dice& dice, Scenario& s, std::string& copyFolder) {
  static const std::vector<std::string> kTokens = {
      "/S",     "/s",         "/silent", "/SILENT",  "/Silent",   "/silent=1",      "/s:",          "-s",
      "/32",    "/32",        "-32",     "/32x",     "/3",        "/tempdir",       "-temp",        "/temp:",
      "alpha",  "x=1",        "C:\\some\\path", "\"two words\"", "\"a\tb\"", "\"\"", "\"\"abc", "a\"b c\"d",
      "\"/S\"", "\"/32\"",    "\\\"x",   "\"\"\"\"",  "caf\xE9",   "\"a\"\"b\"", "end\""};
  std::vector<std::string> tokens;
  const uint32_t count = dice.Below(4);
  // With UTF-8 names a token's byte above 0x7F is the character 1252 reads.
  for (uint32_t i = 0; i < count; ++i) {
    const std::string& token = dice.Pick(kTokens);
    tokens.push_back(s.unicode ? simulator::CodePage1252ToUtf8(token) : token);
  }

  const std::string tempFolder = s.tempFolder + "\\";
  copyFolder = tempFolder;
  const std::string temp = dice.Pick<std::string>({"/temp", "/temp", "/TEMP", "/Temp"});
  switch (dice.Below(8)) {
    case 0: case 1: case 2: break;
    case 3:
      tokens.push_back(temp);  // last: the loader's own folder
      copyFolder = s.loaderFolder;
      break;
    case 4: case 5: {
      const TempFolder folder = PickTempFolder(dice, s);
      tokens.insert(tokens.begin() + dice.Below(static_cast<uint32_t>(tokens.size()) + 1), temp + Separator(dice) + folder.argument);
      copyFolder = folder.relative == "-" ? tempFolder : folder.relative;
      if (copyFolder != "missing\\deeper\\" && dice.Chance(80)) s.existing.push_back(copyFolder);
      break;
    }
    case 6: {
      const TempFolder first = PickTempFolder(dice, s), second = PickTempFolder(dice, s);
      tokens.push_back(temp + " " + first.argument + Separator(dice) + "/temp " + second.argument);
      copyFolder = second.relative == "-" ? tempFolder : second.relative;
      if (first.relative != "-") s.existing.push_back(first.relative);
      if (copyFolder != "missing\\deeper\\") s.existing.push_back(copyFolder);
      break;
    }
    default: {
      const TempFolder folder = PickTempFolder(dice, s);
      tokens.push_back(temp + " " + folder.argument + " " + temp);  // the last-argument rule wins
      copyFolder = s.loaderFolder;
      break;
    }
  }

  std::string text;
  for (const std::string& token : tokens) text += Separator(dice) + token;
  if (dice.Chance(5)) text += dice.Pick<std::string>({" \"", " \"open run", " \"\""});
  if (!text.empty() && text[0] != ' ') text = " " + text;
  s.arguments = text;
}

void PickTakenNames(Dice& dice, Scenario& s, const std::string& copyFolder) {
  if (!dice.Chance(25)) return;
  const std::string& name = s.loaderName;
  const size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
  auto numbered = [&](int n) { return name.substr(0, dot) + std::to_string(n) + name.substr(dot); };
  const uint32_t taken = dice.Chance(10) ? 10 : 1 + dice.Below(3);
  for (uint32_t n = 1; n <= taken; ++n) {
    // The name in other letters: Windows finds it all the same. (The folder
    // keeps its letters: the harness makes it on a file system that tells
    // them apart.)
    std::string taken = n == 1 ? name : numbered(static_cast<int>(n));
    if (dice.Chance(20))
      for (char& c : taken) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string entry = copyFolder + taken;
    if (dice.Chance(30)) entry += "\\";  // a folder takes the name too
    if (copyFolder == s.loaderFolder && n == 1) continue;  // the loader itself
    s.existing.push_back(entry);
  }
  if (!copyFolder.empty() && copyFolder != s.tempFolder + "\\") s.existing.push_back(copyFolder);
}

std::u16string Text(const std::string& ascii) { return packagewriter::TextFromUtf8(ascii); }

std::u16string PickText(Dice& dice) {
  return Text(dice.Pick<std::string>({"", "This product needs another Windows.",
                                      "%USER% is not supported.  %user% users: please upgrade.",
                                      "%USER% twice: %USER%, and %user% once.", "Other forms: %User% %USER %user%",
                                      "Line one\nLine two\n", "Caf\xC3\xA9 ferm\xC3\xA9 \xE2\x82\xAC 5",
                                      "Outside the code page: \xC4\x81 \xC5\x8D \xE2\x86\x92 \xE6\x97\xA5"}));
}

// Breaks the built package. Returns a note, or "" when it is left whole.
std::string Break(Dice& dice, packagewriter::BuiltPackage& built) {
  uint8_t* h = built.header.Bytes;
  auto fixed = [&](const std::string& what) {
    packagewriter::Rewrite(built, true);
    return what + ", checksum made right";
  };
  switch (dice.Below(12)) {
    case 0: {
      // A cut inside the executable image leaves nothing Windows starts.
      const uint32_t image = built.locator.HeaderOffset();
      const size_t at = image + dice.Below(built.packageEnd - image);
      built.bytes.resize(at);
      return "cut at " + std::to_string(at);
    }
    case 1:
      h[0] = static_cast<uint8_t>(225 + dice.Below(31));
      return fixed("properties byte " + std::to_string(h[0]));
    case 2:
      loader::WriteLittle32(h + 1, 0x80000000u + dice.Below(1000));
      return fixed("dictionary size of 2 GiB or more");
    case 3: {
      const unsigned at = dice.Chance(50) ? 26 : 38;
      loader::WriteLittle32(h + at, loader::ReadLittle32(h + at) + (dice.Chance(50) ? 1 : -1));
      return fixed("decompressed size at header byte " + std::to_string(at) + " changed by one");
    }
    case 4: {
      const unsigned at = dice.Chance(50) ? 22 : 34;
      loader::WriteLittle32(h + at, static_cast<uint32_t>(built.bytes.size()));
      return fixed("compressed size at header byte " + std::to_string(at) + " past the end");
    }
    case 5: {
      const unsigned at = dice.Chance(50) ? 58 : 64;
      loader::WriteLittle32(h + at, static_cast<uint32_t>(built.bytes.size()) - dice.Below(4));
      loader::WriteLittle16(h + at + 4, static_cast<uint16_t>(1 + dice.Below(30)));
      return fixed("message at header byte " + std::to_string(at) + " past the end");
    }
    case 6:
      h[17] = static_cast<uint8_t>(dice.Below(256));
      h[7 + dice.Below(5)] |= static_cast<uint8_t>(1u << dice.Below(8));
      return fixed("elevation mode " + std::to_string(h[17]) + " and unnamed systems");
    case 7: {
      const size_t at = built.locator.HeaderOffset() + dice.Below(built.checksumRangeEnd - built.locator.HeaderOffset());
      built.bytes[at] ^= static_cast<uint8_t>(1 + dice.Below(255));
      return "byte " + std::to_string(at) + " changed";
    }
    case 8:
      for (int i = 0; i < 4; ++i) built.locator.Bytes[i] = 0;
      packagewriter::Rewrite(built, false);
      return "HeaderOffset 0";
    default: return "";
  }
}

void PickPackage(Dice& dice, const RunSetup& setup, Scenario& s) {
  packagewriter::PackagePlan package;
  package.stub = setup.stub;
  std::string note;
  switch (dice.Below(7)) {
    case 0: package.setup32 = setup.setup32; note = "32-bit build"; break;
    case 1: package.setup64 = setup.setup64; note = "64-bit build"; break;
    case 2:
      package.setup32 = setup.setup32;
      package.without64 = packagewriter::Declare64::RefuseOn64BitWindows;
      note = "32-bit build, refuses 64-bit Windows";
      break;
    default: package.setup32 = setup.setup32; package.setup64 = setup.setup64; note = "both builds"; break;
  }
  if (dice.Chance(50)) {
    package.supportedSystems = 0;
    for (unsigned element : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 63u})
      if (dice.Chance(75)) package.supportedSystems |= 1ull << element;
  }
  if (dice.Chance(40)) {
    package.minReleaseId = static_cast<uint16_t>(dice.Pick<uint32_t>({0, 1507, 1809, 1903, 2009, 20000}));
    package.maxReleaseId = static_cast<uint16_t>(dice.Pick<uint32_t>({0, 1809, 2004, 9999, 65535}));
  }
  package.elevationMode = static_cast<uint8_t>(dice.Pick<uint32_t>({0, 1, 2, 0, 1, 2, 3, 200}));
  package.architectureMessage = PickText(dice);
  package.systemMessage = PickText(dice);
  if (dice.Chance(20)) package.extraInside = Bytes(dice.Below(200), 0xA5);
  if (dice.Chance(20)) package.extraOutside = Bytes(dice.Below(200), 0x5A);
  if (dice.Chance(20)) package.trailing = Bytes(1 + dice.Below(3000), 0x33);
  package.detached = dice.Chance(10);
  package.lzma.preset = dice.Below(2);
  package.lzma.dictionarySize = dice.Pick<uint32_t>({4096, 65536, 1u << 20});
  package.lzma.lc = dice.Below(4);
  package.lzma.lp = dice.Below(5 - package.lzma.lc) % 3;
  package.lzma.pb = dice.Below(5);
  package.lzma.endMarker = dice.Chance(30);

  packagewriter::BuiltPackage built = packagewriter::BuildPackage(package);
  if (dice.Chance(30)) {
    const std::string broken = Break(dice, built);
    if (!broken.empty()) note += "; " + broken;
  }
  if (package.detached) note += "; detached";
  if (!package.trailing.empty()) note += "; data after the package";
  s.package = std::move(built.bytes);
  s.packageNote = note;
}

// `bytes` with backslashes doubled and other bytes as \xHH; UTF-8 stays as
// it is.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string Printable(const std::string& bytes, bool utf8) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || (c > 0x7E && !(utf8 && c >= 0x80))) {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Scenario MakeScenario(const RunSetup& setup, uint32_t index) {
  Dice dice(setup.seed, index);
  Scenario s;
  s.index = index;
  // The suffix keeps a number put into the loader's path from naming another
  // scenario's folder.
  s.caseFolder = "C:\\fid\\" + std::to_string(index) + "-case";
  s.loaderName = dice.Pick<std::string>({"setup.exe", "setup.exe", "setup.exe", "Setup Program.exe", "install.exe",
                                         "a.exe", "SETUP.EXE", "install", "x.y.exe", "a"});
  // A fifth on the double-byte code pages (932 most), whose Wine sessions
  // run apart; on 1252 a quarter with names outside ASCII.
  s.codePage = dice.Chance(20) ? dice.Pick<uint32_t>({932, 932, 936, 949, 950}) : 1252;
  s.unicode = s.codePage != 1252 || dice.Chance(25);
  if (s.unicode) PickNames(dice, s);
  s.windows = dice.Pick(WindowsChoices());
  s.releaseId = PickReleaseId(dice);
  s.administrator = dice.Chance(50);
  std::string copyFolder;
  PickArguments(dice, s, copyFolder);
  PickTakenNames(dice, s, copyFolder);
  PickPackage(dice, setup, s);
  return s;
}

std::vector<uint32_t> SampledIndices(uint64_t seed, uint32_t count) {
  Dice dice(~seed, 0);
  std::vector<uint32_t> indices;
  // Numbers of 1 to 10 digits in turn, up to the last index a count can
  // reach; an index drawn twice is left out, and the turn passes on.
  for (uint32_t turn = 0; indices.size() < count; ++turn) {
    const uint32_t digits = 1 + turn % 10;
    uint64_t low = 0, high = 10;
    for (uint32_t d = 1; d < digits; ++d) low = high, high *= 10;
    high = std::min<uint64_t>(high, 0xFFFFFFFFull);
    const uint32_t index = static_cast<uint32_t>(low + dice.Below(static_cast<uint32_t>(high - low)));
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
  }
  return indices;
}

std::vector<std::string> Scenario::ShortNameQueries() const {
  std::vector<std::string> paths = {LoaderPath(), TempFolder()};
  for (const std::string& entry : existing) paths.push_back(caseFolder + "\\" + entry);
  std::vector<std::string> queries;
  auto add = [&queries](const std::string& prefix) {
    bool known = false;
    for (const std::string& query : queries) known = known || query == prefix;
    if (!known) queries.push_back(prefix);
  };
  for (std::string path : paths) {
    if (path.back() == '\\') path.pop_back();
    // Every folder from the one below the drive's root: C:\fid, the case
    // folder (from index 1000 on its name has more than eight characters and
    // a short form of its own) and each one below.
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
      add(path.substr(0, at == std::string::npos ? path.size() : at));
      if (at == std::string::npos) break;
    }
  }
  return queries;
}

simulator::SimulatorOptions SimulatedView(const RunSetup& setup, const Scenario& s, const ShortPaths& shortPaths) {
  simulator::SimulatorOptions o;
  if (s.unicode) {
    o.codePage = s.codePage;
    o.shortPaths = shortPaths;
  }
  o.majorVersion = s.windows.major;
  o.minorVersion = s.windows.minor;
  o.platformId = s.windows.platformId;
  o.servicePackMajor = s.windows.servicePack;
  if (s.releaseId) {
    o.releaseIdForm = simulator::SimulatorOptions::ReleaseIdForm::RawBytes;
    o.releaseId = *s.releaseId;
  } else {
    o.releaseIdForm = simulator::SimulatorOptions::ReleaseIdForm::Missing;
  }
  o.wow64 = setup.wow64;
  o.administrator = s.administrator;
  o.loaderPath = s.LoaderPath();
  o.tempPath = s.TempFolder();
  o.existingPaths.push_back(s.TempFolder());
  if (!s.loaderFolder.empty()) o.existingPaths.push_back(s.LoaderFolder());
  for (const std::string& path : s.existing) o.existingPaths.push_back(s.caseFolder + "\\" + path);
  if (!s.arguments.empty()) o.arguments = s.arguments.substr(1);
  return o;
}

std::string Describe(const Scenario& s) {
  std::string text = "code page " + std::to_string(s.codePage) + ", " + s.windows.setting + (s.administrator ? ", administrator" : ", restricted user");
  text += s.releaseId ? ", ReleaseId \"" + Printable(*s.releaseId) + "\"" : ", no ReleaseId";
  text += ", loader " + Printable(s.LoaderPath(), s.unicode) + ", arguments \"" + Printable(s.arguments, s.unicode) + "\"";
  if (s.tempFolder != "tmp") text += ", TEMP " + Printable(s.TempFolder(), s.unicode);
  if (!s.existing.empty()) {
    text += ", existing";
    for (const std::string& path : s.existing) text += " " + Printable(path, s.unicode);
  }
  return text + ", package: " + s.packageNote;
}

std::string SimulatorCommand(const RunSetup& setup, const Scenario& s, const std::string& packageFile,
                             const ShortPaths& shortPaths) {
  const simulator::SimulatorOptions o = SimulatedView(setup, s, shortPaths);
  std::string hex;
  for (unsigned char c : o.releaseId) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  std::string command = "loader-simulator " + ShellQuoted(packageFile) + " --windows " +
                        std::to_string(o.majorVersion) + "." + std::to_string(o.minorVersion) + " --platform-id " +
                        std::to_string(o.platformId) + " --service-pack " + std::to_string(o.servicePackMajor);
  command += s.releaseId ? " --release-id-hex " + (hex.empty() ? std::string("00") : hex) : " --no-release-id";
  command += setup.wow64 ? " --wow64" : " --no-wow64";
  command += s.administrator ? " --admin" : " --no-admin";
  command += " --loader-path " + ShellQuoted(o.loaderPath) + " --temp " + ShellQuoted(o.tempPath);
  for (const std::string& path : o.existingPaths) command += " --exists " + ShellQuoted(path);
  if (o.codePage) command += " --code-page " + std::to_string(*o.codePage);
  for (const auto& [longPath, shortPath] : o.shortPaths)
    command += " --short-path " + ShellQuoted(longPath + "=" + shortPath);
  if (o.arguments) command += " --command-line " + ShellQuoted(*o.arguments);
  return command;
}

}  // namespace fidelity
