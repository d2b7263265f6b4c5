// The five title pages drawn onto g_surfWork, the scrolling page background, and the
// three transitions: the palette fade-in, the closing and the opening band wipe.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "world/difficulty.h"

// The level's label beside START on the main page, by DIFFICULTY_*: its sheet rectangle and
// where it is drawn.
extern const Rect LEVEL_LABELS[DIFFICULTY_COUNT];
constexpr int32_t LEVEL_LABEL_X = 544;
constexpr int32_t LEVEL_LABEL_Y = 314;
// Beside the scores page's heading, for Easy's and Hard's tables.
constexpr int32_t SCORES_LABEL_X = 400;
constexpr int32_t SCORES_LABEL_Y = 49;

void DrawMainPage();
void DrawOptionsPage();
void DrawScoresPage();
void DrawVolumePage();
void DrawJoystickPage();
void ScrollBackground();
void FadeInTitle();
int32_t WipeOutStep();  // 1 on the call that completes the closing wipe
void WipeInStep();      // makes the title active when the page is wholly shown
