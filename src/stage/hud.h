// The score cap and roll, the combo's decay, the gauge chips and the head-up display.
#pragma once

#include <cstdint>

#include "platform/display.h"

extern int32_t g_comboBounce;
extern char g_comboText[4];
extern int8_t g_comboFadeStep;
extern int8_t g_comboFadeTicks;

void RollScoreDisplay();
void DecayCombo();
void SpawnGaugeChips();
void DrawHud();
void DrawScore();
void DrawCombo();
void GetWeaponIconRect(Rect* rc);
