/*
 * setup_package: lets a setup program read the package it was started from.
 *
 * The loader starts the setup program with the loader's own path, in double
 * quotes, as its first argument; the user's arguments follow. With that path
 * this library opens the loader's file, reads the package's locator and
 * header, verifies the checksum range on request (the CRC-32 the loader
 * checked, streamed), and gives the two ranges of data that the loader does
 * not read as (offset, size) pairs: the data inside the checksum range and
 * the data after it. Any part can then be read into the caller's buffer.
 *
 * Plain C99 over the Windows API (and over standard C elsewhere, for tests).
 * No allocation: every record lives in the caller's sp_package, every buffer
 * is the caller's. No global state: any number of packages may be open at
 * once, each used by one thread at a time. Every function returns an
 * sp_result; sp_result_text gives its one-line text. Nothing here exits or
 * shows anything: the setup program decides what to tell its user.
 *
 * The package's layout and what the loader checks are in
 * docs/package-format.md.
 */
#ifndef SETUP_PACKAGE_H
#define SETUP_PACKAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum sp_result {
  SP_OK = 0,
  SP_ERROR_ARGUMENT,     /* a null pointer, or a package that is not open */
  SP_ERROR_NO_ARGUMENT,  /* the command line has no such argument */
  SP_ERROR_TOO_LONG,     /* the argument does not fit the caller's buffer */
  SP_ERROR_OPEN,         /* the file cannot be opened for reading */
  SP_ERROR_READ,         /* reading the file failed or came short */
  SP_ERROR_NO_PACKAGE,   /* the file carries no package */
  SP_ERROR_TRUNCATED,    /* the file is shorter than its package */
  SP_ERROR_DAMAGED,      /* the locator or header points outside the package */
  SP_ERROR_CHECKSUM,     /* the checksum range does not match its CRC-32 */
  SP_ERROR_OUT_OF_RANGE, /* a read reaches beyond its range or the file */
  SP_ERROR_CANCELLED     /* the progress function asked to stop */
} sp_result;

/* One line of English for `result`, without a final full stop; never null. */
const char *sp_result_text(sp_result result);

/* A stretch of the package's file: absolute offset and size in bytes. */
typedef struct sp_range {
  uint64_t offset;
  uint64_t size;
} sp_range;

/* Where the package lies when it is not a file this library opens: `read`
 * copies `size` bytes from `offset` into `buffer` and returns 0, or returns
 * nonzero when it cannot give them all. `size` is the whole file's size. */
typedef struct sp_source {
  int (*read)(void *context, uint64_t offset, void *buffer, size_t size);
  void *context;
  uint64_t size;
} sp_source;

/* One build of the setup program: offset and size of its raw LZMA stream,
 * and its size when decoded. An offset of 0 means no such build; a
 * payload64 offset of 0xFFFFFFFF means none, and 64-bit Windows refused. */
typedef struct sp_payload {
  uint32_t offset;
  uint32_t compressed_size;
  uint32_t decompressed_size;
} sp_payload;

/* A refusal text: offset, and length in UTF-16 code units (UTF-16LE). */
typedef struct sp_text {
  uint32_t offset;
  uint16_t length;
} sp_text;

/* An open package. Filled by an sp_open_* function, read by the caller,
 * released by sp_close. Every offset is counted from the file's first byte. */
typedef struct sp_package {
  uint64_t file_size;

  /* The locator, as stored at offset 128. */
  uint32_t header_offset;
  uint32_t checksum_length;
  uint32_t checksum;
  uint32_t expected_size_low, expected_size_high;
  uint32_t detached_file_size;

  /* The header's fields, and its 70 bytes as stored. */
  uint8_t lzma_properties;
  uint32_t dictionary_size;
  uint64_t supported_systems; /* element n is bit n */
  uint16_t min_release_id, max_release_id;
  uint8_t elevation_mode;
  sp_payload payload32, payload64;
  uint32_t end_of_texts;      /* where the data inside the checksum range begins */
  sp_text architecture_text, system_text;
  uint8_t header[70];

  sp_range checksum_range;    /* the header onwards, ChecksumLength bytes */
  sp_range inside;            /* the data inside the checksum range, after the texts */
  sp_range outside;           /* the data after the checksum range, to the package's end */
  uint64_t package_end;       /* the file may go on after it (a signature, say) */
  int verified;               /* sp_verify has passed */

  /* The file this library opened, if any; not for the caller. */
  sp_source source;
  void *file;
} sp_package;

