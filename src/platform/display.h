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

struct PaletteEntry {
    uint8_t red, green, blue, flags;
};

struct Palette {
    PaletteEntry entries[256];
    // The colours it was made with. Fades rewrite `entries`; bitmaps reloaded during a
    // fade are still matched against these, so sheets keep their own indices.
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
    // A sheet's pixels as loaded, unwritten since: what a blend learns of a rectangle of
    // it (render/alpha.cpp) holds while `steady` does and `serial` is the same. Any write
    // into the surface clears `steady`.
    bool steady;
    uint64_t serial;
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
// The row kernels of a keyed copy. Each gives the same pixels; the one in use is the
// fastest of a short timing (well under a millisecond) at the first keyed copy, or the
// one set for a test or a benchmark.
constexpr int32_t KEYED_COPY_PLAIN = 0;  // eight pixels at a time in a 64-bit word
constexpr int32_t KEYED_COPY_SSE2 = 1;   // sixteen
constexpr int32_t KEYED_COPY_AVX2 = 2;   // thirty-two
constexpr int32_t KEYED_COPY_KERNELS = 3;
int32_t KeyedCopyKernelUsable(int32_t kernel);  // 1 when this processor runs it
int32_t KeyedCopyKernel();                      // the one in use
int32_t ChooseKeyedCopyKernel();                // times them again and uses the fastest
void SetKeyedCopyKernel(int32_t kernel);        // a kernel that cannot run is ignored

// Lock gives the pixels and pitch; fails on a lost surface. The caller may write, so the
// surface is no longer steady; a lock to read keeps it so.
int32_t LockSurface(Surface* surface, uint8_t** outPixels, int32_t* outPitch);
int32_t LockSurfaceToRead(Surface* surface, const uint8_t** outPixels, int32_t* outPitch);
void UnlockSurface(Surface* surface);

// Marks the surface steady with a serial no surface has had before (LoadSheet and
// ReloadSheet do). The serial while it stays steady, else 0.
void MarkSurfaceSteady(Surface* surface);
uint64_t SteadySerial(const Surface* surface);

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
