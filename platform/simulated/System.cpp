// The simulated system: the loader's identity and command line, the version
// answers, the registry, the modules and the functions looked up in them
// (IsWow64Process, CheckTokenMembership, WNetGetUniversalNameA), and the
// security identifiers.
#include <string.h>

#include <cstdio>

#include "platform/simulated/State.h"

namespace sim {

namespace {

// Fake module handles: where such DLLs used to load on 32-bit Windows XP.
const uintptr_t kExeModule = 0x00400000;
const uintptr_t kKernel32 = 0x7C800000;
const uintptr_t kNtdll = 0x7C900000;
const uintptr_t kShell32 = 0x7C9C0000;
const uintptr_t kAdvapi32 = 0x77DD0000;
const uintptr_t kUser32 = 0x7E410000;
// The kMpr handle is only handed out after LoadLibraryA has set mprLoaded, and GetModuleHandleA
// and GetProcAddress both check that flag before treating it as loaded.
const uintptr_t kMpr = 0x71B20000;

// The pseudo handle GetCurrentProcess returns.
platform::Handle CurrentProcessHandle() { return reinterpret_cast<platform::Handle>(static_cast<intptr_t>(-1)); }

// A module name as Windows matches it: the name after the last backslash,
// case of a to z ignored, ".dll" optional.
std::string ModuleKey(const std::string& name) {
  // Example: "C:\\Windows\\system32\\Kernel32.dll" keeps "Kernel32.dll", which folds to
  // "KERNEL32.DLL" and then loses the suffix to give "KERNEL32". The size check above 4 leaves a
  // bare ".dll" as it is.
  const size_t backslash = name.find_last_of('\\');
  std::string key = FoldCase(backslash == std::string::npos ? name : name.substr(backslash + 1));
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0) key.resize(key.size() - 4);
  return key;
}

int32_t SimulatedIsWow64Process(platform::Handle process, int32_t* wow64) {
  SimulatedWindows& win = Win();
  // Recording comes before any check, so failed calls also show up in the record.
  Record("IsWow64Process");
  // Any failure returns 0 and leaves *wow64 untouched; only the pseudo handle from
  // GetCurrentProcess is accepted.
  if (win.isWow64ProcessFails || process != CurrentProcessHandle() || wow64 == nullptr) return 0;
  *wow64 = win.wow64 ? 1 : 0;
  return 1;
}

int32_t SimulatedCheckTokenMembership(platform::Handle token, platform::Sid sid, int32_t* isMember) {
  SimulatedWindows& win = Win();
  Record("CheckTokenMembership");
  if (win.checkTokenMembershipFails || isMember == nullptr) return 0;
  // The loader asks about its own token (null); any other would have to be
  // an impersonation token, which the simulation has none of.
  if (token != nullptr) return 0;
  // A SID already released by FreeSid, or a handle of another kind, is not found, so the call
  // fails instead of answering.
  SimulatedWindows::State::HandleEntry* entry = win.state().Find(sid, SimulatedWindows::State::Kind::Sid);
  if (entry == nullptr) return 0;
  *isMember = (win.administrator && entry->key == "S-1-5-32-544") ? 1 : 0;
  return 1;
}

uint32_t SimulatedWNetGetUniversalName(const char* localPath, uint32_t infoLevel, void* buffer, uint32_t* bufferSize) {
  SimulatedWindows& win = Win();
  const std::string path = TextOrEmpty(localPath);
  Record("WNetGetUniversalNameA " + path);
  if (infoLevel != 1) return kErrorInvalidLevel;  // UNIVERSAL_NAME_INFO_LEVEL only
  // Only drive-letter paths such as "Z:\\x" are mapped; a UNC path or a bare name is reported as a
  // bad device.
  if (path.size() < 2 || path[1] != ':') return kErrorBadDevice;
  char drive = path[0];
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  // Both letter cases are tried, so networkDrives may be keyed by either.
  auto mapping = win.networkDrives.find(drive);
  if (mapping == win.networkDrives.end()) {
    mapping = win.networkDrives.find(static_cast<char>(drive - 'A' + 'a'));
    if (mapping == win.networkDrives.end()) return kErrorNotConnected;
  }
  // Example: with 'Z' mapped to "\\\\srv\\share", "z:\\dir\\f.txt" becomes
  // "\\\\srv\\share\\dir\\f.txt".
  const std::string universal = mapping->second + path.substr(2);
  // The record comes first, the text it points to right behind it.
  const uint32_t needed = static_cast<uint32_t>(sizeof(platform::UniversalNameInfo) + universal.size() + 1);
  // A null buffer, null size or short size writes nothing but the size needed. With a null
  // bufferSize the caller gets only the error.
  if (bufferSize == nullptr || buffer == nullptr || *bufferSize < needed) {
    if (bufferSize != nullptr) *bufferSize = needed;
    return kErrorMoreData;
  }
  char* text = static_cast<char*>(buffer) + sizeof(platform::UniversalNameInfo);
  memcpy(text, universal.c_str(), universal.size() + 1);
  // UniversalName points into the caller's own buffer, just behind the record, so it lives as long
  // as that buffer.
  static_cast<platform::UniversalNameInfo*>(buffer)->UniversalName = text;
  return kErrorSuccess;
}

// The six authority bytes are read big-endian. For example, {0,0,0,0,0,5} with one sub-authority
// {18} gives "S-1-5-18". Sub-authorities beyond 8 are never read.
std::string SidText(const uint8_t authority[6], uint8_t count, const uint32_t subAuthorities[8]) {
  uint64_t value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | authority[i];
  std::string text = "S-1-" + std::to_string(value);
  for (uint8_t i = 0; i < count && i < 8; ++i) text += "-" + std::to_string(subAuthorities[i]);
  return text;
}

}  // namespace

}  // namespace sim

