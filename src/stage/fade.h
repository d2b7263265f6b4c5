// Palette fades: the game's opening fade-in (with the walk-in) and the fade-outs to black
// of the game and the ending. The picture fades by rewriting the palette, not the pixels.
#pragma once

#include <cstdint>

#include "platform/display.h"

constexpr int32_t FADE_FRAMES = 90;               // the divisor behind the step tables
constexpr int32_t FADE_END_TICKS = 180;           // a fade completes in the call that passes this
constexpr float FADE_STEP_FACTOR = 0.011111111f;  // 1/90 in single precision

struct PaletteFade {
    float red[256];
    float green[256];
    float blue[256];
    PaletteEntry entries[256];
    int32_t ticks;
};

extern PaletteFade g_openingFade;
extern PaletteFade g_closingFade;
extern PaletteFade g_endFade;

// One opening frame: every colour rises a step toward g_gamePal, the player walks 1 px in
// POSE_RIGHT; the 181st call starts play (PHASE_PLAYING).
void StepOpeningFadeIn();

// One frame of the fade of g_palette to black, by the scene's step tables. 1 in the call
// that completes it (the 181st), else 0. The state is cleared on completion.
int32_t StepPaletteFadeOut(PaletteFade* fade, const float stepR[256], const float stepG[256],
                           const float stepB[256]);
