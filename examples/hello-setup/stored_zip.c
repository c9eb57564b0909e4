/* stored_zip: see stored_zip.h. Offsets inside a ZIP archive count from
 * its own first byte, so an archive appended to the package as it is reads
 * correctly at any place in the file. */
#include "stored_zip.h"

#include <string.h>

#define END_RECORD_SIZE 22u
#define LONGEST_COMMENT 65535u
#define DIRECTORY_RECORD_SIZE 46u
#define LOCAL_RECORD_SIZE 30u
#define END_SIGNATURE 0x06054B50u
#define DIRECTORY_SIGNATURE 0x02014B50u
#define LOCAL_SIGNATURE 0x04034B50u

const char *zip_result_text(zip_result result) {
  switch (result) {
    case ZIP_OK: return "done";
    case ZIP_END: return "no more entries";
    case ZIP_ERROR_READ: return "the archive cannot be read from the package";
    case ZIP_ERROR_NOT_ZIP: return "the package's data holds no ZIP archive";
    case ZIP_ERROR_DAMAGED: return "the ZIP archive is damaged";
    case ZIP_ERROR_COMPRESSED: return "an entry is compressed or encrypted; store the files without compression";
    case ZIP_ERROR_ZIP64: return "ZIP64 and archives split over disks are not taken";
    case ZIP_ERROR_UNSAFE_NAME: return "an entry's name could reach outside the folder it is unpacked into";
  }
  return "unknown result";
}

static uint16_t little16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static uint32_t little32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Reads `size` bytes at `offset` of the archive; every place was checked to
 * lie in it first, so a failure is the file's. */
static zip_result read_archive(const zip_archive *archive, uint64_t offset, void *buffer, size_t size) {
  return sp_read(archive->package, archive->range, offset, buffer, size) == SP_OK ? ZIP_OK : ZIP_ERROR_READ;
}

zip_result zip_open(zip_archive *archive, const sp_package *package, sp_range range) {
  uint8_t tail[END_RECORD_SIZE + LONGEST_COMMENT];
  const uint8_t *end = NULL;
  size_t tail_size, at;
  uint64_t tail_start;
  zip_result result;

  memset(archive, 0, sizeof *archive);
  archive->package = package;
  archive->range = range;
  if (range.size < END_RECORD_SIZE) return ZIP_ERROR_NOT_ZIP;
  tail_size = range.size < sizeof tail ? (size_t)range.size : sizeof tail;
  tail_start = range.size - tail_size;
  result = read_archive(archive, tail_start, tail, tail_size);
  if (result != ZIP_OK) return result;
  /* The last end record whose comment runs exactly to the archive's end. */
  for (at = tail_size - END_RECORD_SIZE + 1; at-- > 0;) {
    if (little32(tail + at) == END_SIGNATURE && little16(tail + at + 20) == tail_size - at - END_RECORD_SIZE) {
      end = tail + at;
      break;
    }
  }
  if (end == NULL) return ZIP_ERROR_NOT_ZIP;
  if (little16(end + 4) != 0 || little16(end + 6) != 0 || little16(end + 8) != little16(end + 10))
    return ZIP_ERROR_ZIP64;
  if (little16(end + 10) == 0xFFFFu || little32(end + 12) == 0xFFFFFFFFu || little32(end + 16) == 0xFFFFFFFFu)
    return ZIP_ERROR_ZIP64;
  archive->entry_count = little16(end + 10);
  archive->directory_size = little32(end + 12);
  archive->directory_offset = little32(end + 16);
  if (archive->directory_offset > tail_start + at || archive->directory_size > tail_start + at - archive->directory_offset)
    return ZIP_ERROR_DAMAGED;
  archive->next_offset = archive->directory_offset;
  return ZIP_OK;
}