/* Opens the package `source` reads from, without verifying it (sp_verify
 * does that). Returns SP_OK with `package` filled; otherwise `package` is
 * left closed and the result says why: SP_ERROR_NO_PACKAGE (shorter than the
 * locator, or HeaderOffset 0), SP_ERROR_TRUNCATED (shorter than the package
 * says, as the loader tests it), SP_ERROR_DAMAGED (a record lies outside the
 * package: the header, a payload or a text beyond the data's start, the
 * data's start outside the checksum range, the checksum range beyond the
 * package's end), SP_ERROR_READ. The source must stay valid until sp_close. */
sp_result sp_open_source(sp_package *package, const sp_source *source);

/* Opens the file `path` for reading (others may read it, nobody may change
 * it while it is open) and then as sp_open_source. SP_ERROR_OPEN when the
 * file cannot be opened. The path is in the ANSI code page on Windows. */
sp_result sp_open_file(sp_package *package, const char *path);

#ifdef _WIN32
/* The same for a UTF-16 path. */
sp_result sp_open_file_w(sp_package *package, const wchar_t *path);

/* Opens the package this setup program was started from: the first
 * argument of its command line, read from GetCommandLineW, so that a path
 * that the ANSI code page cannot spell works. Where the wide functions are
 * missing (Windows 95, 98, ME), from GetCommandLineA. SP_ERROR_NO_ARGUMENT
 * when there is no first argument (not started by the loader);
 * SP_ERROR_TOO_LONG for a path over 2047 characters; else as
 * sp_open_file_w. Uses about 4 KiB of stack. */
sp_result sp_open_own_package(sp_package *package);

/* Lets DLLs that the process loads later come from the system folder only,
 * not from the program's folder (the temporary folder, where anyone may
 * have put a DLL) nor the current one: SetDefaultDllDirectories where it
 * exists, else SetDllDirectoryW(L"") to drop at least the current folder.
 * Call it first thing. Returns nonzero when the search is limited to the
 * system folder. */
int sp_restrict_dll_search(void);
#endif

/* Verifies the checksum range: its CRC-32 against the locator's Checksum,
 * read in 64 KiB pieces (about 66 KiB of stack). `progress`, when not
 * null, is called after each piece with the bytes done and in all; when it
 * returns nonzero, verifying stops with SP_ERROR_CANCELLED. SP_OK sets
 * package->verified; otherwise SP_ERROR_CHECKSUM, SP_ERROR_READ. Keep the
 * package open while you use what you read: its file cannot be changed
 * meanwhile, so the verified bytes stay the ones you read. */
sp_result sp_verify(sp_package *package, int (*progress)(void *context, uint64_t done, uint64_t total),
                    void *context);

/* Reads `size` bytes from `offset` within `range` (counted from the range's
 * start) into `buffer`. SP_ERROR_OUT_OF_RANGE when they reach beyond the
 * range or the range beyond the file; SP_ERROR_READ. */
sp_result sp_read(const sp_package *package, sp_range range, uint64_t offset, void *buffer, size_t size);

/* Closes the file sp_open_file opened, and clears `package`. Safe on a
 * package that is closed already or was never opened (but zeroed). */
void sp_close(sp_package *package);

/* Argument `index` of `command_line` (0 is the program's name, 1 the
 * loader's path, then the user's arguments) into `out`, NUL-terminated,
 * split as the loader splits its own command line: blanks and control
 * characters separate; a double quote opens or closes a run in which they
 * do not and is itself dropped; there is no escape character, so a
 * backslash before a quote is kept. Since the loader passes every argument
 * that holds a space in quotes, and no argument holds a quote, this gives
 * back its arguments exactly. A buffer of the command line's length plus
 * one always suffices. SP_ERROR_NO_ARGUMENT, SP_ERROR_TOO_LONG (`out` then
 * holds as much as fits). The ANSI form reads bytes: a double-byte
 * character never holds a quote or a blank in its second byte. */
sp_result sp_argument(const char *command_line, unsigned index, char *out, size_t out_count);
sp_result sp_argument_w(const wchar_t *command_line, unsigned index, wchar_t *out, size_t out_count);

/* The CRC-32 of zlib, PNG and ZIP, which the loader checks: `crc` is 0 to
 * begin or the result of the call before, for a checksum in pieces. Builds
 * its 1 KiB table at each call, so give it pieces of some KiB. */
uint32_t sp_crc32(uint32_t crc, const void *bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* SETUP_PACKAGE_H */
