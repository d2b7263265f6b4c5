// The title pages, the scrolling page background, the palette fade-in and the band wipes.
#include "title/title_pages.h"

#include <cstdio>

#include "platform/display.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "render/alpha.h"
#include "render/blit.h"
#include "title/scores.h"
#include "title/title.h"
#include "title/title_state.h"
#include "world/difficulty.h"

// The fade levels are floats so that fractional steps add up from call to call; only the copy in
// g_titleFadePal is cut to whole bytes.
float g_titleFadeR[256];
float g_titleFadeG[256];
float g_titleFadeB[256];
PaletteEntry g_titleFadePal[256];
int32_t g_titleFadeTicks;
// Each wipe puts its own counter back to the rest value when it ends, so the next wipe needs no
// setup.
int32_t g_wipeOutStep = WIPE_OUT_REST;
int32_t g_wipeInStep = WIPE_IN_REST;

static const Rect CURSOR = {1, 299, 26, 327};

// Indexed by difficulty level, so the rows must keep the order of the DIFFICULTY_* values.
const Rect LEVEL_LABELS[DIFFICULTY_COUNT] = {
    {420, 168, 504, 190},  // easy
    {420, 190, 504, 212},  // normal
    {420, 212, 504, 234},  // hard
};

// Pages are composed on g_surfWork; TitleFrame copies the result to the back surface after the
// wipes have drawn over it.
static void Draw(int32_t x, int32_t y, const Rect& rc) {
    BlitClipped(g_surfWork, x, y, g_surfObj, &rc, 1);
}

static void DrawDimmed(int32_t x, int32_t y, const Rect& rc) {
    AlphaBlit(g_surfWork, x, y, g_surfObj, &rc, g_alphaT25, 1);
}

void DrawMainPage() {
    static const Rect LOGO = {1, 2, 276, 50};
    static const Rect ITEMS[3] = {
        {1, 51, 146, 87},    // start
        {147, 51, 319, 87},  // options
        {1, 88, 110, 124},   // quit
    };
    static const int32_t ITEM_Y[3] = {307, 357, 407};

    // The full-screen copy comes first because it wipes out the previous frame, including any
    // black bands.
    BltFast(g_surfWork, 0, 0, g_surfBg, &SCREEN_RECT, 0);
    WaveBlit(g_surfWork, 150, 30, g_surfObj, &LOGO, 1, 3, 4);
    // The chosen item first, solid; the other two dimmed over the picture.
    Draw(400, ITEM_Y[g_mainCursor], ITEMS[g_mainCursor]);
    for (int32_t i = 0; i < 3; i++) {
        if (i != g_mainCursor) {
            DrawDimmed(400, ITEM_Y[i], ITEMS[i]);
        }
    }
    // The level chosen beside START, always solid: the plate is plain there, so that a
    // dimmed label would not read.
    const int32_t shown = g_difficulty >= 0 && g_difficulty < DIFFICULTY_COUNT
                              ? int32_t{g_difficulty}
                              : int32_t{DIFFICULTY_NORMAL};
    // A g_difficulty outside the table shows as Normal, which keeps the index valid.
    Draw(LEVEL_LABEL_X, LEVEL_LABEL_Y, LEVEL_LABELS[shown]);
}

void DrawOptionsPage() {
    static const Rect HEADING = {1, 125, 153, 158};
    static const Rect POPUPS = {1, 159, 180, 186};
    static const Rect VOLUME = {1, 187, 157, 214};
    static const Rect JOYSTICK = {1, 215, 206, 242};
    static const Rect SCORES = {1, 243, 155, 270};
    static const Rect BACK = {1, 271, 181, 298};
    static const Rect ON = {27, 299, 72, 324};
    static const Rect OFF = {73, 299, 132, 324};

    ScrollBackground();
    Draw(230, 40, HEADING);
    Draw(140, 120, POPUPS);
    Draw(140, 170, VOLUME);
    // Dimmed to match HandleReturn, which ignores RETURN on this row without a joystick; the
    // cursor can still stop here.
    if (g_joystickPresent) {
        Draw(140, 220, JOYSTICK);
    } else {
        DrawDimmed(140, 220, JOYSTICK);
    }
    Draw(140, 270, SCORES);
    Draw(140, 320, BACK);
    // Rows are 50 apart, so cursor 4 lands at y 320 beside BACK. The cursor is 25 wide and ends at
    // x 140, where the labels begin.
    Draw(115, 120 + 50 * g_optionsCursor, CURSOR);
    if (g_popupsOn) {
        Draw(400, 120, ON);
        DrawDimmed(460, 120, OFF);
    } else {
        Draw(460, 120, OFF);
        DrawDimmed(400, 120, ON);
    }
}

