/*
 * Parses and builds Windows icon data. DescribeIconImage tells a PNG image from a DIB bitmap by
 * the PNG signature and checks that it fits an icon's limits. ReadIconFile splits an .ico file
 * into described images. IconGroupData writes an RT_GROUP_ICON directory for such images with
 * consecutive resource ids, and ReadIconGroup parses one back into entries. All fields are
 * little-endian except PNG's big-endian chunk fields. Faults are returned as text, except in
 * ReadIconFile, which throws std::runtime_error.
 */
#include "tools/package-writer/IconFile.h"

#include <algorithm>
#include <stdexcept>

namespace packagewriter {
namespace {

// These read without bounds checks, so every caller tests the data's size first.
uint32_t Little16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Little32(const Bytes& b, size_t at) { return Little16(b, at) | Little16(b, at + 2) << 16; }
uint32_t Big32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }

void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string Size(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

bool DescribePng(const Bytes& data, IconImage& image, std::string& error) {
  // The signature, then the IHDR chunk: length 13, type, width, height,
  // bit depth, colour type.
  if (data.size() < 8 + 8 + 13 || Big32(data, 8) != 13 || Big32(data, 12) != 0x49484452u) {
    error = "a PNG image without its IHDR header";
    return false;
  }
  const uint32_t width = Big32(data, 16), height = Big32(data, 20);
  const unsigned depth = data[24], colourType = data[25];
  // The entries are channels per PNG colour type, where 0 marks types 1 and 5, which are refused.
  // bitCount is depth times channels, so 8-bit RGBA gives 32.
  static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // grey, -, RGB, palette, grey + alpha, -, RGBA
  if (colourType > 6 || kChannels[colourType] == 0 || depth == 0 || depth > 16) {
    error = "a PNG image of an unknown colour type or depth";
    return false;
  }
  if (width == 0 || height == 0 || width > 256 || height > 256) {
    error = "a PNG image of " + Size(width, height) + " pixels; icons are 1 to 256 pixels wide and high";
    return false;
  }
  // The chunks must reach IEND within the image's bytes: a directory size
  // that cuts the file short shows here.
  for (size_t at = 8;;) {
    // Each chunk takes 12 bytes of length, type and CRC plus its data. The length is tested
    // against what remains before the jump: a chunk at 33 claiming 100 bytes in a 120-byte image
    // fails, since 100 > 120 - 33 - 12 = 75.
    if (data.size() - at < 12 || Big32(data, at) > data.size() - at - 12) {
      error = "a PNG image cut short: its chunks do not reach IEND within its " + std::to_string(data.size()) + " bytes";
      return false;
    }
    if (Big32(data, at + 4) == 0x49454E44u) break;  // IEND
    at += 12 + Big32(data, at);
  }
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.bitCount = static_cast<uint16_t>(depth * kChannels[colourType]);
  image.png = true;
  return true;
}

bool DescribeBitmap(const Bytes& data, IconImage& image, std::string& error) {
  // BITMAPINFOHEADER (or a later, longer version): size, width, height of
  // both masks, planes, bits per pixel, compression, ..., colours used.
  if (data.size() < 40 || Little32(data, 0) < 40 || Little32(data, 0) > data.size()) {
    error = "neither a PNG image nor a bitmap with a BITMAPINFOHEADER";
    return false;
  }
  const uint32_t headerSize = Little32(data, 0);
  const int32_t width = static_cast<int32_t>(Little32(data, 4)), doubleHeight = static_cast<int32_t>(Little32(data, 8));
  const uint32_t planes = Little16(data, 12), bits = Little16(data, 14), compression = Little32(data, 16);
  const uint32_t coloursUsed = Little32(data, 32);
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    error = "a bitmap of " + std::to_string(planes) + " planes of " + std::to_string(bits) + " bits";
    return false;
  }
  // Only uncompressed data (0) or bit-field masks (3) on 16- or 32-bit images are accepted.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) {
    error = "a compressed bitmap (compression " + std::to_string(compression) + "), which icons cannot hold";
    return false;
  }
  // The header's height covers the colour image and its AND mask, so it must be even and at most
  // 512. A height of 64 means a 32-pixel icon.
  if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight % 2 != 0 || doubleHeight > 512) {
    error = "a bitmap whose header gives " + std::to_string(width) + "x" + std::to_string(doubleHeight) +
            " for the image and its mask; icons are 1 to 256 pixels with a mask of the same size";
    return false;
  }
  const uint32_t height = static_cast<uint32_t>(doubleHeight / 2);
  if (bits <= 8 && coloursUsed > (1u << bits)) {
    error = "a " + std::to_string(bits) + "-bit bitmap with " + std::to_string(coloursUsed) + " colours";
    return false;
  }
  // The palette holds coloursUsed entries if that is set, else 2^bits for up to 8 bits, and none
  // above. The three 12-byte bit-field masks count only with a 40-byte header.
  const uint64_t colours = coloursUsed != 0 ? coloursUsed : bits <= 8 ? 1u << bits : 0;
  const uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
  // Rows are padded to 4 bytes. For a 32x32 4-bit icon with a 40-byte header, colourRow is 16,
  // maskRow is 4, and needed is 40 + 64 + 20 * 32 = 744 bytes.
  const uint64_t colourRow = (uint64_t(width) * bits + 31) / 32 * 4, maskRow = (uint64_t(width) + 31) / 32 * 4;
  const uint64_t needed = headerSize + masks + 4 * colours + (colourRow + maskRow) * height;
  if (needed > data.size()) {
    error = "a " + Size(static_cast<uint32_t>(width), height) + " " + std::to_string(bits) + "-bit bitmap needs " +
            std::to_string(needed) + " bytes with its mask, but has " + std::to_string(data.size());
    return false;
  }
  image.width = static_cast<uint16_t>(width);
  image.height = static_cast<uint16_t>(height);
  image.bitCount = static_cast<uint16_t>(bits);
  image.png = false;
  return true;
}

}  // namespace

