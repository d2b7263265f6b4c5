/*
 * Checks how effects are spawned, animated and freed in fixed global pools, where state 0 marks a
 * free entry. Tests write an entry directly or let ResolveEnemyDeaths create it from g_enemies,
 * then call the pool's update once per frame and count calls until the state changes.
 * ResolveEnemyDeaths also raises the chain, adds the score and, for the two bosses, starts the
 * blasts or releases the stage clock. All of this state outlives a test, so the fixture resets it
 * first. Spawns that draw random values are seeded and checked by range.
 */
#include "effects/pools.h"

#include <gtest/gtest.h>

#include <cstring>

#include "enemies/defeat.h"
#include "enemies/enemy_types.h"
#include "world/random.h"
#include "world/world.h"

namespace {

class Pools : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_sparks, 0, sizeof g_sparks);
        std::memset(g_bursts, 0, sizeof g_bursts);
        std::memset(g_gaugeChips, 0, sizeof g_gaugeChips);
        std::memset(g_bossBlasts, 0, sizeof g_bossBlasts);
        std::memset(g_debris, 0, sizeof g_debris);
        std::memset(g_enemies, 0, sizeof g_enemies);
        // The tick counters are separate from the entries; a count left over from another test
        // would make the first state too short.
        std::memset(g_sparkTicks, 0, sizeof g_sparkTicks);
        std::memset(g_burstTicks, 0, sizeof g_burstTicks);
        std::memset(g_gaugeChipTicks, 0, sizeof g_gaugeChipTicks);
        std::memset(g_bossBlastTicks, 0, sizeof g_bossBlastTicks);
        g_gamePhase = PHASE_PLAYING;
        g_outcome = OUTCOME_NONE;
        g_comboGauge = g_comboCount = g_comboTimer = 0;
        g_score = 0;
        g_bossHold = 0;
    }
};

// The states an entry shows on successive frames, one animation step per frame.
template <typename Step>
std::vector<int> StatesOver(const Effect& e, Step step, int frames) {
    std::vector<int> states;
    for (int f = 0; f < frames; ++f) {
        // Recorded before the step, so element 0 is the state on entry; e refers to the pool entry
        // itself and shows each change.
        states.push_back(e.state);
        step();
    }
    return states;
}

// Seven states of three updates make 21. One is spent in the spawn frame, so state 1 is seen twice
// and the 0 appears as the 21st element.
TEST_F(Pools, SparkSpawnedBeforeItsStepShowsStateOneForTwoFrames) {
    g_sparks[0].state = 1;  // spawned by the hits, before the animation step
    UpdateSparks();         // the spawn frame counts
    std::vector<int> states = StatesOver(g_sparks[0], UpdateSparks, 21);
    std::vector<int> expected = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 0};
    EXPECT_EQ(states, expected);
    g_sparks[1].state = 8;  // the second animation plays 8 .. 14 only
    for (int f = 0; f < 20; ++f) UpdateSparks();
    EXPECT_EQ(g_sparks[1].state, 14);
    UpdateSparks();
    EXPECT_EQ(g_sparks[1].state, 0);
}

TEST_F(Pools, BurstShowsEachFrameForFourFrames) {
    g_bursts[0].state = 1;  // spawned by the deaths, after the animation step
    int frames = 0;
    // The cap turns an entry that is never freed into a wrong count instead of a hang.
    while (g_bursts[0].state != 0 && frames < 100) {
        UpdateBursts();
        ++frames;
    }
    EXPECT_EQ(frames, 12);
}

TEST_F(Pools, GaugeChipSpeedProgram) {
    // Starts with angle 270, speed 4 and state 1.
    g_gaugeChips[0] = Effect{0, 0, 270, 4, 0, 1, 20, 0};
    std::vector<int> speeds;
    int frames = 0;
    while (g_gaugeChips[0].state != 0 && frames < 100) {
        UpdateGaugeChips();
        speeds.push_back(g_gaugeChips[0].speed);
        ++frames;
    }
    // That is 35 calls. speeds[n] is the speed after call n + 1, so speeds[34] belongs to the call
    // that frees the chip.
    EXPECT_EQ(frames, 3 * 8 + 11);
    EXPECT_EQ(speeds[0], 4);
    EXPECT_EQ(speeds[3], 3);
    EXPECT_EQ(speeds[12], 0);
    EXPECT_EQ(g_gaugeChips[0].angle, 90);  // turned down in state 5
    EXPECT_EQ(speeds[24], 4);
    EXPECT_EQ(speeds[34], 4);
}

