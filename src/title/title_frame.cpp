// The title frame: draw the page, handle the keys while the title is active, run the
// transition, carry out the chosen action behind the closing wipe, present.
#include "title/title_frame.h"

#include "game/game.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "title/scores.h"
#include "title/title.h"
#include "title/title_pages.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/scene.h"

uint8_t g_returnLatch;
uint8_t g_leftLatch;
uint8_t g_rightLatch;
uint8_t g_upLatch;
uint8_t g_downLatch;
uint8_t g_musicLevelChanged;
uint8_t g_effectLevelChanged;
uint8_t g_leftSamplePending;
uint8_t g_rightSamplePending;

int32_t VolumeFromLevel(int32_t level) {
    if (level == 0) {
        return VOLUME_SILENT;
    }
    return (level - LEVEL_MAX) * 16;
}

static void Confirm() {
    g_titleState = TITLE_WIPING_OUT;
    PlaySe(SE_CONFIRM);
}

static void HandleReturn() {
    if (!KeyHeld(DIK_RETURN)) {
        g_returnLatch = 0;
        return;
    }
    if (g_returnLatch) {
        return;
    }
    g_returnLatch = 1;
    switch (g_titlePage) {
        case PAGE_MAIN:
        case PAGE_SCORES:
        case PAGE_VOLUME:
            Confirm();
            break;
        case PAGE_OPTIONS:
            // The popups switch changes with left and right; the joystick page needs a joystick.
            if (g_optionsCursor == 1 || g_optionsCursor == 3 || g_optionsCursor == 4 ||
                (g_optionsCursor == 2 && g_joystickPresent)) {
                Confirm();
            }
            break;
        case PAGE_JOYSTICK:
            if (g_joystickCursor == 2) {
                Confirm();
            }
            break;
        default:
            break;
    }
}

// LEFT (step -1, floor 0) and RIGHT (step +1, ceiling 211) work alike.
static void HandleSideKey(uint8_t dik, uint8_t* latch, uint8_t* samplePending, int32_t step) {
    if (!KeyHeld(dik)) {
        // The sample sounds once the key is let go, at the effect volume just set.
        if (g_titlePage == PAGE_VOLUME && g_volumeCursor == 1 && *samplePending == 1) {
            PlaySe(SE_SAMPLE);
        }
        *samplePending = 0;
        *latch = 0;
        return;
    }
    if (*latch) {
        return;
    }
    *latch = 1;
    if (g_titlePage == PAGE_MAIN && g_mainCursor == 0) {
        // The level beside START: LEFT easier, RIGHT harder, once a press, no wrap.
        const int32_t level = g_difficulty + step;
        if (level >= 0 && level < DIFFICULTY_COUNT) {
            g_difficulty = static_cast<int8_t>(level);
            SelectScoreTable(g_difficulty);
        }
    } else if (g_titlePage == PAGE_OPTIONS && g_optionsCursor == 0) {
        g_popupsOn = g_popupsOn == 0 ? 1 : 0;
    } else if (g_titlePage == PAGE_VOLUME) {
        int32_t* level;
        if (g_volumeCursor == 0) {
            g_musicLevelChanged = 1;
            level = &g_musicLevel;
        } else {
            *samplePending = 1;
            g_effectLevelChanged = 1;
            level = &g_effectLevel;
        }
        *level += step;
        if (*level < 0) {
            *level = 0;
        } else if (*level > LEVEL_MAX) {
            *level = LEVEL_MAX;
        }
        // Cleared again at once: a held key steps the level on every frame.
        *latch = 0;
    }
}

// UP (step -1) and DOWN (step +1) move the page's cursor with wrap-around.
static void HandleCursorKey(uint8_t dik, uint8_t* latch, int32_t step) {
    if (!KeyHeld(dik)) {
        *latch = 0;
        return;
    }
    if (*latch) {
        return;
    }
    *latch = 1;
    int8_t* cursor;
    int32_t last;
    switch (g_titlePage) {
        case PAGE_MAIN:
            cursor = &g_mainCursor;
            last = 2;
            break;
        case PAGE_OPTIONS:
            cursor = &g_optionsCursor;
            last = 4;
            break;
        case PAGE_VOLUME:
            cursor = &g_volumeCursor;
            last = 1;
            break;
        case PAGE_JOYSTICK:
            cursor = &g_joystickCursor;
            last = 2;
            break;
        default:
            return;  // the high-score page has no cursor
    }
    int32_t value = *cursor + step;
    if (value < 0) {
        value = last;
    } else if (value > last) {
        value = 0;
    }
    *cursor = static_cast<int8_t>(value);
    PlaySe(SE_CURSOR);
}

