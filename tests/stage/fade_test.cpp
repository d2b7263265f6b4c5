/*
 * Checks the palette fades at the start and end of play by stepping them one call at a time and
 * reading the resulting colours. SetTarget supplies a colour and its step per call, a ninetieth of
 * each component; the fades write into the palette that g_palette points to. Progress lives in the
 * global fade states, which a finished fade clears so that the next can start from zero. Either
 * fade takes 181 calls, about twice what the colours need.
 */
#include "stage/fade.h"

#include <gtest/gtest.h>

#include "world/world.h"

namespace {

// A palette object of the display layer on which the fades work.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < 256; i++) {
            pal_.entries[i] = {0, 0, 0, 0};
            g_gamePal[i] = {0, 0, 0, 0};
        }
        g_palette = &pal_;
        g_openingFade = PaletteFade{};
        g_closingFade = PaletteFade{};
    }
    // The palette is a member of the fixture, so the global pointer must not outlive it.
    void TearDown() override { g_palette = nullptr; }

    static void SetTarget(int32_t i, uint8_t r, uint8_t g, uint8_t b) {
        g_gamePal[i] = {r, g, b, 0};
        g_palStepR[i] = static_cast<float>(r) * FADE_STEP_FACTOR;
        g_palStepG[i] = static_cast<float>(g) * FADE_STEP_FACTOR;
        g_palStepB[i] = static_cast<float>(b) * FADE_STEP_FACTOR;
    }

    Palette pal_;
};

TEST_F(FadeTest, StepOf255IsTheSinglePrecisionNinetieth) {
    EXPECT_EQ(255.0f * FADE_STEP_FACTOR, 2.8333334f);
    EXPECT_EQ(FADE_STEP_FACTOR, 1.0f / 90.0f);
}

TEST_F(FadeTest, OpeningRaisesEachColourAndStartsPlayOnThe181stFrame) {
    SetTarget(0, 0, 0, 0);
    SetTarget(1, 255, 90, 1);
    g_gamePhase = PHASE_OPENING;
    g_player.x = -60;
    g_player.pose = POSE_STANDING;
    // The running sum is kept as a float and only the shown value is truncated: 2.83, 5.67, 8.5
    // and 11.33 show as 2, 5, 8 and 11. Adding to the truncated value would give 2, 4, 6, 8.
    const uint8_t wantRed[] = {2, 5, 8, 11};
    for (int32_t frame = 1; frame <= 181; frame++) {
        StepOpeningFadeIn();
        const PaletteEntry& e = pal_.entries[1];
        if (frame <= 4) {
            EXPECT_EQ(e.red, wantRed[frame - 1]) << "frame " << frame;
        }
        // Ninety steps make up the full colour; one frame later the target must be reached and
        // held, not passed.
        if (frame >= 91) {
            EXPECT_EQ(e.red, 255);
            EXPECT_EQ(e.green, 90);
            EXPECT_EQ(e.blue, 1);
        }
        EXPECT_EQ(pal_.entries[0].red, 0);
        EXPECT_EQ(e.flags, 0);
        EXPECT_EQ(g_gamePhase, frame == 181 ? PHASE_PLAYING : PHASE_OPENING) << "frame " << frame;
    }
    // One pixel a frame: -60 + 181 = 121.
    EXPECT_EQ(g_player.x, 121);
    EXPECT_EQ(g_player.pose, POSE_RIGHT);
    EXPECT_EQ(g_openingFade.ticks, 0);
    EXPECT_EQ(g_openingFade.red[1], 0.0f);
}

TEST_F(FadeTest, FadeOutComponentArithmetic) {
    // Value, step source, frames until 0, value after one frame.
    const struct {
        uint8_t value;
        int32_t wantFramesToBlack;
        uint8_t wantAfterOne;
    } cases[] = {
        {255, 85, 252},  // step 2.83 costs 3 a frame once truncated
        {90, 90, 89},    // step exactly 1
        {1, 1, 0},
        {0, 0, 0},
    };
    // Unlike the opening, the fade-out starts from the truncated palette value on each call. 255 -
    // 2.83 = 252.17 is stored as 252, so the loss is 3 a call and black comes after 255 / 3 = 85
    // calls, not 90.
    for (int32_t c = 0; c < 4; c++) {
        SetTarget(c, cases[c].value, cases[c].value, cases[c].value);
        pal_.entries[c] = {cases[c].value, cases[c].value, cases[c].value, 7};
    }
    int32_t framesToBlack[4] = {0, 0, 0, 0};
    int32_t done = 0;
    int32_t calls = 0;
    while (done == 0 && calls < 500) {
        done = StepPaletteFadeOut(&g_closingFade, g_palStepR, g_palStepG, g_palStepB);
        calls++;
        for (int32_t c = 0; c < 4; c++) {
            if (calls == 1) {
                EXPECT_EQ(pal_.entries[c].red, cases[c].wantAfterOne);
            }
            // Records the first call that shows black. The entry that began at 0 is left out and
            // keeps its 0.
            if (framesToBlack[c] == 0 && pal_.entries[c].red == 0 && cases[c].value != 0) {
                framesToBlack[c] = calls;
            }
            EXPECT_EQ(pal_.entries[c].flags, 7);  // flags keep what was read back
        }
    }
    EXPECT_EQ(calls, 181);
    for (int32_t c = 0; c < 4; c++) {
        EXPECT_EQ(framesToBlack[c], cases[c].wantFramesToBlack) << "value " << c;
    }
    EXPECT_EQ(g_closingFade.ticks, 0);
}

TEST_F(FadeTest, BlackPaletteStillTakes181Calls) {
    // Sets a target and steps but leaves the palette entry at 0: the length of the fade comes from
    // its tick count, not from the colours.
    SetTarget(5, 200, 10, 0);
    int32_t calls = 0;
    while (calls < 500) {
        calls++;
        if (StepPaletteFadeOut(&g_closingFade, g_palStepR, g_palStepG, g_palStepB) != 0) {
            break;
        }
    }
    EXPECT_EQ(calls, 181);
    // The state is cleared, so the next fade counts from the start again.
    EXPECT_EQ(StepPaletteFadeOut(&g_closingFade, g_palStepR, g_palStepG, g_palStepB), 0);
    EXPECT_EQ(g_closingFade.ticks, 1);
}

}  // namespace
