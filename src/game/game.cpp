// The game scene's lifecycle: what GameInit acquires, GameRelease gives back and
// GameRestore reloads after a surface loss.
#include "game/game.h"

#include "effects/pools.h"
#include "enemies/data.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "player/player.h"
#include "render/alpha.h"
#include "stage/fade.h"
#include "stage/timeline.h"
#include "world/random.h"
#include "world/settings.h"
#include "world/world.h"

namespace {

const char kReadError[] = "読み込みエラー";
const char kObject1Error[] = "object_1.bmpが読み込めませんでした";

// Each slot is the address of a global surface pointer, so one loop can fill or reload every
// sheet. The error text is used only by GameInit; kRestore leaves it null because GameRestore
// shows no message.
struct SheetFile {
    Surface** slot;
    const char* path;
    const char* error;
};

// Load order of the sheets.
const SheetFile kSheets[8] = {
    {&g_surfObj, "image/object_1.bmp", kObject1Error},
    {&g_surfObj2, "image/object_2.bmp", "object_2.bmpが読み込めませんでした"},
    {&g_surfChara1, "image/chara_1.bmp", "chara_1.bmpが読み込めませんでした"},
    {&g_surfChara2, "image/chara_2.bmp", "chara_2.bmpが読み込めませんでした"},
    {&g_surfBoss, "image/boss_1.bmp", "boss_1.bmpが読み込めませんでした"},
    {&g_surfBg, "image/GameMap.bmp", "GameMap.bmpが読み込めませんでした"},
    {&g_surfBlack, "image/kuro.bmp", "kuro.bmpが読み込めませんでした"},
    {&g_surfWork, "image/object_1.bmp", kObject1Error},
};

// Restore order after a surface loss.
const SheetFile kRestore[8] = {
    {&g_surfBg, "image/GameMap.bmp", nullptr},     {&g_surfObj, "image/object_1.bmp", nullptr},
    {&g_surfChara1, "image/chara_1.bmp", nullptr}, {&g_surfObj2, "image/object_2.bmp", nullptr},
    {&g_surfChara2, "image/chara_2.bmp", nullptr}, {&g_surfBoss, "image/boss_1.bmp", nullptr},
    {&g_surfWork, "image/object_1.bmp", nullptr},  {&g_surfBlack, "image/kuro.bmp", nullptr},
};

// The midi flag goes straight to LoadSegment: 1 for the .mid songs, 0 for the .wav effects. It is
// set by hand in each row, so it has to agree with the path.
struct SoundFile {
    Segment** slot;
    const char* path;
    uint8_t midi;
};

// Sounds are known by slot number, not by name. GameInit loops g_seSlot[2] by its index, so moving
// a path to another slot also changes which sound repeats.
const SoundFile kSounds[13] = {
    {&g_seSlot[0], "oto/ju.wav", 0},        {&g_seSlot[1], "oto/zashu.wav", 0},
    {&g_seSlot[2], "oto/piyo.wav", 0},      {&g_seSlot[3], "oto/beem.wav", 0},
    {&g_seSlot[4], "oto/bo.wav", 0},        {&g_seSlot[5], "oto/kaminari.wav", 0},
    {&g_seSlot[6], "oto/poyoyo.wav", 0},    {&g_seSlot[7], "oto/shibou.wav", 0},
    {&g_seSlot[8], "oto/poko.wav", 0},      {&g_bgmSlot[0], "oto/stage1.mid", 1},
    {&g_bgmSlot[1], "oto/boss1.mid", 1},    {&g_bgmSlot[2], "oto/stage2.mid", 1},
    {&g_bgmSlot[3], "oto/lastboss.mid", 1},
};

// One row supplies the arguments for one LoadAlphaTable call: the file, the table to fill and the
// level that goes with it.
struct AlphaFile {
    const char* name;
    uint8_t* table;
    uint8_t level;
};

const AlphaFile kAlphaTables[8] = {
    {"Alpha12.tbl", g_alpha12, ALPHA_12}, {"Alpha25.tbl", g_alpha25, ALPHA_25},
    {"Alpha37.tbl", g_alpha37, ALPHA_37}, {"Alpha50.tbl", g_alpha50, ALPHA_50},
    {"Alpha62.tbl", g_alpha62, ALPHA_62}, {"Alpha75.tbl", g_alpha75, ALPHA_75},
    {"Alpha87.tbl", g_alpha87, ALPHA_87}, {"AlphaAdd.tbl", g_alphaAdd, ALPHA_ADDITIVE},
};

}  // namespace

// Sets plain state only and loads nothing. GameInit calls it once the sheets, sounds and palette
// steps are in place. A new world variable that must not carry over from one game to the next
// needs its start value here.
void SetGameStartValues() {
    g_gamePhase = PHASE_OPENING;
    g_paused = 0;
    g_pauseChoice = PAUSE_RESUME;
    g_outcome = OUTCOME_NONE;
    g_sceneExit = EXIT_STAY;
    g_musicState = 0;
    g_musicTrack = 0;
    g_stageClock = 0;
    g_scrollX = 0;
    g_scrollRow = 0;
    g_bossHold = 0;
    g_stageBanner = 0;
    g_score = 0;
    g_scoreShown = 0;
    for (int32_t i = 0; i < 7; i++) {
        g_scoreDigitBounce[i] = 0;
        // The digits are kept as characters, so a zero is '0' and not the number 0.
        g_scoreDigits[i] = '0';
    }
    g_scoreSlideY = 0;
    g_scoreSlideX = 0;
    g_comboGauge = 0;
    g_comboCount = 0;
    g_comboTimer = 0;
    g_comboShown = 0;
    g_comboFlag = 0;
    ResetPlayer();
    g_dizzyFrame = 0;
}

