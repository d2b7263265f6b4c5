/*
 * Draws the boss health bar and moves it through its states: it waves in, stays, and once
 * BOSSBAR_FADE_OUT is set fades away to BOSSBAR_NONE. DrawBossBar first measures the bar from the
 * boss's hit points, then draws for the current state and steps its counters, so the number of
 * calls sets the pace. A pause freezes the counters while the drawing goes on.
 */
#include "enemies/bossbar.h"

#include <cstdint>

#include "enemies/enemy_types.h"
#include "render/alpha.h"
#include "render/blit.h"
#include "world/world.h"

int8_t g_bossBarState;
int32_t g_bossBarWave = 200;
int8_t g_bossBarFadeStep;
int8_t g_bossBarFadeTicks;

namespace {

constexpr Rect BAR_FRAME = {1, 181, 265, 205};
constexpr int32_t FRAME_X = 188;
constexpr int32_t FRAME_Y = 5;
constexpr int32_t BAR_X = 191;
constexpr int32_t BAR_Y = 9;

const uint8_t* FadeTable(int32_t step) {
    switch (step) {
        case 0:
            return g_alpha87;
        case 1:
            return g_alpha75;
        case 2:
            return g_alpha62;
        case 3:
            return g_alpha50;
        case 4:
            return g_alpha37;
        case 5:
            return g_alpha25;
        default:
            return g_alpha12;
    }
}

// hp * 258 / full in 64 bits, so that a hostile spawn file's hit points cannot overflow;
// a bar far longer than any sheet is refused by the copy either way.
int32_t BarLength(int32_t hp, int32_t full) {
    constexpr int64_t LIMIT = 1 << 24;
    // Division cuts towards zero: 1250 of 2500 gives 129 of the 258 pixels. `full` must not be 0.
    int64_t length = static_cast<int64_t>(hp) * 258 / full;
    if (length > LIMIT) length = LIMIT;
    if (length < -LIMIT) length = -LIMIT;
    return static_cast<int32_t>(length);
}

}  // namespace

void DrawBossBar() {
    // The lowest slot holding a boss, free or not: a freed slot keeps its kind and hp.
    int32_t length = 0;
    for (const Enemy& e : g_enemies) {
        if (e.kind == KIND_SURA) {
            length = BarLength(e.hp, 2500);
            break;
        }
        if (e.kind == KIND_BOSS) {
            length = BarLength(e.hp, 5000);
            break;
        }
    }
    // Cut from the left end, so lost hit points shorten the bar on the right.
    const Rect bar = {2, 208, 2 + length, 224};

    switch (g_bossBarState) {
        case BOSSBAR_WAVE_IN: {
            int32_t phaseStep = 0;
            if (!g_paused) {
                // The wave-in ends when this reaches 0: 200 unpaused frames from the starting
                // value, 100 from the value left behind below.
                g_bossBarWave -= 1;
                phaseStep = 5;
            }
            WaveBlit(g_surfWork, FRAME_X, FRAME_Y, g_surfObj, &BAR_FRAME, 1, g_bossBarWave,
                     phaseStep);
            WaveBlit(g_surfWork, BAR_X, BAR_Y, g_surfObj, &bar, 1, g_bossBarWave, phaseStep);
            if (g_bossBarWave <= 0) {
                g_bossBarState = BOSSBAR_SHOWN;
                g_bossBarWave = 100;
            }
            break;
        }
        case BOSSBAR_SHOWN:
            BltFast(g_surfWork, FRAME_X, FRAME_Y, g_surfObj, &BAR_FRAME, BLT_SRCCOLORKEY);
            BltFast(g_surfWork, BAR_X, BAR_Y, g_surfObj, &bar, BLT_SRCCOLORKEY);
            break;
        case BOSSBAR_FADE_OUT: {
            // Chosen before the ticks move on, so the last step is still drawn in the call that
            // sets BOSSBAR_NONE. Only the frame fades; the bar inside it is no longer drawn.
            const uint8_t* table = FadeTable(g_bossBarFadeStep);
            if (!g_paused) {
                g_bossBarFadeTicks += 1;
                // Each step lasts four unpaused frames, and steps 0 to 6 make 28 in all.
                if (g_bossBarFadeTicks > 3) {
                    g_bossBarFadeTicks = 0;
                    if (g_bossBarFadeStep >= 6) {
                        g_bossBarFadeStep = 0;
                        g_bossBarState = BOSSBAR_NONE;
                    } else {
                        g_bossBarFadeStep += 1;
                    }
                }
            }
            AlphaBlit(g_surfWork, FRAME_X, FRAME_Y, g_surfObj, &BAR_FRAME, table, 1);
            break;
        }
        default:
            break;
    }
}
