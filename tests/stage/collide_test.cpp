/*
 * Checks what a touch between shots, beam pieces, missiles, enemies and the player changes in the
 * shared world state. A test writes objects straight into the global pools, runs a collision pass,
 * then reads hit points, life, gauge, sparks, popups and flags back from the same globals. No
 * movement or ageing step runs between passes, so an object that a pass leaves in place can touch
 * again on the next call. The pools outlive a test, which is why the fixture clears them first.
 */
#include "stage/collide.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "render/trig.h"
#include "support/trace_capture.h"
#include "world/effect.h"
#include "world/world.h"

namespace {

class Collisions : public ::testing::Test {
protected:
    // Zeroes the hit gates along with the pools: a gate left half counted by another test would
    // shift the call on which a beam or missile deals damage. The player's centre follows from the
    // numbers here: 200 + 54 / 2 = 227 and, in whole pixels, 200 + 67 / 2 = 233.
    void SetUp() override {
        FillTrigTables();
        std::memset(g_enemies, 0, sizeof g_enemies);
        std::memset(g_enemyShots, 0, sizeof g_enemyShots);
        std::memset(g_shots, 0, sizeof g_shots);
        std::memset(g_beam, 0, sizeof g_beam);
        std::memset(g_homers, 0, sizeof g_homers);
        std::memset(g_homerTrail, 0, sizeof g_homerTrail);
        std::memset(g_sparks, 0, sizeof g_sparks);
        std::memset(g_popups, 0, sizeof g_popups);
        std::memset(g_hitFrom, 0, sizeof g_hitFrom);
        g_beamHitTick = g_homerHitTick = g_trailHitTick = 0;
        g_comboGauge = 0;
        g_dizzyFrame = 0;
        g_player = Player{};
        g_player.x = 200;
        g_player.y = 200;
        g_player.w = 54;
        g_player.h = 67;
        g_player.life = 100;
        g_player.alive = 1;
    }
    static void PlaceBall(int32_t slot, float x, float y, int32_t hp) {
        // Hit box of a ball: (x + 4, y + 4, 24, 32).
        g_enemies[slot] = Enemy{x, y, 28, 36, hp, 0, KIND_BALL, 1, 0};
    }
    static void PlaceShot(int32_t i, float x, float y) { g_shots[i] = {x, y, 46, 18, 1}; }
};

TEST_F(Collisions, OverlapIsStrict) {
    struct Case {
        HitBoxPair pair;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10, 10, 0, 5, 5}, 0},  // right edge shared
        {{0, 0, 10, 10, 9, 0, 5, 5}, 1},   // one pixel deeper
        {{0, 0, 10, 10, 0, 10, 5, 5}, 0},  // bottom edge shared
        {{0, 0, 10, 10, 0, 9, 5, 5}, 1},
        {{5, 5, 10, 10, 0, 0, 5, 5}, 0},  // left edge shared
        {{5, 5, 10, 10, 0, 0, 6, 6}, 1},
        {{0, 0, 0, 0, 0, 0, 5, 5}, 0},  // an empty box touches nothing
    };
    for (const Case& c : cases) EXPECT_EQ(RectsOverlap(&c.pair), c.expected);
}

