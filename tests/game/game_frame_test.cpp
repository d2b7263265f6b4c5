// The game frame on blank sheets: pause keys and menu, the finish step and the high-score
// insertion.
#include <gtest/gtest.h>

#include <vector>

#include "effects/pools.h"
#include "game/game.h"
#include "game/game_support.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "stage/fade.h"
#include "title/scores.h"
#include "world/world.h"

namespace {

// Drives single frames of the game on the headless display and checks the globals each one leaves
// behind. The fixture brings up the display, a palette and one surface per sheet, then puts the
// shared world state at known values, since globals outlive a test. Pause and drawing tests go
// through Frame, which sets the keys and runs a whole GameFrame; finish tests call StepFinish
// directly, so that one call is one step of the slide or fade. The high-score cases need no
// display and use a plain TEST.
class GameFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ASSERT_EQ(CreateDisplayObject(&g_dd), 1);
        ASSERT_EQ(InitDisplay(g_dd, &g_surfPrimary, &g_surfBack), 1);
        PaletteEntry entries[256];
        // Red rises with the index and green falls, so entries differ from one another. The step
        // arrays hold each channel times FADE_STEP_FACTOR and have to match g_gamePal, because a
        // fade works from both.
        for (int32_t i = 0; i < 256; i++) {
            entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 90, 0};
            g_gamePal[i] = entries[i];
            g_palStepR[i] = static_cast<float>(entries[i].red) * FADE_STEP_FACTOR;
            g_palStepG[i] = static_cast<float>(entries[i].green) * FADE_STEP_FACTOR;
            g_palStepB[i] = static_cast<float>(entries[i].blue) * FADE_STEP_FACTOR;
        }
        g_palette = CreatePalette(g_dd, entries);
        AttachPalette(g_surfPrimary, g_palette);
        Surface** sheets[] = {&g_surfObj,  &g_surfObj2, &g_surfChara1, &g_surfChara2,
                              &g_surfBoss, &g_surfBg,   &g_surfBlack,  &g_surfWork};
        for (Surface** s : sheets) {
            *s = CreateSurface(g_dd, 640, 480);
            // Index 0 is transparent on the picture sheets only; the work and black surfaces stay
            // without a key and are copied whole.
            if (*s != g_surfWork && *s != g_surfBlack) {
                SetColorKey(*s, 0);
            }
        }
        ResetPlayerSide(100, 200);
        SetGameStartValues();
        ResetEffectPools();
        g_closingFade = PaletteFade{};
        // A latch left at 1 by an earlier test would swallow the first key press of the next one.
        g_pauseKeyLatch = 0;
        g_menuUpLatch = 0;
        g_menuDownLatch = 0;
        g_stageClock = 500;
        g_gamePhase = PHASE_PLAYING;
    }
    // The buffers go before the display object they were made from, the reverse of SetUp.
    void TearDown() override {
        GameRelease();
        ReleaseSurface(&g_surfBack);
        ReleaseSurface(&g_surfPrimary);
        ReleaseDisplayObject(&g_dd);
    }
    // An empty list releases every key, which is how the tests clear a latch between two presses.
    static int32_t Frame(std::initializer_list<uint8_t> keys) {
        SetHeldKeys(keys);
        return GameFrame();
    }
};

TEST_F(GameFrameTest, ReturnPausesOnceAndAgainResumes) {
    Frame({DIK_RETURN});
    EXPECT_EQ(g_paused, 1);
    for (int32_t i = 0; i < 5; i++) {
        Frame({DIK_RETURN});  // held: the latch keeps it paused
    }
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(g_stageClock, 500);  // the pausing frame itself does not advance
    Frame({});
    EXPECT_EQ(g_stageClock, 500);
    // The resuming frame already runs the world, so the clock goes from 500 to 501 here, unlike in
    // the pausing frame.
    Frame({DIK_RETURN});
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(g_gamePhase, PHASE_PLAYING);
    EXPECT_EQ(g_stageClock, 501);
}

TEST_F(GameFrameTest, PauseMenuTogglesWithUpOrDown) {
    Frame({DIK_RETURN});
    // The choice starts at resume, so the first UP moves it to give up; the second row holds UP
    // and must not toggle again. Each empty row releases the keys so the next press counts. The
    // last row leaves give up selected for the RETURN below.
    const struct {
        std::initializer_list<uint8_t> keys;
        PauseChoice want;
    } steps[] = {
        {{DIK_UP}, PAUSE_GIVE_UP}, {{DIK_UP}, PAUSE_GIVE_UP},
        {{}, PAUSE_GIVE_UP},       {{DIK_DOWN}, PAUSE_RESUME},
        {{}, PAUSE_RESUME},        {{DIK_UP, DIK_DOWN}, PAUSE_RESUME},  // toggled twice
        {{}, PAUSE_RESUME},        {{DIK_DOWN}, PAUSE_GIVE_UP},
    };
    for (const auto& s : steps) {
        Frame(s.keys);
        EXPECT_EQ(g_pauseChoice, s.want);
        EXPECT_EQ(g_outcome, OUTCOME_NONE);
    }
    // Confirming "give up" finishes the game as lost.
    Frame({DIK_RETURN});
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(g_gamePhase, PHASE_FINISHED);
    EXPECT_EQ(g_outcome, OUTCOME_LOST);
}

