// Collisions: the player's weapons against the enemies, the enemies against the player,
// and the choice of the homing missiles' targets.
#pragma once

void HitEnemies();
void HitPlayer();
void AimHomingMissiles();
