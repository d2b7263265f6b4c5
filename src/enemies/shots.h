// Enemy shots: firing from the scripts, homing, ageing, drawing.
#pragma once

#include <cstdint>

#include "enemies/enemy_types.h"
#include "enemies/spawn.h"
#include "platform/display.h"

void FireEnemyShot(const int8_t* fire, const Enemy* enemy, const PlayerRect* player);
void SteerShot(float playerX, float playerY, float shotX, float shotY, int32_t* angle);
void AgeEnemyShots();
void DrawEnemyShots();
// Collision size and life by shooter kind; 0 when the kind has no shots.
int32_t SetShotSize(int32_t shooterKind, EnemyShot* shot);
// The sheet and rectangle of a shooter kind's shot, or null when it has none.
Surface* GetShotSprite(Rect* out, int32_t shooterKind);
