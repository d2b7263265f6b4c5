/*
 * Steps and draws the status panel: score, combo, life and energy bars, and weapon icon.
 * RollScoreDisplay, DecayCombo and SpawnGaugeChips advance the values; DrawHud then copies the art
 * from g_surfObj to g_surfWork, the panel first because the rest lies on it. Drawing also advances
 * the digit bounces and the combo's fade-out unless g_paused is set, so an extra draw speeds them
 * up.
 */
#include "stage/hud.h"

#include <cstdio>

#include "effects/pools.h"
#include "render/alpha.h"
#include "world/world.h"

int32_t g_comboBounce;
// The last count above zero, kept so that its digits can fade out after the count is cleared.
// Three digits and the terminator fill it.
char g_comboText[4];
int8_t g_comboFadeStep;
// Counts digits drawn, not frames: see DrawCombo.
int8_t g_comboFadeTicks;

namespace {

// The largest score that fits the seven digits of DrawScore.
constexpr int32_t SCORE_CAP = 9999999;
constexpr Rect PANEL = {0, 1, 640, 85};
constexpr Rect COMBO_LABEL = {181, 154, 218, 175};
constexpr int32_t LABEL_X = 584;
constexpr int32_t LABEL_Y = 447;

void Draw(int32_t x, int32_t y, const Rect& rc) {
    BltFast(g_surfWork, x, y, g_surfObj, &rc, BLT_SRCCOLORKEY);
}

void DrawScaled(const Rect& dst, const Rect& src) {
    Blt(g_surfWork, &dst, g_surfObj, &src, BLT_SRCCOLORKEY);
}

const uint8_t* ComboFadeTable(int32_t step) {
    switch (step) {
        case 0:
            return g_alphaAdd;
        case 1:
            return g_alpha87;
        case 2:
            return g_alpha75;
        case 3:
            return g_alpha62;
        case 4:
            return g_alpha50;
        case 5:
            return g_alpha37;
        case 6:
            return g_alpha25;
        default:
            return g_alpha12;
    }
}

// A chip the size of what the bar lost breaks off just left of its new end.
void SpawnChip(int32_t now, int32_t before, int32_t bar, double y) {
    // With no free chip in the pool the loss simply shows none.
    Effect* chip = TakeFreeEffect(g_gaugeChips, GAUGE_CHIP_COUNT);
    if (!chip) return;
    chip->width = (before - now) * 2;
    chip->bar = bar;
    chip->state = 1;
    chip->angle = 270;
    chip->speed = 4;
    // The bar's left end, as DrawHud places it, less the chip's width. A fall from 80 to 70 gives
    // a width of 20 and a bar of 146, so x is 209 - 146 + 51 - 20 = 94.
    chip->x = static_cast<float>(209.0 - (now * 209 / 100) + 51.0 - chip->width);
    chip->y = static_cast<float>(y);
}

}  // namespace

void RollScoreDisplay() {
    if (g_score > SCORE_CAP) g_score = SCORE_CAP;
    // A longer combo rolls faster. At 191 a call, 0 climbs to 500 as 191, 382, 500.
    const int32_t step = g_comboCount > 100 ? 1191 : g_comboCount > 50 ? 591 : 191;
    g_scoreShown += step;
    // Also brings the display straight down when the score drops below it.
    if (g_scoreShown >= g_score) g_scoreShown = g_score;
}

void DecayCombo() {
    // KEPT: a chain of 1000 (docs/FAITHFUL.md)
    if (g_comboCount > 999) g_comboCount = 999;
    // The gauge drains only once the timer is out, and an empty gauge ends the combo. Timer 3 and
    // gauge 2: two calls lower only the timer, the third makes the gauge 1, the fourth clears the
    // count.
    g_comboTimer -= 1;
    if (g_comboTimer < 0) g_comboTimer = 0;
    if (g_comboTimer == 0) g_comboGauge -= 1;
    if (g_comboGauge < 0) {
        g_comboGauge = 0;
        g_comboCount = 0;
    } else if (g_comboGauge == 0) {
        g_comboCount = 0;
    }
}

void SpawnGaugeChips() {
    if (g_player.energy < g_player.lastEnergy) {
        SpawnChip(g_player.energy, g_player.lastEnergy, 0, 454.0);
    }
    if (g_player.life < g_player.lastLife) {
        SpawnChip(g_player.life, g_player.lastLife, 1, 431.0);
    }
    // Updated on every call, so one loss breaks off one chip and a gain none.
    g_player.lastEnergy = g_player.energy;
    g_player.lastLife = g_player.life;
}

void GetWeaponIconRect(Rect* rc) {
    switch (g_player.weapon) {
        case WEAPON_SHOT:
            *rc = {432, 88, 499, 142};
            break;
        case WEAPON_BEAM:
            *rc = {502, 88, 569, 142};
            break;
        case WEAPON_HOMERS:
            *rc = {572, 88, 639, 142};
            break;
        // Another weapon value leaves rc as the caller set it.
        default:
            break;
    }
}

