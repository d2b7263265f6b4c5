/*
 * Drives the weapon code through the global player, shot and beam state: a test sets the fields it
 * needs, calls the update functions by hand and reads the globals back. The fixture resets that
 * state before each test, but cases looped inside one test inherit what the previous case left
 * behind. Beam checks go through UpdateBeam and then ActiveSegments, because a beam is judged by
 * its unbroken run of lit segments. Energy checks add UpdateEnergy after the beam, so the order of
 * the two calls decides the counts.
 */
#include "player/weapons.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/game_support.h"
#include "world/world.h"

namespace {

class WeaponsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPlayerSide(100, 200); }

    // Meets each condition the beam has except energy, which the caller chooses. In these tests
    // aim 0 runs to the right edge, -70 leaves through the top and 30 through the bottom.
    static void Aim(int32_t aim, int32_t energy) {
        g_player.pose = POSE_AIMING;
        g_player.aiming = 1;
        g_player.weapon = WEAPON_BEAM;
        g_player.aim = aim;
        g_player.energy = energy;
    }
    static void UpdateBeam() {
        for (int32_t i = 0; i < BEAM_SEGMENT_COUNT; i++) {
            UpdateBeamSegment(i);
        }
    }
    // Counts lit segments from index 0 and expects the rest to be dark, so the result is also the
    // index of the first unlit segment when the beam has no gap.
    static int32_t ActiveSegments() {
        int32_t n = 0;
        while (n < BEAM_SEGMENT_COUNT && g_beam[n].active != 0) {
            n++;
        }
        for (int32_t i = n; i < BEAM_SEGMENT_COUNT; i++) {
            EXPECT_EQ(g_beam[i].active, 0) << "gap in the beam at " << i;
        }
        return n;
    }
};

TEST_F(WeaponsTest, ShotsLeaveOnceTheyPassTheRightEdge) {
    const struct {
        float start;
        int32_t wantMoves;
    } cases[] = {{600.0f, 3}, {625.0f, 2}, {610.0f, 3}, {626.0f, 1}};
    // The counts fit a step of 15 with the shot ending once x exceeds 640: 625 moves to 640 and
    // survives, then ends at 655, while 626 ends at once on 641.
    for (const auto& c : cases) {
        g_shots[1].active = 1;
        g_shots[1].x = c.start;
        int32_t moves = 0;
        // The cap of 100 turns a shot that never leaves into a failed count instead of an endless
        // loop.
        while (g_shots[1].active != 0 && moves < 100) {
            MoveShot(1);
            moves++;
        }
        EXPECT_EQ(moves, c.wantMoves) << "from " << c.start;
    }
}

TEST_F(WeaponsTest, BeamAimedRightEndsAtSegment127) {
    Aim(0, 50);
    UpdateBeam();
    EXPECT_EQ(ActiveSegments(), 128);
    EXPECT_EQ(g_beam[0].x, 130.0f);
    EXPECT_EQ(g_beam[0].y, 216.0f);
    // Four pixels a segment from x 130 gives 130 + 127 * 4 = 638; the next would start at 642,
    // past the 640 columns.
    EXPECT_EQ(g_beam[127].x, 638.0f);
}

TEST_F(WeaponsTest, BeamStopsAtTheTopOrBottomEdge) {
    // Steep aims leave through the top or the bottom long before the right edge; a segment
    // 13 pixels high still shows while any of it is on the 480 rows.
    const struct {
        int32_t aim;
        int32_t y;
        bool top;
    } cases[] = {{-70, 200, true}, {30, 200, false}, {-70, 10, true}, {30, 380, false}};
    for (const auto& c : cases) {
        g_player.y = c.y;
        Aim(c.aim, 50);
        UpdateBeam();
        const int32_t n = ActiveSegments();
        // Both limits must hold before indexing: n - 1 needs a lit segment and n needs a dark one
        // inside the array.
        ASSERT_GT(n, 0);
        ASSERT_LT(n, BEAM_SEGMENT_COUNT);
        const BeamSegment& last = g_beam[n - 1];
        const BeamSegment& out = g_beam[n];  // computed, then switched off
        EXPECT_LT(last.x, 640.0f) << c.aim;
        EXPECT_LT(out.x, 640.0f) << c.aim;
        if (c.top) {
            EXPECT_GE(last.y, -13.0f) << c.aim << " from " << c.y;
            EXPECT_LT(out.y, -13.0f) << c.aim << " from " << c.y;
        } else {
            EXPECT_LE(last.y, 480.0f) << c.aim << " from " << c.y;
            EXPECT_GT(out.y, 480.0f) << c.aim << " from " << c.y;
        }
    }
}

