// The wide calls of the simulated kernel32 (GetModuleFileNameW,
// GetShortPathNameW, GetCommandLineW, GetTempPathW) and the names behind them
// that the ANSI code page cannot spell.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/simulated/State.h"
#include "platform/unicode/UnicodeText.h"

namespace sim {

namespace {

// Copies `text` and its NUL into `buffer` when it fits: the length, else the
// size needed (NUL included), as the wide path calls answer.
uint32_t Answer(const std::u16string& text, uint16_t* buffer, uint32_t size) {
  if (size <= text.size()) return static_cast<uint32_t>(text.size() + 1);
  memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(uint16_t));
  return static_cast<uint32_t>(text.size());
}

// The wide form of a path: its UTF-8 form when set, else the ANSI form as the
// code page reads it.
std::u16string WideOf(const std::string& utf8, const std::string& ansi) {
  if (!utf8.empty()) return Utf16FromUtf8(utf8);
  std::u16string wide(ansi.size(), u'\0');
  if (ansi.empty()) return wide;
  const int32_t n = platform::MultiByteToWideChar(0, ansi.data(), static_cast<int32_t>(ansi.size()),
                                                  reinterpret_cast<uint16_t*>(&wide[0]),
                                                  static_cast<int32_t>(wide.size()));
  wide.resize(static_cast<size_t>(n));
  return wide;
}

uint32_t PLATFORM_API GetModuleFileNameW(platform::Module, uint16_t* buffer, uint32_t size) {
  SimulatedWindows& win = Win();
  Record("GetModuleFileNameW");
  std::u16string path = WideOf(win.wideModulePath, win.modulePath);
  // As on Windows: a path that does not fit is cut, and the size comes back;
  // before Windows Vista the cut path fills the buffer without NUL.
  if (size == 0) return 0;
  if (path.size() >= size) {
    if (win.version.MajorVersion < 6) {
      memcpy(buffer, path.data(), size * sizeof(uint16_t));
    } else {
      memcpy(buffer, path.data(), (size - 1) * sizeof(uint16_t));
      buffer[size - 1] = 0;
    }
    return size;
  }
  return Answer(path, buffer, size);
}

uint32_t PLATFORM_API GetTempPathW(uint32_t size, uint16_t* buffer) {
  SimulatedWindows& win = Win();
  Record("GetTempPathW");
  if (win.tempPath.empty()) return 0;
  return Answer(WideOf(win.wideTempPath, win.tempPath), buffer, size);
}

const uint16_t* PLATFORM_API GetCommandLineW() {
  SimulatedWindows& win = Win();
  Record("GetCommandLineW");
  const std::string ansi = win.commandLine.empty() ? "\"" + win.modulePath + "\"" : win.commandLine;
  win.state().wideCommandLineSeen = WideOf(win.wideCommandLine, ansi);
  return reinterpret_cast<const uint16_t*>(win.state().wideCommandLineSeen.c_str());
}

uint32_t PLATFORM_API GetShortPathNameW(const uint16_t* longPath, uint16_t* shortPath, uint32_t size) {
  SimulatedWindows& win = Win();
  size_t length = 0;
  while (longPath[length] != 0) ++length;
  const std::string path = Utf8FromUtf16(std::u16string(reinterpret_cast<const char16_t*>(longPath), length));
  Record("GetShortPathNameW " + path);
  // What a failed call leaves in the buffer is no path: a caller that reads
  // it anyway shows this text.
  const auto failed = [&](uint32_t result) {
    const std::u16string unset = u"(no short path)";
    if (size > 0) {
      const size_t n = std::min<size_t>(unset.size(), size - 1);
      memcpy(shortPath, unset.data(), n * sizeof(uint16_t));
      shortPath[n] = 0;
    }
    return result;
  };
  // The path, or the size needed when the buffer is too small for it.
  const auto reply = [&](const std::u16string& text) {
    return size <= text.size() ? failed(static_cast<uint32_t>(text.size() + 1)) : Answer(text, shortPath, size);
  };
  if (win.shortPathFails) return failed(0);  // ERROR_ACCESS_DENIED: a folder on the way may not be listed

  // The longest registered long path that starts this one, by whole names.
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& entry : win.shortPaths) {
    const std::string& start = entry.first;
    const bool starts = path.compare(0, start.size(), start) == 0 &&
                        (path.size() == start.size() || path[start.size()] == '\\' || start.back() == '\\');
    if (starts && (best == nullptr || start.size() > best->first.size())) best = &entry;
  }
  const std::string answer = best != nullptr ? best->second + path.substr(best->first.size()) : path;
  const std::u16string wide = Utf16FromUtf8(answer);
  // A name without a short form comes back as it is (a volume without short
  // names); where the code page cannot spell it, no ANSI name holds the file.
  if (WideOf("", win.AnsiFormOf(answer)) != wide) return reply(wide);
  // The file keeps its long name: a name the code page can spell is held
  // under it even when it has a short form as well.
  // ERROR_FILE_NOT_FOUND
  if (!win.Exists(win.AnsiFormOf(answer)) && !win.Exists(HeldForm(win, path))) return failed(0);
  return reply(wide);
}

}  // namespace