TEST_F(Collisions, ShotsHitTheLowestEnemyAndAreRemoved) {
    PlaceBall(2, 300, 100, 15);
    PlaceBall(5, 300, 100, 50);  // same place, higher slot
    // Shot 0 covers x 280 to 326 and y 110 to 128; the ball's hit box covers x 304 to 328 and y
    // 104 to 136, so they overlap. At 10 points a shot, slot 2 goes from 15 to 5 and then to 0,
    // not -5.
    PlaceShot(0, 280, 110);
    PlaceShot(1, 285, 112);
    TraceCapture trace;
    HitEnemies();
    // Both shots hit slot 2: 15 - 20 clamps at 0; the gauge took 20 twice.
    EXPECT_EQ(g_enemies[2].hp, 0);
    EXPECT_EQ(g_enemies[5].hp, 50);
    EXPECT_EQ(g_shots[0].active, 0);
    EXPECT_EQ(g_shots[1].active, 0);
    EXPECT_EQ(g_comboGauge, 40);
    EXPECT_EQ(g_sparks[1].state, 1);
    EXPECT_EQ(g_popups[1].variant, 1);
    EXPECT_FLOAT_EQ(g_sparks[1].x, 285.0f);
    // The accepted angles wrap through 0, from 315 up to 359 and on from 0 to 44, hence the "or"
    // between the two bounds.
    const int32_t sparkAngle = g_sparks[0].angle;
    EXPECT_TRUE(sparkAngle >= 315 || sparkAngle <= 44) << sparkAngle;
}

TEST_F(Collisions, GaugeIsCappedAfterThePass) {
    PlaceBall(0, 300, 100, 500);
    for (int32_t i = 0; i < 4; ++i) PlaceShot(i, 290, 110);
    // Four shots add 4 * 20 = 80 to this 90; the 170 is cut to 100. The cap costs no damage: 500 -
    // 4 * 10 = 460.
    g_comboGauge = 90;
    HitEnemies();
    EXPECT_EQ(g_comboGauge, 100);
    EXPECT_EQ(g_enemies[0].hp, 460);
}

TEST_F(Collisions, PiercingGatesCountPiecesNotFrames) {
    PlaceBall(0, 300, 100, 100);
    // 21 beam segments on the ball: one damaging hit, and the gate is back at 0.
    for (int32_t n = 0; n < 21; ++n) g_beam[n] = {300.0f + n % 3, 110.0f, 13, 13, 1};
    HitEnemies();
    // The 21 touches together cost 3 points, not 63, because the segments share one gate.
    EXPECT_EQ(g_enemies[0].hp, 97);
    EXPECT_EQ(g_beamHitTick, 0);
    // One segment resting there deals damage once every 21 frames.
    std::memset(g_beam, 0, sizeof g_beam);
    g_beam[3] = {300, 110, 13, 13, 1};
    int32_t hits = 0;
    for (int32_t f = 0; f < 42; ++f) {
        // Counting changes in hp keeps the check independent of which call in a cycle of 21 deals
        // the damage.
        const int32_t before = g_enemies[0].hp;
        HitEnemies();
        hits += before != g_enemies[0].hp;
    }
    EXPECT_EQ(hits, 2);
    // A missile's box is (x + 15, y + 1, 11, 11); its gate returns to 0 after 15.
    std::memset(g_beam, 0, sizeof g_beam);
    std::memset(g_sparks, 0, sizeof g_sparks);
    g_homers[0].state = HOMER_HOMING;
    // Puts the missile's box at x 290 + 15 = 305 and y 110 + 1 = 111, inside the ball's box that
    // begins at (304, 104).
    g_homers[0].x = 300 - 15 + 5;
    g_homers[0].y = 110;
    g_enemies[0].hp = 50;
    // One point is lost within the first 16 calls and the next on the 17th, so a lone missile hits
    // at a slower rate than once per frame.
    for (int32_t f = 0; f < 16; ++f) HitEnemies();
    EXPECT_EQ(g_enemies[0].hp, 49);
    HitEnemies();
    EXPECT_EQ(g_enemies[0].hp, 48);
    EXPECT_EQ(g_sparks[0].state, 8);
}

