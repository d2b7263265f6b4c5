// Writes 8-bit Windows BMP files with a full 256-entry colour table, byte for byte the same
// on every run (no time stamps, fixed resolution fields, zeroed padding).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BmpColor {
    uint8_t red, green, blue;
};

// pixels: width * height palette indices, top row first. Written bottom-up, as most
// readers expect. Returns 1 on success; on failure prints why on stderr and returns 0.
int WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
              const BmpColor (&palette)[256]);
