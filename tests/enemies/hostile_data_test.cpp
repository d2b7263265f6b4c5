// Enemy data a user replaced with hostile numbers: positions that leave every range, sizes and
// hit points that would overflow the hit boxes and the boss bar. Found by enemy_fuzz
// (tests/fixtures/fuzz/enemy_fuzz/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "enemies/data.h"
#include "enemies/spawn.h"
#include "enemy_fixture.h"
#include "render/trig.h"
#include "world/world.h"

namespace {

class HostileEnemyData : public ::testing::Test {
protected:
    void SetUp() override {
        FillTrigTables();
        std::memset(g_spawnTable, 0, sizeof g_spawnTable);
        std::memset(g_enemies, 0, sizeof g_enemies);
        std::memset(g_enemyShots, 0, sizeof g_enemyShots);
        g_stageClock = 1200;
    }
    PlayerRect player_{100, 200, 54, 67};
};

// A step that throws the enemy out of every range: it leaves the stage at once, before any
// hit box or sprite position is taken from it.
TEST_F(HostileEnemyData, AStepBeyondAnyRangeEndsTheEnemy) {
    const float steps[] = {-4.25353e37f, 3.0e9f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float step : steps) {
        SCOPED_TRACE(step);
        SetUp();
        SetScript(
            KIND_BALL, 3,
            {{step, 0, 5, NEXT_FOLLOWING, 0, 0, {0, 0}}, {0, step, 5, NEXT_END, 0, 0, {0, 0}}});
        g_spawnTable[0] = {1200, 600, 100, 20, 20, 5, KIND_BALL, 3, {0, 0}};
        SpawnEnemies();
        ASSERT_EQ(g_enemies[0].active, 1);
        UpdateEnemies(&player_);
        EXPECT_EQ(g_enemies[0].active, 0);
    }
}

// A script that walks far off screen in ordinary steps is stopped at the band's edge.
TEST_F(HostileEnemyData, AnEnemyWalkingAwayLeavesAtTheBand) {
    SetScript(KIND_BALL, 3, {{-50000.0f, 0, 1000000, NEXT_END, 0, 0, {0, 0}}});
    g_spawnTable[0] = {1200, 600, 100, 20, 20, 5, KIND_BALL, 3, {0, 0}};
    SpawnEnemies();
    int32_t frames = 0;
    while (g_enemies[0].active && frames < 100) {
        UpdateEnemies(&player_);
        frames++;
        if (g_enemies[0].active) {
            HitBoxPair pair;
            GetEnemyHitBox(&pair, &g_enemies[0]);  // in range whenever the enemy is alive
        }
    }
    EXPECT_EQ(frames, 21);  // 600 - 21 * 50000 is the first position past -1048576
}

TEST_F(HostileEnemyData, RecordsOutOfRangeNeverSpawn) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t small = std::numeric_limits<int32_t>::min();
    const SpawnRecord cases[] = {
        {1200, big, 100, 20, 20, 5, KIND_BALL, 3, {0, 0}},
        {1200, 600, small, 20, 20, 5, KIND_BALL, 3, {0, 0}},
        {1200, 600, 100, small, 20, 5, KIND_BALL, 3, {0, 0}},
        {1200, 600, 100, 20, big, 5, KIND_BALL, 3, {0, 0}},
        {1200, 600, 100, 20, 20, big, KIND_BALL, 3, {0, 0}},
        {1200, 600, 100, 20, 20, small, KIND_BALL, 3, {0, 0}},
    };
    SetScript(KIND_BALL, 3, {{-1.0f, 0, 10, NEXT_END, 0, 0, {0, 0}}});
    for (const SpawnRecord& r : cases) {
        SetUp();
        g_spawnTable[0] = r;
        EXPECT_EQ(SpawnRecordInRange(r), 0);
        SpawnEnemies();
        EXPECT_EQ(g_enemies[0].active, 0);
    }
    const SpawnRecord fine = {1200, -1000, 470, 227, 158, 5000, KIND_BALL, 3, {0, 0}};
    EXPECT_EQ(SpawnRecordInRange(fine), 1);
}

}  // namespace

namespace {

// The most negative duration lasts one frame, as every negative one does, without wrapping.
TEST_F(HostileEnemyData, TheMostNegativeDurationLastsOneFrame) {
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    SetScript(
        KIND_BALL, 3,
        {{-1.0f, 0, lowest, NEXT_FOLLOWING, 0, 0, {0, 0}}, {-2.0f, 0, 3, NEXT_END, 0, 0, {0, 0}}});
    g_spawnTable[0] = {1200, 600, 100, 20, 20, 5, KIND_BALL, 3, {0, 0}};
    SpawnEnemies();
    UpdateEnemies(&player_);
    EXPECT_EQ(g_enemies[0].x, 599.0f);
    UpdateEnemies(&player_);
    EXPECT_EQ(g_enemies[0].x, 597.0f);
    EXPECT_EQ(g_enemyCursor[0].step, 1);
}

}  // namespace