void DrawScoresPage() {
    static const Rect HEADING = {323, 2, 477, 35};
    static const Rect RANKS[HISCORE_COUNT] = {
        {323, 36, 384, 63}, {385, 36, 446, 63},  {323, 64, 384, 91},
        {385, 64, 446, 91}, {323, 92, 384, 119},
    };

    ScrollBackground();
    Draw(230, 40, HEADING);
    // Another level's table says whose it is; Normal's page stays as it always was.
    const int32_t level = SelectedScoreLevel();
    // SelectedScoreLevel returns a level already checked against the table, so no range test is
    // needed here.
    if (level != DIFFICULTY_NORMAL) Draw(SCORES_LABEL_X, SCORES_LABEL_Y, LEVEL_LABELS[level]);
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        Draw(140, 100 + 70 * i, RANKS[i]);
    }
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        // At least seven characters; a longer text (a large negative value) shows only its
        // first seven.
        char text[16];
        // Padding to seven guarantees that the loop below finds seven characters: 1234 becomes
        // "0001234". The longest int32 text, 11 characters and the terminator, fits the buffer.
        std::snprintf(text, sizeof text, "%07d", g_hiScores[i]);
        for (int32_t j = 0; j < 7; j++) {
            int32_t c = static_cast<signed char>(text[j]);
            // Glyphs lie 21 apart on the sheet in character-code order: '0' (48) starts at x 111
            // and '9' (57) at x 300.
            Rect glyph = {21 * c - 897, 88, 21 * c - 877, 116};
            Draw(280 + 32 * j, 100 + 70 * i, glyph);
        }
    }
}

void DrawVolumePage() {
    static const Rect HEADING = {207, 120, 392, 153};
    static const Rect SUBHEADING = {207, 154, 310, 179};
    static const Rect MUSIC = {207, 180, 280, 206};
    static const Rect EFFECTS = {207, 207, 285, 234};
    static const Rect BAR = {311, 154, 528, 165};
    static const Rect KNOB = {393, 130, 416, 153};

    ScrollBackground();
    Draw(230, 40, HEADING);
    Draw(100, 140, SUBHEADING);
    Draw(160, 200, MUSIC);
    Draw(160, 260, EFFECTS);
    Draw(250, 210, BAR);
    Draw(250, 270, BAR);
    Draw(135, 200 + 60 * g_volumeCursor, CURSOR);
    // The level is used directly as a pixel offset: level 0 puts the knob at x 240, with its
    // middle near the bar's left end at 250, and level 211 puts it at x 451.
    Draw(240 + g_musicLevel, 203, KNOB);
    Draw(240 + g_effectLevel, 263, KNOB);
}

void DrawJoystickPage() {
    static const Rect HEADING = {207, 235, 451, 268};
    static const Rect BUTTON_Z = {207, 269, 311, 296};
    static const Rect BUTTON_C = {207, 297, 387, 324};
    static const Rect BACK = {312, 269, 365, 296};
    static const Rect BUTTON_BOX = {207, 325, 284, 353};

    ScrollBackground();
    Draw(180, 40, HEADING);
    Draw(140, 170, BUTTON_Z);
    Draw(140, 230, BUTTON_C);
    Draw(140, 290, BACK);
    Draw(400, 170, BUTTON_BOX);
    Draw(400, 230, BUTTON_BOX);
    Draw(115, 170 + 60 * g_joystickCursor, CURSOR);
    // TitleFrame captures a button after drawing the page, so a new assignment appears one frame
    // later.
    const int32_t buttons[2] = {g_joyButtonZ, g_joyButtonC};
    for (int32_t row = 0; row < 2; row++) {
        int32_t b = buttons[row];
        // The button number picks the glyph, 25 columns apart: button 3 starts at x 282.
        Rect glyph = {207 + 25 * b, 354, 231 + 25 * b, 381};
        Draw(485, 170 + 60 * row, glyph);
    }
}

