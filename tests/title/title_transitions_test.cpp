// The title's transitions and page background on bare surfaces: the band wipes, the
// palette fade-in and the scrolling tile.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "platform/display.h"
#include "title/title_pages.h"
#include "title/title_state.h"

namespace {

// Drives the title's step functions one call at a time and compares pixels, palette entries and
// state globals with values expected after chosen call counts. Those functions take no arguments
// here: they work on global surfaces, palette and counters, which the fixture or a test's first
// lines must set before the first call. The wipe tests tell page from black by two different
// indexes, and the helpers read the result back from the work surface.
constexpr uint8_t PAGE_INDEX = 7;
constexpr uint8_t BLACK_INDEX = 0;

class TitleSurfaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateDisplayObject(&g_dd), 1);
        g_surfWork = CreateSurface(g_dd, 640, 480);
        g_surfBlack = CreateSurface(g_dd, 640, 480);
        g_surfBg = CreateSurface(g_dd, 640, 960);
        // Checked before the fills below, which write through these pointers.
        ASSERT_NE(g_surfWork, nullptr);
        ASSERT_NE(g_surfBlack, nullptr);
        ASSERT_NE(g_surfBg, nullptr);
        Fill(g_surfWork, PAGE_INDEX);
        Fill(g_surfBlack, BLACK_INDEX);
        // The wipe counters are globals that outlive a test, so both go back to rest before each
        // one.
        g_wipeOutStep = WIPE_OUT_REST;
        g_wipeInStep = WIPE_IN_REST;
    }
    void TearDown() override {
        ReleaseSurface(&g_surfWork);
        ReleaseSurface(&g_surfBlack);
        ReleaseSurface(&g_surfBg);
        // Only the fade test creates a palette. The display object goes last because the surfaces
        // and the palette were created from it.
        ReleasePalette(&g_palette);
        ReleaseDisplayObject(&g_dd);
    }
    static void Fill(Surface* s, uint8_t value) {
        // Filled row by row because the pitch, the distance between row starts, may be larger than
        // the width.
        for (int32_t y = 0; y < s->height; y++) {
            std::memset(s->pixels + y * s->pitch, value, s->width);
        }
    }
    static uint8_t At(int32_t x, int32_t y) {
        return g_surfWork->pixels[y * g_surfWork->pitch + x];
    }
    // Black rows counted from the bottom of one 16-row band (checked on two columns).
    static int32_t BlackRowsAtBottom(int32_t band) {
        int32_t n = 0;
        // Counts unbroken black upwards and stops at the first row that is not black at both
        // edges. Band 29 starts its count at row 16 * 29 + 15 = 479, the bottom of the screen.
        for (int32_t r = 15; r >= 0; r--) {
            int32_t y = 16 * band + r;
            if (At(0, y) != BLACK_INDEX || At(639, y) != BLACK_INDEX) {
                break;
            }
            n++;
        }
        return n;
    }
    static bool AllBlack() {
        for (int32_t y = 0; y < 480; y++) {
            for (int32_t x = 0; x < 640; x++) {
                if (At(x, y) != BLACK_INDEX) {
                    return false;
                }
            }
        }
        return true;
    }
    static bool NoneBlack() {
        for (int32_t y = 0; y < 480; y++) {
            // Samples eleven columns of each row, 0 to 630.
            for (int32_t x = 0; x < 640; x += 63) {
                if (At(x, y) == BLACK_INDEX) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(TitleSurfaces, ClosingWipeTakes107CallsLowerBandsFirst) {
    struct Step {
        int32_t call;  // after this many calls
        int32_t band;
        int32_t blackRows;
    };
    // Band b shows call - 2 - (29 - b) black rows, held between 0 and 16: band 28 after call 18
    // has 18 - 2 - 1 = 15. Entries must stay sorted by call, since the loop below waits at the
    // first one not yet due.
    const Step checks[] = {
        {1, 29, 0},  {2, 29, 0},   {3, 29, 1},    // the first black row on the third call
        {3, 28, 0},  {18, 29, 16}, {18, 28, 15},  // the last band full after 18 calls
        {46, 0, 15}, {47, 0, 16},
    };
    int32_t calls = 0;
    int32_t done = 0;
    size_t next = 0;
    while (!done) {
        // Ends the test if the wipe never reports that it is done.
        ASSERT_LT(calls, 200);
        done = WipeOutStep();
        calls++;
        for (; next < std::size(checks) && checks[next].call == calls; next++) {
            EXPECT_EQ(BlackRowsAtBottom(checks[next].band), checks[next].blackRows)
                << "call " << calls << " band " << checks[next].band;
        }
        // One row of band 0 is still page after call 46. Call 47 blackens it, and 60 more calls
        // pass before the step function returns nonzero.
        if (calls == 46) {
            EXPECT_FALSE(AllBlack());
        }
        if (calls == 47) {
            EXPECT_TRUE(AllBlack());
        }
    }
    EXPECT_EQ(calls, 107);
    EXPECT_EQ(g_wipeOutStep, WIPE_OUT_REST);
}

TEST_F(TitleSurfaces, OpeningWipeTakes46CallsAndMakesTheTitleActive) {
    struct Step {
        int32_t call;
        int32_t band;
        int32_t blackRows;  // the band's lowest rows stay black longest
    };
    // Here the bands open from the top, each one call after the band above. Band b keeps 16 -
    // (call - 1 - b) black rows, held between 0 and 16: band 29 after call 45 has 16 - 15 = 1.
    const Step checks[] = {
        {1, 0, 16}, {2, 0, 15},   {2, 1, 16},  {17, 0, 0},
        {17, 1, 1}, {17, 29, 16}, {45, 29, 1}, {46, 29, 0},
    };
    g_titleState = TITLE_WIPING_IN;
    int32_t calls = 0;
    size_t next = 0;
    while (g_titleState == TITLE_WIPING_IN) {
        ASSERT_LT(calls, 100);
        // Black rows counted after a step were therefore laid by that step alone.
        Fill(g_surfWork, PAGE_INDEX);  // the page is redrawn before every step
        WipeInStep();
        calls++;
        if (calls == 1) {
            EXPECT_TRUE(AllBlack());
        }
        for (; next < std::size(checks) && checks[next].call == calls; next++) {
            EXPECT_EQ(BlackRowsAtBottom(checks[next].band), checks[next].blackRows)
                << "call " << calls << " band " << checks[next].band;
        }
    }
    EXPECT_EQ(calls, 46);
    EXPECT_TRUE(NoneBlack());
    EXPECT_EQ(g_titleState, TITLE_ACTIVE);
    EXPECT_EQ(g_wipeInStep, WIPE_IN_REST);
}

TEST_F(TitleSurfaces, FadeInReachesThePaletteOnThe31stStep) {
    PaletteEntry target[256] = {};
    target[1] = {255, 255, 255, 0};
    target[2] = {30, 60, 3, 0};
    // The palette starts with the full target colours, so the dark values expected after step 1
    // show that the fade has written to it.
    g_palette = CreatePalette(g_dd, target);
    ASSERT_NE(g_palette, nullptr);
    for (int32_t i = 0; i < 256; i++) {
        g_titlePal[i] = target[i];
        // A thirtieth of the target per step: 255 gives 8.5, expected as 8 after one step, and 3
        // gives 0.1, expected as 0.
        g_titleStepR[i] = static_cast<float>(target[i].red) * 0.033333335f;
        g_titleStepG[i] = static_cast<float>(target[i].green) * 0.033333335f;
        g_titleStepB[i] = static_cast<float>(target[i].blue) * 0.033333335f;
    }
    g_titleFadeTicks = 0;
    g_titleState = TITLE_FADING_IN;

    struct Expect {
        int32_t step;
        PaletteEntry white;  // entry 1
        PaletteEntry mixed;  // entry 2
        int8_t state;
    };
    const Expect expects[] = {
        {1, {8, 8, 8, 0}, {1, 2, 0, 0}, TITLE_FADING_IN},
        {31, {255, 255, 255, 0}, {30, 60, 3, 0}, TITLE_ACTIVE},
    };
    int32_t step = 0;
    for (const Expect& e : expects) {
        // The step count carries over between entries. For the second entry this loop runs steps 2
        // to 30 and requires the fade to be still going; the loop after it makes step 31, where
        // the state may change.
        while (step < e.step - 1) {
            FadeInTitle();
            step++;
            EXPECT_EQ(g_titleState, TITLE_FADING_IN) << "step " << step;
        }
        while (step < e.step) {
            FadeInTitle();
            step++;
        }
        PaletteEntry now[256];
        GetPaletteEntries(g_palette, 0, 256, now);
        SCOPED_TRACE(step);
        EXPECT_EQ(now[1].red, e.white.red);
        EXPECT_EQ(now[1].green, e.white.green);
        EXPECT_EQ(now[1].blue, e.white.blue);
        EXPECT_EQ(now[2].red, e.mixed.red);
        EXPECT_EQ(now[2].green, e.mixed.green);
        EXPECT_EQ(now[2].blue, e.mixed.blue);
        EXPECT_EQ(now[0].red, 0);
        EXPECT_EQ(g_titleState, e.state);
    }
    // Back at rest for the next visit.
    EXPECT_EQ(g_titleFadeTicks, 0);
    EXPECT_EQ(g_titleFadeR[1], 0.0f);
}

TEST_F(TitleSurfaces, TileScrollsTwoPixelsLeftAndDownPerFrame) {
    // Tile pixel (u, v) holds a value that names its place.
    for (int32_t v = 0; v < 480; v++) {
        for (int32_t u = 0; u < 640; u++) {
            // The tile lies in the lower half of the 960-row surface. Values wrap at 256: point
            // (639, 479) holds 2076 - 2048 = 28.
            g_surfBg->pixels[(480 + v) * g_surfBg->pitch + u] = static_cast<uint8_t>(u + 3 * v);
        }
    }
    struct Case {
        int32_t frames;
        int32_t x, y;  // offsets after that many frames
    };
    // X wraps below 0, so one frame gives 638 and 240 frames give 640 - 480 = 160. Y may rest at
    // 480 and goes to 2 on the next frame.
    const Case cases[] = {{1, 638, 2}, {240, 160, 480}, {241, 158, 2}};
    g_scrollBgX = 0;
    g_scrollBgY = 0;
    int32_t frames = 0;
    for (const Case& c : cases) {
        int32_t sx = 0, sy = 0;
        while (frames < c.frames) {
            // Offsets are taken before the call because a frame is drawn with the old ones and
            // then moves them. Frame 240 is drawn with 162 and 478, which puts tile point (100,
            // 300) at (262, 298).
            sx = g_scrollBgX;
            sy = g_scrollBgY;
            ScrollBackground();
            frames++;
        }
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(g_scrollBgX, c.x);
        EXPECT_EQ(g_scrollBgY, c.y);
        // The picture of the last frame: tile point (u, v) at ((u + sx) % 640, (v + sy) % 480).
        const int32_t points[][2] = {{0, 0}, {639, 479}, {100, 300}, {639, 0}, {0, 479}};
        for (const auto& p : points) {
            int32_t u = p[0], v = p[1];
            EXPECT_EQ(At((u + sx) % 640, (v + sy) % 480), static_cast<uint8_t>(u + 3 * v))
                << "tile point " << u << "," << v;
        }
    }
}

}  // namespace