bool DescribeIconImage(const Bytes& data, IconImage& image, std::string& error) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Anything without the PNG signature is checked as a bitmap, so its error speaks of both
  // formats.
  if (data.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, data.begin()))
    return DescribePng(data, image, error);
  return DescribeBitmap(data, image, error);
}

std::vector<IconImage> ReadIconFile(const Bytes& file) {
  const auto fail = [](const std::string& why) { throw std::runtime_error(why); };
  // The directory starts with a reserved 0 and type 1 for an icon or 2 for a cursor. A cursor
  // passes this test only so that the next line can name it.
  if (file.size() < 6 || Little16(file, 0) != 0 || (Little16(file, 2) != 1 && Little16(file, 2) != 2))
    fail("not an .ico file (no icon directory at its start)");
  if (Little16(file, 2) == 2) fail("a cursor (.cur) file, not an icon");
  const unsigned count = Little16(file, 4);
  if (count == 0) fail("the icon holds no image");
  // Directory entries are 16 bytes each, so 3 images need 54 bytes. The 64-bit product keeps the
  // check from wrapping.
  if (file.size() < 6 + 16ull * count) fail("the icon's directory of " + std::to_string(count) + " images runs past the end of the file");
  std::vector<IconImage> images;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    const std::string name = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    // A width or height byte of 0 stands for 256.
    const uint32_t width = file[entry] ? file[entry] : 256, height = file[entry + 1] ? file[entry + 1] : 256;
    const uint32_t size = Little32(file, entry + 8), offset = Little32(file, entry + 12);
    // The check is size > file.size() - offset rather than offset + size, so the sum cannot
    // overflow.
    if (offset > file.size() || size > file.size() - offset)
      fail(name + " (" + std::to_string(size) + " bytes at " + std::to_string(offset) + ") lies beyond the end of the file");
    IconImage image;
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    std::string error;
    if (!DescribeIconImage(image.data, image, error)) fail(name + " is " + error);
    // The directory's size must agree with what the image data say, or the whole file is refused.
    if (image.width != width || image.height != height)
      fail(name + ": the directory says " + Size(width, height) + ", its data say " + Size(image.width, image.height));
    images.push_back(std::move(image));
  }
  return images;
}

// The layout is a 6-byte header (reserved, type 1, count) followed by one 14-byte entry per image,
// with ids running firstId, firstId + 1, and so on.
Bytes IconGroupData(const std::vector<IconImage>& images, uint16_t firstId) {
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(static_cast<uint8_t>(image.width));  // 256 is written as 0
    out.push_back(static_cast<uint8_t>(image.height));
    // Palette size from bitCount: 4-bit gives 16, and 8-bit or more is written as 0.
    out.push_back(static_cast<uint8_t>(image.bitCount < 8 ? 1u << image.bitCount : 0));  // colours in the palette
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, image.bitCount);
    Put32(out, static_cast<uint32_t>(image.data.size()));
    Put16(out, static_cast<uint32_t>(firstId + i));
  }
  return out;
}

bool ReadIconGroup(const Bytes& data, std::vector<IconGroupEntry>& entries, std::string& error) {
  entries.clear();
  if (data.size() < 6 || Little16(data, 0) != 0 || Little16(data, 2) != 1) {
    error = "the icon group has no icon directory";
    return false;
  }
  const unsigned count = Little16(data, 4);
  // Entries here are 14 bytes each, so a count of 2 needs 34 bytes.
  if (data.size() < 6 + 14ull * count) {
    error = "the icon group's " + std::to_string(count) + " entries run past its end";
    return false;
  }
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = 6 + 14 * i;
    IconGroupEntry entry;
    // A width or height of 0 is read back as 256, the reverse of the truncation IconGroupData
    // performs.
    entry.width = static_cast<uint16_t>(data[at] ? data[at] : 256);
    entry.height = static_cast<uint16_t>(data[at + 1] ? data[at + 1] : 256);
    entry.bitCount = static_cast<uint16_t>(Little16(data, at + 6));
    entry.size = Little32(data, at + 8);
    entry.id = static_cast<uint16_t>(Little16(data, at + 12));
    entries.push_back(entry);
  }
  return true;
}

std::string DescribeIcon(const IconImage& image) {
  return Size(image.width, image.height) + (image.png ? " PNG " : " BMP ") + std::to_string(image.bitCount) + "-bit";
}

}  // namespace packagewriter
