// The boss health bar at the top of the screen while a boss is on the stage.
#pragma once

#include <cstdint>

constexpr int8_t BOSSBAR_NONE = 0;
constexpr int8_t BOSSBAR_WAVE_IN = 1;
constexpr int8_t BOSSBAR_SHOWN = 2;
constexpr int8_t BOSSBAR_FADE_OUT = 3;

extern int8_t g_bossBarState;
extern int32_t g_bossBarWave;  // 200 at program start
extern int8_t g_bossBarFadeStep;
extern int8_t g_bossBarFadeTicks;

// Draws the bar and advances its state; every frame, right after the head-up display.
void DrawBossBar();
