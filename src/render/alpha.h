// Blend tables: entry source * 256 + destination is the palette index nearest the blend.
#pragma once

#include <cstdint>

typedef uint8_t AlphaTable[65536];
