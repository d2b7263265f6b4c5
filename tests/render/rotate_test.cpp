/*
 * Checks the geometry and the pixels of turned sprites in three steps. Box sizes and positions are
 * compared with fixed tables, then tiny numbered sprites are drawn and compared pixel by pixel
 * with hand-written results. Finally a plain reference loop and RotatedBlit start from the same
 * background, and their whole screens must agree over many sprites, angles, positions and modes.
 * The sine and cosine tables are shared global state that the reference reads directly, so each
 * test fills them before anything is turned.
 */
#include "render/rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/alpha.h"
#include "render/render_fixture.h"
#include "render/trig.h"

namespace {

TEST(RotatedBox, SizeAndPositionKeepTheCentre) {
    FillTrigTables();
    struct Case {
        int32_t w, h, angle;
        Rect want;  // relative to (x, y) = (0, 0)
    };
    // Right and bottom are exclusive. 40 x 10 at 90 degrees becomes 10 wide and 40 high: left is
    // -((10 - 40) >> 1) = 15 and top is -((40 - 10) >> 1) = -15, so right and bottom are both 25.
    const Case cases[] = {
        {40, 10, 0, {0, 0, 40, 10}},
        {40, 10, 90, {15, -15, 25, 25}},
        {40, 10, -90, {15, -15, 25, 25}},
        {40, 10, 270, {15, -15, 25, 25}},
        {40, 10, 360, {0, 0, 40, 10}},
        {40, 10, -360, {0, 0, 40, 10}},
        {10, 10, 45, {-2, -2, 12, 12}},
        {41, 13, 45, {2, -12, 40, 26}},  // (38 - 41) >> 1 is -2: halving rounds down
        {63, 58, 45, {-11, -14, 75, 72}},
        {3, 1, 90, {1, -1, 2, 2}},
        {40, 10, 180, {0, 0, 40, 10}},
    };
    for (const Case& c : cases) {
        Rect box;
        RotatedBox(0, 0, c.w, c.h, c.angle, &box);
        EXPECT_EQ(box.left, c.want.left) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(box.top, c.want.top) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(box.right, c.want.right) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(box.bottom, c.want.bottom) << c.w << "x" << c.h << " at " << c.angle;
    }
}

using RotatedBlitTest = RenderTest;

TEST_F(RotatedBlitTest, SmallSpritesTurnClockwise) {
    FillTrigTables();
    // 3 x 3 holding 1..9 row by row at (1, 1) of the sheet; 4 x 2 holding 1..8 below it.
    Surface* sheet = Sheet(8, 8, [](int32_t x, int32_t y) {
        if (x >= 1 && x < 4 && y >= 1 && y < 4) return static_cast<uint8_t>(x + 3 * (y - 1));
        if (x >= 1 && x < 5 && y >= 5 && y < 7) return static_cast<uint8_t>(x + 4 * (y - 5));
        return uint8_t{0};
    });
    const Rect square = {1, 1, 4, 4};
    const Rect bar = {1, 5, 5, 7};
    struct Case {
        const Rect* rc;
        int32_t angle;
        int32_t left, top, w, h;
        uint8_t want[16];  // 0xEE: untouched
    };
    const Case cases[] = {
        {&square, 0, 10, 10, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {&square, 90, 10, 10, 3, 3, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
        {&square, -270, 10, 10, 3, 3, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
        {&square, 180, 10, 10, 3, 3, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {&square, -90, 10, 10, 3, 3, {3, 6, 9, 2, 5, 8, 1, 4, 7}},
        // An even side samples half a pixel off the centre: at 90 degrees the bar's box
        // shows its lower row one column right, and the upper row falls outside it.
        {&bar, 90, 11, 9, 2, 4, {0xEE, 5, 0xEE, 6, 0xEE, 7, 0xEE, 8}},
        {&bar, 0, 10, 10, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // Refilled for each case, because the count below would otherwise include pixels drawn by
        // the previous one.
        Fill(work_, 0xEE);
        RotatedBlit(work_, 10, 10, sheet, c.rc, 0, c.angle, nullptr);
        for (int32_t j = 0; j < c.h; j++) {
            for (int32_t i = 0; i < c.w; i++) {
                EXPECT_EQ(At(work_, c.left + i, c.top + j), c.want[j * c.w + i])
                    << "angle " << c.angle << " at " << i << "," << j;
            }
        }
        // Nothing outside the box.
        int32_t changed = 0;
        for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
            for (int32_t x = 0; x < SCREEN_WIDTH; x++) changed += At(work_, x, y) != 0xEE;
        }
        // Sprite values are 1 to 9 and never 0xEE, so each drawn pixel counts as changed. With the
        // box already matched, equal totals mean that no pixel outside it was written.
        int32_t inBox = 0;
        for (int32_t k = 0; k < c.w * c.h; k++) inBox += c.want[k] != 0xEE;
        EXPECT_EQ(changed, inBox) << "angle " << c.angle;
    }
}

// Every pixel of the box visited and tested, as the game defines the turned copy.
void ReferenceRotatedBlit(std::vector<uint8_t>* screen, const Surface* src, const Rect& rc,
                          int32_t x, int32_t y, bool key, int32_t angle, const uint8_t* table) {
    // The loop walks the destination and looks up the source, so it needs the opposite turn. One
    // correction each way is enough for -360 to 360: both ends negate to a full turn and become 0.
    int32_t a = -angle;
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    // Steps are in 1/1024 of a source pixel, truncated toward zero: at 45 degrees 724.07 becomes
    // 724.
    const int32_t sinFx = static_cast<int32_t>(g_sinTable[a] * 1024.0);
    const int32_t cosFx = static_cast<int32_t>(g_cosTable[a] * 1024.0);
    const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int32_t W = static_cast<int32_t>(std::fabs(w * static_cast<double>(g_cosTable[a])) +
                                           std::fabs(h * static_cast<double>(g_sinTable[a])) + 0.5);
    const int32_t H = static_cast<int32_t>(std::fabs(h * static_cast<double>(g_cosTable[a])) +
                                           std::fabs(w * static_cast<double>(g_sinTable[a])) + 0.5);
    const int32_t x0 = x - ((W - w) >> 1), y0 = y - ((H - h) >> 1);
    // Chosen so that box pixel (W >> 1, H >> 1) reads source pixel (w >> 1, h >> 1). For a 4 x 2
    // sprite at 90 degrees, a is 270, sinFx -1024 and cosFx 0, giving uStart 0 and vStart 2048.
    // Column 0 then has sy = 2, outside the sprite, and column 1 has sy = 1, the lower row.
    const int32_t uStart = ((w >> 1) * 1024) - (W >> 1) * cosFx + (H >> 1) * sinFx;
    const int32_t vStart = ((h >> 1) * 1024) - (W >> 1) * sinFx - (H >> 1) * cosFx;
    // The key is the byte at the sheet's own corner, not at the corner of rc.
    const uint8_t keyByte = src->pixels[0];
    for (int32_t j = 0; j < H; j++) {
        int32_t u = uStart - j * sinFx, v = vStart + j * cosFx;
        for (int32_t i = 0; i < W; i++, u += cosFx, v += sinFx) {
            // The shift rounds down, so a position just below zero gives -1 and is rejected.
            // Dividing by 1024 would give 0 and draw an extra edge pixel.
            const int32_t X = x0 + i, Y = y0 + j, sx = u >> 10, sy = v >> 10;
            // Skipped pixels still advance u and v, since the steps sit in the loop header;
            // clipping therefore never shifts the picture.
            if (X < 0 || X >= SCREEN_WIDTH || Y < 0 || Y >= SCREEN_HEIGHT) continue;
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
            const uint8_t s = src->pixels[(rc.top + sy) * src->pitch + rc.left + sx];
            if (key && s == keyByte) continue;
            uint8_t& d = (*screen)[Y * SCREEN_WIDTH + X];
            // The source byte selects the row of 256 and the byte already on the screen selects
            // the column.
            d = table ? table[s * 256 + d] : s;
        }
    }
}

TEST_F(RotatedBlitTest, TrimmedLoopWritesWhatTheFullTestWrites) {
    FillTrigTables();
    static AlphaTable table;
    // For k = s * 256 + d the stored byte is (29 * d + s) mod 256, so swapped operands show up: s
    // = 1, d = 2 gives 59, while s = 2, d = 1 gives 31.
    for (int32_t k = 0; k < ALPHA_TABLE_SIZE; k++)
        table[k] = static_cast<uint8_t>(k * 29 + k / 256);
    // Many colours a row, and a few as sprites hold.
    Surface* sheets[] = {
        Sheet(80, 70,
              [](int32_t x, int32_t y) {
                  // Pixel (0, 0) satisfies the test, so the key byte is 0 and the zeros scattered
                  // through the sprites become holes in the keyed modes.
                  return (x * 3 + y) % 7 == 0 ? uint8_t{0}
                                              : static_cast<uint8_t>(x * 5 + y * 3 + 1);
              }),
        Sheet(80, 70, [](int32_t x, int32_t y) {
            // Bands 20 pixels wide with the values 1, 71, 141 and 211, broken by the same holes.
            return (x * 3 + y) % 7 == 0 ? uint8_t{0} : static_cast<uint8_t>(1 + x / 20 * 70);
        })};
    // Sizes are 41 x 13, 63 x 58, 10 x 10, 4 x 2, 1 x 1 and 17 x 1, covering odd and even sides
    // and single rows.
    const Rect sprites[] = {{3, 2, 44, 15}, {10, 6, 73, 64}, {0, 0, 10, 10},
                            {5, 5, 9, 7},   {2, 3, 3, 4},    {20, 30, 37, 31}};
    const int32_t angles[] = {-360, -359, -271, -90, -45, -1,  0,   1,   30,  45, 89,
                              90,   91,   135,  180, 225, 269, 270, 300, 359, 360};
    struct Pos {
        int32_t x, y;
    };
    // One position well inside the screen and one near each corner. The smallest sprites lie
    // wholly off the screen at some of these, where nothing may change.
    const Pos positions[] = {{300, 200}, {-20, -7}, {620, 470}, {-40, 460}, {610, -30}};
    std::vector<uint8_t> background(SCREEN_WIDTH * SCREEN_HEIGHT);
    for (int32_t k = 0; k < SCREEN_WIDTH * SCREEN_HEIGHT; k++) {
        // Varies along both axes, so blending with the wrong destination pixel is likely to show.
        background[k] = static_cast<uint8_t>((k % SCREEN_WIDTH) * 7 ^ (k / SCREEN_WIDTH));
    }
    std::vector<uint8_t> want;
    // Each sprite cut by every edge, copied and blended, keyed or not.
    for (Surface* sheet : sheets) {
        for (const Rect& rc : sprites) {
            for (int32_t angle : angles) {
                for (const Pos& p : positions) {
                    // Bit 0 turns the key on and bit 1 selects blending, so mode 3 is both.
                    for (int32_t mode = 0; mode < 4; mode++) {
                        const uint8_t key = mode & 1;
                        const uint8_t* t = (mode & 2) ? table : nullptr;
                        want = background;
                        // Copied row by row because the surface's pitch may differ from its width,
                        // while the background is tightly packed.
                        for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
                            std::memcpy(work_->pixels + y * work_->pitch,
                                        &background[y * SCREEN_WIDTH], SCREEN_WIDTH);
                        }
                        ReferenceRotatedBlit(&want, sheet, rc, p.x, p.y, key == 1, angle, t);
                        RotatedBlit(work_, p.x, p.y, sheet, &rc, key, angle, t);
                        int32_t badRow = -1;
                        // Compares full screen rows, so stray writes outside the box are caught
                        // too, and stops at the first row that differs.
                        for (int32_t y = 0; y < SCREEN_HEIGHT && badRow < 0; y++) {
                            if (std::memcmp(work_->pixels + y * work_->pitch,
                                            &want[y * SCREEN_WIDTH], SCREEN_WIDTH) != 0) {
                                badRow = y;
                            }
                        }
                        // An ASSERT ends the test at the first failing combination out of 5040
                        // instead of reporting them all; the message identifies the one to rerun.
                        ASSERT_EQ(badRow, -1)
                            << (rc.right - rc.left) << "x" << (rc.bottom - rc.top) << " angle "
                            << angle << " at " << p.x << "," << p.y << " mode " << mode << " sheet "
                            << (sheet == sheets[1]);
                    }
                }
            }
        }
    }
}

}  // namespace
