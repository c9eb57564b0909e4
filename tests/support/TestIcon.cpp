/*
 * Generates icon images for tests from a seed. Each image is either a PNG of RGBA pixels, deflated
 * by a small fixed-code encoder and checked with its own CRC-32, or a bottom-up DIB with a palette
 * and an AND mask. Both kinds draw the same banded picture from Band and Transparent. IconFile
 * packs several images into an .ico file, and ParseImagePlan reads a size and an optional format
 * from text.
 */
#include "tests/support/TestIcon.h"

#include <stdlib.h>

namespace testicon {
namespace {

void Put8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void Put16(Bytes& out, uint32_t v) { Put8(out, v), Put8(out, v >> 8); }
void Put32(Bytes& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }
void PutBig32(Bytes& out, uint32_t v) { Put8(out, v >> 24), Put8(out, v >> 16), Put8(out, v >> 8), Put8(out, v); }

// The picture: diagonal bands of four colours over a light ground, the
// corners left transparent.
unsigned Band(unsigned x, unsigned y, unsigned size, uint8_t seed) { return ((x + y) * 8 / size + seed) % 4; }
// Only the four corner squares, each an eighth of the size on a side, are transparent: at 32
// pixels, x and y are both below 4 or at least 28.
bool Transparent(unsigned x, unsigned y, unsigned size) {
  const unsigned edge = size / 8;
  return (x < edge || x >= size - edge) && (y < edge || y >= size - edge);
}
const uint8_t kColours[4][3] = {{0xE0, 0x60, 0x10}, {0x20, 0x50, 0xC0}, {0xF0, 0xF0, 0xE0}, {0x30, 0x30, 0x30}};

// This is the reflected CRC-32 that PNG uses; `0u - (crc & 1)` is all ones when the low bit is
// set, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Each chunk is the big-endian length of its data alone, then the type and data, then a CRC over
// the type and data but not the length.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBig32(png, Crc32(body.data(), body.size()));
}

// A zlib stream of one deflate block with the fixed codes, in which runs of
// a repeated byte are copies from one byte back: enough for the filtered
// rows of a pattern, and small enough to write here.
class TBits {
 public:
  // Bits are packed from the least significant end of each byte, the order deflate reads them in,
  // and each byte goes to `out` as soon as it fills.
  void Put(uint32_t value, int count) {
    acc_ |= value << used_;
    for (used_ += count; used_ >= 8; used_ -= 8) out.push_back(static_cast<uint8_t>(acc_)), acc_ >>= 8;
  }
  // A Huffman code goes most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put(code >> i & 1, 1);
  }
  // The fixed Huffman table: literals 0 to 143 take 8 bits from 0x30, 144 to 255 take 9 bits from
  // 0x190, 256 to 279 take 7 bits from 0, and the rest take 8 bits from 0xC0.
  void Symbol(unsigned symbol) {
    if (symbol < 144) Code(0x30 + symbol, 8);
    else if (symbol < 256) Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) Code(symbol - 256, 7);
    else Code(0xC0 + symbol - 280, 8);
  }
  Bytes Finish() {
    if (used_ > 0) out.push_back(static_cast<uint8_t>(acc_));
    return out;
  }
  Bytes out;

 private:
  uint32_t acc_ = 0;
  int used_ = 0;
};

Bytes Zlib(const Bytes& raw) {
  static const unsigned kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  TBits bits;
  bits.out = {0x78, 0x01};
  bits.Put(1, 1), bits.Put(1, 2);  // the last block, fixed codes
  for (size_t i = 0; i < raw.size();) {
    size_t run = 0;
    while (i > 0 && i + run < raw.size() && run < 258 && raw[i + run] == raw[i - 1]) ++run;
    if (run < 3) {
      bits.Symbol(raw[i++]);
      continue;
    }
    // Picks the largest base not above the run: a run of 12 passes 13 and stops at 11, giving code
    // 8, symbol 265, and one extra bit of value 1.
    int code = 28;
    while (kBase[code] > run) --code;
    bits.Symbol(257 + code);
    bits.Put(static_cast<uint32_t>(run - kBase[code]), kExtra[code]);
    bits.Code(0, 5);  // distance 1
    i += run;
  }
  bits.Symbol(256);
  Bytes out = bits.Finish();
  uint32_t a = 1, b = 0;
  // The Adler-32 of the uncompressed data is written big-endian after the deflate stream.
  for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  PutBig32(out, b << 16 | a);
  return out;
}

