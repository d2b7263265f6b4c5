// The whole stage played headless by a player who never fires and is never hurt: how many
// enemies and enemy shots are alive, second by second, and how every enemy leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "enemies/data.h"
#include "enemies/defeat.h"
#include "enemies/shots.h"
#include "enemies/spawn.h"
#include "render/trig.h"
#include "stage/timeline.h"
#include "stage_data.h"
#include "world/difficulty.h"
#include "world/random.h"
#include "world/world.h"

namespace {

constexpr int32_t OPENING_FRAMES = 181;
constexpr int32_t FRAMES_PER_SECOND = 50;

struct Second {
    int32_t clock;  // the clock at the start of the second of play
    int32_t enemies;
    int32_t shots;
};

struct StageRun {
    std::vector<Second> seconds;
    int32_t peakEnemies = 0;
    int32_t peakShots = 0;
    int32_t spawned = 0;
    int32_t dueWithoutSlot = 0;  // records that fell due with every slot taken
    int32_t leftInView = 0;      // enemies whose script ended on the screen
    int32_t suraKilledAtClock = -1;
    int32_t bossKilledAtClock = -1;
    int32_t activeAtEnd = 0;
    int32_t shotsAtEnd = 0;
};

bool InView(const Enemy& e) {
    return e.x < 640.0f && e.y < 400.0f && e.x + static_cast<float>(e.w) > 0.0f &&
           e.y + static_cast<float>(e.h) > 0.0f;
}

int32_t CountActive() {
    int32_t n = 0;
    for (const Enemy& e : g_enemies) n += e.active ? 1 : 0;
    return n;
}

int32_t CountShots() {
    int32_t n = 0;
    for (const EnemyShot& s : g_enemyShots) n += s.type != 0 ? 1 : 0;
    return n;
}

// Plays the timeline from the opening to well past the clock's stop. The bosses die when
// they have been on the stage for the given number of frames.
StageRun PlayStage(int32_t suraFrames, int32_t bossFrames) {
    StageRun run;
    FillTrigTables();
    SeedRandom(12345);
    g_stageClock = 0;
    g_scrollX = 0;
    g_scrollRow = 0;
    g_bossHold = 0;
    g_comboGauge = 0;
    g_comboCount = 0;
    g_comboTimer = 0;
    g_player.x = 100;
    g_player.y = 170;
    g_player.w = 54;
    g_player.h = 67;
    g_player.alive = 1;
    const PlayerRect player = {g_player.x, g_player.y, g_player.w, g_player.h};
    const float playerCx = static_cast<float>(g_player.x + (g_player.w >> 1));
    const float playerCy = static_cast<float>(g_player.y + (g_player.h >> 1));

    int32_t suraAge = -1, bossAge = -1;
    const int32_t lastFrame = OPENING_FRAMES + 400 * FRAMES_PER_SECOND;
    for (int32_t frame = 0; frame < lastFrame; ++frame) {
        if (frame < OPENING_FRAMES) {
            AdvanceStageClock();
            continue;
        }
        const int32_t play = frame - OPENING_FRAMES;
        if (play % FRAMES_PER_SECOND == 0) run.seconds.push_back({g_stageClock, 0, 0});

        int32_t due = 0;
        for (const SpawnRecord& r : g_spawnTable) due += r.time == g_stageClock ? 1 : 0;
        const int32_t before = CountActive();
        if (before + due > ENEMY_COUNT) run.dueWithoutSlot += before + due - ENEMY_COUNT;
        SpawnEnemies();
        run.spawned += CountActive() - before;

        uint8_t wasActive[ENEMY_COUNT];
        for (int32_t i = 0; i < ENEMY_COUNT; ++i) wasActive[i] = g_enemies[i].active;
        UpdateEnemies(&player);
        for (int32_t i = 0; i < ENEMY_COUNT; ++i) {
            if (wasActive[i] && !g_enemies[i].active && InView(g_enemies[i])) ++run.leftInView;
        }
        for (EnemyShot& s : g_enemyShots) {
            if (s.type == FIRE_HOMING) {
                SteerShot(playerCx, playerCy, s.x + static_cast<float>(s.w >> 1),
                          s.y + static_cast<float>(s.h >> 1), &s.angle);
            }
        }
        for (EnemyShot& s : g_enemyShots) {
            if (s.type != 0) MoveByAngle(&s.x, &s.y, s.angle, s.speed);
        }

        // The player's weapons, stood in for: each boss falls after its time on the stage.
        for (Enemy& e : g_enemies) {
            if (!e.active) continue;
            if (e.kind == KIND_SURA && ++suraAge >= suraFrames) {
                e.hp = 0;
                run.suraKilledAtClock = g_stageClock;
            }
            if (e.kind == KIND_BOSS && ++bossAge >= bossFrames) {
                e.hp = 0;
                run.bossKilledAtClock = g_stageClock;
            }
        }
        ResolveEnemyDeaths(&g_comboGauge, &g_comboCount, &g_comboTimer);
        AgeEnemyShots();
        AdvanceStageClock();

        Second& now = run.seconds.back();
        const int32_t enemies = CountActive(), shots = CountShots();
        if (enemies > now.enemies) now.enemies = enemies;
        if (shots > now.shots) now.shots = shots;
        if (enemies > run.peakEnemies) run.peakEnemies = enemies;
        if (shots > run.peakShots) run.peakShots = shots;
    }
    run.activeAtEnd = CountActive();
    run.shotsAtEnd = CountShots();
    return run;
}

void PrintRun(const StageRun& run) {
    std::printf("second clock enemies shots\n");
    for (size_t i = 0; i < run.seconds.size(); ++i) {
        const Second& s = run.seconds[i];
        if (s.enemies == 0 && s.shots == 0) continue;
        std::printf("%4zu %5d %3d %3d\n", i, s.clock, s.enemies, s.shots);
    }
    std::printf("peak: %d enemies, %d shots; spawned %d\n", run.peakEnemies, run.peakShots,
                run.spawned);
}

class StageDensity : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stage_test::LoadDefaultStage(), 1); }
};