TEST_F(GameFrameTest, PauseKeysAreReadOnlyWhilePlaying) {
    for (GamePhase phase : {PHASE_OPENING, PHASE_FINISHED}) {
        g_gamePhase = phase;
        g_outcome = phase == PHASE_FINISHED ? OUTCOME_TALLYING : OUTCOME_NONE;
        // Cleared on each pass, so a RETURN that does nothing is ignored because of the phase and
        // not because of the latch.
        g_pauseKeyLatch = 0;
        Frame({DIK_RETURN});
        EXPECT_EQ(g_paused, 0) << "phase " << int(phase);
    }
}

TEST_F(GameFrameTest, GivingUpFadesOutFor181FramesThenAsksForTheTitle) {
    const int32_t scores[5] = {900, 500, 0, 0, 0};
    for (int32_t i = 0; i < 5; i++) {
        g_hiScores[i] = scores[i];
    }
    // High enough to take first place if it were entered, and already fully shown, so no waiting
    // for the display can explain an unchanged table.
    g_score = 777777;
    g_scoreShown = g_score;
    g_gamePhase = PHASE_FINISHED;
    g_outcome = OUTCOME_LOST;
    for (int32_t i = 0; i < 180; i++) {
        StepFinish();
        ASSERT_EQ(g_sceneExit, EXIT_STAY);
    }
    StepFinish();
    EXPECT_EQ(g_sceneExit, EXIT_TO_TITLE);
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(g_hiScores[i], scores[i]);  // a lost game never enters the table
    }
}

TEST_F(GameFrameTest, ClearedGameSlidesTheScoreEntersItAndAsksForTheEnding) {
    g_hiScores[0] = 100;
    for (int32_t i = 1; i < 5; i++) {
        g_hiScores[i] = 0;
    }
    g_gamePhase = PHASE_FINISHED;
    g_outcome = OUTCOME_TALLYING;
    g_score = 5000;
    g_scoreShown = 4000;  // still rolling
    // The slide moves one pixel per step, 215 down and 120 across, one leg after the other.
    for (int32_t i = 0; i < 215 + 120; i++) {
        StepFinish();
    }
    EXPECT_EQ(g_scoreSlideY, 215);
    EXPECT_EQ(g_scoreSlideX, 120);
    StepFinish();
    EXPECT_EQ(g_outcome, OUTCOME_TALLYING);  // waits for the display to catch up
    g_scoreShown = 5000;
    StepFinish();
    EXPECT_EQ(g_outcome, OUTCOME_SCORED);
    EXPECT_EQ(g_hiScores[0], 5000);
    EXPECT_EQ(g_hiScores[1], 100);
    // Counting starts after the step that entered the score, so the fade takes 181 steps of its
    // own. The limit of 500 ends the loop if the exit is never requested.
    int32_t frames = 0;
    while (g_sceneExit == EXIT_STAY && frames < 500) {
        StepFinish();
        frames++;
    }
    EXPECT_EQ(frames, 181);
    EXPECT_EQ(g_sceneExit, EXIT_TO_ENDING);
}

struct InsertCase {
    int32_t before[5];
    int32_t score;
    int32_t after[5];
};

// The table keeps five entries: those below the insertion point move down one and the last drops
// out. With 300 into 900, 500, 300, 200, 100, the first strictly lower entry is 200, so 300 lands
// fourth, 200 becomes fifth and 100 is lost. An equal last entry, or a table of zeros given 0,
// stays as it is.
TEST(HiScores, InsertGoesInFrontOfTheFirstStrictlyLowerEntry) {
    const InsertCase cases[] = {
        {{900, 500, 0, 0, 0}, 500, {900, 500, 500, 0, 0}},
        {{900, 500, 300, 200, 100}, 300, {900, 500, 300, 300, 200}},
        {{900, 500, 300, 200, 100}, 50, {900, 500, 300, 200, 100}},
        {{900, 500, 300, 200, 100}, 100, {900, 500, 300, 200, 100}},
        {{900, 500, 300, 200, 100}, 901, {901, 900, 500, 300, 200}},
        {{0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
        {{-5, 7, 0, 0, 0}, 0, {0, -5, 7, 0, 0}},  // unsorted file values, compared signed
    };
    for (const InsertCase& c : cases) {
        for (int32_t i = 0; i < 5; i++) {
            g_hiScores[i] = c.before[i];
        }
        InsertHiScore(c.score);
        for (int32_t i = 0; i < 5; i++) {
            EXPECT_EQ(g_hiScores[i], c.after[i]) << "score " << c.score << " entry " << i;
        }
    }
}

TEST_F(GameFrameTest, FrameCopiesTheWorkSurfaceToTheBackBuffer) {
    g_paused = 1;  // a frozen world: only the drawing runs
    // Cleared first, so the 43 expected below can only come from what this frame draws. Rows 5 and
    // 6 hold different values because the background is shown one row up: screen row 5 takes sheet
    // row 6, and an unshifted copy would give 42.
    g_surfWork->pixels[5 * g_surfWork->pitch + 7] = 0;
    g_surfObj2->pixels[5 * g_surfObj2->pitch + 7] = 42;  // far background row 6
    g_surfObj2->pixels[6 * g_surfObj2->pitch + 7] = 43;
    Frame({});
    EXPECT_EQ(g_surfBack->pixels[5 * g_surfBack->pitch + 7], 43);
}

}  // namespace
