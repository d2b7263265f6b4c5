#include "stage/hud.h"

// filled in with the enemy code
void RollScoreDisplay() {}
void DecayCombo() {}
void SpawnGaugeChips() {}
void DrawHud() {}