TEST_F(WeaponsTest, BeamNeedsTheAimingPoseTheFireKeyEnergyAndTheBeam) {
    const struct {
        Pose pose;
        uint8_t aiming;
        Weapon weapon;
        int32_t energy;
        bool on;
    } cases[] = {
        {POSE_AIMING, 1, WEAPON_BEAM, 1, true},     {POSE_AIMING, 1, WEAPON_BEAM, 0, false},
        {POSE_RAISED, 1, WEAPON_BEAM, 50, false},   {POSE_AIMING, 0, WEAPON_BEAM, 50, false},
        {POSE_AIMING, 1, WEAPON_HOMERS, 50, false},
    };
    // The first case lights the beam and the second only takes away the energy, so segments lit
    // earlier have to be switched off again, not merely left alone.
    for (const auto& c : cases) {
        g_player.pose = c.pose;
        g_player.aiming = c.aiming;
        g_player.weapon = c.weapon;
        g_player.energy = c.energy;
        g_player.aim = 0;
        UpdateBeam();
        EXPECT_EQ(ActiveSegments() > 0, c.on);
    }
}

TEST_F(WeaponsTest, FullEnergyFeedsTheBeamForAbout200Updates) {
    // The drain phase carried over from earlier decides the first drained update.
    for (int32_t phase : {0, 1}) {
        ResetPlayerSide(100, 200);
        g_drainTicks = phase;
        Aim(0, 100);
        int32_t lit = 0;
        for (int32_t i = 0; i < 300; i++) {
            UpdateBeam();
            // Counted before UpdateEnergy, so the update that spends the last point still counts
            // as lit.
            lit += g_beam[0].active;
            UpdateEnergy();
        }
        // One point goes every second update. From phase 0 the drains fall on updates 1, 3, ...
        // 199, from phase 1 on 2, 4, ... 200, and the hundredth drain ends the beam.
        EXPECT_EQ(lit, phase == 0 ? 199 : 200);
        EXPECT_EQ(g_player.energy, 0);  // no regeneration while still aiming
    }
}

TEST_F(WeaponsTest, RegenerationIsOnePointEveryEleventhUpdateWhenNotAiming) {
    g_player.energy = 0;
    std::vector<int32_t> gains;
    for (int32_t i = 1; i <= 34; i++) {
        const int32_t before = g_player.energy;
        UpdateEnergy();
        if (g_player.energy > before) {
            gains.push_back(i);
        }
    }
    // The first gain comes on the first call after the reset, then 11 calls pass between gains: 1,
    // 12, 23, 34.
    EXPECT_EQ(gains, (std::vector<int32_t>{1, 12, 23, 34}));
    g_player.energy = 100;
    UpdateEnergy();
    EXPECT_EQ(g_player.energy, 100);
    g_player.energy = -20;
    g_player.aiming = 1;
    UpdateEnergy();
    EXPECT_EQ(g_player.energy, 0);
}

TEST_F(WeaponsTest, BeamAnimationFrames) {
    g_player.pose = POSE_AIMING;
    g_beamFrame = 0;
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < 43; i++) {
        AnimateBeam();
        frames.push_back(g_beamFrame);
    }
    // Frame 0 holds for 30 calls, frames 1 to 3 last three calls each, and frame 4 is reached on
    // call 40 and stays.
    std::vector<int32_t> want(30, 0);
    for (int32_t f : {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4}) {
        want.push_back(f);
    }
    EXPECT_EQ(frames, want);
    Rect rc = {};
    BeamFrameRect(&rc);
    EXPECT_EQ(rc.left, 488);
    EXPECT_EQ(rc.top, 35);
    // Leaving the aiming pose clears the tick count but keeps the last frame.
    g_player.pose = POSE_RAISING;
    g_beamTicks = 5;
    AnimateBeam();
    EXPECT_EQ(g_beamTicks, 0);
    EXPECT_EQ(g_beamFrame, 4);
}

}  // namespace