// A fight of 30 s against each boss: the intended pace.
TEST_F(StageDensity, TheWholeStageFitsThePoolsAndEveryEnemyLeavesByItsScript) {
    StageRun run = PlayStage(30 * FRAMES_PER_SECOND, 45 * FRAMES_PER_SECOND);
    PrintRun(run);
    EXPECT_LE(run.peakEnemies, ENEMY_COUNT);
    EXPECT_EQ(run.dueWithoutSlot, 0);
    EXPECT_EQ(run.spawned, SPAWN_RECORDS);  // every record is played, none is padding
    EXPECT_LT(run.peakShots, ENEMY_SHOT_COUNT);
    EXPECT_EQ(run.leftInView, 0);
    EXPECT_EQ(run.activeAtEnd, 0);
    EXPECT_EQ(run.shotsAtEnd, 0);
    EXPECT_GT(run.suraKilledAtClock, 0);
    EXPECT_GT(run.bossKilledAtClock, 0);
}

// The bosses' pace changes what overlaps them: a quick kill lets stage 2 start at once,
// a slow one lets the boss's attacks run for minutes.
TEST_F(StageDensity, QuickAndSlowBossFightsStayWithinThePools) {
    for (int32_t seconds : {5, 90}) {
        SCOPED_TRACE(seconds);
        StageRun run = PlayStage(seconds * FRAMES_PER_SECOND, seconds * FRAMES_PER_SECOND);
        EXPECT_LE(run.peakEnemies, ENEMY_COUNT);
        EXPECT_EQ(run.dueWithoutSlot, 0);
        EXPECT_LT(run.peakShots, ENEMY_SHOT_COUNT);
        EXPECT_EQ(run.leftInView, 0);
        EXPECT_EQ(run.activeAtEnd, 0);
    }
}

int32_t PeakShots(const StageRun& run, size_t from, size_t to) {
    int32_t peak = 0;
    for (size_t i = from; i < to && i < run.seconds.size(); ++i) {
        if (run.seconds[i].shots > peak) peak = run.seconds[i].shots;
    }
    return peak;
}

// The start is gentle and the density rises: the first half minute has few shots to read,
// the run to the mid-boss more, stage 2 more again.
TEST_F(StageDensity, DensityStartsGentleAndRises) {
    StageRun run = PlayStage(30 * FRAMES_PER_SECOND, 45 * FRAMES_PER_SECOND);
    size_t suraSecond = 0, stage2Second = 0, bossSecond = 0;
    for (size_t i = 0; i < run.seconds.size(); ++i) {
        const int32_t clock = run.seconds[i].clock;
        if (!suraSecond && clock >= 2700) suraSecond = i;
        if (!stage2Second && clock > BOSS_HOLD_CLOCK) stage2Second = i;
        if (!bossSecond && clock >= 7200) bossSecond = i;
    }
    int32_t enemies = 0;
    for (size_t i = 0; i < 30; ++i) {
        if (run.seconds[i].enemies > enemies) enemies = run.seconds[i].enemies;
    }
    const int32_t opening = PeakShots(run, 0, 30);
    const int32_t stage1 = PeakShots(run, 30, suraSecond);
    const int32_t stage2 = PeakShots(run, stage2Second, bossSecond);
    EXPECT_LE(enemies, 15);
    EXPECT_LE(opening, 15);
    EXPECT_LT(opening, stage1);
    EXPECT_LT(stage1, stage2);
}

// Easy and Hard as well: every record spawns, into the pools, and every enemy leaves by its
// script; quick and slow boss fights alike.
TEST(StageLevelsDensity, EveryLevelFitsThePools) {
    for (int32_t level : {DIFFICULTY_EASY, DIFFICULTY_HARD}) {
        ASSERT_EQ(stage_test::LoadDefaultStage(level), 1);
        int32_t records = 0;
        for (const SpawnRecord& r : g_spawnTable) records += r.time >= OPENING_FRAMES ? 1 : 0;
        for (int32_t seconds : {5, 30, 90}) {
            SCOPED_TRACE(std::string(DifficultyName(level)) + ", bosses of " +
                         std::to_string(seconds) + " s");
            StageRun run = PlayStage(seconds * FRAMES_PER_SECOND, seconds * FRAMES_PER_SECOND);
            EXPECT_EQ(run.dueWithoutSlot, 0);
            EXPECT_EQ(run.spawned, records);
            EXPECT_LT(run.peakShots, ENEMY_SHOT_COUNT);
            EXPECT_EQ(run.leftInView, 0);
            EXPECT_EQ(run.activeAtEnd, 0);
        }
    }
    ASSERT_EQ(stage_test::LoadDefaultStage(), 1);
}

}  // namespace
