/*
 * Follows the homing missiles from launch to the freeing of their slots: when a held stance
 * launches them, how they change phase and steer, and how the trail pieces lag behind. A slot in
 * g_homers and the one of the same index in g_homerTrail belong together, and a slot stays in use
 * after its missile is gone until the trail has gone out. One test goes through UpdatePlayer with
 * held keys; the others call the missile functions directly on the shared globals, which the
 * fixture resets before each test.
 */
#include "player/homers.h"

#include <gtest/gtest.h>

#include "game/game_support.h"
#include "platform/input.h"
#include "player/player.h"
#include "render/trig.h"
#include "world/world.h"

namespace {

class HomersTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPlayerSide(100, 200); }

    // The missile steps of one game update, in their order.
    static void Update() {
        // States go before the move, so a new phase's speed already counts in the update that
        // enters it.
        UpdateHomerStates();
        for (Homer& m : g_homers) {
            if (m.state != HOMER_GONE) {
                MoveByAngle(&m.x, &m.y, m.angle, m.speed);
            }
        }
        PropagateHomerTrails();
        AgeHomers();
    }
};

// Each launch costs 10 energy: 25 falls to 15, then to 5, which is too little for a third although
// Z stays held for 60 frames.
TEST_F(HomersTest, HeldStanceWith25EnergyLaunchesTwice11UpdatesApart) {
    g_player.weapon = WEAPON_HOMERS;
    g_player.energy = 25;
    int32_t launches[3] = {0, 0, 0};
    int32_t n = 0;
    for (int32_t frame = 1; frame <= 60; frame++) {
        SetHeldKeys({DIK_Z});
        const int32_t before = g_player.energy;
        UpdatePlayer();
        // A drop in energy marks a launch. The array has room for one launch more than expected,
        // so a third would be counted and fail the test.
        if (g_player.energy < before && n < 3) {
            launches[n++] = frame;
        }
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(launches[0], 13);  // the update after POSE_AIMING begins
    EXPECT_EQ(launches[1], 24);
    EXPECT_EQ(g_player.energy, 5);
    EXPECT_EQ(g_homers[0].inUse + g_homers[1].inUse + g_homers[2].inUse, 2);
}

TEST_F(HomersTest, LaunchTakesTheLowestFreeSlotOrNothing) {
    g_player.energy = 50;
    g_player.aim = -70;
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        g_homers[i].inUse = 1;
    }
    LaunchHomer();
    EXPECT_EQ(g_player.energy, 50);
    EXPECT_EQ(g_launchTicks, 1);  // the timer runs whatever happens

    g_homers[6].inUse = 0;
    // The refused launch above has already advanced the timer, so it goes back to 0 for the next
    // call to be a launching one.
    g_launchTicks = 0;
    LaunchHomer();
    EXPECT_EQ(g_player.energy, 40);
    const Homer& m = g_homers[6];
    EXPECT_EQ(m.state, HOMER_LAUNCH);
    // Aim is signed but a missile's angle is not: -70 becomes 360 - 70 = 290.
    EXPECT_EQ(m.angle, 290);
    EXPECT_EQ(m.speed, 10);
    EXPECT_EQ(m.x, 112.0f);
    EXPECT_EQ(m.y, 214.0f);
    // The whole trail starts at the launch point with the launch angle, so a piece has a valid
    // place before the missile's path reaches it.
    EXPECT_EQ(g_homerTrail[6].tx[5], 112.0f);
    EXPECT_EQ(g_homerTrail[6].ta[3], 290);
}

TEST_F(HomersTest, LaunchHoverAndHomingPhases) {
    g_player.energy = 10;
    LaunchHomer();
    // The counts add up from row to row: launch through update 7, hover from 8 to 88, homing from
    // update 89.
    const struct {
        int32_t updates;
        HomerState state;
        int32_t speed;
    } phases[] = {
        {7, HOMER_LAUNCH, 10}, {1, HOMER_HOVER, 1}, {80, HOMER_HOVER, 1}, {1, HOMER_HOMING, 13}};
    for (const auto& p : phases) {
        for (int32_t i = 0; i < p.updates; i++) {
            Update();
        }
        EXPECT_EQ(g_homers[0].state, p.state);
        EXPECT_EQ(g_homers[0].speed, p.speed);
    }
}

struct SteerCase {
    float tx, ty;  // target box corner; the box is empty, so this is its centre
    int32_t angle;
    int32_t want;
};

