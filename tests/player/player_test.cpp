/*
 * Drives the player frame by frame with chosen keys and checks movement, poses, firing, the aiming
 * stance, weapon switching, knockback and the dizzy stars. Most tests go through Frame, which sets
 * the held keys and runs one UpdatePlayer; knockback and the stars have update functions of their
 * own, called directly. The results are read from shared globals such as g_player and g_shots,
 * which the fixture resets before each test. Many expected values depend on the order of steps
 * within a frame, for example moving before firing and firing before a weapon switch.
 */
#include "player/player.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/game_support.h"
#include "platform/input.h"
#include "player/homers.h"
#include "player/weapons.h"
#include "world/world.h"

namespace {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPlayerSide(300, 150); }

    // The list is the complete set of keys held in this frame, so a key left out counts as
    // released and an empty list releases everything.
    static void Frame(std::initializer_list<uint8_t> keys) {
        SetHeldKeys(keys);
        UpdatePlayer();
    }
    static int32_t ActiveShots() {
        int32_t n = 0;
        for (const PlayerShot& s : g_shots) {
            // Adding the flags counts the shots because an active one holds exactly 1.
            n += s.active;
        }
        return n;
    }
};

TEST_F(PlayerTest, ResetGivesTheStartValues) {
    // The fields are given values that differ from the start values first, so that a reset that
    // skipped them would be noticed.
    g_player.life = 3;
    g_player.weapon = WEAPON_HOMERS;
    g_homers[4].inUse = 1;
    g_homers[4].state = HOMER_HOMING;
    g_hitFrom[2] = 1;
    g_deathBurst[7].state = 4;
    ResetPlayer();
    const Player& p = g_player;
    EXPECT_EQ(p.x, -60);
    EXPECT_EQ(p.y, 200);
    EXPECT_EQ(p.w, 54);
    EXPECT_EQ(p.h, 67);
    EXPECT_EQ(p.life, 100);
    EXPECT_EQ(p.energy, 0);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.weapon, WEAPON_SHOT);
    EXPECT_EQ(p.lastLife, 100);
    EXPECT_EQ(g_shots[3].w, 46);
    EXPECT_EQ(g_shots[3].h, 18);
    EXPECT_EQ(g_beam[199].w, 13);
    EXPECT_EQ(g_homers[4].state, HOMER_GONE);
    EXPECT_EQ(g_homers[4].inUse, 1);  // freed by the first AgeHomers instead
    EXPECT_EQ(g_hitFrom[2], 0);
    EXPECT_EQ(g_deathBurst[7].state, 0);
}

TEST_F(PlayerTest, HeldFireShootsOnFrames1_7_13AndAtOnceAfterARelease) {
    std::vector<int32_t> fired;
    for (int32_t frame = 1; frame <= 20; frame++) {
        Frame({DIK_Z});
        if (ActiveShots() > 0) {
            fired.push_back(frame);
        }
        // Emptying the pool after each frame makes a nonzero count mean a shot fired in that very
        // frame.
        for (PlayerShot& s : g_shots) {
            s.active = 0;
        }
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{1, 7, 13, 19}));
    // Held fire would have waited until frame 25. One frame without Z clears the wait, so the next
    // press fires in frame 22.
    Frame({});
    Frame({DIK_Z});
    EXPECT_EQ(ActiveShots(), 1);
}

TEST_F(PlayerTest, FullShotPoolSkipsATurnWithoutDelayingTheNext) {
    for (PlayerShot& s : g_shots) {
        s.active = 1;
        s.x = 500.0f;
    }
    Frame({DIK_Z});  // turn 1: no free slot
    // The slot is free from frame 2 on, but the failed turn in frame 1 has used up its interval,
    // so the shot comes in frame 7 and not at once.
    g_shots[2].active = 0;
    std::vector<int32_t> fired;
    for (int32_t frame = 2; frame <= 7; frame++) {
        Frame({DIK_Z});
        if (g_shots[2].active != 0) {
            fired.push_back(frame);
        }
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{7}));
}

TEST_F(PlayerTest, ShotStartsAtTheCentreOfTheCurrentPose) {
    Frame({DIK_Z, DIK_RIGHT});  // POSE_RIGHT, width 59
    // The player has already moved 4 px and taken the new pose when the shot is placed: 59 / 2 =
    // 29, where the standing width of 54 would give 27.
    EXPECT_EQ(g_shots[0].x, static_cast<float>(304 + 29));
    EXPECT_EQ(g_shots[0].y, static_cast<float>(150 + 24));
}