// Draws the background at the current offset, then moves the offset for the next call, so the
// picture drifts 2 pixels left and 2 down per drawn page. With offsets 600 and 100 the pieces
// measure 40x380, 600x380, 40x100 and 600x100, which together fill 640x480.
void ScrollBackground() {
    const int32_t sx = g_scrollBgX;
    const int32_t sy = g_scrollBgY;
    // The tile, rows 480 .. 959 of the sheet, in four pieces so that it wraps seamlessly.
    // Empty pieces (sx 0, sy 0 or 480) are refused by the copy and draw nothing.
    const Rect pieces[4] = {
        {0, 480, 640 - sx, 960 - sy},
        {640 - sx, 480, 640, 960 - sy},
        {0, 960 - sy, 640 - sx, 960},
        {640 - sx, 960 - sy, 640, 960},
    };
    BltFast(g_surfWork, sx, sy, g_surfBg, &pieces[0], 0);
    BltFast(g_surfWork, 0, sy, g_surfBg, &pieces[1], 0);
    BltFast(g_surfWork, sx, 0, g_surfBg, &pieces[2], 0);
    BltFast(g_surfWork, 0, 0, g_surfBg, &pieces[3], 0);

    g_scrollBgX -= 2;
    // Going below 0 wraps to the other end: 0 becomes 638.
    if (g_scrollBgX < 0) {
        g_scrollBgX += 640;
    }
    g_scrollBgY += 2;
    // The value 480 is let through: the two lower pieces are then empty and the upper two show the
    // whole tile, the same picture as at 0. 482 becomes 2.
    if (g_scrollBgY > 480) {
        g_scrollBgY -= 480;
    }
}

// One step of the palette fade, run each frame while the state is TITLE_FADING_IN. It changes only
// the palette, not the pixels of the page.
void FadeInTitle() {
    for (int32_t i = 0; i < 256; i++) {
        g_titleFadeR[i] += g_titleStepR[i];
        g_titleFadeG[i] += g_titleStepG[i];
        g_titleFadeB[i] += g_titleStepB[i];
        const float targetR = static_cast<float>(g_titlePal[i].red);
        const float targetG = static_cast<float>(g_titlePal[i].green);
        const float targetB = static_cast<float>(g_titlePal[i].blue);
        // The clamp stops a level from overshooting its final colour, which also keeps the cast to
        // a byte within range.
        if (g_titleFadeR[i] > targetR) {
            g_titleFadeR[i] = targetR;
        }
        if (g_titleFadeG[i] > targetG) {
            g_titleFadeG[i] = targetG;
        }
        if (g_titleFadeB[i] > targetB) {
            g_titleFadeB[i] = targetB;
        }
        g_titleFadePal[i].red = static_cast<uint8_t>(g_titleFadeR[i]);
        g_titleFadePal[i].green = static_cast<uint8_t>(g_titleFadeG[i]);
        g_titleFadePal[i].blue = static_cast<uint8_t>(g_titleFadeB[i]);
    }
    SetPaletteEntries(g_palette, 0, 256, g_titleFadePal);

    g_titleFadeTicks += 1;
    // The count is raised before this test, so the 31st call is the last. Clearing the levels lets
    // a later fade start from black again.
    if (g_titleFadeTicks > 30) {
        for (int32_t i = 0; i < 256; i++) {
            g_titleFadeR[i] = 0.0f;
            g_titleFadeG[i] = 0.0f;
            g_titleFadeB[i] = 0.0f;
        }
        g_titleFadeTicks = 0;
        g_titleState = TITLE_ACTIVE;
        // Music starts only here, at the end of the fade; the wipes between pages leave it
        // playing.
        PlayBgm(0);
    }
}

// Blackens the lowest h rows of each 16-row band, h = step + band within 0 .. 16.
static void CoverBands(int32_t first) {
    for (int32_t b = 0; b < 30; b++) {
        // Each band is one row further on than the band above it, so the bottom of the screen
        // blackens first and clears last.
        int32_t h = first + b;
        if (h < 0) {
            h = 0;
        } else if (h > 16) {
            h = 16;
        }
        const Rect rows = {0, 16 * b, 640, 16 * b + h};
        // The black strip is moved to the bottom of its band: band 2 with h 5 copies rows 32 to 36
        // and covers rows 43 to 47.
        BltFast(g_surfWork, 0, 16 * b + 16 - h, g_surfBlack, &rows, 0);
    }
}

// The bands are drawn anew on each call because the page has just been repainted beneath them.
// From step 16 on all bands are full, so steps 16 to 76 hold a black screen before 1 is returned.
// The caller must then change the state, or the wipe starts over.
int32_t WipeOutStep() {
    CoverBands(g_wipeOutStep);
    g_wipeOutStep += 1;
    if (g_wipeOutStep > 76) {
        g_wipeOutStep = WIPE_OUT_REST;
        return 1;
    }
    return 0;
}

void WipeInStep() {
    // Runs the covering backwards: steps of 45 and above are fully black, at 29 the top band is
    // clear, and at 0 nothing is covered.
    CoverBands(g_wipeInStep - 29);
    g_wipeInStep -= 1;
    if (g_wipeInStep < 0) {
        g_wipeInStep = WIPE_IN_REST;
        // TitleFrame tests the state before this step runs, so keys act again from the next frame.
        g_titleState = TITLE_ACTIVE;
    }
}
