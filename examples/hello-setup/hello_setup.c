/*
 * hello-setup: a whole setup program in one file, to show the road.
 *
 * The loader starts it with the package's path as the first argument. It
 * opens that package with setup_package, verifies it, finds the ZIP archive
 * (stored entries) that the package carries as its data inside the checksum
 * range, and unpacks the archive's files into a folder: the one after
 * "/dest", else "HelloSetup" beside the package. It says what it did in a
 * message box, or, with "/S" or "/silent", shows nothing; "/log FILE" also
 * writes the same lines to FILE (UTF-8). Exit code 0 when every file is
 * unpacked, 1 otherwise. Other arguments (the loader's own switches, such
 * as "/temp FOLDER") are left alone.
 *
 *   hello-setup "PACKAGE" [/S] [/dest FOLDER] [/log FILE]
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "setup_package.h"
#include "stored_zip.h"

/* Paths and arguments are held in buffers of this many UTF-16 units. */
#define PATH_CAPACITY 1024
#define REPORT_CAPACITY 16384
#define COPY_PIECE 65536

/* What the run has to say, gathered for the box and the log. */
typedef struct report {
  wchar_t text[REPORT_CAPACITY];
  size_t length;
  HANDLE log;
} report;

static void say(report *r, const wchar_t *text) {
  while (*text != 0 && r->length + 1 < REPORT_CAPACITY) r->text[r->length++] = *text++;
  r->text[r->length] = 0;
}

static void say_number(report *r, uint64_t value) {
  wchar_t digits[24];
  int at = 23;
  digits[at] = 0;
  do digits[--at] = (wchar_t)(L'0' + value % 10); while ((value /= 10) != 0);
  say(r, digits + at);
}

/* Ends the line: it goes to the log as UTF-8 too. */
static void end_line(report *r) {
  size_t start = r->length;
  while (start > 0 && r->text[start - 1] != L'\n') --start;
  if (r->log != INVALID_HANDLE_VALUE) {
    char utf8[3 * REPORT_CAPACITY / 4];
    DWORD written;
    int size = WideCharToMultiByte(CP_UTF8, 0, r->text + start, (int)(r->length - start), utf8,
                                   (int)sizeof utf8 - 2, NULL, NULL);
    utf8[size++] = '\r';
    utf8[size++] = '\n';
    WriteFile(r->log, utf8, (DWORD)size, &written, NULL);
  }
  say(r, L"\n");
}

static int is_switch(const wchar_t *argument, const wchar_t *name) {
  for (; *argument != 0 && *name != 0; ++argument, ++name) {
    const wchar_t a = (*argument >= L'A' && *argument <= L'Z') ? (wchar_t)(*argument + 32) : *argument;
    if (a != *name) return 0;
  }
  return *argument == *name;
}

/* HelloSetup in the folder of `package_path`, or "" when it does not fit. */
static void default_folder(wchar_t *folder, const wchar_t *package_path) {
  static const wchar_t name[] = L"HelloSetup";
  size_t i, name_start = 0;
  for (i = 0; package_path[i] != 0; ++i)
    if (package_path[i] == L'\\') name_start = i + 1;
  folder[0] = 0;
  if (name_start + sizeof name / sizeof name[0] > PATH_CAPACITY) return;
  for (i = 0; i < name_start; ++i) folder[i] = package_path[i];
  for (i = 0; i < sizeof name / sizeof name[0]; ++i) folder[name_start + i] = name[i];
}

/* Creates every folder of `path` up to its last backslash (a drive or a
 * folder that exists fails harmlessly). */
static void create_folders(wchar_t *path) {
  wchar_t *p;
  for (p = path + 1; *p != 0; ++p) {
    if (*p != L'\\') continue;
    *p = 0;
    CreateDirectoryW(path, NULL);
    *p = L'\\';
  }
}

/* Writes the entry's bytes to `path`, checking them against the entry's
 * CRC-32 as they go; a file that fails is removed. NULL, or what failed. */
static const wchar_t *unpack_file(const sp_package *package, const zip_entry *entry, const wchar_t *path) {
  uint8_t piece[COPY_PIECE];
  uint64_t done = 0;
  uint32_t crc = 0;
  const wchar_t *problem = NULL;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return L"cannot create the file";
  while (problem == NULL && done < entry->data.size) {
    const DWORD size = entry->data.size - done < COPY_PIECE ? (DWORD)(entry->data.size - done) : COPY_PIECE;
    DWORD written = 0;
    if (sp_read(package, entry->data, done, piece, size) != SP_OK) problem = L"cannot read it from the package";
    else if (!WriteFile(file, piece, size, &written, NULL) || written != size) problem = L"cannot write the file";
    crc = sp_crc32(crc, piece, size);
    done += size;
  }
  if (problem == NULL && crc != entry->crc32) problem = L"its bytes do not match the archive's CRC-32";
  CloseHandle(file);
  if (problem != NULL) DeleteFileW(path);
  return problem;
}

/* Says why the run failed, with the library's or the archive's text. */
static int failed(report *r, const wchar_t *what, const char *reason) {
  wchar_t wide[256];
  say(r, L"Failed: ");
  say(r, what);
  if (reason != NULL && MultiByteToWideChar(CP_UTF8, 0, reason, -1, wide, 256) > 0) {
    say(r, L": ");
    say(r, wide);
  }
  end_line(r);
  return 1;
}

/* Unpacks every entry of the archive in the verified `package`'s data
 * inside the checksum range below `folder`. */
