/* setup_package: reads the package a setup program was started from. The
 * contract of each function is in setup_package.h. */
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <limits.h>
#include <stdio.h>
#endif

#include <string.h>

#include "setup_package.h"

/* Where the records lie and how large they are. */
#define LOCATOR_OFFSET 128u
#define LOCATOR_SIZE 24u
#define HEADER_SIZE 70u
/* The loader moves its file position with a signed 32-bit distance, so no
 * offset or length of its records reaches 2^31. */
#define OFFSET_LIMIT 0x80000000u
#define REFUSE_64BIT_WINDOWS 0xFFFFFFFFu
#define VERIFY_PIECE 65536u
/* The longest first argument sp_open_own_package takes, NUL included: the
 * loader passes at most a 2000-byte network path. */
#define OWN_PATH_CAPACITY 2048u

const char *sp_result_text(sp_result result) {
  switch (result) {
    case SP_OK: return "done";
    case SP_ERROR_ARGUMENT: return "a null pointer or a package that is not open was passed";
    case SP_ERROR_NO_ARGUMENT: return "the command line has no such argument (the program was not started by the loader)";
    case SP_ERROR_TOO_LONG: return "the argument is longer than its buffer";
    case SP_ERROR_OPEN: return "the package's file cannot be opened for reading";
    case SP_ERROR_READ: return "the package's file cannot be read";
    case SP_ERROR_NO_PACKAGE: return "the file carries no setup package";
    case SP_ERROR_TRUNCATED: return "the package is cut short: the file is shorter than its package";
    case SP_ERROR_DAMAGED: return "the package is damaged: its records point outside it";
    case SP_ERROR_CHECKSUM: return "the package is damaged: its checksum does not match";
    case SP_ERROR_OUT_OF_RANGE: return "the read reaches beyond its range or the end of the file";
    case SP_ERROR_CANCELLED: return "stopped at the caller's request";
  }
  return "unknown result";
}

/* ---- Records ---- */

static uint16_t little16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static uint32_t little32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static sp_payload payload_at(const uint8_t *p) {
  sp_payload payload;
  payload.offset = little32(p);
  payload.compressed_size = little32(p + 4);
  payload.decompressed_size = little32(p + 8);
  return payload;
}

static sp_text text_at(const uint8_t *p) {
  sp_text text;
  text.offset = little32(p);
  text.length = little16(p + 4);
  return text;
}

/* Whether `size` bytes from `offset` lie between `start` and `end`. */
static int lies_within(uint64_t offset, uint64_t size, uint64_t start, uint64_t end) {
  return offset >= start && offset <= end && size <= end - offset;
}

/* Reads `size` bytes at `offset` through the package's source. */
static sp_result read_source(const sp_package *package, uint64_t offset, void *buffer, size_t size) {
  if (!lies_within(offset, size, 0, package->file_size)) return SP_ERROR_OUT_OF_RANGE;
  if (size == 0) return SP_OK;
  return package->source.read(package->source.context, offset, buffer, size) == 0 ? SP_OK : SP_ERROR_READ;
}

/* The locator, the loader's size test, the header, and where the records
 * and the two data ranges lie. */
