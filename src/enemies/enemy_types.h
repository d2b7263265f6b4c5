// Enemy records: the spawn table, motion scripts, live enemies and their shots.
#pragma once

#include <cstdint>

constexpr int32_t KIND_KOMORI = 0;
constexpr int32_t KIND_YAJIRO = 1;
constexpr int32_t KIND_ZEBUN = 2;
constexpr int32_t KIND_SURA = 3;
constexpr int32_t KIND_BALL = 4;
constexpr int32_t KIND_BOSS = 5;

constexpr int32_t SPAWN_RECORDS = 186;
constexpr int32_t ENEMY_COUNT = 35;
constexpr int32_t ENEMY_SHOT_COUNT = 200;
constexpr int32_t MOTION_FILE_COUNT = 14;

constexpr int32_t NEXT_FOLLOWING = -2;
constexpr int32_t NEXT_END = -1;

constexpr int32_t FIRE_AIMED = 73;
constexpr int32_t FIRE_RANDOM = 74;
constexpr int32_t FIRE_HOMING = 75;

// 28 bytes on disk, little-endian.
struct SpawnRecord {
    int32_t time;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t hp;
    int8_t kind;
    int8_t variant;
    uint8_t unused[2];
};
static_assert(sizeof(SpawnRecord) == 28, "spawn record layout");

// The first 20 bytes of a 24-byte disk record.
struct MotionRecord {
    float dx;
    float dy;
    int32_t duration;
    int32_t next;
    int8_t fire;
    int8_t frame;
    uint8_t unused[2];
};
static_assert(sizeof(MotionRecord) == 20, "motion record layout");

struct Enemy {
    float x;
    float y;
    int32_t w;
    int32_t h;
    int32_t hp;
    int8_t variant;
    int8_t kind;
    uint8_t active;
    int8_t frame;
};

struct EnemyCursor {
    int32_t step;
    int32_t counter;
};

struct EnemyShot {
    float x;
    float y;
    int32_t w;
    int32_t h;
    int32_t angle;
    int32_t speed;
    int8_t type;  // 0 = free slot
    int8_t shooterKind;
    int32_t life;
};

// The argument of a hit test: box A, then box B, each left, top, width, height.
struct HitBoxPair {
    int32_t aLeft, aTop, aWidth, aHeight;
    int32_t bLeft, bTop, bWidth, bHeight;
};

extern SpawnRecord g_spawnTable[SPAWN_RECORDS];
extern Enemy g_enemies[ENEMY_COUNT];
extern EnemyCursor g_enemyCursor[ENEMY_COUNT];
extern EnemyShot g_enemyShots[ENEMY_SHOT_COUNT];