// Returns 1 when everything is loaded and 0 at the first required asset that fails. Nothing is
// undone on failure; what was acquired stays in the globals that GameRelease works through. The
// palette comes first because the alpha tables and the fade steps further down are built from it.
int32_t GameInit() {
    g_palette = LoadPaletteFromBitmap(g_dd, "image/object_1.bmp");
    if (g_palette == nullptr) {
        ShowMessageBox(kObject1Error, kReadError);
        return 0;
    }
    AttachPalette(g_surfPrimary, g_palette);

    for (const SheetFile& sheet : kSheets) {
        *sheet.slot = LoadSheet(g_dd, sheet.path);
        if (*sheet.slot == nullptr) {
            ShowMessageBox(sheet.error, kReadError);
            return 0;
        }
    }
    // Every sprite draw writes into the work surface as if it were the 640 x 480 screen,
    // so a smaller object sheet cannot serve as one.
    // MENDED: a work sheet too small (docs/FAITHFUL.md)
    if (g_surfWork->width < SCREEN_WIDTH || g_surfWork->height < SCREEN_HEIGHT) {
        // The work surface is loaded from object_1.bmp as well, so the message for that file fits
        // here too.
        ShowMessageBox(kObject1Error, kReadError);
        return 0;
    }
    // g_surfBlack and g_surfWork get no colour key: BlackOut and GameFrame copy them as whole
    // pictures with flag 0.
    SetTopLeftColorKey(g_surfChara1);
    SetTopLeftColorKey(g_surfObj);
    SetTopLeftColorKey(g_surfChara2);
    SetTopLeftColorKey(g_surfObj2);
    SetTopLeftColorKey(g_surfBg);
    SetTopLeftColorKey(g_surfBoss);

    for (const SoundFile& sound : kSounds) {
        if (LoadSegment(g_performance, g_loader, sound.slot, sound.path, sound.midi) == 0) {
            return 0;
        }
    }
    // Slot 2 is the only effect set to loop, while every song is.
    SetSegmentLooping(g_seSlot[2]);
    for (int32_t i = 0; i < BGM_SLOT_COUNT; i++) {
        SetSegmentLooping(g_bgmSlot[i]);
    }

    // A table that can be neither read nor computed keeps its old content; play goes on.
    for (const AlphaFile& alpha : kAlphaTables) {
        LoadAlphaTable(alpha.name, g_palette, alpha.table, alpha.level);
    }

    GetPaletteEntries(g_palette, 0, 256, g_gamePal);
    for (int32_t i = 0; i < 256; i++) {
        // Each step is proportional to the entry's own brightness: a channel at 200 gets twice the
        // step of one at 100, so bright and dark colours fade at the same relative rate.
        // StepFinish hands these arrays to the closing fade.
        g_palStepR[i] = static_cast<float>(g_gamePal[i].red) * FADE_STEP_FACTOR;
        g_palStepG[i] = static_cast<float>(g_gamePal[i].green) * FADE_STEP_FACTOR;
        g_palStepB[i] = static_cast<float>(g_gamePal[i].blue) * FADE_STEP_FACTOR;
    }

    SetGameStartValues();
    if (LoadEnemyData() == 0) {
        return 0;
    }
    ResetEffectPools();
    g_musicVolume = g_musicVolumeSetting;
    SeedRandom(static_cast<uint32_t>(SeedTimeOfDay()));
    return 1;
}

// Counterpart of GameInit, called on leaving for the title or the ending before the next scene is
// set up. The sheets are listed by hand and not taken from kSheets, so a sheet added to that table
// needs its own line here.
void GameRelease() {
    EmptyAllSoundSlots();
    ReleasePalette(&g_palette);
    ReleaseSurface(&g_surfChara1);
    ReleaseSurface(&g_surfChara2);
    ReleaseSurface(&g_surfObj);
    ReleaseSurface(&g_surfObj2);
    ReleaseSurface(&g_surfBg);
    ReleaseSurface(&g_surfBlack);
    ReleaseSurface(&g_surfWork);
    ReleaseSurface(&g_surfBoss);
}

// Refills the existing surfaces instead of creating new ones, so pointers held elsewhere stay
// valid. An empty slot is skipped, and a sheet is read again only when RestoreSurface reports
// DISPLAY_OK; one that fails does not stop the rest.
void GameRestore() {
    for (const SheetFile& sheet : kRestore) {
        Surface* s = *sheet.slot;
        if (s != nullptr && RestoreSurface(s) == DISPLAY_OK) {
            ReloadSheet(s, sheet.path);
        }
    }
}
