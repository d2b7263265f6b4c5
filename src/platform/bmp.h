// Our own reader for Windows BMP files. Every header field is checked before a pixel is
// touched; a bad file is a load failure, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display.h"

constexpr int32_t BMP_MAX_DIMENSION = 16384;
// Decoded pixels one picture may have: 4096 x 4096, over four times the largest sheet of
// the game (640 x 6000).
constexpr uint64_t BMP_MAX_PIXELS = 4096u * 4096u;

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;           // of the file: 1, 4, 8, 24 or 32
    int32_t colorCount = 0;         // entries in the colour table (0 for 24/32-bit files)
    PaletteEntry colors[256] = {};  // the colour table, red/green/blue order
    // Top-down rows, width bytes each: palette indices for table files; for 24/32-bit
    // files the pixels are kept as 0x00RRGGBB in `rgb` and `indices` is empty.
    std::vector<uint8_t> indices;
    std::vector<uint32_t> rgb;
};

// Decodes a BMP held in memory. Returns 1 on success, 0 for any malformed input and for a
// picture of more than maxPixels pixels (then *tooLarge, when given, is set; nothing was
// allocated for it). tableOnly checks the whole file as ever but may leave the pixels out
// (for a palette).
int32_t DecodeBmp(const uint8_t* data, size_t size, Bitmap* out,
                  uint64_t maxPixels = BMP_MAX_PIXELS, bool* tooLarge = nullptr,
                  bool tableOnly = false);
// Reads and decodes a file. Returns 1 on success, 0 when missing, malformed or larger than
// maxPixels (at most BMP_MAX_PIXELS; that refusal is said on stderr).
int32_t LoadBmpFile(const char* path, Bitmap* out, uint64_t maxPixels = BMP_MAX_PIXELS,
                    bool tableOnly = false);
// Copies the bitmap 1:1 into the surface's top-left corner; colours are matched to the
// palette in use (identity when the bitmap's table is that palette).
void CopyBitmapToSurface(Surface* surface, const Bitmap& bitmap, const Palette* inUse);
