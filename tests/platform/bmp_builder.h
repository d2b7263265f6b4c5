// Builds BMP files byte by byte for the tests, so that every header field can be set
// (or broken) on purpose.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display.h"

// BuildBmp takes these fields as they come and does not check them against each other. The caller
// supplies width * |height| entries in indices for up to 8 bits, or in rgb for 24 and 32 bits; the
// defaults leave both empty.
struct BmpSpec {
    int32_t width = 4;
    int32_t height = 3;  // negative: rows stored top-down
    int32_t bits = 8;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t infoSize = 40;    // 12, 40, 52, 56, 108 or 124
    uint32_t planes = 1;
    // Independent of colors.size(), which alone decides how many entries are written, so a header
    // can claim more or fewer colours than follow.
    uint32_t colorsUsed = 0;           // written into the header
    std::vector<PaletteEntry> colors;  // the table actually written
    std::vector<uint8_t> indices;      // top-down, width each, for table files
    std::vector<uint32_t> rgb;         // top-down 0xRRGGBB, for 24/32-bit files
    std::vector<uint8_t> stream;       // raw pixel bytes for RLE (written as they are)
    uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
};

// Stores the low byte first and drops the upper 16 bits: 0x1234 becomes 34 12. The vector must
// already reach at + 1, since nothing grows it.
inline void BmpPut16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

inline void BmpPut32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Offsets of the fields a test may want to break.
constexpr size_t BMP_OFF_PIXELS = 10;
constexpr size_t BMP_OFF_INFO = 14;
// From here on the offsets hold for info headers of 40 bytes or more. The 12-byte header packs
// width, height, planes and bits as 16-bit fields at 18, 20, 22 and 24.
constexpr size_t BMP_OFF_WIDTH = 18;
constexpr size_t BMP_OFF_HEIGHT = 22;
constexpr size_t BMP_OFF_PLANES = 26;
constexpr size_t BMP_OFF_BITS = 28;
constexpr size_t BMP_OFF_COMPRESSION = 30;
constexpr size_t BMP_OFF_IMAGE_SIZE = 34;
constexpr size_t BMP_OFF_COLORS_USED = 46;

// Works out where table and pixels start, encodes the pixels separately, then fills a zeroed
// buffer of the final size. Header bytes that are not set explicitly therefore stay 0.
inline std::vector<uint8_t> BuildBmp(const BmpSpec& s) {
    const bool core = s.infoSize == 12;
    const size_t entry = core ? 3 : 4;
    // A 40-byte header has no room for the masks, so they follow it and push the table from offset
    // 54 to 66. Longer headers hold them inside.
    const size_t masksAfter = (s.compression == 3 && s.infoSize == 40) ? 12 : 0;
    const size_t tableAt = 14 + s.infoSize + masksAfter;
    const size_t pixelsAt = tableAt + s.colors.size() * entry;
    const int32_t h = s.height < 0 ? -s.height : s.height;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 8 bits give (40 + 31) / 32 = 2 words,
    // so 8 bytes.
    const size_t stride = ((static_cast<size_t>(s.width) * s.bits + 31) / 32) * 4;
    std::vector<uint8_t> pixels;
    // The compression is tested too, so that an RLE file with an empty stream gets no pixel bytes
    // instead of plain rows.
    if (!s.stream.empty() || s.compression == 1 || s.compression == 2) {
        pixels = s.stream;
    } else {
        pixels.assign(stride * h, 0);
        for (int32_t row = 0; row < h; row++) {
            // File row r holds picture row r when top-down, else the mirrored one.
            const int32_t y = s.height < 0 ? row : h - 1 - row;
            uint8_t* out = pixels.data() + row * stride;
            for (int32_t x = 0; x < s.width; x++) {
                if (s.bits <= 8) {
                    const uint32_t v = s.indices[y * s.width + x];
                    const size_t bit = static_cast<size_t>(x) * s.bits;
                    // The leftmost pixel takes the highest bits. With 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0; OR can join them because the rows start zeroed.
                    out[bit / 8] |= static_cast<uint8_t>(v << (8 - s.bits - bit % 8));
                } else {
                    const uint32_t c = s.rgb[y * s.width + x];
                    // A 32-bit pixel advances 4 bytes but only three are set, so its top byte
                    // stays 0.
                    uint8_t* q = out + x * (s.bits / 8);
                    q[0] = static_cast<uint8_t>(c);
                    q[1] = static_cast<uint8_t>(c >> 8);
                    q[2] = static_cast<uint8_t>(c >> 16);
                }
            }
        }
    }
    std::vector<uint8_t> f(pixelsAt + pixels.size(), 0);
    f[0] = 'B';
    f[1] = 'M';
    BmpPut32(f, 2, static_cast<uint32_t>(f.size()));
    BmpPut32(f, BMP_OFF_PIXELS, static_cast<uint32_t>(pixelsAt));
    BmpPut32(f, BMP_OFF_INFO, s.infoSize);
    if (core) {
        BmpPut16(f, 18, static_cast<uint32_t>(s.width));
        BmpPut16(f, 20, static_cast<uint32_t>(s.height));
        BmpPut16(f, 22, s.planes);
        BmpPut16(f, 24, static_cast<uint32_t>(s.bits));
    } else {
        BmpPut32(f, BMP_OFF_WIDTH, static_cast<uint32_t>(s.width));
        BmpPut32(f, BMP_OFF_HEIGHT, static_cast<uint32_t>(s.height));
        BmpPut16(f, BMP_OFF_PLANES, s.planes);
        BmpPut16(f, BMP_OFF_BITS, static_cast<uint32_t>(s.bits));
        BmpPut32(f, BMP_OFF_COMPRESSION, s.compression);
        BmpPut32(f, BMP_OFF_IMAGE_SIZE, static_cast<uint32_t>(pixels.size()));
        BmpPut32(f, BMP_OFF_COLORS_USED, s.colorsUsed);
        if (s.compression == 3) {
            // Offset 54 serves both layouts: just behind a 40-byte header, or inside a longer one.
            for (int i = 0; i < 3; i++) BmpPut32(f, 14 + 40 + 4 * i, s.masks[i]);
        }
    }
    for (size_t i = 0; i < s.colors.size(); i++) {
        // The file order is blue, green, red. A fourth byte, where the entry has one, stays 0.
        uint8_t* q = f.data() + tableAt + i * entry;
        q[0] = s.colors[i].blue;
        q[1] = s.colors[i].green;
        q[2] = s.colors[i].red;
    }
    std::copy(pixels.begin(), pixels.end(), f.begin() + pixelsAt);
    return f;
}

// n distinct colours: entry i is (i, 255 - i, 7i mod 256).
inline std::vector<PaletteEntry> BmpRamp(int32_t n) {
    // The entries are distinct up to n = 256; entry 256 would wrap to the same bytes as entry 0.
    std::vector<PaletteEntry> c(n);
    for (int32_t i = 0; i < n; i++) {
        c[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                0};
    }
    return c;
}

// Returns the path even when the file cannot be opened, so that failure shows up in the caller's
// load. Reusing a name overwrites the earlier file.
inline std::string BmpWriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}