namespace platform {

using sim::Record;
using sim::SimulatedWindows;
using Kind = SimulatedWindows::State::Kind;

// ---- Identity ---------------------------------------------------------------------

uint32_t GetModuleFileNameA(char* buffer, uint32_t size) {
  const std::string& path = sim::Win().modulePath;
  // A zero size writes nothing and reports 0.
  if (size == 0) return 0;
  // Too small a buffer gets the path cut to fit and the call returns the
  // buffer's size: terminated from Windows Vista on, a full buffer without
  // NUL before.
  if (path.size() >= size) {
    // Example: for "C:\\a.exe" (8 characters) and size 8, a major version below 6 copies all 8
    // without NUL, while 6 or above copies 7 plus NUL; both return 8.
    if (sim::Win().version.MajorVersion < 6) {
      memcpy(buffer, path.data(), size);
    } else {
      memcpy(buffer, path.data(), size - 1);
      buffer[size - 1] = 0;
    }
    return size;
  }
  // When the path fits, it is copied with its NUL and the length without NUL comes back.
  memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

const char* GetCommandLineA() {
  SimulatedWindows& win = sim::Win();
  // The returned pointer refers to commandLineSeen, which the next call rewrites.
  std::string& seen = win.state().commandLineSeen;
  seen = win.commandLine.empty() ? "\"" + win.modulePath + "\"" : win.commandLine;
  return seen.c_str();
}

// ---- Version ------------------------------------------------------------------------

bool GetVersionExA(OsVersionInfo& info) {
  SimulatedWindows& win = sim::Win();
  // The recorded text tells the two overloads apart.
  Record("GetVersionExA 148");
  if (win.versionQueryFails) return false;
  info = win.version;
  return true;
}

bool GetVersionExA(OsVersionInfoEx& info) {
  SimulatedWindows& win = sim::Win();
  Record("GetVersionExA 156");
  // This overload has its own failure switch, independent of versionQueryFails.
  if (win.servicePackQueryFails) return false;
  info.MajorVersion = win.version.MajorVersion;
  info.MinorVersion = win.version.MinorVersion;
  info.BuildNumber = win.version.BuildNumber;
  info.PlatformId = win.version.PlatformId;
  info.ServicePackMajor = win.servicePackMajor;
  // The minor service pack is always 0; fields of info not assigned here keep what the caller put
  // in them.
  info.ServicePackMinor = 0;
  return true;
}

// ---- Registry -------------------------------------------------------------------------

int32_t RegOpenLocalMachineKeyA(const char* subKey, uint32_t access, Handle* key) {
  SimulatedWindows::State& state = sim::WinState();
  const std::string name = sim::TextOrEmpty(subKey);
  // Sixteen bytes hold "0x", up to eight hex digits and the NUL.
  char accessText[16];
  snprintf(accessText, sizeof accessText, "0x%x", access);
  Record("RegOpenKeyExA " + name + " " + accessText);
  // The folded name is both what KeyExists checks and what the handle stores, so RegQueryValueExA
  // looks up the same spelling.
  const std::string folded = sim::FoldCase(name);
  // A missing key leaves *key untouched.
  if (!state.KeyExists(folded)) return sim::kErrorFileNotFound;
  SimulatedWindows::State::HandleEntry entry(Kind::RegistryKey);
  entry.key = folded;
  *key = state.NewHandle(entry);
  return sim::kErrorSuccess;
}

int32_t RegQueryValueExA(Handle key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  SimulatedWindows::State& state = sim::WinState();
  const std::string valueName = sim::TextOrEmpty(name);
  Record("RegQueryValueExA " + valueName);
  // A closed handle, or one of another kind, is refused as invalid.
  SimulatedWindows::State::HandleEntry* entry = state.Find(key, Kind::RegistryKey);
  if (entry == nullptr) return sim::kErrorInvalidHandle;
  auto found = state.registry.find(entry->key);
  if (found == state.registry.end()) return sim::kErrorFileNotFound;
  // Value names are folded too, so their case does not matter.
  auto value = found->second.values.find(sim::FoldCase(valueName));
  if (value == found->second.values.end()) return sim::kErrorFileNotFound;
  const std::string& bytes = value->second;
  // Every value reports REG_SZ, whatever its bytes.
  if (type != nullptr) *type = sim::kRegSz;
  if (data == nullptr) {
    // Only the size is asked for.
    if (size != nullptr) *size = static_cast<uint32_t>(bytes.size());
    return sim::kErrorSuccess;
  }
  // Data without a size to bound it is refused.
  if (size == nullptr) return sim::kErrorInvalidParameter;
  // Example: a 4-byte value against *size 3 sets *size to 4, returns ERROR_MORE_DATA and copies
  // nothing.
  if (*size < bytes.size()) {
    *size = static_cast<uint32_t>(bytes.size());
    return sim::kErrorMoreData;
  }
  // Exactly the stored bytes are copied; no terminator is added.
  memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return sim::kErrorSuccess;
}

void RegCloseKey(Handle key) {
  SimulatedWindows::State& state = sim::WinState();
  Record("RegCloseKey");
  // Unknown or already closed handles are ignored, so a second close does nothing.
  if (state.Find(key, Kind::RegistryKey) != nullptr) state.handles.erase(reinterpret_cast<uintptr_t>(key));
}

// ---- Modules and the functions looked up in them --------------------------------------

Module GetModuleHandleA(const char* name) {
  SimulatedWindows& win = sim::Win();
  if (name == nullptr) {
    Record("GetModuleHandleA");
    // A null name means the executable's own module.
    return reinterpret_cast<Module>(sim::kExeModule);
  }
  Record(std::string("GetModuleHandleA ") + name);
  // Through ModuleKey, "kernel32.dll", "KERNEL32" and a full path to it all match.
  const std::string key = sim::ModuleKey(name);
  uintptr_t module = 0;
  if (key == "KERNEL32") module = sim::kKernel32;
  if (key == "NTDLL") module = sim::kNtdll;
  if (key == "ADVAPI32") module = sim::kAdvapi32;
  if (key == "USER32") module = sim::kUser32;
  if (key == "SHELL32") module = sim::kShell32;
  // Before LoadLibraryA succeeds, "mpr" is unknown and yields a null module like any other
  // unlisted name.
  if (key == "MPR" && win.state().mprLoaded) module = sim::kMpr;
  return reinterpret_cast<Module>(module);
}

void* GetProcAddress(Module module, const char* name) {
  SimulatedWindows& win = sim::Win();
  // A value below 64 KiB is an ordinal, not a name.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    Record("GetProcAddress #" + std::to_string(reinterpret_cast<uintptr_t>(name)));
    return nullptr;
  }
  const std::string function = name;
  Record("GetProcAddress " + function);
  const uintptr_t where = reinterpret_cast<uintptr_t>(module);
  // Exported names match exactly, case included.
  if (where == sim::kKernel32 && function == "IsWow64Process" && win.hasIsWow64Process) {
    return reinterpret_cast<void*>(static_cast<IsWow64ProcessFunction>(&sim::SimulatedIsWow64Process));
  }
  if (where == sim::kKernel32) {
    // Other kernel32 names go to KernelWideCall, which finds nothing unless hasWideCalls is set.
    if (void* call = sim::KernelWideCall(function)) return call;
  }
  if (where == sim::kAdvapi32 && function == "CheckTokenMembership" && win.hasCheckTokenMembership) {
    return reinterpret_cast<void*>(static_cast<CheckTokenMembershipFunction>(&sim::SimulatedCheckTokenMembership));
  }
  if (where == sim::kMpr && win.state().mprLoaded && function == "WNetGetUniversalNameA") {
    return reinterpret_cast<void*>(static_cast<WNetGetUniversalNameFunction>(&sim::SimulatedWNetGetUniversalName));
  }
  // Any name or module not matched above yields null.
  return nullptr;
}

Module LoadLibraryA(const char* path) {
  SimulatedWindows& win = sim::Win();
  const std::string text = sim::TextOrEmpty(path);
  Record("LoadLibraryA " + text);
  // Without hasMpr every load fails, but it is still recorded.
  if (!win.hasMpr) return nullptr;
  // Only the system folder's mpr.dll, named by its full path, can be loaded.
  const std::optional<sim::CanonicalPath> asked = sim::Canonicalize(text, std::string());
  const std::optional<sim::CanonicalPath> mpr = sim::Canonicalize(win.systemDirectory + "\\mpr.dll", std::string());
  // A trailing separator, such as "...\\mpr.dll\\", is refused even though its key matches.
  if (!asked || !mpr || asked->trailingSeparator || asked->key != mpr->key) return nullptr;
  // The flag is never cleared here, so the module stays loaded for the rest of the simulation.
  win.state().mprLoaded = true;
  return reinterpret_cast<Module>(sim::kMpr);
}

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) {
  const std::string& path = sim::Win().systemDirectory;
  // Too small a buffer is left alone and the size needed comes back.
  if (size <= path.size()) return static_cast<uint32_t>(path.size() + 1);
  memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

// This is the same value SimulatedIsWow64Process insists on.
Handle GetCurrentProcess() { return sim::CurrentProcessHandle(); }

// ---- Security -----------------------------------------------------------------------------

bool AllocateAndInitializeSid(const uint8_t authority[6], uint8_t subAuthorityCount, const uint32_t subAuthorities[8],
                              Sid* sid) {
  SimulatedWindows& win = sim::Win();
  Record("AllocateAndInitializeSid");
  // On any failure *sid is left untouched and nothing is counted.
  if (win.allocateSidFails || subAuthorityCount == 0 || subAuthorityCount > 8 || sid == nullptr) return false;
  const std::string text = sim::SidText(authority, subAuthorityCount, subAuthorities);
  // sidsAllocated keeps every text ever allocated, while sidsInUse counts only the ones not yet
  // freed.
  win.sidsAllocated.push_back(text);
  ++win.sidsInUse;
  SimulatedWindows::State::HandleEntry entry(Kind::Sid);
  entry.key = text;
  *sid = win.state().NewHandle(entry);
  return true;
}

void FreeSid(Sid sid) {
  SimulatedWindows& win = sim::Win();
  Record("FreeSid");
  // An unknown or already freed SID returns here, so sidsInUse is never decremented twice for one
  // allocation.
  if (win.state().Find(sid, Kind::Sid) == nullptr) return;
  win.state().handles.erase(reinterpret_cast<uintptr_t>(sid));
  --win.sidsInUse;
}

}  // namespace platform
