#include "render/blit.h"

#include <gtest/gtest.h>

#include "render/render_fixture.h"
#include "render/trig.h"

namespace {

using BlitTest = RenderTest;

uint8_t Pattern(int32_t x, int32_t y) {
    // Index 0 in a scattered pattern so that keyed copies leave holes.
    return (x * 7 + y * 3) % 5 == 0 ? 0 : static_cast<uint8_t>(1 + (x * 5 + y * 11) % 200);
}

// Each source pixel of rc lands at (x + c, y + r) when that point is on screen.
void ReferenceBlit(std::vector<uint8_t>* screen, const Surface* src, const Rect& rc, int32_t x,
                   int32_t y, bool key) {
    for (int32_t r = 0; r < rc.bottom - rc.top; r++) {
        for (int32_t c = 0; c < rc.right - rc.left; c++) {
            const int32_t X = x + c, Y = y + r;
            if (X < 0 || X >= SCREEN_WIDTH || Y < 0 || Y >= SCREEN_HEIGHT) continue;
            const uint8_t s = src->pixels[(rc.top + r) * src->pitch + rc.left + c];
            if (key && s == src->key) continue;
            (*screen)[Y * SCREEN_WIDTH + X] = s;
        }
    }
}

TEST_F(BlitTest, ClippedCopyCutsAtEachEdge) {
    Surface* sheet = Sheet(64, 48, Pattern);
    SetColorKey(sheet, 0);
    const Rect rc = {8, 4, 40, 24};  // 32 x 20
    struct Case {
        int32_t x, y;
        int32_t drawn;  // pixels that change with key 0
    };
    const Case cases[] = {
        {100, 100, 640},  // wholly inside
        {-10, 100, 440},  // ten columns cut on the left, drawn from x 0
        {608, 100, 640},  // x + w = 640: nothing cut
        {609, 100, 620},  // x + w = 641: one column cut
        {100, 0, 640},    // y 0: nothing cut
        {100, -1, 608},   // one row cut at the top
        {100, 460, 640},  // y + h = 480: nothing cut
        {100, 461, 608},  // one row cut at the bottom
        {-5, -5, 405},    // top-left corner
        {620, 470, 200},  // bottom-right corner
        {700, 100, 0},    // wholly right
        {-32, 100, 0},    // x + w = 0
        {100, -20, 0},    // y + h = 0
        {100, 480, 0},    // wholly below
    };
    for (const Case& c : cases) {
        for (uint8_t key = 0; key <= 1; key++) {
            Fill(work_, 0xEE);
            std::vector<uint8_t> want = Pixels(work_);
            ReferenceBlit(&want, sheet, rc, c.x, c.y, key == 1);
            BlitClipped(work_, c.x, c.y, sheet, &rc, key);
            const std::vector<uint8_t> got = Pixels(work_);
            EXPECT_EQ(got, want) << "x " << c.x << " y " << c.y << " key " << int(key);
            int32_t changed = 0;
            for (uint8_t v : got) changed += v != 0xEE;
            if (key == 0) {
                EXPECT_EQ(changed, c.drawn) << "x " << c.x << " y " << c.y;
            }
        }
    }
    // The left cut starts the sprite at column 0 with source column 10.
    Fill(work_, 0xEE);
    BlitClipped(work_, -10, 100, sheet, &rc, 0);
    EXPECT_EQ(At(work_, 0, 100), Pattern(18, 4));
}

TEST_F(BlitTest, WavePhaseIsSharedAndWrapsOnce) {
    FillTrigTables();
    Surface* sheet = Sheet(4, 4, [](int32_t, int32_t) { return uint8_t{1}; });
    const Rect rc = {0, 0, 4, 4};
    struct Case {
        int32_t start;
        int32_t speeds[2];
        int32_t want;
    };
    const Case cases[] = {{0, {4, 5}, 9}, {355, {10, 0}, 5}, {350, {5, 5}, 0}, {0, {0, 0}, 0}};
    for (const Case& c : cases) {
        g_wavePhase = c.start;
        for (int32_t speed : c.speeds) WaveBlit(work_, 100, 100, sheet, &rc, 1, 3, speed);
        EXPECT_EQ(g_wavePhase, c.want) << c.start;
    }
}

TEST_F(BlitTest, WaveRowsFollowTheSineOfPhaseLessTwoDegreesPerRow) {
    FillTrigTables();
    // Pixel value = source column + 1, so a row cut on the left still tells its offset.
    Surface* sheet = Sheet(16, 480, [](int32_t x, int32_t) { return static_cast<uint8_t>(x + 1); });
    const Rect rc = {0, 0, 16, 480};
    const int32_t x = 5, amplitude = 20;
    g_wavePhase = 1;
    WaveBlit(work_, x, 0, sheet, &rc, 0, amplitude, 9);  // phase 10
    ASSERT_EQ(g_wavePhase, 10);
    struct Row {
        int32_t row, angle;
    };
    const Row rows[] = {{0, 10},    {5, 0},   {6, 358},   {185, 0},   {186, 358},
                        {200, 330}, {365, 0}, {366, 358}, {400, 290}, {479, 132}};
    for (const Row& r : rows) {
        int32_t first = 0;
        while (first < SCREEN_WIDTH && At(work_, first, r.row) == 0xEE) first++;
        ASSERT_LT(first, SCREEN_WIDTH) << r.row;
        const int32_t drawnAt = first - (At(work_, first, r.row) - 1);
        EXPECT_EQ(drawnAt, static_cast<int32_t>(amplitude * g_sinTable[r.angle] + x)) << r.row;
    }
    // A phase driven far below zero by negative speeds still reads inside the table:
    // row 479 at phase -200 has -1158 + 1080 = -78, taken as 282.
    Fill(work_, 0xEE);
    g_wavePhase = -200;
    WaveBlit(work_, x, 0, sheet, &rc, 0, amplitude, 0);
    {
        int32_t first = 0;
        while (first < SCREEN_WIDTH && At(work_, first, 479) == 0xEE) first++;
        ASSERT_LT(first, SCREEN_WIDTH);
        EXPECT_EQ(first - (At(work_, first, 479) - 1),
                  static_cast<int32_t>(amplitude * g_sinTable[282] + x));
    }
    // Amplitude 0 draws the sprite unchanged.
    Fill(work_, 0xEE);
    WaveBlit(work_, 7, 0, sheet, &rc, 0, 0, 13);
    for (int32_t row : {0, 100, 479}) {
        EXPECT_EQ(At(work_, 6, row), 0xEE);
        EXPECT_EQ(At(work_, 7, row), 1);
        EXPECT_EQ(At(work_, 22, row), 16);
    }
}

}  // namespace