static void OpenPage(int8_t page) {
    g_titleState = TITLE_WIPING_IN;
    PlaySe(SE_OPEN);
    g_titlePage = page;
}

// Behind the finished closing wipe. Returns 0 when the player quit.
static int32_t CarryOutAction() {
    switch (g_titlePage) {
        case PAGE_MAIN:
            if (g_mainCursor == 0) {
                g_titleState = TITLE_STARTING;
            } else if (g_mainCursor == 1) {
                OpenPage(PAGE_OPTIONS);
            } else {
                TitleRelease();
                return 0;
            }
            break;
        case PAGE_OPTIONS:
            switch (g_optionsCursor) {
                case 1:
                    OpenPage(PAGE_VOLUME);
                    break;
                case 2:
                    OpenPage(PAGE_JOYSTICK);
                    break;
                case 3:
                    OpenPage(PAGE_SCORES);
                    break;
                case 4:
                    g_optionsCursor = 0;
                    g_mainCursor = 0;
                    OpenPage(PAGE_MAIN);
                    break;
                default:
                    // MENDED: a confirm that reached the popups switch (docs/FAITHFUL.md)
                    // The cursor reached the popups switch in the frame that confirmed (RETURN
                    // with UP or DOWN); it has no page, so show the options again rather than
                    // leave the screen black for good.
                    OpenPage(PAGE_OPTIONS);
                    break;
            }
            break;
        case PAGE_SCORES:
            OpenPage(PAGE_OPTIONS);
            break;
        case PAGE_VOLUME:
            g_volumeCursor = 0;
            OpenPage(PAGE_OPTIONS);
            break;
        case PAGE_JOYSTICK:
            g_joystickCursor = 0;
            OpenPage(PAGE_OPTIONS);
            break;
        default:
            break;
    }
    return 1;
}

int32_t TitleFrame() {
    switch (g_titlePage) {
        case PAGE_MAIN:
            DrawMainPage();
            break;
        case PAGE_OPTIONS:
            DrawOptionsPage();
            break;
        case PAGE_SCORES:
            DrawScoresPage();
            break;
        case PAGE_VOLUME:
            DrawVolumePage();
            break;
        case PAGE_JOYSTICK:
            DrawJoystickPage();
            break;
        default:
            break;
    }

    ReadInput(g_scene);

    // Tested once: a RETURN that starts the closing wipe still lets the other keys act.
    if (g_titleState == TITLE_ACTIVE) {
        HandleReturn();
        HandleSideKey(DIK_LEFT, &g_leftLatch, &g_leftSamplePending, -1);
        HandleSideKey(DIK_RIGHT, &g_rightLatch, &g_rightSamplePending, 1);
        HandleCursorKey(DIK_UP, &g_upLatch, -1);
        HandleCursorKey(DIK_DOWN, &g_downLatch, 1);
    }

    if (g_titlePage == PAGE_VOLUME) {
        if (g_musicLevelChanged) {
            g_musicVolumeSetting = VolumeFromLevel(g_musicLevel);
            SetPathVolume(g_musicPath, g_musicVolumeSetting);
            g_musicLevelChanged = 0;
        }
        if (g_effectLevelChanged) {
            g_effectVolumeSetting = VolumeFromLevel(g_effectLevel);
            SetPathVolume(g_sePath, g_effectVolumeSetting);
            g_effectLevelChanged = 0;
        }
    }

    if (g_titlePage == PAGE_JOYSTICK) {
        if (g_joystickCursor == 0) {
            CaptureJoystickButton(&g_joyButtonZ);
        } else if (g_joystickCursor == 1) {
            CaptureJoystickButton(&g_joyButtonC);
        }
    }

    if (g_titleState == TITLE_FADING_IN) {
        FadeInTitle();
    }
    if (g_titleState == TITLE_WIPING_IN) {
        WipeInStep();
    }
    if (g_titleState == TITLE_WIPING_OUT && WipeOutStep() == 1) {
        if (!CarryOutAction()) {
            return 0;
        }
    }

    BltFast(g_surfBack, 0, 0, g_surfWork, &SCREEN_RECT, 0);

    if (g_titleState == TITLE_STARTING) {
        TitleRelease();
        g_scene = SCENE_GAME;
        if (!GameInit()) {
            return 0;
        }
    }
    return 1;
}
