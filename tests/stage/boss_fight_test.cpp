// How long the bosses hold out against the rapid shot alone: a player who keeps level with
// the boss and holds the fire key, never dodging, and is never hurt. The beam and the
// missiles only shorten this, dodging lengthens it; the pace of the fights is set here.
#include <gtest/gtest.h>

#include <cstdio>

#include "enemies/data.h"
#include "enemies/defeat.h"
#include "enemies/shots.h"
#include "enemies/spawn.h"
#include "player/weapons.h"
#include "render/trig.h"
#include "stage/collide.h"
#include "stage/timeline.h"
#include "stage_data.h"
#include "world/random.h"
#include "world/world.h"

namespace {

constexpr int32_t FRAMES_PER_SECOND = 50;
constexpr int32_t PLAYER_X = 60;

// Frames from the boss's spawn to its death, or -1 if it still lives after `limit`.
int32_t FramesToKill(int8_t kind, int32_t limit) {
    FillTrigTables();
    SeedRandom(7);
    for (Enemy& e : g_enemies) e.active = 0;
    for (EnemyShot& s : g_enemyShots) s.type = 0;
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; ++i) {
        g_shots[i].active = 0;
        g_shots[i].w = 46;
        g_shots[i].h = 18;
    }
    g_player = Player{};
    g_player.x = PLAYER_X;
    g_player.y = 170;
    g_player.w = 54;
    g_player.h = 67;
    g_player.alive = 1;
    g_gamePhase = PHASE_PLAYING;
    g_comboGauge = 0;
    g_comboCount = 0;
    g_comboTimer = 0;

    const SpawnRecord* record = nullptr;
    for (const SpawnRecord& r : g_spawnTable) {
        if (r.kind == kind && r.time >= 181) record = &r;
    }
    if (!record) return -2;
    g_stageClock = record->time;
    SpawnEnemies();
    Enemy* boss = nullptr;
    for (Enemy& e : g_enemies) {
        if (e.active && e.kind == kind) boss = &e;
    }
    if (!boss) return -2;

    for (int32_t frame = 0; frame < limit; ++frame) {
        // Only the boss: the clock stands still so that nothing else comes.
        const PlayerRect player = {g_player.x, g_player.y, g_player.w, g_player.h};
        UpdateEnemies(&player);
        for (EnemyShot& s : g_enemyShots) {
            if (s.type != 0) MoveByAngle(&s.x, &s.y, s.angle, s.speed);
        }
        // Keep level with the middle of the boss's hit box at 4 px a frame.
        HitBoxPair box;
        GetEnemyHitBox(&box, boss);
        const int32_t want = box.bTop + box.bHeight / 2 - 24 - 9;  // shot centre on box centre
        if (g_player.y < want) g_player.y += want - g_player.y < 4 ? want - g_player.y : 4;
        if (g_player.y > want) g_player.y -= g_player.y - want < 4 ? g_player.y - want : 4;
        if (g_player.y < 0) g_player.y = 0;
        if (g_player.y > 400 - g_player.h) g_player.y = 400 - g_player.h;
        if (frame % 6 == 0) FireShot();
        for (int32_t i = 0; i < PLAYER_SHOT_COUNT; ++i) {
            if (g_shots[i].active) MoveShot(i);
        }
        HitEnemies();
        if (boss->hp <= 0) return frame + 1;
        AgeEnemyShots();
    }
    return -1;
}

class BossFight : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stage_test::LoadDefaultStage(), 1); }
};

// The rapid shot deals at most 10 every 6 frames: 30 s for the slime's 2500 hit points and
// 60 s for the machine's 5000 when every shot lands. The bosses must stay within reach
// that well: no long stretches out of the line of fire, no hiding off the screen.
TEST_F(BossFight, ATrackingShooterBringsDownTheMidBossInUnderFortySeconds) {
    const int32_t frames = FramesToKill(KIND_SURA, 120 * FRAMES_PER_SECOND);
    std::printf("sura: %.1f s\n", frames / double(FRAMES_PER_SECOND));
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 40 * FRAMES_PER_SECOND);
}

TEST_F(BossFight, ATrackingShooterBringsDownTheLastBossInUnderSeventyFiveSeconds) {
    const int32_t frames = FramesToKill(KIND_BOSS, 150 * FRAMES_PER_SECOND);
    std::printf("boss: %.1f s\n", frames / double(FRAMES_PER_SECOND));
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 75 * FRAMES_PER_SECOND);
}

}  // namespace
