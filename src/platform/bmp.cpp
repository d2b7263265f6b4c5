// Windows BMP reader: 1/4/8-bit with a colour table (plain, RLE4, RLE8), 24/32-bit.
// Everything a header says is checked against the file before a pixel is read.
#include "platform/bmp.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/palette_match.h"

namespace {

constexpr uint32_t COMPRESSION_RGB = 0;
constexpr uint32_t COMPRESSION_RLE8 = 1;
constexpr uint32_t COMPRESSION_RLE4 = 2;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = 12;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length streams. Rows count from the bottom of the picture; out is top-down.
// Encoders such as ImageMagick let a row's last run spill into the row padding: pixels past
// the right edge are dropped. A row past the bottom, a delta out of the picture or an
// escape cut off by the end of the data is a broken file.
int32_t DecodeRle(const uint8_t* p, size_t size, int32_t bits, int32_t width, int32_t height,
                  uint8_t* out) {
    size_t at = 0;
    int64_t x = 0, y = 0;
    while (at < size) {
        if (size - at < 2) return 0;
        const int32_t count = p[at];
        const int32_t value = p[at + 1];
        at += 2;
        if (count > 0) {
            if (y >= height) return 0;
            uint8_t* row = out + static_cast<size_t>(height - 1 - y) * width;
            for (int32_t i = 0; i < count && x + i < width; i++) {
                row[x + i] = static_cast<uint8_t>(
                    bits == 8 ? value : ((i & 1) ? (value & 0x0F) : (value >> 4)));
            }
            x = x + count < width ? x + count : width;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            y++;
        } else if (value == 1) {  // end of picture
            return 1;
        } else if (value == 2) {  // delta
            if (size - at < 2) return 0;
            x += p[at];
            y += p[at + 1];
            at += 2;
            if (x > width || y > height) return 0;
        } else {  // absolute block of `value` pixels, padded to an even byte count
            const size_t bytes = static_cast<size_t>(bits == 8 ? value : (value + 1) / 2);
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (size - at < padded) return 0;
            if (y >= height) return 0;
            uint8_t* row = out + static_cast<size_t>(height - 1 - y) * width;
            for (int32_t i = 0; i < value && x + i < width; i++) {
                if (bits == 8) {
                    row[x + i] = p[at + i];
                } else {
                    const uint8_t b = p[at + i / 2];
                    row[x + i] = (i & 1) ? (b & 0x0F) : (b >> 4);
                }
            }
            x = x + value < width ? x + value : width;
            at += padded;
        }
    }
    // Data that ends without the end-of-picture mark keeps what it drew.
    return 1;
}

}  // namespace

