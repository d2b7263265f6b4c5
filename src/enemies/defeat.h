// Enemies whose hit points ran out: chain, score, death effect and sound, boss endings.
#pragma once

#include <cstdint>

constexpr int32_t SE_ENEMY_BURST = 4;  // "oto/bo.wav"
constexpr int32_t SE_BOSS_DEATH = 5;   // "oto/kaminari.wav"
constexpr int32_t SE_SURA_DEATH = 6;   // "oto/poyoyo.wav"

// Score of one kill by kind, before the chain count multiplies it.
int32_t KillValue(int32_t kind);
// Once per update, after the hits and the effect animations.
void ResolveEnemyDeaths(int32_t* comboGauge, int32_t* comboCount, int32_t* comboTimer);
