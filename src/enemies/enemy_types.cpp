/*
 * Gives the enemy code its fixed-size shared tables, zeroed at program start.
 */
#include "enemies/enemy_types.h"

SpawnRecord g_spawnTable[SPAWN_RECORDS];
Enemy g_enemies[ENEMY_COUNT];
EnemyCursor g_enemyCursor[ENEMY_COUNT];
EnemyShot g_enemyShots[ENEMY_SHOT_COUNT];
