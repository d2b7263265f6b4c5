// The only place the operating system shows: window, presentation, events, keyboard,
// joystick, clock, message boxes and the audio device. Implemented by sdl/ and headless/.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/input.h"

enum BackendEventType : int32_t {
    BACKEND_EVENT_NONE = 0,
    BACKEND_EVENT_CLOSE,  // the window's close button or Alt+F4
    BACKEND_EVENT_QUIT,   // the session ends
    BACKEND_EVENT_ACTIVATED,
    BACKEND_EVENT_DEACTIVATED,
    BACKEND_EVENT_MINIMISED,
    BACKEND_EVENT_KEY_PRESSED,  // a key or button went down (ends a recording played back)
};

struct BackendEvent {
    BackendEventType type;
};

// The display the player chose in the settings file; the backend starts from these, and
// ZEBUN_WINDOWED, ZEBUN_WINDOW_SCALE and ZEBUN_SCALING override them.
enum DisplayScaling : int32_t {
    DISPLAY_SCALING_SHARP = 0,
    DISPLAY_SCALING_SMOOTH = 1,
    DISPLAY_SCALING_STRETCH = 2,
};
struct DisplayChoices {
    bool windowed = false;
    int32_t windowScale = 0;  // 0: the largest whole multiple that fits
    int32_t scaling = DISPLAY_SCALING_SHARP;
};
extern DisplayChoices g_displayChoices;
// Full screen or a window, and the window's scale, where given (-1 where not).
struct DisplayOverride {
    int32_t windowed = -1;
    int32_t windowScale = -1;
};
// The command line's flags: over the settings and the environment, for this run only.
extern DisplayOverride g_displayFlags;
// What the player chose while playing (Alt+Enter, Escape), which the settings keep.
extern DisplayOverride g_displayChanges;

int32_t BackendInit();  // 1 on success
void BackendShutdown();
int32_t BackendCreateWindow(const char* title);  // 1 when the window exists and is shown
// Presents a 640 x 480 8-bit frame through a palette.
void BackendPresent(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]);
// True once after the display lost its contents (device or render-target reset).
bool BackendTakeDisplayLost();
bool BackendPollEvent(BackendEvent* out);
void BackendWaitEvent(uint32_t timeoutMs);  // sleeps until an event or the timeout
// Keyboard state by DIK code (0x80 = held), all 256 entries replaced.
void BackendReadKeyboard(uint8_t keys[256]);
// 1 and the state when a joystick is attached, else 0.
int32_t BackendReadJoystick(JoystickState* out);
uint32_t BackendTicks();     // milliseconds, wraps at 2^32
int64_t BackendTimeOfDay();  // seconds since the epoch
void BackendMessageBox(const char* caption, const char* text);
void BackendSetCursorVisible(bool visible);
// Opens the audio device; the callback mixes `frames` stereo frames. 1 when open.
int32_t BackendAudioOpen(int32_t rate, void (*mix)(int16_t* out, int32_t frames));
// Why the last BackendAudioOpen failed, in a few words ("" after a success).
const char* BackendAudioProblem();
void BackendAudioLock();
void BackendAudioUnlock();
void BackendAudioClose();
// How long a song that is started may wait for the soundfont still loading, in ms. A real
// device never waits (the song starts once the soundfont is there); the simulated one waits,
// so that what it records does not depend on how fast the disk was.
int32_t BackendMusicWaitMs();
// After every frame the shell ran (headless: pumps the frame's audio, runs the driver's hook).
void BackendFrameDone();