TEST_F(PlayerTest, StanceRaisesFor5FramesHoldsRaisedFor6AndAimsFromThe12th) {
    for (Weapon weapon : {WEAPON_BEAM, WEAPON_HOMERS}) {
        // Each weapon needs a fresh stance, as the stance count survives a release.
        ResetPlayerSide(300, 150);
        g_player.weapon = weapon;
        for (int32_t frame = 1; frame <= 14; frame++) {
            Frame({DIK_Z});
            const Pose wantPose =
                frame <= 5 ? POSE_RAISING : (frame <= 11 ? POSE_RAISED : POSE_AIMING);
            EXPECT_EQ(g_player.pose, wantPose) << "weapon " << int(weapon) << " frame " << frame;
            EXPECT_EQ(g_player.w, wantPose == POSE_RAISING ? 52 : 51);
            EXPECT_EQ(g_player.aiming, 1);
        }
        Frame({});  // the release ends the stance; the pose follows a frame later
        EXPECT_EQ(g_player.aiming, 0);
        EXPECT_EQ(g_player.pose, POSE_AIMING);
        Frame({});
        EXPECT_EQ(g_player.pose, POSE_STANDING);
        EXPECT_EQ(g_player.w, 54);
    }
}

TEST_F(PlayerTest, StanceCountCarriesOverWhenReleasedEarly) {
    g_player.weapon = WEAPON_BEAM;
    for (int32_t i = 0; i < 3; i++) {
        Frame({DIK_Z});
    }
    Frame({});
    // The frame without Z neither adds to the count nor clears it.
    EXPECT_EQ(g_stanceTicks, 3);
    Frame({DIK_Z});
    Frame({DIK_Z});
    Frame({DIK_Z});
    EXPECT_EQ(g_player.pose, POSE_RAISED);  // three more frames reached the count of 6
}

TEST_F(PlayerTest, WeaponSwitchCases) {
    // Beam to missiles while aiming ends the stance; a held Z starts it over next frame.
    g_player.weapon = WEAPON_BEAM;
    for (int32_t i = 0; i < 12; i++) {
        Frame({DIK_Z});
    }
    ASSERT_EQ(g_player.pose, POSE_AIMING);
    Frame({DIK_Z, DIK_C});
    EXPECT_EQ(g_player.weapon, WEAPON_HOMERS);
    EXPECT_EQ(g_player.aiming, 0);
    EXPECT_EQ(g_player.aim, 0);
    Frame({DIK_Z, DIK_C});  // the latch holds: no second switch
    EXPECT_EQ(g_player.weapon, WEAPON_HOMERS);
    EXPECT_EQ(g_player.pose, POSE_RAISING);
    EXPECT_EQ(g_player.aiming, 1);
    // A frame without C releases the latch; without it the next C would not count as a new press.
    Frame({DIK_Z});
    Frame({DIK_Z, DIK_C});
    // The weapons go round: shot, beam, missiles, and back to shot.
    EXPECT_EQ(g_player.weapon, WEAPON_SHOT);
    EXPECT_EQ(g_player.aiming, 0);

    // Shot to beam with Z held: the switch comes after the firing step.
    ResetPlayerSide(300, 150);
    Frame({DIK_Z, DIK_C});
    EXPECT_EQ(g_player.weapon, WEAPON_BEAM);
    EXPECT_EQ(g_player.aiming, 0);
    // The shot in the same frame shows that firing still used the old weapon.
    EXPECT_EQ(g_shots[0].active, 1);
    Frame({DIK_Z});
    EXPECT_EQ(g_player.pose, POSE_RAISING);

    // Knocked back: no steering, but the weapon still switches.
    ResetPlayerSide(300, 150);
    g_player.hitState = 2;
    Frame({DIK_C, DIK_LEFT, DIK_Z});
    EXPECT_EQ(g_player.weapon, WEAPON_BEAM);
    // UpdatePlayer itself does not apply the push, so x shows only that the left key was ignored.
    EXPECT_EQ(g_player.x, 300);
    EXPECT_EQ(g_player.pose, POSE_PUSHED);
    EXPECT_EQ(ActiveShots(), 0);
}

