// Surfaces in system memory, palettes, the fast and scaled copies, flip, loss and restore.
#include "platform/display.h"

#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/bmp.h"

DisplayDevice* g_dd = nullptr;
Surface* g_surfPrimary = nullptr;
Surface* g_surfBack = nullptr;
Palette* g_palette = nullptr;
Surface* g_surfBg = nullptr;
Surface* g_surfObj = nullptr;
Surface* g_surfObj2 = nullptr;
Surface* g_surfChara1 = nullptr;
Surface* g_surfChara2 = nullptr;
Surface* g_surfBoss = nullptr;
Surface* g_surfBlack = nullptr;
Surface* g_surfWork = nullptr;

// The live surfaces themselves sit in one table for the whole process, each naming its
// device, so that a loss reaches every surface of the device that flipped.
struct DisplayDevice {
    Surface* primary;
};

namespace {

constexpr int32_t MAX_LIVE_SURFACES = 256;
// Every surface together: four pictures of the largest size one may have, about ten times
// what the game scene holds at once (6.7 million pixels).
constexpr uint64_t MAX_LIVE_PIXELS = 4 * BMP_MAX_PIXELS;
constexpr int32_t MAX_LIVE_PALETTES = 64;

struct SurfaceRecord {
    Surface surface;  // first, so a Surface* is the record's address
    DisplayDevice* device;
};

struct PaletteRecord {
    Palette palette;  // first, as above
    bool released;    // the owner let go while a primary still shows it
    int32_t attached;
};

// Surfaces and palettes are looked up by address, so a caller's own Surface or Palette
// (a test's buffer) is never mistaken for one of ours.
SurfaceRecord* s_surfaces[MAX_LIVE_SURFACES];
PaletteRecord* s_palettes[MAX_LIVE_PALETTES];

// Scratch row for copies within one surface whose rectangles overlap.
uint8_t s_overlapRow[SURFACE_MAX_DIMENSION];
// Source column of each destination column of a scaled copy, and one stretched row.
int32_t s_columnMap[SURFACE_MAX_DIMENSION];
uint8_t s_stretchRow[SURFACE_MAX_DIMENSION];

const PaletteEntry kBlackPalette[256] = {};

int32_t FindSurface(const Surface* surface) {
    for (int32_t i = 0; i < MAX_LIVE_SURFACES; i++) {
        if (s_surfaces[i] != nullptr && &s_surfaces[i]->surface == surface) return i;
    }
    return -1;
}

int32_t FindPalette(const Palette* palette) {
    for (int32_t i = 0; i < MAX_LIVE_PALETTES; i++) {
        if (s_palettes[i] != nullptr && &s_palettes[i]->palette == palette) return i;
    }
    return -1;
}

void FreePaletteRecord(int32_t index) {
    delete s_palettes[index];
    s_palettes[index] = nullptr;
}

// A palette dropped by its owner lives on while a primary shows it, as the old display's
// reference counting did: a scene releases its palette before the next one attaches its own.
void DetachPalette(Surface* primary) {
    const int32_t i = FindPalette(primary->palette);
    primary->palette = nullptr;
    if (i < 0) return;
    s_palettes[i]->attached--;
    if (s_palettes[i]->attached <= 0 && s_palettes[i]->released) FreePaletteRecord(i);
}

// A lost surface shows a checkerboard of the first and last palette entries, so a sheet
// that was not reloaded stands out at once.
void ScribbleSurface(Surface* s) {
    for (int32_t y = 0; y < s->height; y++) {
        uint8_t* row = s->pixels + static_cast<size_t>(y) * s->pitch;
        for (int32_t x = 0; x < s->width; x++) row[x] = ((x ^ y) & 8) ? 0xFF : 0x00;
    }
}

bool RectInside(const Rect& r, const Surface* s) {
    return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 &&
           r.right <= s->width && r.bottom <= s->height;
}

bool RectsOverlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Copies the pixels of src that differ from key, eight at a time: a byte of x is zero
// exactly where the source equals the key.
void CopyRowKeyed(uint8_t* dst, const uint8_t* src, int32_t n, uint8_t key) {
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t kk = ones * key;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t s, d;
        std::memcpy(&s, src + i, 8);
        std::memcpy(&d, dst + i, 8);
        const uint64_t x = s ^ kk;
        const uint64_t nonzero = (((x & low7) + low7) | x) & ~low7;  // 0x80 where s != key
        const uint64_t take = (nonzero >> 7) * 0xFF;
        const uint64_t out = (s & take) | (d & ~take);
        std::memcpy(dst + i, &out, 8);
    }
    for (; i < n; i++) {
        if (src[i] != key) dst[i] = src[i];
    }
}

bool UsesKey(const Surface* src, uint32_t flags) {
    // A key asked of a sheet that has none copies opaque, so the picture still shows.
    return (flags & BLT_SRCCOLORKEY) != 0 && src->hasKey;
}

}  // namespace

