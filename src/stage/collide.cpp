#include "stage/collide.h"

// filled in with the enemy code
void HitEnemies() {}
void HitPlayer() {}
void AimHomingMissiles() {}