void DrawScore() {
    char text[16];
    std::snprintf(text, sizeof text, "%07ld", static_cast<long>(g_scoreShown));
    for (int32_t i = 0; i < 7; ++i) {
        // A changed digit starts a bounce of 20, which shrinks by one per unpaused draw.
        if (text[i] != g_scoreDigits[i]) {
            g_scoreDigits[i] = text[i];
            g_scoreDigitBounce[i] = 20;
        } else if (!g_paused && g_scoreDigitBounce[i] > 0) {
            g_scoreDigitBounce[i] -= 1;
        }
        const int32_t b = g_scoreDigitBounce[i];
        const int32_t d = text[i] - '0';
        if (d < 0 || d > 9) continue;
        // The bottom edge stays put while the digit swells: at b = 20 it is 42 wide and 40 high
        // instead of 22 by 20.
        const Rect dst = {420 + 23 * i - (b >> 1) - g_scoreSlideX, 408 - b - g_scoreSlideY,
                          442 + 23 * i + (b >> 1) - g_scoreSlideX, 428 - g_scoreSlideY};
        const Rect src = {1 + 23 * d, 119, 23 + 23 * d, 139};
        DrawScaled(dst, src);
    }
}

void DrawCombo() {
    const int32_t c = g_comboCount;
    if (c != g_comboShown) {
        g_comboShown = c;
        g_comboBounce = 20;
    } else if (!g_paused && g_comboBounce > 0) {
        g_comboBounce -= 1;
    }
    const int32_t b = g_comboBounce;
    char live[16];
    std::snprintf(live, sizeof live, "%03d", c);
    if (c != 0) std::snprintf(g_comboText, sizeof g_comboText, "%03d", c);

    bool seenNonZero = false;
    for (int32_t i = 0; i < 3; ++i) {
        if (c == 0 && g_comboFlag == 0) continue;
        const char digit = c != 0 ? live[i] : g_comboText[i];
        // Leading zeros are skipped but keep their column: 042 draws 4 and 2 in the second and
        // third places.
        if (digit == '0' && !seenNonZero) continue;
        seenNonZero = true;
        const int32_t d = digit - '0';
        if (d < 0 || d > 9) continue;
        const Rect cell = {1 + 18 * d, 156, 18 + 18 * d, 180};
        if (c != 0) {
            // Each live draw rearms the fade, so it starts from step 0 when the count falls to
            // zero.
            g_comboFadeStep = 0;
            g_comboFadeTicks = 0;
            g_comboFlag = 1;
            // The outer digits swell mostly outward: at b = 20 the left one grows 20 left and 5
            // right, the middle 10 each way, the right one 5 and 20.
            const Rect dst = {530 + 18 * i - (b >> i), 444 - b, 547 + 18 * i + (b >> (2 - i)), 468};
            DrawScaled(dst, cell);
            Draw(LABEL_X, LABEL_Y, COMBO_LABEL);
        } else {
            const uint8_t* table = ComboFadeTable(g_comboFadeStep);
            if (!g_paused) {
                // Runs once per digit drawn. The fade takes 7 + 7 * 4 = 35 of these, so one digit
                // fades in 35 frames and three in 12.
                g_comboFadeTicks = static_cast<int8_t>(g_comboFadeTicks + 1);
                const int32_t limit = g_comboFadeStep == 0 ? 6 : 3;
                if (g_comboFadeTicks > limit) {
                    g_comboFadeTicks = 0;
                    if (g_comboFadeStep >= 7) {
                        g_comboFadeStep = 0;
                        g_comboFlag = 0;
                    } else {
                        g_comboFadeStep = static_cast<int8_t>(g_comboFadeStep + 1);
                    }
                }
            }
            AlphaBlit(g_surfWork, 530 + 18 * i, 444, g_surfObj, &cell, table, 1);
            AlphaBlit(g_surfWork, LABEL_X, LABEL_Y, g_surfObj, &COMBO_LABEL, table, 1);
        }
    }
}

void DrawHud() {
    Draw(0, 396, PANEL);
    const int32_t lifeW = g_player.life * 209 / 100;
    // The right end is fixed at 260 and the bar empties toward it: life 50 is 104 wide and starts
    // at 156.
    Draw(260 - lifeW, 425, Rect{2, 103, 2 + lifeW, 118});
    const int32_t energyW = g_player.energy * 209 / 100;
    Draw(260 - energyW, 449, Rect{2, 88, 2 + energyW, 101});
    const int32_t gaugeH = g_comboGauge * 54 / 100;
    Draw(599, 465 - gaugeH, Rect{407, 88, 429, 88 + gaugeH});
    DrawScore();
    DrawCombo();
    DrawGaugeChips();
    // Zeroed because GetWeaponIconRect may leave it untouched.
    Rect icon = {0, 0, 0, 0};
    GetWeaponIconRect(&icon);
    Draw(272, 411, icon);
}
