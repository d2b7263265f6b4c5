/*
 * Drives the enemy code through global tables filled by hand. A test usually installs a motion
 * script for a kind, writes g_spawnTable records and sets g_stageClock; SpawnEnemies then turns
 * the due records into g_enemies entries with a cursor each, and UpdateEnemies moves them along
 * their scripts and adds to g_enemyShots. Scripts must be in place before the spawn call, since a
 * record without one is skipped. The boss bar and hit box tests bypass the spawner and build their
 * enemies directly.
 */
#include "enemies/spawn.h"

#include <gtest/gtest.h>

#include <cstring>

#include "enemies/bossbar.h"
#include "enemies/data.h"
#include "enemy_fixture.h"
#include "render/trig.h"
#include "world/world.h"

namespace {

// The enemy, shot and boss state is global and would leak from one test to the next, so SetUp
// returns it to empty. BrokenScriptsEndTheEnemyInsteadOfRunningAway also calls SetUp by hand, so
// it must stay repeatable within one test.
class Spawner : public ::testing::Test {
protected:
    void SetUp() override {
        FillTrigTables();
        // A zeroed record is due at clock 0. The tests spawn at non-zero clocks, so unused entries
        // stay out of the counts.
        std::memset(g_spawnTable, 0, sizeof g_spawnTable);
        std::memset(g_enemies, 0, sizeof g_enemies);
        std::memset(g_enemyShots, 0, sizeof g_enemyShots);
        g_bossHold = 0;
        g_bossBarState = BOSSBAR_NONE;
        g_stageClock = 0;
    }
    PlayerRect player_{100, 200, 54, 67};

