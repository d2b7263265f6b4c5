// Sprites turned by whole degrees about their centre, nearest pixel, 10-bit fixed point.
#pragma once

#include <cstdint>

#include "platform/display.h"

// The box the turned picture occupies: its size from the unrounded sine and cosine,
// placed so that its centre is the sprite's (halving toward minus infinity).
void RotatedBox(int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, Rect* box);

// Draws rc of src turned clockwise by angle degrees (-360 .. 360) about the centre it
// would have at (x, y) unturned. key 1 skips source pixels equal to the sheet's top-left
// pixel. table null copies; otherwise each pixel becomes table[s * 256 + d]. Reads
// g_sinTable and g_cosTable.
void RotatedBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key,
                 int32_t angle, const uint8_t* table);