// T is the bearing of the target in whole degrees, 0 to 359 with 90 pointing down, and d is T
// minus the missile's angle. A d from -179 to -1 or above 180 turns the missile by -8, any other
// nonzero d by +8, and the result wraps at 360.
TEST_F(HomersTest, SteeringTurnsEightDegreesTheShorterWay) {
    // Missile centre at (0, 0): the sprite's corner is half its size up and left.
    const SteerCase cases[] = {
        {100, 0, 0, 0},        // on target
        {100, 0, 10, 2},       // d = -10
        {100, 0, 2, 354},      // overshoots across 0
        {100, 0, 180, 188},    // d = -180 turns the positive way
        {100, 0, 179, 171},    // d = -179
        {100, 0, 350, 358},    // d = -350
        {0, 100, 270, 278},    // T 90, d = -180
        {0, 100, 269, 261},    // d = -179
        {0, 100, 85, 93},      // d = 5: no overshoot control
        {0, -100, 90, 98},     // T 270, d = 180
        {0, -100, 89, 81},     // d = 181
        {100, 1, 5, 357},      // T truncates to 0
        {-100, -1, 170, 178},  // T: -179.4 truncates to -179, so 181
    };
    for (const SteerCase& c : cases) {
        Homer& m = g_homers[0];
        m.x = -16.0f;
        m.y = -5.0f;
        m.angle = c.angle;
        SteerHomer(c.tx, c.ty, 0, 0, 0);
        EXPECT_EQ(m.angle, c.want) << "target " << c.tx << "," << c.ty << " from " << c.angle;
    }
}

TEST_F(HomersTest, SteeringAimsAtTheCentreOfTheTargetBox) {
    Homer& m = g_homers[0];
    m.x = 0.0f;
    m.y = 0.0f;  // centre (16, 5)
    m.angle = 100;
    SteerHomer(0.0f, 100.0f, 32, 10, 0);  // box centre (16, 105): straight down, T 90
    EXPECT_EQ(m.angle, 92);
}

TEST_F(HomersTest, TrailPiecesFollowAfterLaunchAndGoOutAfterTheEnd) {
    g_player.energy = 10;
    LaunchHomer();
    // Update t is the launch update (its own trail step included).
    int32_t firstOn[6] = {-1, -1, -1, -1, -1, -1};
    int32_t lastOn[6] = {-1, -1, -1, -1, -1, -1};
    int32_t freedAt = -1;
    int32_t endedAt = -1;
    // The limit lies beyond the expected update 412 and only stops the loop if the slot is never
    // freed.
    for (int32_t u = 0; u < 440 && freedAt < 0; u++) {
        Update();
        if (endedAt < 0 && g_homers[0].state == HOMER_GONE) {
            endedAt = u;
        }
        for (int32_t j = 0; j < 6; j++) {
            if (g_homerTrail[0].ton[j] != 0) {
                if (firstOn[j] < 0) {
                    firstOn[j] = u;
                }
                lastOn[j] = u;
            }
        }
        if (g_homers[0].inUse == 0) {
            freedAt = u;
        }
    }
    EXPECT_EQ(endedAt, 400);  // age 401
    // Each piece is lit for as long as the missile lives, only later: piece 0 in updates 1 to 401,
    // piece 5 in updates 11 to 411.
    for (int32_t j = 0; j < 6; j++) {
        EXPECT_EQ(firstOn[j], 1 + 2 * j) << "piece " << j;
        EXPECT_EQ(lastOn[j] + 1, endedAt + 2 + 2 * j) << "piece " << j;
    }
    // Update 412 is the first with the last piece out, and the slot is freed in that same update.
    EXPECT_EQ(freedAt, endedAt + 12);
    EXPECT_EQ(g_homers[0].age, 0);
}

TEST_F(HomersTest, TrailPieceRepeatsTheMissilesEarlierPosition) {
    g_player.energy = 10;
    g_player.aim = 0;
    LaunchHomer();
    float xs[20];
    for (int32_t u = 0; u < 20; u++) {
        Update();
        xs[u] = g_homers[0].x;
    }
    // Piece j shows what the missile had 1 + 2j updates earlier.
    EXPECT_EQ(g_homerTrail[0].tx[0], xs[18]);
    // The last entry is xs[19], and piece 3 is 1 + 2 * 3 = 7 updates behind it.
    EXPECT_EQ(g_homerTrail[0].tx[3], xs[19 - 7]);
    EXPECT_EQ(g_homerTrail[0].tx[5], xs[19 - 11]);
}

TEST_F(HomersTest, SlotLeftInUseByTheLastGameIsFreedOnTheFirstUpdate) {
    g_homers[3].inUse = 1;
    g_homers[3].state = HOMER_HOMING;
    g_homerTrail[3].ton[2] = 3;
    // The reset ends the missile but leaves inUse set; the leftover trail piece must not hold the
    // slot past the first AgeHomers.
    ResetPlayer();
    AgeHomers();
    EXPECT_EQ(g_homers[3].inUse, 0);
}

}  // namespace
