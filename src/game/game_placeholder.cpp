// Temporary: an empty game scene until the real one lands.
#include "game/game.h"

int32_t GameInit() { return 1; }
int32_t GameFrame() { return 1; }
void GameRelease() {}
void GameRestore() {}
