/*
 * The POSIX side of HostSystem. Arguments are taken as given, the console needs no setup, and
 * files are opened with fopen and checked with fstat. TReplacementFile makes a hidden temporary
 * file named ".NAME.XXXXXX" in the target's folder with mkstemp and writes to it through a raw
 * descriptor. Commit sets its mode from the umask, syncs it, closes it and renames it over the
 * target. The temporary path is also copied into a single global, where signal handlers can find
 * it and unlink it if the process is interrupted. Because that global is shared, only one
 * replacement file at a time is covered.
 */
#include "tools/package-builder/HostSystem.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace packagebuilder {
namespace {

// Reads errno as it is now, so it must be called before any other call that may change errno. This
// is why the constructor saves the text before DisarmSignals.
std::string SystemError() { return strerror(errno); }

// The temporary file being written, for the signal handler to remove.
char g_temporaryPath[4096];
// Set only once mkstemp has succeeded, so a signal arriving earlier never unlinks a name this
// process did not create.
volatile sig_atomic_t g_temporaryActive = 0;
// Signals whose default action ends the process: Ctrl+C, kill, the terminal closing, and Ctrl+\.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Unlinks the temporary file, then restores the default action and raises the signal again. The
// process therefore still ends with that signal's usual status.
void RemoveTemporaryAndDie(int signal) {
  if (g_temporaryActive) unlink(g_temporaryPath);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// The flag is cleared first, so the handler stops unlinking before the default handling comes
// back.
void DisarmSignals() {
  g_temporaryActive = 0;
  for (int s : kCleanupSignals) signal(s, SIG_DFL);
}

}  // namespace

// argv is used as given; its bytes are taken to be UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void ShowUtf8OnConsole() {}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

// fstat runs on the descriptor that fopen opened, so the regular-file test applies to the very
// file being read. Directories and devices are rejected with "not a regular file".
FILE* OpenForReading(const std::string& path, uint64_t& size, std::string& error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    error = SystemError();
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    fclose(file);
    error = "not a regular file";
    return nullptr;
  }
  size = static_cast<uint64_t>(info.st_size);
  return file;
}

// access with W_OK on the folder. An empty string means it is writable; otherwise the text is
// errno's message.
std::string FolderWriteProblem(const std::string& folder) {
  return access(folder.c_str(), W_OK) == 0 ? std::string() : SystemError();
}

struct TReplacementFile::State {
  std::string target, path;
  int fd = -1;
};

TReplacementFile::TReplacementFile(const std::string& target) : state_(new State) {
  state_->target = target;
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  // Example: the target "out/pkg.exe" gives "out/.pkg.exe.XXXXXX", and "pkg.exe" gives
  // "./.pkg.exe.XXXXXX". Keeping the file in the same folder keeps the later rename within one
  // filesystem.
  const std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                              std::filesystem::path(target).filename().string() + ".XXXXXX";
  // The pattern and its terminator must fit in the global buffer that the signal handler reads.
  if (pattern.size() >= sizeof g_temporaryPath) throw std::runtime_error("output path too long: " + target);
  memcpy(g_temporaryPath, pattern.c_str(), pattern.size() + 1);
  // The handlers are installed before the file exists, so no moment is left when the file exists
  // and a signal ends the run without removing it.
  for (int s : kCleanupSignals) signal(s, RemoveTemporaryAndDie);
  // mkstemp replaces the XXXXXX in g_temporaryPath itself, so the global then holds the file's
  // real name.
  state_->fd = mkstemp(g_temporaryPath);
  if (state_->fd < 0) {
    const std::string error = SystemError();
    DisarmSignals();
    throw std::runtime_error("cannot create a temporary file beside " + target + ": " + error);
  }
  g_temporaryActive = 1;
  state_->path = g_temporaryPath;
}

// If Commit did not finish, the flag is still 1 and the temporary file is removed. After a
// successful Commit it is 0 and the output stays.
TReplacementFile::~TReplacementFile() {
  if (state_->fd >= 0) close(state_->fd);
  if (g_temporaryActive) unlink(state_->path.c_str());
  DisarmSignals();
}

void TReplacementFile::Write(const uint8_t* data, size_t size) {
  size_t written = 0;
  // write may take fewer bytes than asked, so the loop resumes from `written`. An interrupted call
  // (EINTR) is retried, and a return of 0 counts as an error.
  while (written < size) {
    const ssize_t n = write(state_->fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + state_->path + ": " + SystemError());
    written += static_cast<size_t>(n);
  }
}

void TReplacementFile::Commit() {
  // mkstemp makes the file private; give it the usual mode of a new program.
  const mode_t mask = umask(0);
  umask(mask);
  // fsync runs before the rename, so the data is on disk before the target's name points to it.
  if (fchmod(state_->fd, 0777 & ~mask) != 0 || fsync(state_->fd) != 0)
    throw std::runtime_error("cannot write " + state_->path + ": " + SystemError());
  const int fd = state_->fd;
  // The descriptor is cleared before close, so the destructor never closes it a second time, even
  // when close fails.
  state_->fd = -1;
  if (close(fd) != 0) throw std::runtime_error("cannot write " + state_->path + ": " + SystemError());
  // rename replaces any existing target in one step. If it fails, the flag is still set and the
  // destructor removes the temporary file.
  if (rename(state_->path.c_str(), state_->target.c_str()) != 0)
    throw std::runtime_error("cannot write " + state_->target + ": " + SystemError());
  // The file is the output now: nothing to remove.
  g_temporaryActive = 0;
}

}  // namespace packagebuilder