int32_t CreateDisplayObject(DisplayDevice** out) {
    if (out == nullptr) return 0;
    *out = new DisplayDevice{};
    return 1;
}

int32_t InitDisplay(DisplayDevice* dd, Surface** outPrimary, Surface** outBack) {
    if (dd == nullptr || outPrimary == nullptr || outBack == nullptr) return 0;
    if (dd->primary != nullptr) return 0;
    Surface* primary = CreateSurface(dd, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (primary == nullptr) return 0;
    Surface* back = CreateSurface(dd, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (back == nullptr) {
        ReleaseSurface(&primary);
        return 0;
    }
    primary->back = back;
    dd->primary = primary;
    *outPrimary = primary;
    *outBack = back;
    return 1;
}

void ReleaseDisplayObject(DisplayDevice** dd) {
    if (dd == nullptr || *dd == nullptr) return;
    // Surfaces still held elsewhere stay usable and can be released later on their own.
    for (int32_t i = 0; i < MAX_LIVE_SURFACES; i++) {
        if (s_surfaces[i] != nullptr && s_surfaces[i]->device == *dd) {
            s_surfaces[i]->device = nullptr;
        }
    }
    delete *dd;
    *dd = nullptr;
}

Surface* CreateSurface(DisplayDevice* dd, int32_t width, int32_t height) {
    if (dd == nullptr || width <= 0 || height <= 0 || width > SURFACE_MAX_DIMENSION ||
        height > SURFACE_MAX_DIMENSION) {
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < MAX_LIVE_SURFACES; i++) {
        if (s_surfaces[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return nullptr;
    const int32_t pitch = (width + 15) & ~15;
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    void* memory = nullptr;
    if (posix_memalign(&memory, 64, bytes) != 0) return nullptr;
    std::memset(memory, 0, bytes);
    SurfaceRecord* rec = new SurfaceRecord{};
    rec->device = dd;
    Surface& s = rec->surface;
    s.width = width;
    s.height = height;
    s.pitch = pitch;
    s.pixels = static_cast<uint8_t*>(memory);
    s_surfaces[slot] = rec;
    return &s;
}

void ReleaseSurface(Surface** surface) {
    if (surface == nullptr || *surface == nullptr) return;
    Surface* s = *surface;
    *surface = nullptr;
    const int32_t i = FindSurface(s);
    if (i < 0) return;
    SurfaceRecord* rec = s_surfaces[i];
    s_surfaces[i] = nullptr;
    if (rec->device != nullptr && rec->device->primary == s) rec->device->primary = nullptr;
    // Releasing the back buffer leaves the primary without one; its flips then fail.
    for (int32_t j = 0; j < MAX_LIVE_SURFACES; j++) {
        if (s_surfaces[j] != nullptr && s_surfaces[j]->surface.back == s) {
            s_surfaces[j]->surface.back = nullptr;
        }
    }
    if (s->palette != nullptr) DetachPalette(s);
    std::free(s->pixels);
    delete rec;
}

int32_t RestoreSurface(Surface* surface) {
    if (surface == nullptr) return DISPLAY_ERROR;
    surface->lost = false;
    // The primary brings its back buffer with it.
    if (surface->back != nullptr) surface->back->lost = false;
    return DISPLAY_OK;
}

void SetColorKey(Surface* surface, uint8_t key) {
    if (surface == nullptr) return;
    surface->hasKey = true;
    surface->key = key;
}

int32_t BltFast(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* srcRect,
                uint32_t flags) {
    if (dst == nullptr || src == nullptr) return DISPLAY_ERROR;
    if (dst->lost || src->lost) return DISPLAY_SURFACE_LOST;
    const Rect s = srcRect != nullptr ? *srcRect : Rect{0, 0, src->width, src->height};
    if (!RectInside(s, src)) return DISPLAY_ERROR;
    const int32_t w = s.right - s.left;
    const int32_t h = s.bottom - s.top;
    // In 64 bits: x + w must not wrap for a hostile x.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + w > dst->width ||
        static_cast<int64_t>(y) + h > dst->height) {
        return DISPLAY_ERROR;
    }
    const bool keyed = UsesKey(src, flags);
    const uint8_t key = src->key;
    const uint8_t* from = src->pixels + static_cast<size_t>(s.top) * src->pitch + s.left;
    uint8_t* to = dst->pixels + static_cast<size_t>(y) * dst->pitch + x;
    const Rect d = {x, y, x + w, y + h};
    if (src == dst && RectsOverlap(s, d)) {
        if (w > SURFACE_MAX_DIMENSION) return DISPLAY_ERROR;  // a caller's own giant surface
        // Walk rows away from the overlap and stage each row, as a memmove would.
        const bool upward = y > s.top;
        for (int32_t r = 0; r < h; r++) {
            const int32_t row = upward ? h - 1 - r : r;
            const uint8_t* sp = from + static_cast<size_t>(row) * src->pitch;
            uint8_t* dp = to + static_cast<size_t>(row) * dst->pitch;
            std::memcpy(s_overlapRow, sp, static_cast<size_t>(w));
            if (keyed) {
                CopyRowKeyed(dp, s_overlapRow, w, key);
            } else {
                std::memcpy(dp, s_overlapRow, static_cast<size_t>(w));
            }
        }
        return DISPLAY_OK;
    }
    if (keyed) {
        for (int32_t r = 0; r < h; r++) {
            CopyRowKeyed(to, from, w, key);
            from += src->pitch;
            to += dst->pitch;
        }
    } else if (w == src->pitch && w == dst->pitch) {
        std::memcpy(to, from, static_cast<size_t>(w) * static_cast<size_t>(h));
    } else {
        for (int32_t r = 0; r < h; r++) {
            std::memcpy(to, from, static_cast<size_t>(w));
            from += src->pitch;
            to += dst->pitch;
        }
    }
    return DISPLAY_OK;
}

int32_t Blt(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags) {
    if (dst == nullptr || src == nullptr) return DISPLAY_ERROR;
    if (dst->lost || src->lost) return DISPLAY_SURFACE_LOST;
    const Rect d = dstRect != nullptr ? *dstRect : Rect{0, 0, dst->width, dst->height};
    const Rect s = srcRect != nullptr ? *srcRect : Rect{0, 0, src->width, src->height};
    if (!RectInside(d, dst) || !RectInside(s, src)) return DISPLAY_ERROR;
    const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (dw == sw && dh == sh) return BltFast(dst, d.left, d.top, src, &s, flags);
    // A stretch within one surface would read pixels it has already written.
    if (src == dst && RectsOverlap(s, d)) return DISPLAY_ERROR;
    if (dw > SURFACE_MAX_DIMENSION) return DISPLAY_ERROR;  // a caller's own giant surface
    // i * sw / dw stepped without dividing: q is the quotient, r the remainder.
    for (int32_t i = 0, q = 0, r = 0; i < dw; i++) {
        s_columnMap[i] = s.left + q;
        r += sw;
        while (r >= dw) {
            r -= dw;
            q++;
        }
    }
    const bool keyed = UsesKey(src, flags);
    const uint8_t key = src->key;
    int32_t stretchedRow = -1;
    for (int32_t j = 0, q = 0, r = 0; j < dh; j++) {
        const int32_t sy = s.top + q;
        r += sh;
        while (r >= dh) {
            r -= dh;
            q++;
        }
        // Stretch the source row once (an enlarged row is reused for the rows that repeat
        // it), then copy it like a fast copy's row.
        if (sy != stretchedRow) {
            const uint8_t* sp = src->pixels + static_cast<size_t>(sy) * src->pitch;
            for (int32_t i = 0; i < dw; i++) s_stretchRow[i] = sp[s_columnMap[i]];
            stretchedRow = sy;
        }
        uint8_t* dp = dst->pixels + static_cast<size_t>(d.top + j) * dst->pitch + d.left;
        if (keyed) {
            CopyRowKeyed(dp, s_stretchRow, dw, key);
        } else {
            std::memcpy(dp, s_stretchRow, static_cast<size_t>(dw));
        }
    }
    return DISPLAY_OK;
}

int32_t LockSurface(Surface* surface, uint8_t** outPixels, int32_t* outPitch) {
    if (surface == nullptr || outPixels == nullptr || outPitch == nullptr) return DISPLAY_ERROR;
    if (surface->lost) return DISPLAY_SURFACE_LOST;
    surface->locked = true;
    *outPixels = surface->pixels;
    *outPitch = surface->pitch;
    return DISPLAY_OK;
}

void UnlockSurface(Surface* surface) {
    if (surface != nullptr) surface->locked = false;
}

Palette* CreatePalette(DisplayDevice* dd, const PaletteEntry entries[256]) {
    if (dd == nullptr) return nullptr;
    for (int32_t i = 0; i < MAX_LIVE_PALETTES; i++) {
        if (s_palettes[i] != nullptr) continue;
        PaletteRecord* rec = new PaletteRecord{};
        if (entries != nullptr) {
            std::memcpy(rec->palette.entries, entries, sizeof rec->palette.entries);
            std::memcpy(rec->palette.made, entries, sizeof rec->palette.made);
        }
        s_palettes[i] = rec;
        return &rec->palette;
    }
    return nullptr;
}

void ReleasePalette(Palette** palette) {
    if (palette == nullptr || *palette == nullptr) return;
    const int32_t i = FindPalette(*palette);
    *palette = nullptr;
    if (i < 0) return;
    if (s_palettes[i]->attached > 0) {
        s_palettes[i]->released = true;
    } else {
        FreePaletteRecord(i);
    }
}

void GetPaletteEntries(const Palette* palette, int32_t first, int32_t count, PaletteEntry* out) {
    if (palette == nullptr || out == nullptr || first < 0 || count < 0 || count > 256 - first) {
        return;
    }
    std::memcpy(out, palette->entries + first, sizeof(PaletteEntry) * static_cast<size_t>(count));
}

void SetPaletteEntries(Palette* palette, int32_t first, int32_t count, const PaletteEntry* in) {
    if (palette == nullptr || in == nullptr || first < 0 || count < 0 || count > 256 - first) {
        return;
    }
    std::memmove(palette->entries + first, in, sizeof(PaletteEntry) * static_cast<size_t>(count));
}

void AttachPalette(Surface* primary, Palette* palette) {
    if (primary == nullptr || primary->palette == palette) return;
    if (primary->palette != nullptr) DetachPalette(primary);
    primary->palette = palette;
    const int32_t i = FindPalette(palette);
    if (i >= 0) s_palettes[i]->attached++;
}

// A real flip: the two buffers trade places, and the new front is presented. The game
// redraws the whole back buffer every frame, so what it sees is the same either way; the
// swap keeps a draw on the primary (the blackout before a scene switch) where it belongs.
int32_t FlipPrimary(Surface* primary) {
    if (primary == nullptr || primary->back == nullptr) return DISPLAY_ERROR;
    if (BackendTakeDisplayLost()) {
        const int32_t self = FindSurface(primary);
        DisplayDevice* device = self >= 0 ? s_surfaces[self]->device : nullptr;
        for (int32_t i = 0; i < MAX_LIVE_SURFACES; i++) {
            SurfaceRecord* rec = s_surfaces[i];
            if (rec == nullptr) continue;
            if (rec->device != device && &rec->surface != primary &&
                &rec->surface != primary->back) {
                continue;
            }
            rec->surface.lost = true;
            ScribbleSurface(&rec->surface);
        }
        return DISPLAY_SURFACE_LOST;
    }
    Surface* back = primary->back;
    if (primary->lost || back->lost) return DISPLAY_SURFACE_LOST;
    if (back->width != primary->width || back->height != primary->height ||
        back->pitch != primary->pitch) {
        return DISPLAY_ERROR;
    }
    uint8_t* front = back->pixels;
    back->pixels = primary->pixels;
    primary->pixels = front;
    BackendPresent(primary->pixels, primary->pitch,
                   primary->palette != nullptr ? primary->palette->entries : kBlackPalette);
    return DISPLAY_OK;
}

Surface* LoadSheet(DisplayDevice* dd, const char* path) {
    if (dd == nullptr || path == nullptr) return nullptr;
    uint64_t live = 0;
    for (const SurfaceRecord* rec : s_surfaces) {
        if (rec != nullptr) live += static_cast<uint64_t>(rec->surface.pitch) * rec->surface.height;
    }
    Bitmap bitmap;
    if (!LoadBmpFile(path, &bitmap, live < MAX_LIVE_PIXELS ? MAX_LIVE_PIXELS - live : 0)) {
        return nullptr;
    }
    Surface* surface = CreateSurface(dd, bitmap.width, bitmap.height);
    if (surface == nullptr) return nullptr;
    CopyBitmapToSurface(surface, bitmap,
                        g_surfPrimary != nullptr ? g_surfPrimary->palette : nullptr);
    return surface;
}

void ReloadSheet(Surface* surface, const char* path) {
    if (surface == nullptr || path == nullptr) return;
    Bitmap bitmap;
    if (!LoadBmpFile(path, &bitmap)) return;
    CopyBitmapToSurface(surface, bitmap,
                        g_surfPrimary != nullptr ? g_surfPrimary->palette : nullptr);
}

Palette* LoadPaletteFromBitmap(DisplayDevice* dd, const char* path) {
    if (dd == nullptr || path == nullptr) return nullptr;
    Bitmap bitmap;
    if (!LoadBmpFile(path, &bitmap, BMP_MAX_PIXELS, true)) return nullptr;
    // Entries past a short table stay black.
    PaletteEntry entries[256] = {};
    for (int32_t i = 0; i < bitmap.colorCount && i < 256; i++) {
        entries[i] = {bitmap.colors[i].red, bitmap.colors[i].green, bitmap.colors[i].blue, 0};
    }
    return CreatePalette(dd, entries);
}

void SetTopLeftColorKey(Surface* surface) {
    uint8_t key;
    {
        // A surface that cannot be locked keeps the key it had.
        const PixelsToRead read(surface);
        if (!read.ok()) return;
        key = read.pixels()[0];
    }
    SetColorKey(surface, key);
}