// The ANSI path under which the simulated file system holds the UTF-8 path
// `path`: each name the code page cannot spell by its registered short name,
// the others as the code page spells them.
std::string HeldForm(const SimulatedWindows& win, const std::string& path) {
  std::string held;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    std::string spelled = win.AnsiFormOf(name);
    const auto known = win.shortPaths.find(path.substr(0, end));
    if (spelled.find('?') != std::string::npos && known != win.shortPaths.end()) {
      const size_t slash = known->second.rfind('\\');
      spelled = known->second.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    held += (start == 0 ? "" : "\\") + spelled;
    start = end + 1;
  }
  return held;
}

std::string WithLongNames(const SimulatedWindows& win, const std::string& givenPath) {
  if (win.shortPaths.empty()) return givenPath;
  // A relative path, or one from the drive's root without a letter, is made
  // whole first: the aliases name their folders from the drive letter on.
  std::string ansiPath = givenPath;
  if (const std::optional<CanonicalPath> whole = Canonicalize(givenPath, win.currentDirectory))
    ansiPath = whole->display + (whole->trailingSeparator ? "\\" : "");
  // Name by name: a short name in a folder is put back to the name held for
  // the file or folder it stands for there.
  struct Alias {
    std::string folder, shortName, heldName;
  };
  auto lastName = [](const std::string& path) {
    const size_t slash = path.rfind('\\');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
  };
  std::vector<Alias> aliases;
  for (const auto& [longPath, shortPath] : win.shortPaths) {
    const size_t slash = longPath.rfind('\\');
    if (slash == std::string::npos) continue;
    // (The last name split off the UTF-8 path: a double-byte character may
    // end in the byte of a backslash.)
    const std::string name = longPath.substr(slash + 1), spelled = win.AnsiFormOf(name);
    aliases.push_back({FoldCase(HeldForm(win, longPath.substr(0, slash))), FoldCase(lastName(shortPath)),
                       spelled.find('?') == std::string::npos ? spelled : lastName(shortPath)});
  }
  // `folder`: the names so far as the aliases name their folders (no empty
  // names or dots); `held`: the path as given, aliases replaced.
  std::string held, folder;
  for (size_t start = 0; start <= ansiPath.size();) {
    size_t end = FindSeparator(ansiPath, start);
    if (end == std::string::npos) end = ansiPath.size();
    std::string name = ansiPath.substr(start, end - start);
    const std::string folded = FoldCase(name);
    for (const Alias& alias : aliases)
      if (start > 0 && alias.folder == folder && alias.shortName == folded) name = alias.heldName;
    held += (start == 0 ? "" : "\\") + name;
    if (start == 0 || (!name.empty() && name != ".")) folder += (start == 0 ? "" : "\\") + FoldCase(name);
    start = end + 1;
  }
  return held;
}

// The simulated Windows holds its names in UTF-8; a malformed part, which
// no caller hands in, would read as U+FFFD.
std::u16string Utf16FromUtf8(const std::string& utf8) {
  return *unicode::Utf16FromUtf8(utf8, unicode::Malformed::Replace);
}

std::string Utf8FromUtf16(const std::u16string& wide) { return *unicode::Utf8FromUtf16(wide, unicode::Malformed::Replace); }

void* KernelWideCall(const std::string& name) {
  if (!Win().hasWideCalls) return nullptr;
  if (name == "GetModuleFileNameW") return reinterpret_cast<void*>(&GetModuleFileNameW);
  if (name == "GetShortPathNameW") return reinterpret_cast<void*>(&GetShortPathNameW);
  if (name == "GetCommandLineW") return reinterpret_cast<void*>(&GetCommandLineW);
  if (name == "GetTempPathW") return reinterpret_cast<void*>(&GetTempPathW);
  return nullptr;
}

std::string SimulatedWindows::AnsiFormOf(const std::string& utf8) const {
  // As the ANSI calls give a name: best-fit characters where 1252 has them.
  const std::u16string wide = Utf16FromUtf8(utf8);
  std::string ansi(wide.size() * 2 + 1, '\0');
  const int32_t n = platform::WideCharToMultiByte(0, reinterpret_cast<const uint16_t*>(wide.c_str()), -1, &ansi[0],
                                                  static_cast<int32_t>(ansi.size()));
  ansi.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return ansi;
}

std::string SimulatedWindows::Utf8Of(const std::string& ansi) const { return Utf8FromUtf16(WideOf("", ansi)); }

void SimulatedWindows::SetUnicodeModulePath(const std::string& path) {
  wideModulePath = path;
  modulePath = AnsiFormOf(path);
}

void SimulatedWindows::SetUnicodeTempPath(const std::string& path) {
  wideTempPath = path;
  tempPath = AnsiFormOf(path);
}

void SimulatedWindows::SetUnicodeCommandLine(const std::string& text) {
  wideCommandLine = text;
  commandLine = AnsiFormOf(text);
}

}  // namespace sim
