// Icons: the images of an .ico file, checked against their own headers, and
// the icon group resource that lists them in an executable. The builder
// puts an author's icon into the stub with them; inspect reads the group
// and the images back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/package-writer/PackageWriter.h"

namespace packagewriter {

struct IconImage {
  uint16_t width = 0, height = 0;  // pixels, 1 to 256
  uint16_t bitCount = 0;           // bits per pixel
  bool png = false;                // a PNG file; else a bitmap (header, colours, XOR and AND masks)
  Bytes data;                      // as an RT_ICON resource holds it
};

// One entry of an icon group: what it says of an image, and the image's id.
struct IconGroupEntry {
  uint16_t width = 0, height = 0, bitCount = 0;
  uint32_t size = 0;  // bytes of the image's data
  uint16_t id = 0;    // the RT_ICON resource that holds it
};

// What `data` is as an icon image (PNG or bitmap): its size and depth. False,
// with the reason in `error`, when it is neither, or when its header asks
// for more bytes than it has, or for a size outside 1 to 256 pixels.
bool DescribeIconImage(const Bytes& data, IconImage& image, std::string& error);

// The images of an .ico file, in its order. Throws std::runtime_error with a
// one-line reason for a file that is not an icon (a cursor, say), one with
// no image, an image outside the file or whose data disagree with the
// directory's size or with its own header.
std::vector<IconImage> ReadIconFile(const Bytes& file);

// The RT_GROUP_ICON data for `images`, numbered firstId, firstId + 1, ...
Bytes IconGroupData(const std::vector<IconImage>& images, uint16_t firstId);

// The entries of RT_GROUP_ICON data. False, with the reason in `error`,
// when the data are not an icon group.
bool ReadIconGroup(const Bytes& data, std::vector<IconGroupEntry>& entries, std::string& error);

// "32x32 BMP 8-bit", "256x256 PNG 32-bit".
std::string DescribeIcon(const IconImage& image);

}  // namespace packagewriter
