// Icons for the tests, drawn here: .ico files of bitmap images of any depth
// and PNG images, and single images whose headers can be made to lie, so
// that no icon from elsewhere is needed. make-test-icon writes one to a file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace testicon {

using Bytes = std::vector<uint8_t>;

struct ImagePlan {
  unsigned size = 32;  // width and height, 1 to 256
  unsigned bits = 32;  // for a bitmap: 1, 4, 8, 24 or 32
  bool png = false;    // a PNG image (RGBA, 8 bits a channel) instead of a bitmap
};

// One image's data as an .ico holds it: a PNG file, or a BITMAPINFOHEADER
// with its colours, the picture and the AND mask. The picture is a pattern
// made from `seed`, so images of one size differ between seeds.
Bytes ImageData(const ImagePlan& plan, uint8_t seed = 1);

// An .ico file of `images`: the directory, then each image's data in order,
// made from seed, seed + 1, ...: each image has a middle pixel of its own
// colour (with seed 1: 2050C0, F0F0E0, 303030, E06010, again from the fifth).
Bytes IconFile(const std::vector<ImagePlan>& images, uint8_t seed = 1);

// "16:bmp4", "48:bmp8", "256:png", "32" (a 32-bit bitmap below 256, PNG at
// 256). False when `text` is not one.
bool ParseImagePlan(const std::string& text, ImagePlan& plan);

}  // namespace testicon
