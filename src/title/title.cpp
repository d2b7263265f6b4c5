// The title scene's resources and lifecycle: init, release, restore.
#include "title/title.h"

#include "platform/display.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "render/alpha.h"
#include "render/trig.h"
#include "title/title_state.h"

int8_t g_titleState;
int8_t g_titlePage;
int8_t g_mainCursor;
int8_t g_optionsCursor;
int8_t g_volumeCursor;
int8_t g_joystickCursor;
// TitleInit resets the cursors but not these two levels, so the chosen volumes are still shown
// when the title is entered again.
int32_t g_musicLevel = LEVEL_MAX;
int32_t g_effectLevel = LEVEL_MAX;
int32_t g_scrollBgX;
int32_t g_scrollBgY;

// The target colours of the fade-in; the three step arrays hold a thirtieth of each channel.
PaletteEntry g_titlePal[256];
float g_titleStepR[256];
float g_titleStepG[256];
float g_titleStepB[256];

AlphaTable g_alphaT25;

static const char READ_ERROR[] = "読み込みエラー";

struct SheetLoad {
    // Points at the global pointer, not at a surface, so the table can be constant while the
    // surfaces come and go.
    Surface** slot;
    const char* path;
    const char* failure;
};

// The fourth sheet's message names titleObject.bmp although it loads kuro.bmp: that is the
// game's message for it.
static const SheetLoad TITLE_SHEETS[4] = {
    {&g_surfBg, "image/title.bmp", "title.bmpが読み込めませんでした"},
    {&g_surfObj, "image/titleObject.bmp", "titleObject.bmpが読み込めませんでした"},
    {&g_surfBlack, "image/kuro.bmp", "kuro.bmpが読み込めませんでした"},
    {&g_surfWork, "image/kuro.bmp", "titleObject.bmpが読み込めませんでした"},
};

struct SoundLoad {
    Segment** slot;
    const char* path;
    uint8_t midi;
};

static const SoundLoad TITLE_SOUNDS[5] = {
    {&g_seSlot[SE_SAMPLE], "oto/koke.wav", 0},
    {&g_seSlot[SE_CURSOR], "oto/cursor.wav", 0},
    {&g_seSlot[SE_CONFIRM], "oto/tururu_d.wav", 0},
    {&g_seSlot[SE_OPEN], "oto/tururu_u.wav", 0},
    {&g_bgmSlot[0], "oto/title.MID", 1},
};

// Returns 1 when the title is ready, or 0 at the first resource that fails. The palette comes
// first because the alpha table and the fade steps are both made from it.
int32_t TitleInit() {
    g_palette = LoadPaletteFromBitmap(g_dd, "image/title.bmp");
    if (g_palette == nullptr) {
        ShowMessageBox("title.bmpが読み込めませんでした", READ_ERROR);
        return 0;
    }
    AttachPalette(g_surfPrimary, g_palette);

    for (const SheetLoad& sheet : TITLE_SHEETS) {
        *sheet.slot = LoadSheet(g_dd, sheet.path);
        if (*sheet.slot == nullptr) {
            ShowMessageBox(sheet.failure, READ_ERROR);
            return 0;
        }
    }

    for (const SoundLoad& sound : TITLE_SOUNDS) {
        if (!LoadSegment(g_performance, g_loader, sound.slot, sound.path, sound.midi)) {
            return 0;  // LoadSegment has shown its message
        }
    }
    // Looping, but not started: the end of the fade-in starts it.
    SetSegmentLooping(g_bgmSlot[0]);

    FillTrigTables();
    LoadAlphaTable("AlphaT25.tbl", g_palette, g_alphaT25, ALPHA_25);

    GetPaletteEntries(g_palette, 0, 256, g_titlePal);
    for (int32_t i = 0; i < 256; i++) {
        // 0.033333335 is 1/30: a red of 240 gives a step of 8, which reaches 240 after 30 calls of
        // FadeInTitle.
        g_titleStepR[i] = static_cast<float>(g_titlePal[i].red) * 0.033333335f;
        g_titleStepG[i] = static_cast<float>(g_titlePal[i].green) * 0.033333335f;
        g_titleStepB[i] = static_cast<float>(g_titlePal[i].blue) * 0.033333335f;
    }

    // The key is set on the loaded sheet, so this has to follow the sheet loop.
    SetTopLeftColorKey(g_surfObj);

    // FadeInTitle takes over from here and makes the title active; until then TitleFrame ignores
    // the menu keys.
    g_titleState = TITLE_FADING_IN;
    g_titlePage = PAGE_MAIN;
    g_mainCursor = 0;
    g_optionsCursor = 0;
    g_volumeCursor = 0;
    g_joystickCursor = 0;
    g_scrollBgX = 0;
    g_scrollBgY = 0;
    return 1;
}

void TitleRelease() {
    EmptyAllSoundSlots();
    ReleaseSurface(&g_surfBg);
    ReleaseSurface(&g_surfObj);
    ReleasePalette(&g_palette);
    ReleaseSurface(&g_surfWork);
    ReleaseSurface(&g_surfBlack);
}

void TitleRestore() {
    // Holds the surface pointers as they are now, unlike TITLE_SHEETS, so the table is built anew
    // on every call.
    struct SheetReload {
        Surface* surface;
        const char* path;
    };
    const SheetReload sheets[4] = {
        {g_surfBg, "image/title.bmp"},
        {g_surfObj, "image/titleObject.bmp"},
        {g_surfWork, "image/kuro.bmp"},
        {g_surfBlack, "image/kuro.bmp"},
    };
    for (const SheetReload& sheet : sheets) {
        // A missing surface, or one that cannot be restored, is skipped and the others are still
        // tried. The picture is read from its file again only after a successful restore.
        if (sheet.surface != nullptr && RestoreSurface(sheet.surface) == DISPLAY_OK) {
            ReloadSheet(sheet.surface, sheet.path);
        }
    }
}
