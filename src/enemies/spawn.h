// The spawner on the stage clock and the motion-script interpreter.
#pragma once

#include <cstdint>

#include "enemies/enemy_types.h"

// The player rectangle handed to the interpreter: x, y, w, h.
struct PlayerRect {
    int32_t x, y, w, h;
};

// Far beyond any screen: an enemy whose position leaves this band (or stops being a number, from
// a hostile script) has left the stage, and a spawn record outside it never spawns.
constexpr float ENEMY_POSITION_LIMIT = 1048576.0f;
// A spawn record the game can hold: position inside the band, size and hit points small enough
// that the hit boxes and the boss bar cannot overflow.
int32_t SpawnRecordInRange(const SpawnRecord& record);
void SpawnEnemies();
void StartEnemyScript(int32_t variant, int32_t kind, int32_t slot);
void UpdateEnemies(const PlayerRect* player);
void SetEnemySize(int32_t kind, int32_t frame, int32_t* w, int32_t* h);
// Writes box B of the pair.
void GetEnemyHitBox(HitBoxPair* pair, const Enemy* enemy);
void GetEnemyHitBoxF(const Enemy* enemy, float* left, float* top, int32_t* width, int32_t* height);
