// Screenshots: an 8-bit frame saved through its palette as the next numbered PNG of a folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

constexpr const char* SCREENSHOT_FOLDER = "screenshots";

// Writes FOLDER/zebun-NNNN.png, one past the highest number there (from 0001), creating the
// folder; never overwrites a file. 1 and the path written on success; 0 and the reason on
// stderr on failure.
int32_t SaveScreenshot(const char* folder, const uint8_t* pixels, int32_t pitch, int32_t width,
                       int32_t height, const PaletteEntry palette[256], char* pathOut,
                       size_t pathSize);
