// Any bytes through the BMP reader and onto a surface: it must fail cleanly or decode a
// picture whose pixel count matches its size.
#include <cstdlib>
#include <vector>

#include "platform/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bitmap bitmap;
    if (!DecodeBmp(data, size, &bitmap)) return 0;
    const size_t pixels = static_cast<size_t>(bitmap.width) * bitmap.height;
    if (bitmap.indices.size() + bitmap.rgb.size() != pixels) std::abort();
    // A small surface: the copy must clip to it whatever the picture's size.
    static uint8_t buffer[64 * 48];
    static Palette palette;
    for (int i = 0; i < 256; i++) {
        palette.entries[i] = palette.made[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(~i), 0};
    }
    Surface surface = {};
    surface.width = 64;
    surface.height = 48;
    surface.pitch = 64;
    surface.pixels = buffer;
    CopyBitmapToSurface(&surface, bitmap, &palette);
    return 0;
}
