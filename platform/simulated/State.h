// Inside the simulated Windows: the state behind SimulatedWindows and the
// helpers that the files of this folder share. Not for tests; they use
// SimulatedWindows.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/simulated/SimulatedWindows.h"

namespace sim {

// A path made absolute and canonical: "C:\Temp\setup.exe", "C:\" for a
// drive's root, "\\server\share\x" for a network path.
struct CanonicalPath {
  std::string root;        // "C:\\" or "\\\\"
  std::vector<std::string> parts;  // the names after the root
  std::string display;     // as shown in Files() and records
  std::string key;         // `display` with a to z folded: the file system's key
  std::string parentKey;   // key of the folder that holds it; "" for a root
  bool isRoot = false;
  bool trailingSeparator = false;  // the text ended in a backslash
};

// Makes `path` canonical, relative paths taken from `currentDirectory`.
// Empty when the path cannot name anything (empty, invalid characters).
std::optional<CanonicalPath> Canonicalize(const std::string& path, const std::string& currentDirectory);

// `text` with its letters made upper case as NTFS folds names: each
// character of the current code page whose capital (Windows' upper-case
// table) the code page spells becomes that capital. Nothing else changes.
std::string FoldCase(const std::string& text);

// One ANSI code page of Windows, from Windows' own tables (generated at build
// time by tables/MakeCodePageTables.cpp). Bytes are one byte (below 0x100) or
// a lead byte and a second byte.
struct UnitBytes {
  uint16_t unit;
  uint16_t bytes;
};
struct CodePageTable {
  uint32_t codePage;
  uint16_t defaultBytes;  // what a character the code page lacks becomes ('?')
  uint16_t defaultUnit;   // what bytes the code page lacks decode to (U+30FB in 932, '?' elsewhere)
  const uint16_t* single;  // 256: what each byte that is no lead byte decodes to
  const uint8_t* leads;    // 256, null on a single-byte code page: 0, or 1 + the lead byte's row of `pairs`
  const uint16_t* pairs;   // 256 per lead byte: what it decodes to with each second byte
  // By unit: the bytes of the units that do not take the first bytes that
  // decode to them (single bytes first), or the default character. Best-fit
  // characters are among them: their bytes decode to another unit.
  const UnitBytes* encodings;
  size_t encodingCount;
};
extern const CodePageTable kCodePageTables[];
extern const size_t kCodePageTableCount;
// Windows' upper-case table: the capital of `unit` is unit + t[t[t[unit >> 8]
// + (unit >> 4 & 15)] + (unit & 15)], modulo 0x10000.
extern const uint16_t kUpperCaseTable[];

// The ANSI path under which the file system holds the UTF-8 path `path`: each
// name the code page cannot spell by its short name in win.shortPaths, the
// others spelled in the code page.
std::string HeldForm(const SimulatedWindows& win, const std::string& path);
// `ansiPath` with the short form of a name the code page can spell (as
// GetShortPathNameW gives it, SETUPP~1.EXE) put back to the name the file
// system holds: both name the same file.
std::string WithLongNames(const SimulatedWindows& win, const std::string& ansiPath);

// The index of the first backslash at or after `start` in ANSI text of the
// current code page, or npos: the second byte of a double-byte character is
// never taken for one.
size_t FindSeparator(const std::string& text, size_t start);

// The UTF-16 units that ANSI text of the current code page converts to: a
// double-byte character takes one.
size_t Utf16Units(const std::string& ansiText);

// Whether `path` is too long for the ANSI file calls, which take at most 260
// characters.
bool TooLongForAnsiCall(const std::string& path);

// `text` in C form, "" for null.
inline std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

struct SimulatedWindows::State {
  SimulatedWindows* previous = nullptr;  // current before this one was made

  // ---- File system: files and folders by canonical key.
  struct Node {
    std::string path;  // canonical display path
    bool folder = false;
    std::string bytes;
    std::optional<uint64_t> reportedSize;  // SetReportedFileSize
  };
  std::map<std::string, Node> nodes;

  // ---- Handles: small fake pointers with a table behind them.
  enum class Kind { File, Search, RegistryKey, Process, Thread, Sid };
  struct HandleEntry {
    HandleEntry() = default;
    explicit HandleEntry(Kind of) : kind(of) {}
    Kind kind = Kind::File;
    std::string key;        // file: node key; registry key: folded key name; sid: its text
    uint64_t position = 0;  // file
    bool write = false;     // file: opened for writing
    size_t launch = 0;      // process and thread: index into `launches`
    uint64_t serial = 0;    // order of creation
  };
  std::map<uintptr_t, HandleEntry> handles;
  uintptr_t nextHandle = 0x1000;
  uint64_t nextSerial = 0;

  platform::Handle NewHandle(HandleEntry entry);
  HandleEntry* Find(platform::Handle handle, Kind kind);
  // Paths of the files that have a handle open, in the order of opening.
  std::vector<std::string> OpenFilePaths() const;
  bool IsOpen(const std::string& key, bool forWriting) const;

  // ---- Registry under HKEY_LOCAL_MACHINE, by folded key name.
  struct RegistryKey {
    std::map<std::string, std::string> values;  // folded value name -> bytes
  };
  std::map<std::string, RegistryKey> registry;
  bool KeyExists(const std::string& foldedKey) const;

  // ---- Processes
  std::set<std::string> runningImages;  // node keys of started programs that still run
  uint32_t nextProcessId = 1000;
  bool mprLoaded = false;
  std::string commandLineSeen;  // backs the pointer GetCommandLineA returns
  std::u16string wideCommandLineSeen;  // and the one GetCommandLineW returns

  // ---- Heap: live blocks and their sizes.
  std::map<void*, size_t> blocks;
  // Blocks left over from an earlier process: no longer counted, freed
  // silently when something still gives them back, else at destruction.
  std::map<void*, size_t> orphanedBlocks;
  int64_t allocationCount = 0;

  // ---- The loader's process
  bool processEnded = false;

  // A new process starts: counters of the heap start over.
  void BeginProcess(SimulatedWindows& win);
  // The process ends: its handles close, as Windows closes them.
  void EndProcess(SimulatedWindows& win);
};

// The current simulated Windows, or null when there is none.
SimulatedWindows* CurrentOrNull();

// The current simulated Windows and its state.
inline SimulatedWindows& Win() { return SimulatedWindows::Current(); }
inline SimulatedWindows::State& WinState() { return SimulatedWindows::Current().state(); }

// True for a lead byte of a double-byte code page (932, 936, 949, 950).
bool IsLeadByte(uint32_t codePage, uint8_t byte);

// UTF-16 and UTF-8, the forms of the wide calls and of their settings
// (platform/unicode, with U+FFFD for a malformed part).
std::u16string Utf16FromUtf8(const std::string& utf8);
std::string Utf8FromUtf16(const std::u16string& wide);

// A wide call of kernel32 by name, or null (none on Windows 95, 98 and ME).
void* KernelWideCall(const std::string& name);

// Adds an event unless the process has already ended.
void Record(const std::string& event);

// Windows error codes the simulated calls return.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorInvalidLevel = 124;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorBadDevice = 1200;
constexpr int32_t kErrorNotConnected = 2250;
constexpr uint32_t kRegSz = 1;

}  // namespace sim