int32_t DecodeBmp(const uint8_t* data, size_t size, Bitmap* out, uint64_t maxPixels, bool* tooLarge,
                  bool tableOnly) {
    if (tooLarge != nullptr) *tooLarge = false;
    if (data == nullptr || out == nullptr) return 0;
    if (size < FILE_HEADER_SIZE + CORE_HEADER_SIZE) return 0;
    if (data[0] != 'B' || data[1] != 'M') return 0;
    const uint32_t pixelOffset = Read32(data + 10);
    const uint8_t* info = data + FILE_HEADER_SIZE;
    const uint32_t infoSize = Read32(info);
    if (infoSize != CORE_HEADER_SIZE && infoSize != 40 && infoSize != 52 && infoSize != 56 &&
        infoSize != 108 && infoSize != 124) {
        return 0;
    }
    if (FILE_HEADER_SIZE + infoSize > size) return 0;

    int64_t width, height;
    uint32_t planes, bits, compression = COMPRESSION_RGB, colorsUsed = 0;
    size_t entrySize = 4;
    if (infoSize == CORE_HEADER_SIZE) {
        width = Read16(info + 4);
        height = Read16(info + 6);
        planes = Read16(info + 8);
        bits = Read16(info + 10);
        entrySize = 3;
    } else {
        width = static_cast<int32_t>(Read32(info + 4));
        height = static_cast<int32_t>(Read32(info + 8));
        planes = Read16(info + 12);
        bits = Read16(info + 14);
        compression = Read32(info + 16);
        colorsUsed = Read32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (planes != 1) return 0;
    if (width <= 0 || height <= 0 || width > BMP_MAX_DIMENSION || height > BMP_MAX_DIMENSION) {
        return 0;
    }
    // A few bytes of run-length data can claim any size: the budget is checked before a
    // pixel is stored anywhere.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels) {
        if (tooLarge != nullptr) *tooLarge = true;
        return 0;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return 0;
    switch (compression) {
        case COMPRESSION_RGB:
            break;
        case COMPRESSION_RLE8:
            if (bits != 8 || topDown) return 0;
            break;
        case COMPRESSION_RLE4:
            if (bits != 4 || topDown) return 0;
            break;
        case COMPRESSION_BITFIELDS:
            if (bits != 32) return 0;
            break;
        default:
            return 0;
    }

    // Masks follow a 40-byte header; the longer headers hold them inside.
    size_t tableOffset = FILE_HEADER_SIZE + infoSize;
    if (compression == COMPRESSION_BITFIELDS) {
        const uint8_t* masks = info + 40;
        if (infoSize == 40) {
            if (tableOffset + 12 > size) return 0;
            tableOffset += 12;
        }
        // Only the plain 8-8-8 layout; anything else is refused rather than guessed.
        if (Read32(masks) != 0x00FF0000u || Read32(masks + 4) != 0x0000FF00u ||
            Read32(masks + 8) != 0x000000FFu) {
            return 0;
        }
    }

    uint32_t colorCount = 0;
    if (bits <= 8) {
        const uint32_t maxColors = 1u << bits;
        if (colorsUsed > maxColors) return 0;
        colorCount = colorsUsed == 0 ? maxColors : colorsUsed;
    }
    const size_t tableEnd = tableOffset + colorCount * entrySize;
    if (tableEnd > size || pixelOffset < tableEnd || pixelOffset >= size) return 0;

    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    const uint64_t available = size - pixelOffset;
    if (compression == COMPRESSION_RGB || compression == COMPRESSION_BITFIELDS) {
        if (stride * static_cast<uint64_t>(height) > available) return 0;
    }

    Bitmap& bm = *out;
    bm.width = static_cast<int32_t>(width);
    bm.height = static_cast<int32_t>(height);
    bm.bitCount = static_cast<int32_t>(bits);
    bm.colorCount = static_cast<int32_t>(colorCount);
    std::memset(bm.colors, 0, sizeof(bm.colors));
    for (uint32_t i = 0; i < colorCount; i++) {
        const uint8_t* q = data + tableOffset + i * entrySize;
        bm.colors[i] = {q[2], q[1], q[0], 0};
    }
    bm.indices.clear();
    bm.rgb.clear();

    // Plain pixels were checked against the file above; only a run-length stream must be
    // decoded to be known good.
    const bool runLength = compression == COMPRESSION_RLE8 || compression == COMPRESSION_RLE4;
    if (tableOnly && !runLength) return 1;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const uint8_t* pixels = data + pixelOffset;
    if (bits <= 8) {
        bm.indices.assign(w * h, 0);
        if (compression != COMPRESSION_RGB) {
            // The image size, when given, bounds the stream; it must lie inside the file.
            const uint32_t imageSize = Read32(info + 20);
            if (imageSize > available) return 0;
            const size_t streamSize = imageSize != 0 ? imageSize : available;
            if (!DecodeRle(pixels, streamSize, static_cast<int32_t>(bits), bm.width, bm.height,
                           bm.indices.data())) {
                bm.indices.clear();
                return 0;
            }
            return 1;
        }
        const uint32_t mask = (1u << bits) - 1;
        for (size_t row = 0; row < h; row++) {
            const uint8_t* src = pixels + (topDown ? row : h - 1 - row) * stride;
            uint8_t* dst = bm.indices.data() + row * w;
            if (bits == 8) {
                std::memcpy(dst, src, w);
                continue;
            }
            for (size_t x = 0; x < w; x++) {
                const size_t bit = x * bits;
                const uint32_t byte = src[bit / 8];
                dst[x] = static_cast<uint8_t>((byte >> (8 - bits - bit % 8)) & mask);
            }
        }
        return 1;
    }

    bm.rgb.assign(w * h, 0);
    const size_t bytesPerPixel = bits / 8;
    for (size_t row = 0; row < h; row++) {
        const uint8_t* src = pixels + (topDown ? row : h - 1 - row) * stride;
        uint32_t* dst = bm.rgb.data() + row * w;
        for (size_t x = 0; x < w; x++) {
            const uint8_t* q = src + x * bytesPerPixel;
            dst[x] =
                (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
        }
    }
    return 1;
}

int32_t LoadBmpFile(const char* path, Bitmap* out, uint64_t maxPixels, bool tableOnly) {
    if (path == nullptr || out == nullptr) return 0;
    if (maxPixels > BMP_MAX_PIXELS) maxPixels = BMP_MAX_PIXELS;
    std::vector<uint8_t> data;
    // Room for the largest picture the budget lets through, at 32 bits, with its headers.
    const size_t limit = static_cast<size_t>(BMP_MAX_PIXELS) * 4 + 65536;
    if (!ReadWholeFile(path, &data, limit)) return 0;
    bool tooLarge = false;
    if (DecodeBmp(data.data(), data.size(), out, maxPixels, &tooLarge, tableOnly)) return 1;
    if (tooLarge) {
        std::fprintf(stderr, "zebun: %s: the picture is larger than the game has room for\n", path);
    }
    return 0;
}

namespace {

// Colours already matched during one copy of a 24/32-bit picture.
constexpr uint32_t COLOR_CACHE_SIZE = 4096;
uint32_t s_cacheColor[COLOR_CACHE_SIZE];
uint8_t s_cacheIndex[COLOR_CACHE_SIZE];

}  // namespace

void CopyBitmapToSurface(Surface* surface, const Bitmap& bitmap, const Palette* inUse) {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // A lost surface cannot take the picture; it keeps what it holds.
    if (LockSurface(surface, &pixels, &pitch) != DISPLAY_OK) return;
    const int32_t w = bitmap.width < surface->width ? bitmap.width : surface->width;
    const int32_t h = bitmap.height < surface->height ? bitmap.height : surface->height;
    const size_t bw = bitmap.width > 0 ? static_cast<size_t>(bitmap.width) : 0;
    if (w > 0 && h > 0 && bitmap.indices.size() >= bw * static_cast<size_t>(bitmap.height)) {
        // Each table colour goes to the entry of the palette in use that holds exactly it
        // at the same place, else to the nearest; colours past the table count as black.
        uint8_t map[256];
        if (inUse != nullptr) PrepareNearestColors(inUse->made);
        for (int32_t i = 0; i < 256; i++) {
            const PaletteEntry c = i < bitmap.colorCount ? bitmap.colors[i] : PaletteEntry{};
            if (inUse == nullptr) {
                map[i] = static_cast<uint8_t>(i);
            } else if (inUse->made[i].red == c.red && inUse->made[i].green == c.green &&
                       inUse->made[i].blue == c.blue) {
                map[i] = static_cast<uint8_t>(i);
            } else {
                map[i] = NearestPreparedColor(c.red, c.green, c.blue);
            }
        }
        for (int32_t y = 0; y < h; y++) {
            const uint8_t* src = bitmap.indices.data() + static_cast<size_t>(y) * bw;
            uint8_t* dst = pixels + static_cast<size_t>(y) * pitch;
            for (int32_t x = 0; x < w; x++) dst[x] = map[src[x]];
        }
    } else if (w > 0 && h > 0 && bitmap.rgb.size() >= bw * static_cast<size_t>(bitmap.height)) {
        static const PaletteEntry kBlack[256] = {};
        PrepareNearestColors(inUse != nullptr ? inUse->made : kBlack);
        // Neighbouring pixels mostly share colours: a small cache in front of the search.
        for (uint32_t i = 0; i < COLOR_CACHE_SIZE; i++) s_cacheColor[i] = UINT32_MAX;
        for (int32_t y = 0; y < h; y++) {
            const uint32_t* src = bitmap.rgb.data() + static_cast<size_t>(y) * bw;
            uint8_t* dst = pixels + static_cast<size_t>(y) * pitch;
            for (int32_t x = 0; x < w; x++) {
                const uint32_t c = src[x] & 0xFFFFFFu;
                const uint32_t slot = (c ^ (c >> 12) ^ (c >> 20)) & (COLOR_CACHE_SIZE - 1);
                if (s_cacheColor[slot] != c) {
                    s_cacheColor[slot] = c;
                    s_cacheIndex[slot] = NearestPreparedColor(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
                }
                dst[x] = s_cacheIndex[slot];
            }
        }
    }
    UnlockSurface(surface);
}
