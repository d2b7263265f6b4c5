/*
 * Shows credits rising over a sideways-scrolling picture, then uncovers the final picture, and
 * fades to the title once Return is pressed. EndingInit has to succeed before the first
 * EndingFrame, since it loads the surfaces, builds the blend tables from the palette and sets the
 * counters. Each frame is composed afresh on the work surface and copied to the back surface; the
 * credits' position decides when the curtain starts. When the fade is done, EndingFrame itself
 * releases the scene and starts the title.
 */
#include "ending/ending.h"

#include "ending/ending_state.h"
#include "platform/input.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "render/blit.h"
#include "stage/fade.h"
#include "title/title.h"
#include "world/scene.h"

AlphaTable g_alphaE12;
AlphaTable g_alphaE25;
AlphaTable g_alphaE37;
AlphaTable g_alphaE50;
AlphaTable g_alphaE62;
AlphaTable g_alphaE75;
AlphaTable g_alphaE87;

float g_endCreditsY;
int32_t g_endScrollX;
int32_t g_endCurtain;
uint8_t g_endLeaving;
PaletteEntry g_endPal[256];
// What each palette entry loses per fade step, in proportion to its own colour, so bright and dark
// entries darken at the same rate.
float g_endPalStepR[256];
float g_endPalStepG[256];
float g_endPalStepB[256];

namespace {

constexpr const char* LOAD_ERROR = "読み込みエラー";
constexpr Rect PANEL = {320, 0, 640, 480};
constexpr Rect CREDITS = {0, 0, 320, 1100};
// The top 20 rows of PANEL. Laid over the credits again, they hide the text under the panel's own
// picture.
constexpr Rect FADE_BAND = {320, 0, 640, 20};

// The credits start below the screen and rise half a pixel a frame until they are gone.
constexpr float CREDITS_START_Y = 500.0f;
constexpr float CREDITS_END_Y = -1100.0f;
// The curtain: 30 bands of 16 rows, each closing a frame after the one above; the counter
// starts early so the first bands wait, and stops once the last band is shut.
constexpr int32_t CURTAIN_BANDS = 30;
// 30 bands of 16 rows make up the 480 rows of the screen.
constexpr int32_t CURTAIN_BAND_HEIGHT = 16;
constexpr int32_t CURTAIN_START = -30;
// All bands are full from counter 16 on; up to 76 the whole picture is simply drawn again.
constexpr int32_t CURTAIN_END = 76;

struct Band {
    int32_t y;
    const uint8_t* table;
};

// The credits' top and bottom edges blend away through these bands.
const Band FADE_BANDS[14] = {
    {0, g_alphaE87},   {20, g_alphaE75},  {40, g_alphaE62},  {60, g_alphaE50},  {80, g_alphaE37},
    {100, g_alphaE25}, {120, g_alphaE12}, {340, g_alphaE12}, {360, g_alphaE25}, {380, g_alphaE37},
    {400, g_alphaE50}, {420, g_alphaE62}, {440, g_alphaE75}, {460, g_alphaE87},
};

int32_t Fail(const char* text) {
    ShowMessageBox(text, LOAD_ERROR);
    return 0;
}

void Copy(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect& rc) {
    BltFast(dst, x, y, src, &rc, 0);
}

}  // namespace

int32_t EndingInit() {
    g_palette = LoadPaletteFromBitmap(g_dd, "image/End.bmp");
    if (!g_palette) return Fail("End.bmpが読み込めませんでした");
    AttachPalette(g_surfPrimary, g_palette);
    g_surfBg = LoadSheet(g_dd, "image/End.bmp");
    if (!g_surfBg) return Fail("End.bmpが読み込めませんでした");
    g_surfObj = LoadSheet(g_dd, "image/Endobject.bmp");
    if (!g_surfObj) return Fail("End.objectbmpが読み込めませんでした");
    g_surfBlack = LoadSheet(g_dd, "image/kuro.bmp");
    if (!g_surfBlack) return Fail("kuro.bmpが読み込めませんでした");
    // The bitmap only serves to create the surface; EndingFrame paints over all of it before it is
    // shown.
    g_surfWork = LoadSheet(g_dd, "image/kuro.bmp");
    if (!g_surfWork) return Fail("End.bmpが読めませんでした");
    SetTopLeftColorKey(g_surfObj);

    // The tables are built for the ending's palette, so it has to be loaded first. FADE_BANDS
    // already points at these arrays.
    LoadAlphaTable("AlphaE12.tbl", g_palette, g_alphaE12, ALPHA_12);
    LoadAlphaTable("AlphaE25.tbl", g_palette, g_alphaE25, ALPHA_25);
    LoadAlphaTable("AlphaE37.tbl", g_palette, g_alphaE37, ALPHA_37);
    LoadAlphaTable("AlphaE50.tbl", g_palette, g_alphaE50, ALPHA_50);
    LoadAlphaTable("AlphaE62.tbl", g_palette, g_alphaE62, ALPHA_62);
    LoadAlphaTable("AlphaE75.tbl", g_palette, g_alphaE75, ALPHA_75);
    LoadAlphaTable("AlphaE87.tbl", g_palette, g_alphaE87, ALPHA_87);

    if (!LoadSegment(g_performance, g_loader, &g_bgmSlot[0], "oto/ending.mid", 1)) return 0;

    GetPaletteEntries(g_palette, 0, 256, g_endPal);
    for (int32_t i = 0; i < 256; ++i) {
        g_endPalStepR[i] = static_cast<float>(g_endPal[i].red) * FADE_STEP_FACTOR;
        g_endPalStepG[i] = static_cast<float>(g_endPal[i].green) * FADE_STEP_FACTOR;
        g_endPalStepB[i] = static_cast<float>(g_endPal[i].blue) * FADE_STEP_FACTOR;
    }
    g_endLeaving = 0;
    g_endCurtain = CURTAIN_START;
    g_endScrollX = 0;
    g_endCreditsY = CREDITS_START_Y;
    return 1;
}

