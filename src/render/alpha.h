// Blend tables: entry source * 256 + destination is the palette index nearest the blend.
#pragma once

#include <cstdint>

#include "platform/display.h"

typedef uint8_t AlphaTable[65536];

constexpr int32_t ALPHA_TABLE_SIZE = 65536;

// Blend levels: the source's weight in percent. ALPHA_ADDITIVE ('d') adds both colours.
constexpr uint8_t ALPHA_12 = 12;
constexpr uint8_t ALPHA_25 = 25;
constexpr uint8_t ALPHA_37 = 37;
constexpr uint8_t ALPHA_50 = 50;
constexpr uint8_t ALPHA_62 = 62;
constexpr uint8_t ALPHA_75 = 75;
constexpr uint8_t ALPHA_87 = 87;
constexpr uint8_t ALPHA_ADDITIVE = 100;

// Reads the cache file `name` when it holds exactly 65,536 bytes; otherwise computes the
// table from the palette and writes the file (crash-safe; a folder that cannot be written
// keeps the table in memory only). 1 when the table was read or computed, 0 when it could
// not be computed (the table keeps its old content).
int32_t LoadAlphaTable(const char* name, const Palette* palette, AlphaTable table, uint8_t level);

// Computes a table without touching any file. Fast, and equal to
// ComputeAlphaTableExhaustive entry for entry.
void ComputeAlphaTable(const PaletteEntry entries[256], uint8_t level, AlphaTable table);
// The reference: one full search of the palette per entry.
void ComputeAlphaTableExhaustive(const PaletteEntry entries[256], uint8_t level, AlphaTable table);
// The palette index nearest (r, g, b): smallest squared distance, lowest index on a tie.
uint8_t NearestPaletteIndex(const PaletteEntry entries[256], int32_t r, int32_t g, int32_t b);

// 1 when rc lies within the surface (an empty rectangle does too).
int32_t RectInsideSurface(const Surface* surface, const Rect* rc);

// Replaces each covered pixel d of dst by table[s * 256 + d]. key 1 skips source pixels
// equal to the sheet's top-left pixel. Clipped to 640 x 480.
void AlphaBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc,
               const AlphaTable table, uint8_t key);
