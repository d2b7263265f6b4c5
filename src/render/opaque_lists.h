// What keyed draws learn of a steady sheet (display.h): for one rectangle, turned or not,
// the pixels of its picture other than the key, row by row. Drawing from such a list needs
// no key test and no read of the sheet. The lists sit in a fixed store, so drawing
// allocates nothing; a full store starts afresh.
#pragma once

#include <cstdint>

#include "platform/display.h"

// How a rectangle of w x h is turned: 10-bit fixed-point sine and cosine, and the box the
// turned picture fills. Box pixel (i, j) looks back at sprite pixel (u >> 10, v >> 10) with
// u = uStart + i * cosFx - j * sinFx and v = vStart + i * sinFx + j * cosFx.
struct Turn {
    int32_t sinFx, cosFx;
    int32_t boxW, boxH;
};

// The picture unturned: box pixel (i, j) is sprite pixel (i, j).
inline Turn Unturned(int32_t w, int32_t h) { return Turn{0, 1024, w, h}; }

// Sheets are at most 16384 pixels a side, so every position here fits in 32 bits.
inline int32_t FloorDiv(int32_t a, int32_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int32_t CeilDiv(int32_t a, int32_t b) { return -FloorDiv(-a, b); }  // b > 0

// Narrows [lo, hi) to the columns i where 0 <= (start + i * step) >> 10 < size.
inline void KeepInside(int32_t start, int32_t step, int32_t size, int32_t* lo, int32_t* hi) {
    const int32_t limit = size << 10;  // start + i * step < limit
    if (step == 0) {
        if (start < 0 || start >= limit) *hi = *lo;
        return;
    }
    int32_t first, last;  // inclusive
    if (step > 0) {
        first = CeilDiv(-start, step);
        last = FloorDiv(limit - 1 - start, step);
    } else {
        first = CeilDiv(start - limit + 1, -step);
        last = FloorDiv(start, -step);
    }
    if (first > *lo) *lo = first;
    if (last + 1 < *hi) *hi = last + 1;
}

// Where the turn starts looking in the sprite, for box pixel (0, 0).
inline void TurnStart(int32_t w, int32_t h, const Turn& t, int32_t* uStart, int32_t* vStart) {
    *uStart = ((w >> 1) * 1024) - (t.boxW >> 1) * t.cosFx + (t.boxH >> 1) * t.sinFx;
    *vStart = ((h >> 1) * 1024) - (t.boxW >> 1) * t.sinFx - (t.boxH >> 1) * t.cosFx;
}

struct OpaqueList;

// The list of rc of a sheet whose steady serial is `serial` (never 0), turned by t, built
// from the sheet's pixels at its first use; null when it is too large for the store. Any
// other list found before may be gone once this returns.
const OpaqueList* FindOpaqueList(const Surface* sheet, uint64_t serial, const uint8_t* pixels,
                                 int32_t pitch, const Rect& rc, const Turn& t);

// The box rows r0 .. r1 - 1 and columns c0 .. c1 - 1 of a list, with box pixel (0, 0) at
// dst + (x, y): each listed pixel s turns destination pixel d into table[s * 256 + d], or
// into s without a table.
void DrawOpaqueList(const OpaqueList& list, uint8_t* dst, int32_t dstPitch, int32_t x, int32_t y,
                    int32_t r0, int32_t r1, int32_t c0, int32_t c1, const uint8_t* table);

// The row kernels of a blend from a list. Each gives the same pixels; the one in use is the
// fastest of a short timing (well under a millisecond) at the first blend from a list, or
// the one set for a test or a benchmark.
constexpr int32_t OPAQUE_BLEND_PLAIN = 0;    // pixel by pixel
constexpr int32_t OPAQUE_BLEND_AVX2 = 1;     // eight side by side at once by table gathers
constexpr int32_t OPAQUE_BLEND_WINDOWS = 2;  // a colour of 64 columns at once by byte permutes
constexpr int32_t OPAQUE_BLEND_KERNELS = 3;
int32_t OpaqueBlendKernelUsable(int32_t kernel);  // 1 when this processor runs it
int32_t OpaqueBlendKernel();                      // the one in use
int32_t ChooseOpaqueBlendKernel();                // times them again and uses the fastest
void SetOpaqueBlendKernel(int32_t kernel);        // a kernel that cannot run is ignored
