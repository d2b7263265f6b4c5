/*
 * Checks the numbers behind the status display: the rolling score, the combo's decay and fade, the
 * chips that break off the gauges, and the weapon icon. The functions work on global state, so
 * each test sets the inputs, calls one of them as often as frames would, and reads the globals
 * back. Some of that state carries from call to call, such as the last gauge values and the fade
 * counters, so the order of calls matters.
 */
#include "stage/hud.h"

#include <gtest/gtest.h>

#include <cstring>

#include "world/effect.h"
#include "world/world.h"

namespace {

class Hud : public ::testing::Test {
protected:
    void SetUp() override {
        g_score = g_scoreShown = 0;
        g_comboCount = g_comboGauge = g_comboTimer = g_comboShown = 0;
        g_comboFlag = 0;
        g_paused = 0;
        std::memset(g_gaugeChips, 0, sizeof g_gaugeChips);
        g_player = Player{};
    }
};

TEST_F(Hud, ScoreRollsByChainAndIsCapped) {
    struct Case {
        int32_t count;
        int32_t step;
    };
    // The counts sit on both sides of the limits at 50 and 100. The score is far enough away that
    // the full step shows.
    for (const Case& c :
         {Case{0, 191}, Case{50, 191}, Case{51, 591}, Case{100, 591}, Case{101, 1191}}) {
        g_score = 100000;
        g_scoreShown = 0;
        g_comboCount = c.count;
        RollScoreDisplay();
        EXPECT_EQ(g_scoreShown, c.step) << c.count;
    }
    g_score = 10000000;
    // A full step of at least 191 would overshoot, so the display has to stop at the capped score.
    g_scoreShown = 9999990;
    RollScoreDisplay();
    EXPECT_EQ(g_score, 9999999);
    EXPECT_EQ(g_scoreShown, 9999999);
    g_scoreShown = 12000000;  // above the score: snaps down
    RollScoreDisplay();
    EXPECT_EQ(g_scoreShown, 9999999);
}

TEST_F(Hud, ComboTimeline) {
    // The kill's update: deaths set the chain, then the decay runs.
    g_comboGauge = 100;
    g_comboTimer = 160;
    g_comboCount = 3;
    int32_t update = 0;
    int32_t lastFull = 0;
    int32_t countGone = 0;
    while (update < 400 && countGone == 0) {
        ++update;
        DecayCombo();
        if (g_comboGauge == 100) lastFull = update;
        if (g_comboCount == 0) countGone = update;
    }
    // The timer of 160 holds the gauge full through call 159. The gauge first drops on call 160,
    // and the 100 calls from there to 259 empty it, which ends the chain.
    EXPECT_EQ(lastFull, 159);
    EXPECT_EQ(countGone, 259);
    g_comboCount = 1200;
    g_comboGauge = 50;
    DecayCombo();
    EXPECT_EQ(g_comboCount, 999);
}

TEST_F(Hud, ChipsBreakOffWhereTheBarEnds) {
    g_player.life = 90;
    g_player.lastLife = 100;
    g_player.energy = 40;
    g_player.lastEnergy = 40;
    SpawnGaugeChips();
    const Effect& chip = g_gaugeChips[0];
    EXPECT_EQ(chip.state, 1);
    EXPECT_EQ(chip.bar, 1);
    EXPECT_EQ(chip.width, 20);
    // 90 * 209 / 100 = 188 in whole pixels, and the 10 lost points give 10 * 209 / 100 = 20. The
    // bar ends at 260, so its left edge is at 72 and the chip covers 52 to 72.
    const int32_t w = 90 * 209 / 100;
    EXPECT_FLOAT_EQ(chip.x, static_cast<float>(260 - w - 20));
    EXPECT_FLOAT_EQ(chip.y, 431.0f);
    EXPECT_EQ(chip.angle, 270);
    EXPECT_EQ(g_gaugeChips[1].state, 0);
    // A full pool spawns nothing but still remembers the new values.
    for (Effect& e : g_gaugeChips) e.state = 1;
    // The drop from 40 to 10 finds no free chip. As lastEnergy still moves to 10, that loss is not
    // made up for later.
    g_player.energy = 10;
    SpawnGaugeChips();
    EXPECT_EQ(g_player.lastEnergy, 10);
    EXPECT_EQ(g_player.lastLife, 90);
}

TEST_F(Hud, BrokenChainFadesOncePerDrawnDigit) {
    // 35 fade ticks (7 additive, then 4 for each of seven tables), one per drawn digit.
    struct Case {
        int32_t count;
        int32_t frames;
    };
    // Each draw uses one tick per digit, rounded up to whole frames: 35 / 2 gives 18 and 35 / 3
    // gives 12. 70 shows that a trailing zero counts as a digit.
    for (const Case& c : {Case{7, 35}, Case{12, 18}, Case{70, 18}, Case{123, 12}}) {
        g_comboCount = c.count;
        DrawCombo();
        EXPECT_EQ(g_comboFlag, 1);
        // The chain is over, yet the fade still needs its digits, so they must come from the draw
        // before this.
        g_comboCount = 0;
        g_paused = 1;  // a pause freezes the fade
        DrawCombo();
        EXPECT_EQ(g_comboFadeStep, 0);
        EXPECT_EQ(g_comboFadeTicks, 0);
        g_paused = 0;
        int32_t frames = 0;
        // The bound of 100 turns a fade that never ends into a failed check instead of a hang.
        while (g_comboFlag != 0 && frames < 100) {
            DrawCombo();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.count;
    }
}

TEST_F(Hud, WeaponIcons) {
    Rect rc = {1, 2, 3, 4};
    g_player.weapon = WEAPON_BEAM;
    GetWeaponIconRect(&rc);
    EXPECT_EQ(rc.left, 502);
    g_player.weapon = static_cast<Weapon>(7);  // no weapon of the game
    GetWeaponIconRect(&rc);
    EXPECT_EQ(rc.left, 502);  // untouched
}

}  // namespace