// The work surface is repainted every frame, so this has to be called each frame, even after the
// curtain is complete.
int32_t DrawEndingCurtain() {
    for (int32_t j = 0; j < CURTAIN_BANDS; ++j) {
        // Adding j puts the lower bands ahead: band 29 shows its first row at counter -28, band 0
        // only at 1.
        int32_t h = g_endCurtain + j;
        if (h < 0) h = 0;
        if (h > CURTAIN_BAND_HEIGHT) h = CURTAIN_BAND_HEIGHT;
        const int32_t top = CURTAIN_BAND_HEIGHT * j;
        // The band's first h rows are set against its bottom edge, so the strip rises into place.
        // With counter 2 and j = 5, h is 7 and rows 80 .. 86 of the picture land on rows 89 .. 95.
        Copy(g_surfWork, 0, top + CURTAIN_BAND_HEIGHT - h, g_surfBg, Rect{0, top, 640, top + h});
    }
    g_endCurtain += 1;
    if (g_endCurtain > CURTAIN_END) {
        g_endCurtain = CURTAIN_END;
        return 1;
    }
    return 0;
}

int32_t EndingFrame() {
    // Steps of 0.5 are exact in a float and the position is later held at -1100, so 500 is met on
    // the first frame only.
    if (g_endCreditsY == CREDITS_START_Y) PlayBgm(0);  // once: the piece plays to its end
    g_endCreditsY -= 0.5f;
    g_endScrollX += 1;
    if (g_endScrollX > 640) g_endScrollX -= 640;

    const int32_t s = g_endScrollX;
    // The lower half of the sheet, wrapped round. At s = 100 its columns 540 .. 639 go to x = 0
    // and columns 0 .. 539 to x = 100, so the picture drifts right and the whole screen is
    // covered.
    Copy(g_surfWork, 0, 0, g_surfBg, Rect{640 - s, 480, 640, 960});
    Copy(g_surfWork, s, 0, g_surfBg, Rect{0, 480, 640 - s, 960});
    Copy(g_surfWork, 0, 0, g_surfObj, PANEL);
    BlitClipped(g_surfWork, 0, static_cast<int32_t>(g_endCreditsY), g_surfObj, &CREDITS, 1);
    for (const Band& band : FADE_BANDS) {
        AlphaBlit(g_surfWork, 0, band.y, g_surfObj, &FADE_BAND, band.table, 0);
    }
    // Reached on frame 3200, 1600 pixels at half a pixel each. Putting the position back to -1100
    // keeps this branch taken on every later frame.
    if (g_endCreditsY <= CREDITS_END_Y) {
        DrawEndingCurtain();
        g_endCreditsY = CREDITS_END_Y;
    }
    Copy(g_surfBack, 0, 0, g_surfWork, SCREEN_RECT);

    ReadInput(SCENE_ENDING);
    // The high bit means the key is down. g_endLeaving then keeps the fade going after the key is
    // let go.
    if (g_keys[DIK_RETURN] & 0x80) {
        g_endLeaving = 1;
    } else if (!g_endLeaving) {
        return 1;
    }
    if (StepPaletteFadeOut(&g_endFade, g_endPalStepR, g_endPalStepG, g_endPalStepB)) {
        // Both copies need g_surfBlack, so they come before EndingRelease frees it.
        Copy(g_surfPrimary, 0, 0, g_surfBlack, SCREEN_RECT);
        Copy(g_surfBack, 0, 0, g_surfBlack, SCREEN_RECT);
        EndingRelease();
        g_scene = SCENE_TITLE;
        if (!TitleInit()) return 0;
    }
    return 1;
}

void EndingRelease() {
    EmptyAllSoundSlots();
    ReleasePalette(&g_palette);
    ReleaseSurface(&g_surfBg);
    ReleaseSurface(&g_surfWork);
    ReleaseSurface(&g_surfBlack);
    ReleaseSurface(&g_surfObj);
}

// A restored surface has its memory back but not its picture, so each sheet is read from its
// bitmap again. Null surfaces are skipped, which allows a call before the scene is loaded.
void EndingRestore() {
    if (g_surfBg && RestoreSurface(g_surfBg) == DISPLAY_OK) ReloadSheet(g_surfBg, "image/End.bmp");
    if (g_surfBlack && RestoreSurface(g_surfBlack) == DISPLAY_OK) {
        ReloadSheet(g_surfBlack, "image/kuro.bmp");
    }
    if (g_surfObj && RestoreSurface(g_surfObj) == DISPLAY_OK) {
        ReloadSheet(g_surfObj, "image/Endobject.bmp");
    }
    if (g_surfWork && RestoreSurface(g_surfWork) == DISPLAY_OK) {
        ReloadSheet(g_surfWork, "image/kuro.bmp");
    }
}
