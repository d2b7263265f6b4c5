// Who hits whom: the player's weapons against the enemies, the enemies against the player,
// and the homing missiles' choice of target.
#pragma once

#include <cstdint>

#include "enemies/enemy_types.h"

constexpr int32_t PLAYER_HIT_DAMAGE = 10;

// Gates of the piercing weapons' damage: shared by every enemy and piece, never reset.
extern int8_t g_beamHitTick;
extern int8_t g_homerHitTick;
extern int8_t g_trailHitTick;

// 1 when the boxes overlap; boxes that only share an edge do not.
int32_t RectsOverlap(const HitBoxPair* pair);
void HitEnemies();
void HitPlayer();
void AimHomingMissiles();