static int unpack_archive(report *r, const sp_package *package, wchar_t *folder) {
  zip_archive archive;
  zip_entry entry;
  zip_result walked;
  uint64_t files = 0, bytes = 0;
  const size_t folder_length = (size_t)lstrlenW(folder);

  walked = zip_open(&archive, package, package->inside);
  if (walked != ZIP_OK) return failed(r, L"cannot read the archive", zip_result_text(walked));
  say(r, L"Archive: ");
  say_number(r, package->inside.size);
  say(r, L" bytes, ");
  say_number(r, archive.entry_count);
  say(r, L" entries");
  end_line(r);

  while ((walked = zip_next(&archive, &entry)) == ZIP_OK) {
    wchar_t *name = folder + folder_length + 1;
    const wchar_t *problem;
    int length;
    /* folder\name, with the archive's slashes made backslashes. */
    folder[folder_length] = L'\\';
    length = MultiByteToWideChar(entry.utf8 ? CP_UTF8 : 437, entry.utf8 ? MB_ERR_INVALID_CHARS : 0, entry.name, -1,
                                 name, (int)(PATH_CAPACITY - folder_length - 1));
    if (length == 0 || folder_length + (size_t)length >= MAX_PATH) {
      folder[folder_length] = 0;
      return failed(r, L"an entry's name is too long or not UTF-8", entry.name);
    }
    for (; *name != 0; ++name)
      if (*name == L'/') *name = L'\\';
    create_folders(folder);
    problem = entry.is_folder ? NULL : unpack_file(package, &entry, folder);
    say(r, entry.is_folder ? L"Folder " : L"Unpacked ");
    say(r, folder + folder_length + 1);
    folder[folder_length] = 0;
    if (!entry.is_folder) {
      say(r, L" (");
      say_number(r, entry.data.size);
      say(r, L" bytes)");
      files++;
      bytes += entry.data.size;
    }
    if (problem != NULL) {
      say(r, L": ");
      say(r, problem);
      end_line(r);
      return 1;
    }
    end_line(r);
  }
  if (walked != ZIP_END) return failed(r, L"cannot read the archive", zip_result_text(walked));
  say(r, L"Done: ");
  say_number(r, files);
  say(r, L" files, ");
  say_number(r, bytes);
  say(r, L" bytes into ");
  say(r, folder);
  end_line(r);
  return 0;
}

/* The package, checked before anything in it is used. It stays open, and
 * so unchangeable, until the last byte is read. */
static int unpack(report *r, wchar_t *folder, const wchar_t *package_path) {
  sp_package package;
  sp_result result;
  int exit_code;
  say(r, L"Package: ");
  say(r, package_path);
  end_line(r);
  result = sp_open_own_package(&package);
  if (result == SP_OK) result = sp_verify(&package, NULL, NULL);
  if (result == SP_OK) {
    say(r, L"Checksum: ");
    say_number(r, package.checksum_range.size);
    say(r, L" bytes verified");
    end_line(r);
    exit_code = unpack_archive(r, &package, folder);
  } else {
    exit_code = failed(r, L"cannot use the package", sp_result_text(result));
  }
  sp_close(&package);
  return exit_code;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR ansi_command_line, int show) {
  static report r; /* 32 KiB, off the stack */
  wchar_t argument[PATH_CAPACITY], package_path[PATH_CAPACITY], folder[PATH_CAPACITY];
  const wchar_t *command_line;
  int silent = 0, exit_code;
  unsigned i;
  (void)instance, (void)previous, (void)ansi_command_line, (void)show;

  /* Started from the temporary folder, perhaps elevated: DLLs only from
   * the system folder. */
  sp_restrict_dll_search();

  r.log = INVALID_HANDLE_VALUE;
  folder[0] = 0;
  command_line = GetCommandLineW();
  if (sp_argument_w(command_line, 1, package_path, PATH_CAPACITY) != SP_OK) package_path[0] = 0;
  for (i = 2; sp_argument_w(command_line, i, argument, PATH_CAPACITY) == SP_OK; ++i) {
    if (is_switch(argument, L"/s") || is_switch(argument, L"/silent")) {
      silent = 1;
    } else if (is_switch(argument, L"/dest")) {
      if (sp_argument_w(command_line, ++i, folder, PATH_CAPACITY) != SP_OK) folder[0] = 0;
    } else if (is_switch(argument, L"/log") && sp_argument_w(command_line, ++i, argument, PATH_CAPACITY) == SP_OK) {
      if (r.log == INVALID_HANDLE_VALUE)
        r.log = CreateFileW(argument, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    }
  }
  if (folder[0] == 0) default_folder(folder, package_path);

  say(&r, sizeof(void *) == 8 ? L"Hello Setup (64-bit build)" : L"Hello Setup (32-bit build)");
  end_line(&r);
  /* The copy the loader made, in the temporary folder or the "/temp" one. */
  if (GetModuleFileNameW(NULL, argument, PATH_CAPACITY) != 0) {
    say(&r, L"Program: ");
    say(&r, argument);
    end_line(&r);
  }
  if (package_path[0] == 0) exit_code = failed(&r, L"started without a package", sp_result_text(SP_ERROR_NO_ARGUMENT));
  else if (folder[0] == 0) exit_code = failed(&r, L"no folder to unpack into", "the package's path is too long");
  else exit_code = unpack(&r, folder, package_path);
  if (r.log != INVALID_HANDLE_VALUE) CloseHandle(r.log);
  if (!silent) MessageBoxW(NULL, r.text, L"Hello Setup", MB_OK | (exit_code == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
  return exit_code;
}