TEST_F(PlayerTest, AimingTurnsWithUpAndDownOnlyInTheAimingPose) {
    g_player.weapon = WEAPON_BEAM;
    for (int32_t i = 0; i < 11; i++) {
        Frame({DIK_Z, DIK_UP});  // poses 3 and 4: 1 px moves, no turn
    }
    // The stance begins after the first frame's move: 4 px in that frame and 1 px in each of the
    // ten after it give 136.
    EXPECT_EQ(g_player.y, 150 - 4 - 10);  // the pressing frame still moves 4 px
    EXPECT_EQ(g_player.aim, 0);
    Frame({DIK_Z, DIK_UP});  // becomes POSE_AIMING in this frame's stance step
    EXPECT_EQ(g_player.aim, 0);
    for (int32_t i = 0; i < 40; i++) {
        Frame({DIK_Z, DIK_UP});
    }
    // The turn ends at -70 upwards and, below, at 30 downwards, while y goes on by 1 px in every
    // frame.
    EXPECT_EQ(g_player.aim, -70);
    EXPECT_EQ(g_player.y, 135 - 40);
    for (int32_t i = 0; i < 60; i++) {
        Frame({DIK_Z, DIK_DOWN});
    }
    EXPECT_EQ(g_player.aim, 30);
    EXPECT_EQ(g_player.y, 95 + 60);
    // The move is made before the release ends the stance, so this step is 1 px and not 4.
    Frame({DIK_DOWN});  // releasing Z: still the 1 px step of this frame, aim back to 0
    EXPECT_EQ(g_player.aim, 0);
    EXPECT_EQ(g_player.y, 156);
}

TEST_F(PlayerTest, MovementPosesAndBothHorizontalKeys) {
    // With left and right together the steps cancel, but the pose is still the right one. Up and
    // down never change the pose.
    const struct {
        std::initializer_list<uint8_t> keys;
        int32_t dx, dy, pose, w;
    } cases[] = {
        {{}, 0, 0, 0, 54},
        {{DIK_LEFT}, -4, 0, 2, 56},
        {{DIK_RIGHT}, 4, 0, 1, 59},
        {{DIK_LEFT, DIK_RIGHT}, 0, 0, 1, 59},
        {{DIK_UP, DIK_DOWN}, 0, 0, 0, 54},
        {{DIK_UP}, 0, -4, 0, 54},
    };
    for (const auto& c : cases) {
        ResetPlayerSide(300, 150);
        Frame(c.keys);
        EXPECT_EQ(g_player.x, 300 + c.dx);
        EXPECT_EQ(g_player.y, 150 + c.dy);
        EXPECT_EQ(g_player.pose, c.pose);
        EXPECT_EQ(g_player.w, c.w);
    }
}

TEST_F(PlayerTest, HoldCountersAndLean) {
    for (int32_t i = 0; i < 20; i++) {
        Frame({DIK_RIGHT, DIK_UP});
    }
    // Twenty frames are twice what is needed: the hold count and both leans stop at 10. Leaning
    // right is negative in leanX, leaning up positive in leanY.
    EXPECT_EQ(g_player.holdRight, 10);
    EXPECT_EQ(g_player.leanX, -10);
    EXPECT_EQ(g_player.leanY, 10);
    // The lean falls back by 1 a frame, so nine frames leave -1 and the tenth reaches 0.
    for (int32_t i = 0; i < 9; i++) {
        Frame({});
    }
    EXPECT_EQ(g_player.leanX, -1);
    Frame({});
    EXPECT_EQ(g_player.leanX, 0);
    EXPECT_EQ(g_player.leanY, 0);
    Frame({});
    EXPECT_EQ(g_player.holdRight, 0);  // never below 0
}

// The flags have the order of g_hitFrom and name the side the hit came from; dx and dy are the
// whole push, away from that side.
struct PushCase {
    uint8_t above, below, left, right;
    int32_t dx, dy;
};

