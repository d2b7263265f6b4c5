// The five title pages drawn onto g_surfWork, the scrolling page background, and the
// three transitions: the palette fade-in, the closing and the opening band wipe.
#pragma once

#include <cstdint>

void DrawMainPage();
void DrawOptionsPage();
void DrawScoresPage();
void DrawVolumePage();
void DrawJoystickPage();
void ScrollBackground();
void FadeInTitle();
int32_t WipeOutStep();  // 1 on the call that completes the closing wipe
void WipeInStep();      // makes the title active when the page is wholly shown