TEST_F(Pools, DebrisIsFreedPastTheLeftRightAndTop) {
    struct Case {
        float x, y;
        int8_t expected;
    };
    // The limits themselves still count as inside: -100 and 640 stay, half a pixel beyond is
    // freed. A piece at y 900 stays too, as falling below the screen does not free it.
    const Case cases[] = {{-100.0f, 0, 2}, {-100.5f, 0, 0}, {640.0f, 0, 2},
                          {640.5f, 0, 0},  {0, -100.5f, 0}, {0, 900.0f, 2}};
    for (const Case& c : cases) {
        Effect piece{c.x, c.y, 0, 0, 0, 2, 0, 0};
        CullDebris(&piece);
        EXPECT_EQ(piece.state, c.expected) << c.x << "," << c.y;
    }
}

TEST_F(Pools, BossBlastsClearTheGameTwentyFourFramesAfterTheDeath) {
    g_enemies[3] = Enemy{200, 100, 212, 177, 0, 0, KIND_BOSS, 1, 3};
    SeedRandom(7);
    ResolveEnemyDeaths(&g_comboGauge, &g_comboCount, &g_comboTimer);
    EXPECT_EQ(g_enemies[3].active, 0);
    // The kind stays readable after the entry is released.
    EXPECT_EQ(g_enemies[3].kind, KIND_BOSS);
    EXPECT_EQ(g_score, 2000);
    for (const Effect& b : g_bossBlasts) {
        EXPECT_EQ(b.state, 1);
        // The boss's centre less 35: 200 + 212 / 2 - 35 = 271, and vertically 177 / 2 is cut to
        // 88, giving 153.
        EXPECT_FLOAT_EQ(b.x, 200.0f + 106.0f - 35.0f);
        EXPECT_FLOAT_EQ(b.y, 100.0f + 88.0f - 35.0f);
        EXPECT_GE(b.speed, 4);
        EXPECT_LE(b.speed, 8);
    }
    int frames = 0;
    while (g_gamePhase != PHASE_FINISHED && frames < 100) {
        UpdateBossBlasts();
        ++frames;
    }
    EXPECT_EQ(frames, 24);
    EXPECT_EQ(g_outcome, OUTCOME_TALLYING);
}

TEST_F(Pools, DeathsScoreWithTheRaisedChain) {
    g_enemies[0] = Enemy{0, 0, 28, 36, 0, 0, KIND_BALL, 1, 0};
    g_enemies[1] = Enemy{0, 0, 81, 67, -5, 0, KIND_YAJIRO, 1, 0};
    g_enemies[2] = Enemy{0, 0, 81, 67, 1, 0, KIND_YAJIRO, 1, 0};  // still alive
    // Hit points of 0 and -5 both count as dead. The ball raises the chain to 999 and scores
    // 99900, the next kill raises it to 1000 and scores 300000, 399900 together.
    g_comboCount = 998;
    ResolveEnemyDeaths(&g_comboGauge, &g_comboCount, &g_comboTimer);
    // The second kill scores with 1000: only the decay brings the count back to 999.
    EXPECT_EQ(g_score, 999 * 100 + 1000 * 300);
    EXPECT_EQ(g_comboCount, 1000);
    EXPECT_EQ(g_comboGauge, 100);
    EXPECT_EQ(g_comboTimer, 160);
    EXPECT_EQ(g_bursts[0].state, 1);
    EXPECT_EQ(g_bursts[1].state, 1);
    EXPECT_FLOAT_EQ(g_bursts[1].x, 20.0f);  // w >> 2
    EXPECT_EQ(g_bursts[1].angle, 270);
    EXPECT_EQ(g_enemies[2].active, 1);
}

TEST_F(Pools, MidBossDeathReleasesTheClockAndScattersDebris) {
    g_enemies[0] = Enemy{300, 100, 227, 158, 0, 0, KIND_SURA, 1, 0};
    g_bossHold = 1;
    SeedRandom(99);
    ResolveEnemyDeaths(&g_comboGauge, &g_comboCount, &g_comboTimer);
    EXPECT_EQ(g_bossHold, 0);
    EXPECT_EQ(g_debris[0].state, 1);
    for (int32_t i = 0; i < DEBRIS_COUNT; ++i) {
        EXPECT_GE(g_debris[i].state, 1);
        EXPECT_LE(g_debris[i].state, 4);
        // Ninety whole degrees, 225 to 314, around 270, which is straight up.
        EXPECT_GE(g_debris[i].angle, 225);
        EXPECT_LE(g_debris[i].angle, 314);
        // Pieces start at the middle of the bottom edge: 300 + 227 / 2 = 413 with the half
        // dropped, and 100 + 158 = 258.
        EXPECT_FLOAT_EQ(g_debris[i].x, 413.0f);
        EXPECT_FLOAT_EQ(g_debris[i].y, 258.0f);
    }
}

}  // namespace
