// Clipped sprite copies onto the 640 x 480 composition surface, and the row-wave copy.
#pragma once

#include <cstdint>

#include "platform/display.h"

// Phase of the wave in degrees, 0 .. 359; every WaveBlit moves it on, whoever calls.
extern int32_t g_wavePhase;

// Copies rc of src to (x, y) with the part outside 640 x 480 cut off. key 1 skips pixels
// equal to the sheet's colour key. A sprite wholly off screen draws nothing.
void BlitClipped(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key);

// Draws rc row by row, row i shifted right by amplitude * sin(phase - 2i degrees), after
// advancing the shared phase by speed degrees. Reads g_sinTable.
void WaveBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key,
              int32_t amplitude, int32_t speed);
