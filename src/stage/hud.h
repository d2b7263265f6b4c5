// Score, chain and head-up display.
#pragma once

void RollScoreDisplay();
void DecayCombo();
void SpawnGaugeChips();
void DrawHud();
