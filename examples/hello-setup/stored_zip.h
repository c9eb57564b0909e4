/*
 * stored_zip: walks a ZIP archive that lies in a range of a setup package,
 * entry by entry, for archives whose files are stored without compression
 * (7-Zip: 7z a -tzip -mx0; Info-ZIP: zip -0). Reads through setup_package,
 * allocates nothing, and refuses what it cannot take whole: a compressed or
 * encrypted entry, a ZIP64 archive, a name that could reach outside the
 * folder it is unpacked into.
 */
#ifndef STORED_ZIP_H
#define STORED_ZIP_H

#include "setup_package.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zip_result {
  ZIP_OK = 0,
  ZIP_END,              /* zip_next: there are no more entries */
  ZIP_ERROR_READ,       /* the package could not be read */
  ZIP_ERROR_NOT_ZIP,    /* the range holds no ZIP archive */
  ZIP_ERROR_DAMAGED,    /* a record points outside the archive or disagrees with another */
  ZIP_ERROR_COMPRESSED, /* an entry is compressed or encrypted: store the files */
  ZIP_ERROR_ZIP64,      /* a ZIP64 archive or entry, or one split over disks */
  ZIP_ERROR_UNSAFE_NAME /* a name that is absolute, climbs out with "..", or Windows reads differently */
} zip_result;

/* One line of English for `result`. */
const char *zip_result_text(zip_result result);

/* Longest entry name taken, in bytes, NUL included. */
#define ZIP_NAME_CAPACITY 260

typedef struct zip_archive {
  const sp_package *package;
  sp_range range;            /* the archive, within the package's file */
  uint64_t directory_offset; /* the central directory, from the archive's start */
  uint64_t directory_size;
  uint32_t entry_count;
  uint32_t next_entry;       /* zip_next's place */
  uint64_t next_offset;
} zip_archive;

typedef struct zip_entry {
  char name[ZIP_NAME_CAPACITY]; /* as stored, folders separated by '/', NUL-terminated */
  int utf8;                     /* the name is UTF-8; else code page 437 */
  int is_folder;                /* the name ends with '/' */
  uint32_t crc32;               /* the CRC-32 of its bytes (sp_crc32) */
  sp_range data;                /* its bytes, within the package's file */
} zip_entry;

/* Finds the archive's central directory at the end of `range` (an archive
 * comment may follow it). Uses 64 KiB of stack. ZIP_ERROR_NOT_ZIP,
 * ZIP_ERROR_DAMAGED, ZIP_ERROR_ZIP64, ZIP_ERROR_READ. */
zip_result zip_open(zip_archive *archive, const sp_package *package, sp_range range);

/* The next entry into `entry`, or ZIP_END. Every entry is checked before it
 * is given: its data lies in the archive before the directory, it is
 * stored, and its name is safe to put below a folder. */
zip_result zip_next(zip_archive *archive, zip_entry *entry);

/* Whether `name` (its `length` bytes) is safe to unpack below a folder on
 * Windows: relative, no "." or ".." and no empty folder names, no
 * backslash, colon, control character or character Windows forbids, no
 * name ending in a dot or a space (which Windows drops). */
int zip_name_is_safe(const char *name, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* STORED_ZIP_H */