Bytes Png(unsigned size, uint8_t seed) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBig32(header, size), PutBig32(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Bytes raw;
  Bytes above(4 * size, 0);
  for (unsigned y = 0; y < size; ++y) {
    // The row above the first is all zeros, so the first row goes in unchanged; later rows become
    // mostly zero runs, which the encoder shortens.
    raw.push_back(2);  // filter "up": each byte less the one above it
    Bytes row;
    for (unsigned x = 0; x < size; ++x) {
      const uint8_t* c = kColours[Band(x, y, size, seed)];
      row.insert(row.end(), {c[0], c[1], c[2], static_cast<uint8_t>(Transparent(x, y, size) ? 0 : 255)});
    }
    for (size_t i = 0; i < row.size(); ++i) raw.push_back(static_cast<uint8_t>(row[i] - above[i]));
    above = row;
  }
  Chunk(png, "IDAT", Zlib(raw));
  Chunk(png, "IEND", {});
  return png;
}

Bytes Bitmap(unsigned size, unsigned bits, uint8_t seed) {
  const unsigned colours = bits <= 8 ? 1u << bits : 0;
  const unsigned colourRow = (size * bits + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
  Bytes out;
  // The 40-byte header's height is twice the size, because the colour rows and the mask rows are
  // stacked.
  for (uint32_t field : {40u, size, 2 * size}) Put32(out, field);
  Put16(out, 1), Put16(out, bits);
  for (uint32_t field : {0u, (colourRow + maskRow) * size, 0u, 0u, 0u, 0u}) Put32(out, field);
  // The palette: the four colours (two in a 1-bit image), the rest black.
  for (unsigned i = 0; i < colours; ++i) {
    const uint8_t* c = i < 4 ? kColours[i] : kColours[3];
    out.insert(out.end(), {c[2], c[1], c[0], 0});
  }
  for (unsigned row = 0; row < size; ++row) {  // bottom-up
    const unsigned y = size - 1 - row;
    Bytes line(colourRow, 0);
    for (unsigned x = 0; x < size; ++x) {
      const unsigned band = Band(x, y, size, seed) % (bits == 1 ? 2 : 4);
      const uint8_t* c = kColours[band];
      if (bits <= 8) {
        const unsigned bit = x * bits;
        // Pixels fill each byte from its high bits: at 4 bits, pixel 1 starts at bit 4 and is
        // shifted by 0 into the low nibble.
        line[bit / 8] |= static_cast<uint8_t>(band << (8 - bits - bit % 8));
      } else {
        uint8_t* p = &line[x * bits / 8];
        p[0] = c[2], p[1] = c[1], p[2] = c[0];
        if (bits == 32) p[3] = Transparent(x, y, size) ? 0 : 255;
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  for (unsigned row = 0; row < size; ++row) {
    const unsigned y = size - 1 - row;
    Bytes line(maskRow, 0);
    for (unsigned x = 0; x < size; ++x)
      if (Transparent(x, y, size)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace

Bytes ImageData(const ImagePlan& plan, uint8_t seed) {
  return plan.png ? Png(plan.size, seed) : Bitmap(plan.size, plan.bits, seed);
}

// A six-byte header with type 1 and the count comes first, then 16-byte entries whose data offsets
// start after the last entry. A size of 256 is stored as 0 by the & 0xFF, and image i is drawn
// with seed + i.
Bytes IconFile(const std::vector<ImagePlan>& images, uint8_t seed) {
  Bytes out;
  Put16(out, 0), Put16(out, 1), Put16(out, static_cast<uint32_t>(images.size()));
  std::vector<Bytes> data;
  for (size_t i = 0; i < images.size(); ++i) data.push_back(ImageData(images[i], static_cast<uint8_t>(seed + i)));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const unsigned bits = images[i].png ? 32 : images[i].bits;
    Put8(out, images[i].size & 0xFF), Put8(out, images[i].size & 0xFF);
    Put8(out, bits < 8 ? 1u << bits : 0), Put8(out, 0);
    Put16(out, 1), Put16(out, bits);
    Put32(out, static_cast<uint32_t>(data[i].size())), Put32(out, offset);
    offset += static_cast<uint32_t>(data[i].size());
  }
  for (const Bytes& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

// Accepts "size" or "size:format", with 1 to 3 digits and a value from 1 to 256; the format is png
// or bmp1, bmp4, bmp8, bmp24 or bmp32, and without a format only 256 becomes PNG. On a false
// return `plan` may already have been reset.
bool ParseImagePlan(const std::string& text, ImagePlan& plan) {
  const size_t colon = text.find(':');
  const std::string size = text.substr(0, colon), format = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (size.empty() || size.size() > 3 || size.find_first_not_of("0123456789") != std::string::npos) return false;
  plan = ImagePlan();
  plan.size = static_cast<unsigned>(atoi(size.c_str()));
  if (plan.size < 1 || plan.size > 256) return false;
  if (format.empty()) {
    plan.png = plan.size == 256;
    return true;
  }
  if (format == "png") return plan.png = true;
  for (unsigned bits : {1u, 4u, 8u, 24u, 32u})
    if (format == "bmp" + std::to_string(bits)) return plan.bits = bits, true;
  return false;
}

}  // namespace testicon
