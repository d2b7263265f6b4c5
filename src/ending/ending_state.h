// The ending's own state, shared with its tests.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "render/alpha.h"

extern AlphaTable g_alphaE12;
extern AlphaTable g_alphaE25;
extern AlphaTable g_alphaE37;
extern AlphaTable g_alphaE50;
extern AlphaTable g_alphaE62;
extern AlphaTable g_alphaE75;
extern AlphaTable g_alphaE87;

extern float g_endCreditsY;  // 500 at init, 0.5 less a frame, held at -1100
extern int32_t g_endScrollX;
extern int32_t g_endCurtain;  // -30 at init, at most 76
extern uint8_t g_endLeaving;
extern PaletteEntry g_endPal[256];
extern float g_endPalStepR[256];
extern float g_endPalStepG[256];
extern float g_endPalStepB[256];

// One step of the final picture's 30-band roll-down; 1 once it is complete.
int32_t DrawEndingCurtain();
