// Clipped and wave copies over the display's fast copy.
#include "render/blit.h"

#include "render/trig.h"

int32_t g_wavePhase = 0;

void BlitClipped(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key) {
    const int32_t w = rc->right - rc->left;
    const int32_t h = rc->bottom - rc->top;
    const int32_t cutLeft = x <= 0 ? x : 0;
    const int32_t cutRight = x + w >= SCREEN_WIDTH ? x + w - SCREEN_WIDTH : 0;
    const int32_t cutTop = y <= 0 ? y : 0;
    const int32_t cutBottom = y + h >= SCREEN_HEIGHT ? y + h - SCREEN_HEIGHT : 0;
    const Rect trimmed = {rc->left - cutLeft, rc->top - cutTop, rc->right - cutRight,
                          rc->bottom - cutBottom};
    // Off-screen sprites leave an empty or inverted rectangle, which the copy refuses.
    BltFast(dst, x - cutLeft, y - cutTop, src, &trimmed, (key & 1) ? BLT_SRCCOLORKEY : 0);
}

void WaveBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc, uint8_t key,
              int32_t amplitude, int32_t speed) {
    g_wavePhase += speed;
    if (g_wavePhase >= 360) g_wavePhase -= 360;

    int32_t h = rc->bottom - rc->top;
    if (h > SCREEN_HEIGHT) h = SCREEN_HEIGHT;
    int32_t rowX[SCREEN_HEIGHT];
    for (int32_t i = 0; i < h; i++) {
        int32_t a = g_wavePhase - 2 * i;
        if (a < -720) {
            a += 1080;
        } else if (a < -360) {
            a += 720;
        } else if (a < 0) {
            a += 360;
        }
        // Only a phase pushed below zero by a negative speed gets here; keep the read inside.
        // MENDED: angles outside the tables (docs/FAITHFUL.md)
        if (a < 0 || a >= 360) a = (a % 360 + 360) % 360;
        rowX[i] = static_cast<int32_t>(amplitude * g_sinTable[a] + x);
    }
    for (int32_t i = 0; i < h; i++) {
        const Rect row = {rc->left, rc->top + i, rc->right, rc->top + i + 1};
        BlitClipped(dst, rowX[i], y + i, src, &row, key);
    }
}