static sp_result read_records(sp_package *p) {
  uint8_t locator[LOCATOR_SIZE];
  uint64_t expected, checksum_end, header_end;
  sp_result result;
  int i;

  if (p->file_size < LOCATOR_OFFSET + LOCATOR_SIZE) return SP_ERROR_NO_PACKAGE;
  result = read_source(p, LOCATOR_OFFSET, locator, sizeof locator);
  if (result != SP_OK) return result;
  p->header_offset = little32(locator);
  p->checksum_length = little32(locator + 4);
  p->checksum = little32(locator + 8);
  p->expected_size_low = little32(locator + 12);
  p->expected_size_high = little32(locator + 16);
  p->detached_file_size = little32(locator + 20);
  if (p->header_offset == 0) return SP_ERROR_NO_PACKAGE;

  /* The loader's size test: a detached package by the low 32 bits of the
   * file's size, any other by the 64-bit minimum size. A minimum size that
   * is negative as a signed number passes every file there, but gives no
   * end to the package here. */
  if (p->detached_file_size != 0) {
    if (p->detached_file_size > (uint32_t)p->file_size) return SP_ERROR_TRUNCATED;
    p->package_end = p->detached_file_size;
  } else {
    expected = ((uint64_t)p->expected_size_high << 32) | p->expected_size_low;
    if (expected >> 63) return SP_ERROR_DAMAGED;
    if (expected > p->file_size) return SP_ERROR_TRUNCATED;
    p->package_end = expected;
  }

  if (p->header_offset >= OFFSET_LIMIT || p->checksum_length >= OFFSET_LIMIT) return SP_ERROR_DAMAGED;
  header_end = (uint64_t)p->header_offset + HEADER_SIZE;
  checksum_end = (uint64_t)p->header_offset + p->checksum_length;
  if (header_end > p->file_size) return SP_ERROR_DAMAGED;
  result = read_source(p, p->header_offset, p->header, sizeof p->header);
  if (result != SP_OK) return result;
  p->lzma_properties = p->header[0];
  p->dictionary_size = little32(p->header + 1);
  p->supported_systems = 0;
  for (i = 7; i >= 0; --i) p->supported_systems = (p->supported_systems << 8) | p->header[5 + i];
  p->min_release_id = little16(p->header + 13);
  p->max_release_id = little16(p->header + 15);
  p->elevation_mode = p->header[17];
  p->payload32 = payload_at(p->header + 18);
  p->payload64 = payload_at(p->header + 30);
  p->end_of_texts = little32(p->header + 42);
  p->architecture_text = text_at(p->header + 58);
  p->system_text = text_at(p->header + 64);

  /* Header, payloads and texts, then the data inside the range, then the
   * data after it: the header (end_of_texts with it) lies inside the
   * checksum range, so a verified package's ranges are the built ones. */
  if (p->end_of_texts < header_end || p->end_of_texts > checksum_end || checksum_end > p->package_end)
    return SP_ERROR_DAMAGED;
  if (p->payload32.offset != 0 &&
      !lies_within(p->payload32.offset, p->payload32.compressed_size, header_end, p->end_of_texts))
    return SP_ERROR_DAMAGED;
  if (p->payload64.offset != 0 && p->payload64.offset != REFUSE_64BIT_WINDOWS &&
      !lies_within(p->payload64.offset, p->payload64.compressed_size, header_end, p->end_of_texts))
    return SP_ERROR_DAMAGED;
  if (p->architecture_text.length != 0 &&
      !lies_within(p->architecture_text.offset, 2u * p->architecture_text.length, header_end, p->end_of_texts))
    return SP_ERROR_DAMAGED;
  if (p->system_text.length != 0 &&
      !lies_within(p->system_text.offset, 2u * p->system_text.length, header_end, p->end_of_texts))
    return SP_ERROR_DAMAGED;

  p->checksum_range.offset = p->header_offset;
  p->checksum_range.size = p->checksum_length;
  p->inside.offset = p->end_of_texts;
  p->inside.size = checksum_end - p->end_of_texts;
  p->outside.offset = checksum_end;
  p->outside.size = p->package_end - checksum_end;
  return SP_OK;
}

sp_result sp_open_source(sp_package *package, const sp_source *source) {
  sp_package opened;
  sp_result result;
  if (package == NULL) return SP_ERROR_ARGUMENT;
  memset(package, 0, sizeof *package);
  if (source == NULL || source->read == NULL) return SP_ERROR_ARGUMENT;
  memset(&opened, 0, sizeof opened);
  opened.source = *source;
  opened.file_size = source->size;
  result = read_records(&opened);
  if (result == SP_OK) *package = opened;
  return result;
}

sp_result sp_read(const sp_package *package, sp_range range, uint64_t offset, void *buffer, size_t size) {
  if (package == NULL || package->source.read == NULL || (buffer == NULL && size != 0)) return SP_ERROR_ARGUMENT;
  if (!lies_within(range.offset, range.size, 0, package->file_size) || !lies_within(offset, size, 0, range.size))
    return SP_ERROR_OUT_OF_RANGE;
  return read_source(package, range.offset + offset, buffer, size);
}

