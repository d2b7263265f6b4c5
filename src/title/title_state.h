// State shared by the title scene's own files: pages, cursors, levels, latches, the
// fade-in and wipe counters. Other folders use title.h.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "render/alpha.h"

enum TitleState : int8_t {
    TITLE_FADING_IN = 0,
    TITLE_ACTIVE = 1,
    TITLE_WIPING_OUT = 2,
    TITLE_WIPING_IN = 3,
    TITLE_STARTING = 4,
};

enum TitlePage : int8_t {
    PAGE_MAIN = 0,
    PAGE_OPTIONS = 1,
    PAGE_SCORES = 2,
    PAGE_VOLUME = 3,
    PAGE_JOYSTICK = 4,
};

constexpr int32_t LEVEL_MAX = 211;
constexpr int32_t WIPE_OUT_REST = -30;
constexpr int32_t WIPE_IN_REST = 45;

// Effect slots of the title.
constexpr int32_t SE_SAMPLE = 0;   // "oto/koke.wav": plays at the effect level just set
constexpr int32_t SE_CURSOR = 1;   // "oto/cursor.wav"
constexpr int32_t SE_CONFIRM = 2;  // "oto/tururu_d.wav"
constexpr int32_t SE_OPEN = 3;     // "oto/tururu_u.wav"

extern int8_t g_titleState;
extern int8_t g_titlePage;
extern int8_t g_mainCursor;      // 0 start, 1 options, 2 quit
extern int8_t g_optionsCursor;   // 0 popups, 1 volume, 2 joystick, 3 high scores, 4 back
extern int8_t g_volumeCursor;    // 0 music, 1 effects
extern int8_t g_joystickCursor;  // 0 button for Z, 1 button for C, 2 back
extern int32_t g_musicLevel;     // 0 .. 211, kept across visits
extern int32_t g_effectLevel;
extern int32_t g_scrollBgX;
extern int32_t g_scrollBgY;

// The palette as loaded, the fade-in's target, and a thirtieth of each component.
extern PaletteEntry g_titlePal[256];
extern float g_titleStepR[256];
extern float g_titleStepG[256];
extern float g_titleStepB[256];

// Dims the unselected menu items.
extern AlphaTable g_alphaT25;

// Key latches: 1 while the key has acted and is still held. Never reset by TitleInit.
extern uint8_t g_returnLatch;
extern uint8_t g_leftLatch;
extern uint8_t g_rightLatch;
extern uint8_t g_upLatch;
extern uint8_t g_downLatch;
extern uint8_t g_musicLevelChanged;
extern uint8_t g_effectLevelChanged;
extern uint8_t g_leftSamplePending;
extern uint8_t g_rightSamplePending;

// Fade-in and wipe counters; each returns to its rest value when its transition ends.
extern float g_titleFadeR[256];
extern float g_titleFadeG[256];
extern float g_titleFadeB[256];
extern PaletteEntry g_titleFadePal[256];
extern int32_t g_titleFadeTicks;
extern int32_t g_wipeOutStep;  // rest -30
extern int32_t g_wipeInStep;   // rest 45
