// The rotated copy: each pixel of the turned box looks back into the unturned sprite.
#include "render/rotate.h"

#include <cmath>

#include "render/alpha.h"
#include "render/trig.h"

namespace {

// Sheets are at most 16384 pixels a side, so every position here fits in 32 bits.
int32_t FloorDiv(int32_t a, int32_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int32_t CeilDiv(int32_t a, int32_t b) { return -FloorDiv(-a, b); }  // b > 0

// Narrows [lo, hi) to the columns i where 0 <= (start + i * step) >> 10 < size.
void KeepInside(int32_t start, int32_t step, int32_t size, int32_t* lo, int32_t* hi) {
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

// Folds the angle into 0 .. 359 the way the game does for -360 .. 360; anything else still
// reads inside the tables.
int32_t TableAngle(int32_t angle) {
    int32_t a = -angle;
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    // MENDED: angles outside the tables (docs/FAITHFUL.md)
    if (a < 0 || a >= 360) a = (a % 360 + 360) % 360;
    return a;
}

void BoxSize(int32_t w, int32_t h, int32_t a, int32_t* boxW, int32_t* boxH) {
    const double sinA = g_sinTable[a];
    const double cosA = g_cosTable[a];
    *boxW = static_cast<int32_t>(std::fabs(w * cosA) + std::fabs(h * sinA) + 0.5);
    *boxH = static_cast<int32_t>(std::fabs(h * cosA) + std::fabs(w * sinA) + 0.5);
}

}  // namespace

void RotatedBox(int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, Rect* box) {
    int32_t boxW, boxH;
    BoxSize(w, h, TableAngle(angle), &boxW, &boxH);
    box->left = x - ((boxW - w) >> 1);
    box->top = y - ((boxH - h) >> 1);
    box->right = box->left + boxW;
    box->bottom = box->top + boxH;
}

void RotatedBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key,
                 int32_t angle, const uint8_t* table) {
    const int32_t a = TableAngle(angle);
    const int32_t sinFx = static_cast<int32_t>(g_sinTable[a] * 1024.0);
    const int32_t cosFx = static_cast<int32_t>(g_cosTable[a] * 1024.0);
    const int32_t w = rc->right - rc->left;
    const int32_t h = rc->bottom - rc->top;
    int32_t boxW, boxH;
    BoxSize(w, h, a, &boxW, &boxH);
    const int32_t x0 = x - ((boxW - w) >> 1);
    const int32_t y0 = y - ((boxH - h) >> 1);
    // Box pixel (i, j) looks back at sprite pixel (u >> 10, v >> 10), in 10-bit fixed point.
    // KEPT: half a pixel off at 90 degrees (docs/FAITHFUL.md)
    const int32_t uStart = ((w >> 1) * 1024) - (boxW >> 1) * cosFx + (boxH >> 1) * sinFx;
    const int32_t vStart = ((h >> 1) * 1024) - (boxW >> 1) * sinFx - (boxH >> 1) * cosFx;

    const DrawLocks locks(dst, src);
    if (!locks.ok()) return;
    const uint8_t* srcPixels = locks.from.pixels();
    const int32_t srcPitch = locks.from.pitch();
    uint8_t* dstPixels = locks.to.pixels();
    const int32_t dstPitch = locks.to.pitch();
    const uint8_t keyByte = srcPixels[0];
    // MENDED: a rectangle outside its sheet (docs/FAITHFUL.md)
    if (w <= 0 || h <= 0 || !RectInsideSurface(src, rc)) return;
    const int32_t visibleW = dst->width < SCREEN_WIDTH ? dst->width : SCREEN_WIDTH;
    const int32_t visibleH = dst->height < SCREEN_HEIGHT ? dst->height : SCREEN_HEIGHT;
    const uint8_t* sheet = srcPixels + static_cast<intptr_t>(rc->top) * srcPitch + rc->left;

    // Each row is cut before the pixel loop to the columns that are on screen and that
    // look inside the sprite; those are exactly the pixels the full test would pass.
    const int32_t j0 = y0 < 0 ? -y0 : 0;
    const int32_t j1 = y0 + boxH > visibleH ? visibleH - y0 : boxH;
    const int32_t i0 = x0 < 0 ? -x0 : 0;
    const int32_t i1 = x0 + boxW > visibleW ? visibleW - x0 : boxW;
    for (int32_t j = j0; j < j1; j++) {
        const int32_t uRow = uStart - j * sinFx;
        const int32_t vRow = vStart + j * cosFx;
        int32_t lo = i0, hi = i1;
        KeepInside(uRow, cosFx, w, &lo, &hi);
        KeepInside(vRow, sinFx, h, &lo, &hi);
        if (lo >= hi) continue;
        const int32_t n = hi - lo;
        int32_t u = uRow + lo * cosFx;
        int32_t v = vRow + lo * sinFx;
        uint8_t* d = dstPixels + static_cast<intptr_t>(y0 + j) * dstPitch + x0 + lo;
        // One loop per combination of key and table, so neither is tested per pixel.
        if (table == nullptr && key == 1) {
            for (int32_t i = 0; i < n; i++, u += cosFx, v += sinFx) {
                const uint8_t s = sheet[(v >> 10) * srcPitch + (u >> 10)];
                if (s != keyByte) d[i] = s;
            }
        } else if (table == nullptr) {
            for (int32_t i = 0; i < n; i++, u += cosFx, v += sinFx) {
                d[i] = sheet[(v >> 10) * srcPitch + (u >> 10)];
            }
        } else if (key == 1) {
            // The key's pixels are written back unchanged: a turned sprite's edges fall
            // anywhere, and a branch there is a guess lost every few pixels.
            for (int32_t i = 0; i < n; i++, u += cosFx, v += sinFx) {
                const uint8_t s = sheet[(v >> 10) * srcPitch + (u >> 10)];
                const uint8_t old = d[i];
                const uint8_t blended = table[s * 256 + old];
                d[i] = s != keyByte ? blended : old;
            }
        } else {
            for (int32_t i = 0; i < n; i++, u += cosFx, v += sinFx) {
                const uint8_t s = sheet[(v >> 10) * srcPitch + (u >> 10)];
                d[i] = table[s * 256 + d[i]];
            }
        }
    }
}
