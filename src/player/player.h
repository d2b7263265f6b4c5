// Player control: movement, the hold counters and lean, the three weapons' triggers and
// the weapon switch, the raise-and-aim stance, the knock-back and the dizzy stars.
#pragma once

#include <cstdint>

#include "platform/display.h"

constexpr int32_t PLAYER_START_X = -60;
constexpr int32_t PLAYER_START_Y = 200;
constexpr int32_t PLAYER_HEIGHT = 67;
constexpr int32_t AIM_MIN = -70;
constexpr int32_t AIM_MAX = 30;
constexpr int32_t HOLD_MAX = 10;

// Process-wide counters: zero at program start, carried from one game to the next.
extern int32_t g_shotCooldown;
extern int32_t g_weaponKeyLatch;
extern int32_t g_stanceTicks;
extern uint8_t g_knockTicks;
extern int8_t g_dizzyTicks;

void ResetPlayer();
void UpdatePlayer();
void UpdateStance();
void UpdateKnockback();
void AnimateDizzy();
void DrawDizzy();
void PlayerPoseRect(Rect* out);
void DizzyFrameRect(Rect* out, int32_t frame);
// Width of the sprite in a pose (the width the record gets in that pose).
int32_t PlayerPoseWidth(int32_t pose);