sp_result sp_verify(sp_package *package, int (*progress)(void *context, uint64_t done, uint64_t total),
                    void *context) {
  uint8_t piece[VERIFY_PIECE];
  uint64_t done = 0, total;
  uint32_t crc = 0;
  sp_result result;
  if (package == NULL || package->source.read == NULL) return SP_ERROR_ARGUMENT;
  package->verified = 0;
  total = package->checksum_range.size;
  while (done < total) {
    const size_t size = total - done < VERIFY_PIECE ? (size_t)(total - done) : VERIFY_PIECE;
    result = read_source(package, package->checksum_range.offset + done, piece, size);
    if (result != SP_OK) return result == SP_ERROR_OUT_OF_RANGE ? SP_ERROR_READ : result;
    crc = sp_crc32(crc, piece, size);
    done += size;
    if (progress != NULL && progress(context, done, total) != 0) return SP_ERROR_CANCELLED;
  }
  if (crc != package->checksum) return SP_ERROR_CHECKSUM;
  package->verified = 1;
  return SP_OK;
}

uint32_t sp_crc32(uint32_t crc, const void *bytes, size_t size) {
  const uint8_t *p = (const uint8_t *)bytes;
  uint32_t table[256];
  uint32_t i, value;
  int step;
  for (i = 0; i < 256; ++i) {
    value = i;
    for (step = 0; step < 8; ++step) value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  crc = ~crc;
  while (size-- > 0) crc = table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

/* ---- The command line ---- */

/* Unit `i` of a narrow (bytes) or wide text. */
static unsigned long unit_at(const void *text, int wide, size_t i) {
  return wide ? (unsigned long)((const wchar_t *)text)[i] : (unsigned long)((const unsigned char *)text)[i];
}

static void put_unit(void *text, int wide, size_t i, unsigned long unit) {
  if (wide) ((wchar_t *)text)[i] = (wchar_t)unit;
  else ((char *)text)[i] = (char)unit;
}

static sp_result argument(const void *line, int wide, unsigned index, void *out, size_t out_count) {
  size_t i = 0, length;
  unsigned n;
  unsigned long unit;
  int quoted;
  if (line == NULL || out == NULL || out_count == 0) return SP_ERROR_ARGUMENT;
  for (n = 0;; ++n) {
    /* Blanks and control characters, and a pair of double quotes where an
     * argument would begin, pass nothing. */
    for (;;) {
      unit = unit_at(line, wide, i);
      if (unit != 0 && unit <= 0x20) ++i;
      else if (unit == '"' && unit_at(line, wide, i + 1) == '"') i += 2;
      else break;
    }
    length = 0;
    quoted = 0;
    while ((unit = unit_at(line, wide, i)) != 0 && (quoted || unit > 0x20)) {
      ++i;
      if (unit == '"') {
        quoted = !quoted;
        continue;
      }
      if (n == index && length + 1 < out_count) put_unit(out, wide, length, unit);
      ++length;
    }
    /* An empty argument ends the list. */
    if (length == 0) {
      put_unit(out, wide, 0, 0);
      return SP_ERROR_NO_ARGUMENT;
    }
    if (n == index) {
      put_unit(out, wide, length < out_count ? length : out_count - 1, 0);
      return length < out_count ? SP_OK : SP_ERROR_TOO_LONG;
    }
  }
}

sp_result sp_argument(const char *command_line, unsigned index, char *out, size_t out_count) {
  return argument(command_line, 0, index, out, out_count);
}

sp_result sp_argument_w(const wchar_t *command_line, unsigned index, wchar_t *out, size_t out_count) {
  return argument(command_line, 1, index, out, out_count);
}

/* ---- Files ---- */

/* Opens the package in `file`, `size` bytes that `read` reads; the file
 * then belongs to the package, and sp_close closes it. On failure it is
 * still the caller's. */
static sp_result open_file(sp_package *package, int (*read)(void *, uint64_t, void *, size_t), void *file,
                           uint64_t size) {
  sp_source source;
  sp_result result;
  source.read = read;
  source.context = file;
  source.size = size;
  result = sp_open_source(package, &source);
  if (result == SP_OK) package->file = file;
  return result;
}

#ifdef _WIN32

static void close_file(void *file) { CloseHandle((HANDLE)file); }

static int read_handle(void *context, uint64_t offset, void *buffer, size_t size) {
  HANDLE file = (HANDLE)context;
  LONG high = (LONG)(offset >> 32);
  uint8_t *to = (uint8_t *)buffer;
  SetLastError(NO_ERROR);
  if (SetFilePointer(file, (LONG)(DWORD)offset, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return 1;
  while (size > 0) {
    DWORD got = 0;
    const DWORD want = size > 0x10000000u ? 0x10000000u : (DWORD)size;
    if (!ReadFile(file, to, want, &got, NULL) || got == 0) return 1;
    to += got;
    size -= got;
  }
  return 0;
}

/* Takes over `file` as CreateFile gave it: opens the package in it, or
 * closes it on failure. */
static sp_result open_handle(sp_package *package, HANDLE file) {
  DWORD high = 0, low;
  sp_result result;
  if (file == INVALID_HANDLE_VALUE) return SP_ERROR_OPEN;
  SetLastError(NO_ERROR);
  low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) result = SP_ERROR_READ;
  else result = open_file(package, read_handle, file, ((uint64_t)high << 32) | low);
  if (result != SP_OK) close_file(file);
  return result;
}

/* Others may read the file while it is open, but neither write, rename
 * nor delete it. */
sp_result sp_open_file(sp_package *package, const char *path) {
  if (package == NULL) return SP_ERROR_ARGUMENT;
  memset(package, 0, sizeof *package);
  if (path == NULL) return SP_ERROR_ARGUMENT;
  return open_handle(package, CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, NULL));
}

sp_result sp_open_file_w(sp_package *package, const wchar_t *path) {
  if (package == NULL) return SP_ERROR_ARGUMENT;
  memset(package, 0, sizeof *package);
  if (path == NULL) return SP_ERROR_ARGUMENT;
  return open_handle(package, CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, NULL));
}

/* The first argument of the ANSI command line, for Windows without the
 * wide functions. */
static sp_result open_own_package_ansi(sp_package *package) {
  char path[OWN_PATH_CAPACITY];
  const sp_result result = sp_argument(GetCommandLineA(), 1, path, sizeof path);
  if (result != SP_OK) return result;
  return sp_open_file(package, path);
}

sp_result sp_open_own_package(sp_package *package) {
  wchar_t path[OWN_PATH_CAPACITY];
  const wchar_t *line;
  sp_result result;
  if (package == NULL) return SP_ERROR_ARGUMENT;
  memset(package, 0, sizeof *package);
  line = GetCommandLineW();
  if (line == NULL || line[0] == 0) return open_own_package_ansi(package);
  result = sp_argument_w(line, 1, path, OWN_PATH_CAPACITY);
  if (result != SP_OK) return result;
  result = sp_open_file_w(package, path);
  if (result == SP_ERROR_OPEN && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) return open_own_package_ansi(package);
  return result;
}

int sp_restrict_dll_search(void) {
  typedef BOOL(WINAPI * set_default_function)(DWORD flags);
  typedef BOOL(WINAPI * set_directory_function)(LPCWSTR path);
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  set_default_function set_default;
  set_directory_function set_directory;
  if (kernel == NULL) return 0;
  /* Windows 8 on, and Vista and 7 with the update that brought it. */
  set_default = (set_default_function)(void (*)(void))GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (set_default != NULL && set_default(0x800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) return 1;
  /* Windows XP SP1 on: at least the current folder leaves the search. */
  set_directory = (set_directory_function)(void (*)(void))GetProcAddress(kernel, "SetDllDirectoryW");
  if (set_directory != NULL) set_directory(L"");
  return 0;
}

#else

static void close_file(void *file) { fclose((FILE *)file); }

static int read_stream(void *context, uint64_t offset, void *buffer, size_t size) {
  FILE *file = (FILE *)context;
  if (offset > (uint64_t)LONG_MAX || fseek(file, (long)offset, SEEK_SET) != 0) return 1;
  return fread(buffer, 1, size, file) == size ? 0 : 1;
}

sp_result sp_open_file(sp_package *package, const char *path) {
  sp_result result;
  FILE *file;
  long size;
  if (package == NULL) return SP_ERROR_ARGUMENT;
  memset(package, 0, sizeof *package);
  if (path == NULL) return SP_ERROR_ARGUMENT;
  file = fopen(path, "rb");
  if (file == NULL) return SP_ERROR_OPEN;
  if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) result = SP_ERROR_READ;
  else result = open_file(package, read_stream, file, (uint64_t)size);
  if (result != SP_OK) close_file(file);
  return result;
}

#endif

void sp_close(sp_package *package) {
  if (package == NULL) return;
  if (package->file != NULL) close_file(package->file);
  memset(package, 0, sizeof *package);
}
