/*
 * Fades the picture one palette step per call. StepOpeningFadeIn builds the colours up from its
 * own float sums while it walks the player in; StepPaletteFadeOut starts each call from what the
 * palette holds. Both keep their progress in a PaletteFade, whose tick count, not the colours,
 * decides the end.
 */
#include "stage/fade.h"

#include "world/world.h"

PaletteFade g_openingFade;
PaletteFade g_closingFade;
PaletteFade g_endFade;

namespace {

// Raises one component by its step, never past the target.
uint8_t RaiseComponent(float* value, float step, uint8_t target) {
    *value += step;
    // The ticks run on after a colour arrives, so the clamp holds it at its target.
    if (*value > static_cast<float>(target)) {
        *value = static_cast<float>(target);
    }
    return static_cast<uint8_t>(static_cast<int32_t>(*value));
}

// Lowers a component read back from the palette; the truncation makes a fractional step
// cost a whole unit more per frame.
uint8_t LowerComponent(float* value, uint8_t current, float step) {
    // From 100 with a step of 1.5: 98.5 is stored as 98, and the next call goes on from 98 to 96.
    float v = static_cast<float>(current) - step;
    *value = v < 0.0f ? 0.0f : v;
    return static_cast<uint8_t>(static_cast<int32_t>(*value));
}

// The zeroed sums let a later opening fade start from black.
void ClearFade(PaletteFade* f) {
    for (int32_t i = 0; i < 256; i++) {
        f->red[i] = 0.0f;
        f->green[i] = 0.0f;
        f->blue[i] = 0.0f;
    }
    f->ticks = 0;
}

}  // namespace

void StepOpeningFadeIn() {
    PaletteFade* f = &g_openingFade;
    for (int32_t i = 0; i < 256; i++) {
        f->entries[i].red = RaiseComponent(&f->red[i], g_palStepR[i], g_gamePal[i].red);
        f->entries[i].green = RaiseComponent(&f->green[i], g_palStepG[i], g_gamePal[i].green);
        f->entries[i].blue = RaiseComponent(&f->blue[i], g_palStepB[i], g_gamePal[i].blue);
    }
    if (g_palette != nullptr) {
        SetPaletteEntries(g_palette, 0, 256, f->entries);
    }
    g_player.x += 1;
    g_player.pose = POSE_RIGHT;
    f->ticks += 1;
    if (f->ticks > FADE_END_TICKS) {
        g_gamePhase = PHASE_PLAYING;
        ClearFade(f);
    }
}

int32_t StepPaletteFadeOut(PaletteFade* fade, const float stepR[256], const float stepG[256],
                           const float stepB[256]) {
    // Without a palette, entries still hold the last call's result and the fade goes on from
    // there.
    if (g_palette != nullptr) {
        GetPaletteEntries(g_palette, 0, 256, fade->entries);
    }
    for (int32_t i = 0; i < 256; i++) {
        PaletteEntry* e = &fade->entries[i];
        e->red = LowerComponent(&fade->red[i], e->red, stepR[i]);
        e->green = LowerComponent(&fade->green[i], e->green, stepG[i]);
        e->blue = LowerComponent(&fade->blue[i], e->blue, stepB[i]);
    }
    if (g_palette != nullptr) {
        SetPaletteEntries(g_palette, 0, 256, fade->entries);
    }
    fade->ticks += 1;
    if (fade->ticks > FADE_END_TICKS) {
        ClearFade(fade);
        return 1;
    }
    return 0;
}