    static int32_t ActiveCount() {
        int32_t n = 0;
        // Adds the flag itself, so the result is a count only while active is 0 or 1.
        for (const Enemy& e : g_enemies) n += e.active;
        return n;
    }
    static int32_t ShotCount() {
        int32_t n = 0;
        for (const EnemyShot& s : g_enemyShots) n += s.type != 0;
        return n;
    }
};

TEST_F(Spawner, SpawnsOnTheExactClockIntoTheLowestFreeSlot) {
    SetScript(KIND_KOMORI, 0, {{-2.0f, 0.0f, 100, NEXT_END, 0, 1, {0, 0}}});
    // Two records share clock 300 and the third waits for 301. At 299 only the occupied slot 0
    // counts; at 300 the first two records take slots 1 and 2 in table order, making three.
    g_spawnTable[0] = {300, 500, 120, 10, 10, 50, KIND_KOMORI, 0, {0, 0}};
    g_spawnTable[1] = {300, 520, 160, 10, 10, 50, KIND_KOMORI, 0, {0, 0}};
    g_spawnTable[2] = {301, 540, 200, 10, 10, 50, KIND_KOMORI, 0, {0, 0}};
    g_enemies[0].active = 1;  // taken
    g_enemies[0].kind = KIND_KOMORI;
    g_stageClock = 299;
    SpawnEnemies();
    EXPECT_EQ(ActiveCount(), 1);
    g_stageClock = 300;
    SpawnEnemies();
    ASSERT_EQ(ActiveCount(), 3);
    EXPECT_FLOAT_EQ(g_enemies[1].x, 500.0f);
    EXPECT_FLOAT_EQ(g_enemies[2].y, 160.0f);
    // The cursor starts on script record 0 with that record's duration, 100, still to run.
    EXPECT_EQ(g_enemyCursor[1].counter, 100);
    EXPECT_EQ(g_enemyCursor[1].step, 0);
}

TEST_F(Spawner, FullPoolDropsTheRecordForGood) {
    SetScript(KIND_BALL, 0, {{0, 0, 100, NEXT_END, 0, 0, {0, 0}}});
    for (Enemy& e : g_enemies) e.active = 1;
    // The clock is compared for equality. The record is due at 400, when no slot is free; at 401
    // slot 7 is free, but the record no longer matches and is not retried.
    g_spawnTable[0] = {400, 0, 0, 1, 1, 1, KIND_BALL, 0, {0, 0}};
    g_stageClock = 400;
    SpawnEnemies();
    g_enemies[7].active = 0;
    g_stageClock = 401;
    SpawnEnemies();
    EXPECT_EQ(g_enemies[7].active, 0);
}

TEST_F(Spawner, BossesHoldTheClockAndRaiseTheBar) {
    SetScript(KIND_SURA, 0, {{0, 0, 50, 0, 0, 0, {0, 0}}});
    // This record carries 5 where the script was set for 0, yet the boss must still spawn for the
    // count of 4 below to hold.
    g_spawnTable[0] = {3900, 400, 100, 227, 158, 2500, KIND_SURA, 5, {0, 0}};
    g_spawnTable[1] = {3900, 0, 0, 28, 36, 1, KIND_BALL, 0, {0, 0}};
    SetScript(KIND_BALL, 0, {{0, 0, 50, NEXT_END, 0, 0, {0, 0}}});
    g_stageClock = 3900;
    SpawnEnemies();
    EXPECT_EQ(g_bossHold, 1);
    EXPECT_EQ(g_bossBarState, BOSSBAR_WAVE_IN);
    // While the clock is held at 3900 those records fall due on every frame.
    SpawnEnemies();
    // Nothing marks a record as used, so two calls at the same clock spawn both records twice: 2 *
    // 2 = 4.
    EXPECT_EQ(ActiveCount(), 4);
}

TEST_F(Spawner, BossBarWavesInFromItsLastAmplitudeAndFadesIn28Frames) {
    // An active KIND_SURA gives the bar a boss to measure. Its hit points are later pushed to both
    // ends of int32_t.
    g_enemies[2] = {0, 0, 227, 158, 2500, 0, KIND_SURA, 1, 0};
    g_bossBarWave = 200;  // as at program start
    g_bossBarFadeStep = 0;
    g_bossBarFadeTicks = 0;
    // Counts the draws until DrawBossBar leaves the given state by itself, including the draw that
    // leaves it. The cap of 1000 turns a stuck state into a wrong count instead of a hang.
    auto framesIn = [](int8_t state) {
        g_bossBarState = state;
        int32_t frames = 0;
        while (g_bossBarState == state && frames < 1000) {
            DrawBossBar();
            ++frames;
        }
        return frames;
    };
    g_paused = 1;  // paused: the wave and the fade stand still
    g_bossBarState = BOSSBAR_WAVE_IN;
    DrawBossBar();
    EXPECT_EQ(g_bossBarWave, 200);
    g_bossBarState = BOSSBAR_FADE_OUT;
    DrawBossBar();
    EXPECT_EQ(g_bossBarFadeTicks, 0);
    g_paused = 0;
    // The amplitude falls by one per draw, so the 200 set above takes 200 draws. The paused draws
    // before this must not have used up any of them.
    EXPECT_EQ(framesIn(BOSSBAR_WAVE_IN), 200);
    EXPECT_EQ(g_bossBarState, BOSSBAR_SHOWN);
    EXPECT_EQ(framesIn(BOSSBAR_FADE_OUT), 28);
    EXPECT_EQ(g_bossBarState, BOSSBAR_NONE);
    EXPECT_EQ(framesIn(BOSSBAR_WAVE_IN), 100);  // re-armed to 100, never back to 200
    // Hostile hit points must not overflow the length (the sanitizer build traps it).
    g_enemies[2].hp = INT32_MAX;
    g_bossBarState = BOSSBAR_SHOWN;
    DrawBossBar();
    g_enemies[2].hp = INT32_MIN;
    DrawBossBar();
    EXPECT_EQ(g_bossBarState, BOSSBAR_SHOWN);
}

TEST_F(Spawner, RecordsWithoutAScriptAreSkipped) {
    // Neither the pattern 2 nor the bare kind 9 has a script, and neither record may take up a
    // slot.
    g_spawnTable[0] = {500, 0, 0, 1, 1, 1, KIND_KOMORI, 2, {0, 0}};
    g_spawnTable[1] = {500, 0, 0, 1, 1, 1, 9, 0, {0, 0}};
    g_stageClock = 500;
    SpawnEnemies();
    EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(Spawner, FirstStepRunsOnTheSpawnFrame) {
    SetScript(
        KIND_YAJIRO, 1,
        {{-3.0f, 1.0f, 2, NEXT_FOLLOWING, 0, 4, {0, 0}}, {0.0f, 0.0f, 1, NEXT_END, 0, 0, {0, 0}}});
    g_spawnTable[0] = {700, 600, 100, 1, 1, 30, KIND_YAJIRO, 1, {0, 0}};
    g_stageClock = 700;
    SpawnEnemies();
    // Record 0 moves by (-3, 1) for two updates: x goes 600, 597, 594. Record 1 then stands still
    // for one update and ends the enemy, so the third call clears active.
    UpdateEnemies(&player_);
    const Enemy& e = g_enemies[0];
    EXPECT_FLOAT_EQ(e.x, 597.0f);
    EXPECT_FLOAT_EQ(e.y, 101.0f);
    EXPECT_EQ(e.frame, 4);
    EXPECT_EQ(e.w, 71);  // sized by its first record's frame
    EXPECT_EQ(e.h, 67);
    UpdateEnemies(&player_);  // second frame of record 0
    UpdateEnemies(&player_);  // record 1, then the end marker
    EXPECT_FLOAT_EQ(e.x, 594.0f);
    EXPECT_EQ(e.active, 0);
}

TEST_F(Spawner, ZeroDurationRecordsPassOnAndFireAsTheyPass) {
    // The fifth value selects the shot; 1, 19 and 37 give 0, 90 and 180 degrees here, which fits
    // (value - 1) * 5. Record 1 jumps to index 3, so the 9s of record 2 must never reach the
    // position.
    SetScript(KIND_KOMORI, 1,
              {{0, 0, 0, NEXT_FOLLOWING, 1, 0, {0, 0}},
               {0, 0, 0, 3, 19, 0, {0, 0}},
               {9, 9, 9, NEXT_END, 0, 0, {0, 0}},
               {-1.0f, 0, 3, NEXT_END, 37, 1, {0, 0}}});
    g_spawnTable[0] = {900, 300, 100, 1, 1, 30, KIND_KOMORI, 1, {0, 0}};
    g_stageClock = 900;
    SpawnEnemies();
    UpdateEnemies(&player_);
    // The two passing records fire as they pass; the timed one fires from the next
    // frame on, once on every frame it is current.
    EXPECT_EQ(ShotCount(), 2);
    EXPECT_EQ(g_enemyShots[0].angle, 0);
    EXPECT_EQ(g_enemyShots[1].angle, 90);
    EXPECT_FLOAT_EQ(g_enemies[0].x, 299.0f);
    UpdateEnemies(&player_);
    UpdateEnemies(&player_);
    // Two passing shots plus one for each of the two later updates make four.
    EXPECT_EQ(ShotCount(), 4);
    EXPECT_EQ(g_enemyShots[3].angle, 180);
}

TEST_F(Spawner, NegativeDurationLastsOneFrame) {
    // The first update moves x from 10 to 11 and the second already runs record 1, taking y from
    // 10 to 12. Had -5 kept record 0 current for longer, y would still be 10.
    SetScript(KIND_BALL, 2,
              {{1.0f, 0, -5, NEXT_FOLLOWING, 0, 0, {0, 0}}, {0, 2.0f, 2, NEXT_END, 0, 0, {0, 0}}});
    g_spawnTable[0] = {1000, 10, 10, 1, 1, 1, KIND_BALL, 2, {0, 0}};
    g_stageClock = 1000;
    SpawnEnemies();
    UpdateEnemies(&player_);
    UpdateEnemies(&player_);
    EXPECT_FLOAT_EQ(g_enemies[0].x, 11.0f);
    EXPECT_FLOAT_EQ(g_enemies[0].y, 12.0f);
}

TEST_F(Spawner, BrokenScriptsEndTheEnemyInsteadOfRunningAway) {
    struct Case {
        const char* name;
        std::vector<MotionRecord> records;
        bool aliveAfterFirst;
    };
    // Zero-duration records are followed within a single update, so a bad jump or a cycle must end
    // the enemy in the first call. The timed record lasts two frames, so its bad jump is reached
    // only in the second.
    const Case cases[] = {
        {"zero-duration end", {{0, 0, 0, NEXT_END, 0, 0, {0, 0}}}, false},
        {"jump out of the table", {{0, 0, 0, 5000, 0, 0, {0, 0}}}, false},
        {"zero-duration cycle", {{0, 0, 0, 1, 0, 0, {0, 0}}, {0, 0, 0, 0, 0, 0, {0, 0}}}, false},
        {"timed record jumping out", {{0, 0, 2, -9, 0, 0, {0, 0}}}, true},
    };
    for (const Case& c : cases) {
        // Empties the pool so that each case spawns into slot 0, which the checks below read.
        SetUp();
        SetScript(KIND_BALL, 3, c.records);
        // Fill the rest of the table with a zero-duration cycle, so any read past the
        // case's records would also fail to finish.
        MotionRecord* table = g_motionTables[GetMotionFileIndex(KIND_BALL, 3)];
        for (int32_t i = static_cast<int32_t>(c.records.size()); i < 73; ++i) {
            table[i] = {0, 0, 0, i, 0, 0, {0, 0}};
        }
        g_spawnTable[0] = {1200, 0, 0, 1, 1, 1, KIND_BALL, 3, {0, 0}};
        g_stageClock = 1200;
        SpawnEnemies();
        UpdateEnemies(&player_);
        EXPECT_EQ(g_enemies[0].active, c.aliveAfterFirst ? 1 : 0) << c.name;
        UpdateEnemies(&player_);
        EXPECT_EQ(g_enemies[0].active, 0) << c.name;
    }
}

TEST_F(Spawner, HitBoxesByKind) {
    struct Case {
        int8_t kind;
        float x, y;
        int32_t w, h;
        HitBoxPair expected;  // only box B is compared
    };
    // The coordinates lose their fraction towards zero: for KIND_KOMORI, 10.7 becomes 10 and gives
    // 10 + 7 = 17, while -3.9 becomes -3, where rounding down would give -4. The box is inset from
    // the sprite by amounts that depend on the kind; KIND_BALL turns 28 by 36 into 24 by 32,
    // starting 4 px in.
    const Case cases[] = {
        {KIND_KOMORI, 10.7f, -3.9f, 68, 68, {0, 0, 0, 0, 17, -3, 54, 68}},
        {KIND_ZEBUN, 0, 0, 90, 113, {0, 0, 0, 0, 7, 20, 76, 93}},
        {KIND_SURA, 100, 50, 257, 158, {0, 0, 0, 0, 120, 60, 120, 145}},
        {KIND_BALL, 5, 5, 28, 36, {0, 0, 0, 0, 9, 9, 24, 32}},
        {KIND_BOSS, 300, 100, 212, 177, {0, 0, 0, 0, 328, 105, 121, 160}},
    };
    for (const Case& c : cases) {
        Enemy e{c.x, c.y, c.w, c.h, 1, 0, c.kind, 1, 0};
        HitBoxPair pair{};
        GetEnemyHitBox(&pair, &e);
        EXPECT_EQ(pair.bLeft, c.expected.bLeft) << int(c.kind);
        EXPECT_EQ(pair.bTop, c.expected.bTop) << int(c.kind);
        EXPECT_EQ(pair.bWidth, c.expected.bWidth) << int(c.kind);
        EXPECT_EQ(pair.bHeight, c.expected.bHeight) << int(c.kind);
    }
}

}  // namespace