TEST_F(Collisions, ProbesSetTheFlagsOfEachSide) {
    // Player centre (227, 233). An enemy shot box placed around one probe at a time.
    struct Case {
        int32_t left, top, width, height;
        uint8_t above, below, leftFlag, rightFlag;
    };
    const Case cases[] = {
        {224, 220, 7, 6, 1, 0, 0, 0},  // only the probe above
        {224, 237, 7, 5, 0, 1, 0, 0},  // only below
        {214, 230, 6, 7, 0, 0, 1, 0},  // only left
        {234, 230, 5, 7, 0, 0, 0, 1},  // only right
        {200, 200, 60, 60, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // A hit leaves hitState at 1, and a player in that state takes no further hit. Without
        // this reset the second case would still see the flags and life of the first.
        SetUp();
        g_enemyShots[0] = {static_cast<float>(c.left),
                           static_cast<float>(c.top),
                           c.width,
                           c.height,
                           0,
                           5,
                           1,
                           KIND_KOMORI,
                           100};
        HitPlayer();
        EXPECT_EQ(g_player.hitState, 1);
        EXPECT_EQ(g_hitFrom[0], c.above);
        EXPECT_EQ(g_hitFrom[1], c.below);
        EXPECT_EQ(g_hitFrom[2], c.leftFlag);
        EXPECT_EQ(g_hitFrom[3], c.rightFlag);
        EXPECT_EQ(g_player.life, 90);
    }
}

TEST_F(Collisions, OneHitPerFrameAndTheLastLifeIsSilent) {
    // Real segments in the two slots a hit plays, so the plays show on the trace.
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    const int16_t pcm[4] = {100, 100, 100, 100};
    g_seSlot[2] = CreatePcmSegment(pcm, 2);
    g_seSlot[8] = CreatePcmSegment(pcm, 2);
    g_enemyShots[0] = {220, 220, 20, 20, 0, 5, 1, KIND_KOMORI, 100};
    g_enemyShots[1] = {220, 220, 20, 20, 0, 5, 1, KIND_KOMORI, 100};
    {
        // This capture ends with its block. The fatal hit below gets a new one, so the plays
        // recorded here cannot upset its check that nothing was played.
        TraceCapture trace;
        HitPlayer();
        // Both shots cover the player, yet the pass takes 10 and not 20.
        EXPECT_EQ(g_player.life, 90);
        EXPECT_EQ(g_dizzyFrame, 1);
        EXPECT_FLOAT_EQ(g_dizzyY, 197.0f);
        EXPECT_TRUE(trace.Contains("se play 2"));
        EXPECT_TRUE(trace.Contains("se play 8"));
    }
    HitPlayer();  // still knocked back: nothing
    EXPECT_EQ(g_player.life, 90);

    // Ending the knock-back by hand lets the next pass land. Life then goes from 10 to 0, the case
    // in which neither the sounds nor the dizzy effect start.
    g_player.hitState = 0;
    g_dizzyFrame = 0;
    g_player.life = 10;
    TraceCapture trace;
    HitPlayer();
    EXPECT_EQ(g_player.life, 0);
    EXPECT_EQ(g_dizzyFrame, 0);
    EXPECT_FALSE(trace.Contains("se play"));
    EXPECT_GE(g_popups[1].variant, 2);  // the popup still shows
    EXPECT_EQ(g_popups[1].state, 1);

    // With hitState cleared again, alive == 0 is what keeps the hit off.
    g_player.hitState = 0;
    g_player.alive = 0;
    g_player.life = 50;
    HitPlayer();
    EXPECT_EQ(g_player.life, 50);
    // The slots are globals, so they are emptied before the sound system goes and later tests do
    // not find these segments.
    EmptyAllSoundSlots();
    ReleaseSound();
}

TEST_F(Collisions, MissilesKeepTheirTargetSlot) {
    g_homers[0].state = HOMER_HOMING;
    g_homers[0].target = 4;
    g_homers[0].targetOk = 1;
    PlaceBall(4, 500, 100, 10);
    AimHomingMissiles();
    EXPECT_EQ(g_homers[0].target, 4);
    EXPECT_EQ(g_homers[0].targetOk, 1);
    // Only active changes here; hp is still 10. An inactive slot is enough to void the target.
    g_enemies[4].active = 0;
    AimHomingMissiles();
    EXPECT_EQ(g_homers[0].targetOk, 0);
}

}  // namespace