TEST_F(PlayerTest, KnockbackPushesEachFlaggedAxis52PxThenRecovers) {
    // With opposite flags set the later one wins: below over above, right over left. With no flag
    // the player stays in place but goes through the same stages.
    const PushCase cases[] = {
        {1, 0, 0, 0, 0, 52},  {0, 1, 0, 0, 0, -52}, {0, 0, 1, 0, 52, 0},  {0, 0, 0, 1, -52, 0},
        {1, 0, 1, 0, 52, 52}, {0, 0, 1, 1, -52, 0}, {1, 1, 0, 0, 0, -52}, {0, 0, 0, 0, 0, 0},
    };
    for (const PushCase& c : cases) {
        ResetPlayerSide(300, 150);
        g_player.hitState = 1;
        g_hitFrom[0] = c.above;
        g_hitFrom[1] = c.below;
        g_hitFrom[2] = c.left;
        g_hitFrom[3] = c.right;
        // The 14 updates of the push lead to state 4. That lasts through 140 more, and the next
        // one, the 155th in all, ends it and clears the flags and the timer.
        for (int32_t i = 0; i < 14; i++) {
            UpdateKnockback();
        }
        EXPECT_EQ(g_player.hitState, 4);
        EXPECT_EQ(g_player.x, 300 + c.dx);
        EXPECT_EQ(g_player.y, 150 + c.dy);
        for (int32_t i = 0; i < 140; i++) {
            UpdateKnockback();
        }
        EXPECT_EQ(g_player.hitState, 4);
        UpdateKnockback();
        EXPECT_EQ(g_player.hitState, 0);
        EXPECT_EQ(g_hitFrom[0] + g_hitFrom[1] + g_hitFrom[2] + g_hitFrom[3], 0);
        EXPECT_EQ(g_player.x, 300 + c.dx);
        EXPECT_EQ(g_knockTicks, 0);
    }
}

TEST_F(PlayerTest, PushStagesAre6_4_4Frames) {
    g_player.hitState = 1;
    g_hitFrom[2] = 1;
    // Steps of 6, 3 and 1 px: 6 * 6 + 4 * 3 + 4 * 1 = 52.
    const int32_t wantX[] = {306, 312, 318, 324, 330, 336, 339, 342, 345, 348, 349, 350, 351, 352};
    for (int32_t x : wantX) {
        UpdateKnockback();
        EXPECT_EQ(g_player.x, x);
    }
}

TEST_F(PlayerTest, DizzyStarsCycleEveryFourUpdatesOnlyAfterAHit) {
    g_player.hitState = 4;
    AnimateDizzy();
    EXPECT_EQ(g_dizzyFrame, 0);  // a frame of 0 stays 0
    // A frame of 1 sets the cycle going. It changes on updates 4, 8, 12 and 16, the last time from
    // 4 back to 1.
    g_dizzyFrame = 1;
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < 17; i++) {
        AnimateDizzy();
        frames.push_back(g_dizzyFrame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 1, 1}));
    // Leaving the hit state puts the stars out at once, in the middle of a cycle.
    g_player.hitState = 0;
    AnimateDizzy();
    EXPECT_EQ(g_dizzyFrame, 0);
}

TEST_F(PlayerTest, PoseAndDizzyRectangles) {
    const struct {
        Pose pose;
        Rect rc;
    } poses[] = {{POSE_STANDING, {1, 2, 55, 69}},  {POSE_RIGHT, {56, 2, 115, 69}},
                 {POSE_LEFT, {116, 2, 172, 69}},   {POSE_RAISING, {173, 2, 225, 69}},
                 {POSE_RAISED, {226, 2, 277, 69}}, {POSE_AIMING, {278, 2, 324, 69}},
                 {POSE_PUSHED, {419, 2, 473, 69}}};
    for (const auto& c : poses) {
        g_player.pose = c.pose;
        Rect rc = {};
        PlayerPoseRect(&rc);
        EXPECT_EQ(rc.left, c.rc.left);
        EXPECT_EQ(rc.right, c.rc.right);
        // The aiming pose is drawn rotated from another picture; its rectangle is narrower.
        if (c.pose != POSE_AIMING) {
            EXPECT_EQ(rc.right - rc.left, PlayerPoseWidth(c.pose));
        }
    }
    // The corners start at -1, which no picture rectangle uses, so an untouched rectangle can be
    // told from a filled one.
    Rect rc = {-1, -1, -1, -1};
    DizzyFrameRect(&rc, 3);
    EXPECT_EQ(rc.left, 111);
    EXPECT_EQ(rc.right, 168);
    Rect none = {-1, -1, -1, -1};
    // Frame 0 means no stars, and the rectangle is left as the caller set it.
    DizzyFrameRect(&none, 0);
    EXPECT_EQ(none.left, -1);
}

}  // namespace
