#include "run/SimulatedProcess.h"
#include "tools/loader-simulator/Simulation.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "package/StubTypes.h"
#include "platform/simulated/SimulatedWindows.h"
#include "run/Paths.h"
#include "run/StubCore.h"
#include "tools/common/ProgramImage.h"
#include "tools/loader-simulator/CodePage1252.h"

namespace simulator {
namespace {

const char kCurrentVersionKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
// The event the simulated Windows records when the copy is created, before its path.
const std::string kCreateCopyEvent = "CreateFileA write ";

// The folder part of an ANSI path, split by the characters of the current
// simulated Windows's code page.
std::string FolderPart(const std::string& path) {
  const platform::AnsiString folder = loader::FolderPart(platform::AnsiString(path.data(), path.size()));
  return std::string(folder.Text(), folder.Length());
}

// The names of a path, split at its backslashes (a UTF-8 path: no character
// holds the byte of a backslash).
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  for (size_t start = 0;;) {
    const size_t end = path.find('\\', start);
    names.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

// The short paths given, and those of their folders: the short path of a
// file names the short forms of all its folders, so a folder whose name
// differs from its short form there takes that form. Throws
// std::invalid_argument for a short path with another number of names than
// its long path, or for two short forms of one path.
std::map<std::string, std::string> WithFolderShortPaths(const std::map<std::string, std::string>& given) {
  std::map<std::string, std::string> all = given;
  for (const auto& [longPath, shortPath] : given) {
    const std::vector<std::string> longNames = Names(longPath), shortNames = Names(shortPath);
    if (longNames.size() != shortNames.size())
      throw std::invalid_argument("--short-path=" + longPath + "=" + shortPath +
                                  ": the short path names another number of folders");
    std::string longFolder = longNames[0], shortFolder = shortNames[0];
    for (size_t i = 1; i + 1 < longNames.size(); ++i) {
      longFolder += "\\" + longNames[i];
      shortFolder += "\\" + shortNames[i];
      if (longNames[i] == shortNames[i]) continue;
      const auto [known, added] = all.emplace(longFolder, shortFolder);
      if (!added && known->second != shortFolder)
        throw std::invalid_argument("--short-path gives " + longFolder + " two short forms, " + known->second +
                                    " and " + shortFolder);
    }
  }
  return all;
}

// The whole short path held for `longPath`, or null.
const std::string* ShortPathOf(const sim::SimulatedWindows& win, const std::string& longPath) {
  const auto known = win.shortPaths.find(longPath);
  return known != win.shortPaths.end() ? &known->second : nullptr;
}

// The last name of a path.
std::string LastName(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The path by which the ANSI calls reach the UTF-8 path `utf8`: spelled in the
// code page where it can be, else through short names. Each file or folder
// whose name the code page cannot spell and that has no short form given
// gets one, as GetShortPathNameW gives it: the name's first ASCII letters and
// digits (others as '_', at most six), '~' and the lowest number free in its
// folder, then its extension's ASCII letters and digits (at most three). Its
// whole short path names its folders by their short forms where they have
// them.
std::string AnsiPath(sim::SimulatedWindows& win, const std::string& utf8) {
  std::string longPath, ansiPath, shortPath;
  const std::vector<std::string> names = Names(utf8);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string separator = i == 0 ? "" : "\\";
    longPath += separator + name;
    const std::string spelled = win.AnsiFormOf(name);
    if (const std::string* known = ShortPathOf(win, longPath)) {
      // Its own short name where the code page cannot spell the name: the
      // folders above keep the names they are held under.
      ansiPath += separator + (spelled.find('?') != std::string::npos ? LastName(*known) : spelled);
      shortPath = *known;
      continue;
    }
    if (spelled.find('?') == std::string::npos) {
      ansiPath += separator + spelled;
      shortPath += separator + spelled;
      continue;
    }
    const size_t dot = name.rfind('.');
    auto ascii = [](const std::string& text, size_t most) {
      std::string out;
      for (char c : text) {
        if (out.size() == most) break;
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (keep || static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) == 0xC0)
          out += keep ? static_cast<char>(toupper(c)) : '_';
      }
      return out;
    };
    const std::string base = ascii(name.substr(0, dot), 6);
    const std::string extension = dot == std::string::npos ? "" : "." + ascii(name.substr(dot + 1), 3);
    for (int n = 1;; ++n) {
      const std::string own = separator + base + "~" + std::to_string(n) + extension;
      bool taken = win.Exists(ansiPath + own);
      for (const auto& entry : win.shortPaths) taken = taken || entry.second == shortPath + own;
      if (!taken) {
        ansiPath += own;
        shortPath += own;
        break;
      }
    }
    win.shortPaths[longPath] = shortPath;
  }
  return ansiPath;
}

// The program a launch record started: the shell's file, or the quoted
// first token of the direct command line.
std::string StartedFile(const sim::LaunchRecord& launch) {
  if (launch.road == sim::LaunchRecord::Road::Shell) return launch.file;
  const std::string& line = launch.commandLine;
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return line.substr(0, line.find(' '));
}

// Which build the copy is: by its size against the two descriptors, and when
// both have that size, by where the loader read its compressed bytes from.
int PayloadBits(const sim::SimulatedWindows& win, const std::vector<uint8_t>& package, uint64_t copySize) {
  loader::PackageHeader header;
  if (!ReadPackageHeader(package, header)) return 0;
  const loader::PayloadDescriptor p32 = header.Payload32(), p64 = header.Payload64();
  const bool fits32 = p32.DecompressedSize == copySize, fits64 = p64.DecompressedSize == copySize;
  if (fits32 != fits64) return fits32 ? 32 : 64;
  if (!fits32) return 0;
  // The decoder's one read of the compressed bytes, the last read before the
  // copy is created, and the move of the file position before it.
  const ptrdiff_t created = win.FindEvent(kCreateCopyEvent);
  ptrdiff_t read = (created < 0 ? static_cast<ptrdiff_t>(win.events.size()) : created) - 1;
  while (read >= 0 && win.events[static_cast<size_t>(read)].compare(0, 9, "ReadFile ") != 0) --read;
  ptrdiff_t move = read - 1;
  while (move >= 0 && win.events[static_cast<size_t>(move)].compare(0, 15, "SetFilePointer ") != 0) --move;
  if (move >= 0) {
    for (const auto& candidate : {std::make_pair(32, p32), std::make_pair(64, p64)}) {
      const std::string distance = std::to_string(static_cast<int32_t>(candidate.second.FileOffset));
      if (win.events[static_cast<size_t>(move)] == "SetFilePointer " + distance &&
          win.events[static_cast<size_t>(read)] == "ReadFile " + std::to_string(candidate.second.CompressedSize))
        return candidate.first;
    }
  }
  return 32;  // two descriptors alike in every respect the loader uses
}

void Configure(sim::SimulatedWindows& win, const SimulatorOptions& options, const std::vector<uint8_t>& package) {
  // With --code-page the texts are UTF-8: the ANSI calls see them in that code
  // page, the wide calls as they are, and the file system holds them under
  // the names the ANSI calls can open.
  const bool utf8 = options.codePage.has_value();
  if (utf8) win.codePage = *options.codePage;
  if (utf8) win.shortPaths = WithFolderShortPaths(options.shortPaths);
  auto ansi = [&win, utf8](const std::string& text) { return utf8 ? win.AnsiFormOf(text) : text; };
  auto reachable = [&win, utf8](const std::string& path) { return utf8 ? AnsiPath(win, path) : path; };

  const std::string loaderPath = reachable(options.loaderPath);
  win.modulePath = ansi(options.loaderPath);
  if (utf8) win.wideModulePath = options.loaderPath;
  // Started from Explorer, a program's current folder is its own folder.
  win.currentDirectory = FolderPart(loaderPath);
  std::string commandLine = "\"" + options.loaderPath + "\"";
  if (options.arguments) commandLine += " " + *options.arguments;
  if (utf8) {
    win.SetUnicodeCommandLine(commandLine);
  } else {
    win.commandLine = commandLine;
  }

  win.tempPath = ansi(options.tempPath);
  if (utf8) win.wideTempPath = options.tempPath;
  // Windows keeps its temporary folder in place. Text that names no folder
  // the simulated Windows can hold is still what the call reports.
  try {
    if (!options.tempPath.empty()) win.AddFolder(reachable(options.tempPath));
  } catch (const std::invalid_argument&) {
  }

  win.versionQueryFails = options.versionQueryFails;
  win.version.MajorVersion = options.majorVersion;
  win.version.MinorVersion = options.minorVersion;
  win.version.PlatformId = options.platformId;
  win.servicePackQueryFails = options.servicePackQueryFails;
  win.servicePackMajor = options.servicePackMajor;

  switch (options.releaseIdForm) {
    case SimulatorOptions::ReleaseIdForm::Text: win.SetReleaseId(ansi(options.releaseId)); break;
    case SimulatorOptions::ReleaseIdForm::RawBytes:
      win.SetRegistryValue(kCurrentVersionKey, "ReleaseId", options.releaseId);
      break;
    case SimulatorOptions::ReleaseIdForm::Missing: win.RemoveRegistryValue(kCurrentVersionKey, "ReleaseId"); break;
  }

  win.hasIsWow64Process = options.hasIsWow64Process;
  win.wow64 = options.RunsUnderWow64();
  win.hasCheckTokenMembership = options.hasCheckTokenMembership;
  win.administrator = options.administrator;
  win.networkDrives = options.networkDrives;
  for (auto& drive : win.networkDrives) drive.second = ansi(drive.second);

  for (const std::string& given : options.existingPaths) {
    const std::string path = reachable(given);
    try {
      if (given.back() == '\\') {
        win.AddFolder(path);
      } else {
        win.AddFile(path, std::string());
      }
    } catch (const std::invalid_argument& error) {
      throw std::invalid_argument("--exists=" + (utf8 ? given : CodePage1252ToUtf8(path)) + ": " + error.what());
    }
  }

  win.openFails = options.openFails;
  win.createFails = options.createFails;
  if (options.writeShort) win.writeLimit = 0;
  win.startFails = options.startFails;

  // Last, so that no --exists replaces it.
  try {
    win.AddFile(loaderPath, package);
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument("the loader's path " + (utf8 ? options.loaderPath : CodePage1252ToUtf8(loaderPath)) +
                                ": " + error.what());
  }
}

// The simulated Windows starts any copy that begins with "MZ"; a real one
// also reads its headers, and refuses a program for another machine or a
// newer Windows.
std::string WhyRealWindowsRefuses(const SimulatorOptions& options, const std::string& copy) {
  if (options.versionQueryFails) return "";  // no version to hold it against
  const std::vector<uint8_t> head(copy.begin(),
                                  copy.begin() + static_cast<std::ptrdiff_t>(std::min(copy.size(), programimage::kHeadBytes)));
  return programimage::WhyNotStarted(programimage::ReadProgramImage(head), options.majorVersion, options.minorVersion,
                                     options.RunsUnderWow64());
}

// ANSI bytes of the simulated Windows as UTF-8, for messages and notes.
std::string Shown(const sim::SimulatedWindows& win, const SimulatorOptions& options, const std::string& bytes) {
  return options.codePage ? win.Utf8Of(bytes) : CodePage1252ToUtf8(bytes);
}

void AddNotes(const sim::SimulatedWindows& win, const SimulatorOptions& options, SimulationResult& result) {
  if (result.errorName == "TempCopyFailed" && !options.createFails && !options.writeShort) {
    const ptrdiff_t create = win.FindEvent(kCreateCopyEvent);
    if (create >= 0) {
      const std::string path = win.events[static_cast<size_t>(create)].substr(kCreateCopyEvent.size());
      const std::string folder = FolderPart(path);
      if (!folder.empty() && !win.IsFolder(folder))
        result.notes.push_back("the folder " + Shown(win, options, folder) +
                               " does not exist in the simulated Windows; --exists=" + Shown(win, options, folder) +
                               " makes it");
    }
  }
  if (result.errorName == "LaunchFailed" && !options.startFails && !win.failedStarts.empty()) {
    const std::string copy = win.FileBytes(StartedFile(win.failedStarts.front()));
    if (copy.compare(0, 2, "MZ") != 0)
      result.notes.push_back("the setup program does not begin with \"MZ\", so Windows does not start it");
  }
  if (!result.notStartedBecause.empty())
    result.notes.push_back("a real Windows " + std::to_string(options.majorVersion) + "." +
                           std::to_string(options.minorVersion) + (options.RunsUnderWow64() ? " (64-bit)" : " (32-bit)") +
                           " will not start the setup program, so the run ends in LaunchFailed: " +
                           result.notStartedBecause);
  if (result.outcome == SimulationResult::Outcome::Ended)
    result.notes.push_back("the loader ended without a message and without a start, as it does when the heap "
                           "refuses a block");
}

}  // namespace

std::string ResultUtf8(const SimulationResult& result, const std::string& text) {
  return result.textIsUtf8 ? text : CodePage1252ToUtf8(text);
}

std::string FatalErrorName(const std::string& text) {
  static const std::pair<loader::FatalError, const char*> kErrors[] = {
      {loader::FatalError::PackageDamaged, "PackageDamaged"},
      {loader::FatalError::PackageTruncated, "PackageTruncated"},
      {loader::FatalError::TempCopyFailed, "TempCopyFailed"},
      {loader::FatalError::LaunchFailed, "LaunchFailed"},
  };
  for (const auto& error : kErrors)
    if (text == loader::FatalErrorText(error.first)) return error.second;
  return "";
}

bool ReadPackageHeader(const std::vector<uint8_t>& package, loader::PackageHeader& header) {
  if (package.size() < loader::kLocatorOffset + sizeof(loader::PackageLocator)) return false;
  loader::PackageLocator locator;
  memcpy(locator.Bytes, package.data() + loader::kLocatorOffset, sizeof locator.Bytes);
  const uint64_t at = locator.HeaderOffset();
  if (at == 0 || at + sizeof header.Bytes > package.size()) return false;
  memcpy(header.Bytes, package.data() + at, sizeof header.Bytes);
  return true;
}

SimulationResult Simulate(const SimulatorOptions& options, const std::vector<uint8_t>& package) {
  sim::SimulatedWindows win;
  Configure(win, options, package);

  // The copy is deleted once the setup program ends: keep its bytes while it runs.
  std::string copyBytes;
  bool copySeen = false;
  win.whileSetupRuns = [&](const sim::LaunchRecord& launch) {
    copyBytes = win.FileBytes(StartedFile(launch));
    copySeen = true;
  };

  loader::RunLoaderProcess();

  SimulationResult result;
  if (!win.messageBoxes.empty()) {
    const sim::MessageBoxRecord& box = win.messageBoxes.front();
    result.text = box.text;
    result.caption = box.caption;
    result.style = box.style;
    result.boxCount = win.messageBoxes.size();
    result.errorName = FatalErrorName(box.text);
    result.outcome = result.errorName.empty() ? SimulationResult::Outcome::Message : SimulationResult::Outcome::Fatal;
  } else if (!win.launches.empty()) {
    const sim::LaunchRecord& launch = win.launches.front();
    result.outcome = SimulationResult::Outcome::Launch;
    result.temporaryCopy = StartedFile(launch);
    result.shellRoad = launch.road == sim::LaunchRecord::Road::Shell;
    result.commandLine = launch.commandLine;
    result.currentDirectory = launch.currentDirectory;
    result.verb = launch.verb;
    result.parameters = launch.parameters;
    result.waits = launch.waitedFor;
    result.deletesCopy = win.FindEvent("DeleteFileA " + result.temporaryCopy) >= 0;
    if (!copySeen) copyBytes = win.FileBytes(result.temporaryCopy);
    result.payloadBits = PayloadBits(win, package, copyBytes.size());
    result.notStartedBecause = WhyRealWindowsRefuses(options, copyBytes);
  }
  if (options.codePage) {
    for (std::string* text : {&result.text, &result.caption, &result.temporaryCopy, &result.commandLine,
                              &result.currentDirectory, &result.verb, &result.parameters}) {
      *text = win.Utf8Of(*text);
    }
    result.textIsUtf8 = true;
  }
  result.filesAfter = win.Files();
  AddNotes(win, options, result);
  return result;
}

std::string DescribeWindows(const SimulatorOptions& options) {
  std::string text = options.versionQueryFails
                         ? "version query fails"
                         : std::to_string(options.majorVersion) + "." + std::to_string(options.minorVersion) +
                               ", platform " + std::to_string(options.platformId);
  if (!options.hasIsWow64Process) {
    text += ", 32-bit (no IsWow64Process)";
  } else {
    text += options.RunsUnderWow64() ? ", 64-bit (WOW64)" : ", 32-bit";
  }
  if (options.codePage) text += ", code page " + std::to_string(*options.codePage);
  if (!options.hasCheckTokenMembership) {
    text += ", no CheckTokenMembership";
  } else {
    text += options.administrator ? ", administrator" : ", not an administrator";
  }
  return text;
}

}  // namespace simulator
