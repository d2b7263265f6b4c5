// The 640 x 480 x 8 display: surfaces, palettes, the copies the game relies on, flip and
// restore. Sheets and palettes come from BMP files (bmp.h).
#pragma once

#include <cstdint>

constexpr int32_t SCREEN_WIDTH = 640;
constexpr int32_t SCREEN_HEIGHT = 480;
constexpr int32_t SURFACE_MAX_DIMENSION = 16384;  // widest and tallest surface

// Result codes of display operations; 0 is success.
constexpr int32_t DISPLAY_OK = 0;
constexpr int32_t DISPLAY_ERROR = 1;         // refused rectangle, bad argument
constexpr int32_t DISPLAY_SURFACE_LOST = 2;  // the surface lost its contents

// Copy flags.
constexpr uint32_t BLT_SRCCOLORKEY = 0x1;  // skip source pixels equal to the source key

struct Rect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The whole 640 x 480 picture.
constexpr Rect SCREEN_RECT = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

struct PaletteEntry {
    uint8_t red, green, blue, flags;
};

struct Palette {
    PaletteEntry entries[256];
    // The colours it was made with. Fades rewrite `entries`; bitmaps reloaded during a
    // fade are still matched against these, so sheets keep their own indices.
    // MENDED: a display loss during a fade (docs/FAITHFUL.md)
    PaletteEntry made[256];
};

// An 8-bit pixel buffer. `pixels` rows are `pitch` bytes apart.
struct Surface {
    int32_t width;
    int32_t height;
    int32_t pitch;
    uint8_t* pixels;
    bool hasKey;
    uint8_t key;  // source colour key, used when hasKey
    bool lost;    // contents gone until Restore succeeds
    bool locked;
    Surface* back;     // primary only: its back buffer
    Palette* palette;  // primary only: the attached palette
};

// The display object: owns the list of live surfaces so that a loss reaches all of them.
struct DisplayDevice;

extern DisplayDevice* g_dd;
extern Surface* g_surfPrimary;
extern Surface* g_surfBack;
extern Palette* g_palette;
extern Surface* g_surfBg;
extern Surface* g_surfObj;
extern Surface* g_surfObj2;
extern Surface* g_surfChara1;
extern Surface* g_surfChara2;
extern Surface* g_surfBoss;
extern Surface* g_surfBlack;
extern Surface* g_surfWork;

// Set-up (no messages; callers decide).
int32_t CreateDisplayObject(DisplayDevice** out);
int32_t InitDisplay(DisplayDevice* dd, Surface** outPrimary, Surface** outBack);
void ReleaseDisplayObject(DisplayDevice** dd);

// Surfaces.
Surface* CreateSurface(DisplayDevice* dd, int32_t width, int32_t height);
void ReleaseSurface(Surface** surface);    // frees and nulls; null-safe
int32_t RestoreSurface(Surface* surface);  // DISPLAY_OK clears the lost flag
void SetColorKey(Surface* surface, uint8_t key);

// BltFast: copies srcRect to (x, y). An empty or inverted rectangle, or one not wholly
// inside the source or the destination, is refused (DISPLAY_ERROR) and nothing is drawn.
// A null srcRect is the whole source. BLT_SRCCOLORKEY on a source without a key copies
// opaque. Overlapping copies within one surface come out as if made through a copy.
int32_t BltFast(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* srcRect,
                uint32_t flags);
// Blt: scaled copy (nearest pixel) of srcRect onto dstRect; same refusal rule. Destination
// pixel (i, j) of the rectangle takes source (left + i * srcW / dstW, top + j * srcH / dstH)
// in integers. A stretch between overlapping rectangles of one surface is refused.
int32_t Blt(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags);

// Lock gives the pixels and pitch; fails on a lost surface.
int32_t LockSurface(Surface* surface, uint8_t** outPixels, int32_t* outPitch);
void UnlockSurface(Surface* surface);

// A surface's pixels while the object lives: PixelsToWrite may change them, PixelsToRead
// only reads. `ok` is false (and the pixels null) for a null or lost surface; `result` says
// which (DISPLAY_ERROR, DISPLAY_SURFACE_LOST).
class PixelsToWrite {
public:
    explicit PixelsToWrite(Surface* surface)
        : surface_(surface), result_(LockSurface(surface, &pixels_, &pitch_)) {}
    ~PixelsToWrite() {
        if (result_ == DISPLAY_OK) UnlockSurface(surface_);
    }
    PixelsToWrite(const PixelsToWrite&) = delete;
    PixelsToWrite& operator=(const PixelsToWrite&) = delete;
    bool ok() const { return result_ == DISPLAY_OK; }
    int32_t result() const { return result_; }
    uint8_t* pixels() const { return pixels_; }
    int32_t pitch() const { return pitch_; }

private:
    Surface* surface_;
    uint8_t* pixels_ = nullptr;
    int32_t pitch_ = 0;
    int32_t result_;
};

class PixelsToRead {
public:
    explicit PixelsToRead(Surface* surface) : lock_(surface) {}
    bool ok() const { return lock_.ok(); }
    int32_t result() const { return lock_.result(); }
    const uint8_t* pixels() const { return lock_.pixels(); }
    int32_t pitch() const { return lock_.pitch(); }

private:
    PixelsToWrite lock_;
};

// The locks of a draw from src onto dst, held for the whole draw (src may be dst).
struct DrawLocks {
    DrawLocks(Surface* dst, Surface* src) : to(dst), from(src) {}
    bool ok() const { return to.ok() && from.ok(); }
    PixelsToWrite to;
    PixelsToRead from;
};

// Palettes.
Palette* CreatePalette(DisplayDevice* dd, const PaletteEntry entries[256]);
void ReleasePalette(Palette** palette);
void GetPaletteEntries(const Palette* palette, int32_t first, int32_t count, PaletteEntry* out);
void SetPaletteEntries(Palette* palette, int32_t first, int32_t count, const PaletteEntry* in);
void AttachPalette(Surface* primary, Palette* palette);

// Flip: the primary and its back buffer trade pixels, and the new front (the old back
// buffer) is presented through the attached palette (black without one). Returns
// DISPLAY_SURFACE_LOST when the backend reports that the display lost its contents; every
// surface of the device is then lost (its pixels scribbled over) until restored, and
// restoring the primary restores its back buffer.
int32_t FlipPrimary(Surface* primary);

// Sheets from BMP files, relative to the working folder. Colours are matched to the
// palette attached to g_surfPrimary (bmp.h); a lost sheet is not reloaded.
Surface* LoadSheet(DisplayDevice* dd, const char* path);
void ReloadSheet(Surface* surface, const char* path);
Palette* LoadPaletteFromBitmap(DisplayDevice* dd, const char* path);
void SetTopLeftColorKey(Surface* surface);
