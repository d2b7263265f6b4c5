// The player's death: a burst of 30 explosion sprites, then the lost outcome.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "world/world.h"

// Process-wide, one per particle; carried from one game to the next.
extern int32_t g_deathBurstTicks[DEATH_BURST_COUNT];

void CheckPlayerDeath();
void AnimateDeathBurst();
void DrawDeathBurst();
void BurstFrameRect(Rect* out, int32_t frame);