int zip_name_is_safe(const char *name, size_t length) {
  size_t i, part_start = 0;
  if (length == 0 || name[0] == '/') return 0;
  for (i = 0; i <= length; ++i) {
    const unsigned char c = i < length ? (unsigned char)name[i] : '/';
    if (c < 0x20 || strchr("\\:<>\"|?*", c) != NULL) return 0;
    if (c != '/') continue;
    /* A folder's name ends with '/', which leaves an empty last part. */
    if (i == length && part_start == length && length > 0) break;
    if (i == part_start) return 0;
    if (name[i - 1] == '.' || name[i - 1] == ' ') return 0; /* ".", "..", "a." and "a " alike */
    part_start = i + 1;
  }
  return 1;
}

zip_result zip_next(zip_archive *archive, zip_entry *entry) {
  uint8_t record[DIRECTORY_RECORD_SIZE], local[LOCAL_RECORD_SIZE];
  uint16_t flags, name_length, extra_length, comment_length;
  uint32_t size, local_offset;
  uint64_t record_end, data_start;
  zip_result result;

  memset(entry, 0, sizeof *entry);
  if (archive->next_entry == archive->entry_count) return ZIP_END;
  record_end = archive->directory_offset + archive->directory_size;
  if (record_end - archive->next_offset < DIRECTORY_RECORD_SIZE) return ZIP_ERROR_DAMAGED;
  result = read_archive(archive, archive->next_offset, record, sizeof record);
  if (result != ZIP_OK) return result;
  if (little32(record) != DIRECTORY_SIGNATURE) return ZIP_ERROR_DAMAGED;
  flags = little16(record + 8);
  name_length = little16(record + 28);
  extra_length = little16(record + 30);
  comment_length = little16(record + 32);
  if (record_end - archive->next_offset - DIRECTORY_RECORD_SIZE < (uint64_t)name_length + extra_length + comment_length)
    return ZIP_ERROR_DAMAGED;
  if ((flags & 1u) != 0 || little16(record + 10) != 0) return ZIP_ERROR_COMPRESSED;
  size = little32(record + 24);
  local_offset = little32(record + 42);
  if (size == 0xFFFFFFFFu || local_offset == 0xFFFFFFFFu || little16(record + 34) != 0) return ZIP_ERROR_ZIP64;
  if (little32(record + 20) != size) return ZIP_ERROR_DAMAGED;
  if (name_length >= ZIP_NAME_CAPACITY) return ZIP_ERROR_UNSAFE_NAME;
  result = read_archive(archive, archive->next_offset + DIRECTORY_RECORD_SIZE, entry->name, name_length);
  if (result != ZIP_OK) return result;
  entry->name[name_length] = 0;
  if (memchr(entry->name, 0, name_length) != NULL || !zip_name_is_safe(entry->name, name_length))
    return ZIP_ERROR_UNSAFE_NAME;

  /* The local record in front of the data; its name and extra field may
   * differ in length from the directory's. */
  if (local_offset > archive->directory_offset || archive->directory_offset - local_offset < LOCAL_RECORD_SIZE)
    return ZIP_ERROR_DAMAGED;
  result = read_archive(archive, local_offset, local, sizeof local);
  if (result != ZIP_OK) return result;
  if (little32(local) != LOCAL_SIGNATURE || little16(local + 26) != name_length) return ZIP_ERROR_DAMAGED;
  data_start = (uint64_t)local_offset + LOCAL_RECORD_SIZE + name_length + little16(local + 28);
  if (data_start > archive->directory_offset || size > archive->directory_offset - data_start) return ZIP_ERROR_DAMAGED;

  entry->utf8 = (flags & 0x800u) != 0;
  entry->is_folder = entry->name[name_length - 1] == '/';
  if (entry->is_folder && size != 0) return ZIP_ERROR_DAMAGED;
  entry->crc32 = little32(record + 16);
  entry->data.offset = archive->range.offset + data_start;
  entry->data.size = size;
  archive->next_offset += DIRECTORY_RECORD_SIZE + (uint64_t)name_length + extra_length + comment_length;
  archive->next_entry++;
  return ZIP_OK;
}
