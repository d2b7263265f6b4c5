// Nearest palette colour for many colours at a time: the blend tables and the true-colour
// pictures. Frame thread only (one shared grid).
#pragma once

#include <cstdint>

#include "platform/display.h"

// Makes the palette the one NearestPreparedColor searches; costs nothing when it already is.
void PrepareNearestColors(const PaletteEntry entries[256]);
// The index of the prepared palette nearest (r, g, b), each 0..255: smallest squared
// distance, lowest index on a tie.
uint8_t NearestPreparedColor(int32_t r, int32_t g, int32_t b);
