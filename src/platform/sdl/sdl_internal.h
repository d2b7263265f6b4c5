// What the SDL backend's files share: the window and the handlers the event pump calls.
#pragma once

#include <SDL.h>

#include "platform/display.h"

extern SDL_Window* g_sdlWindow;
// Test hook, null in the game: called after every frame the shell ran.
extern void (*g_sdlFrameHook)();

// Video (sdl_video.cpp).
enum SdlScaling { SDL_SCALING_SHARP, SDL_SCALING_SMOOTH, SDL_SCALING_STRETCH };
// The player's display choices: full screen or a window, its scale, the scaling, vsync.
struct SdlDisplayChoices {
    bool fullscreen = true;
    int windowScale = 0;  // 0: the largest that fits the screen
    SdlScaling scaling = SDL_SCALING_SHARP;
    bool vsync = true;
};
// Read from the environment (ZEBUN_WINDOWED, ZEBUN_WINDOW_SCALE, ZEBUN_SCALING, ZEBUN_VSYNC);
// a bad value is named on stderr and the default kept.
SdlDisplayChoices SdlReadDisplayChoices();
int32_t SdlCreateVideo(const char* title);
void SdlDestroyVideo();
void SdlToggleFullscreen();
bool SdlIsFullscreen();
// A window the player resized: its whole multiple of 640 x 480 becomes the window's scale.
void SdlNoteWindowResized(int width, int height);
// Shows the last presented frame again (the window was uncovered or resized while the game
// stands still).
void SdlRepaint();
void SdlNoteRenderReset(bool deviceLost);
// A GPU's device node exists (a DRM render node, or NVIDIA's own): only then is an
// accelerated renderer tried.
bool SdlGpuDeviceExists();
// True when frames go straight into the window's own pixels (no accelerated renderer, sharp
// scaling), false when through a renderer's texture.
bool SdlPresentsDirectly();
// Without a window manager, a full-screen window is moved and sized over its display (X11).
void SdlCoverDisplayWithoutWindowManager(SDL_Window* window);

// Palette expansion (sdl_expand.cpp): one 640-pixel row through the colour table.
using SdlExpandRowFn = void (*)(uint32_t* dst, const uint8_t* src, const uint32_t colors[256]);
void SdlExpandRowPlain(uint32_t* dst, const uint8_t* src, const uint32_t colors[256]);
// AVX-512 byte permutes (VBMI), or null where the processor has none.
SdlExpandRowFn SdlExpandRowVbmi();
// VBMI where the processor has it and ZEBUN_KERNELS is not "plain"; the plain row otherwise.
SdlExpandRowFn SdlChooseExpandRow();
constexpr int SDL_EXPAND_MAX_SCALE = 16;
// The whole frame at a whole-number scale (1 to 16) into 32-bit pixels (dst: the picture's top
// left); `keep`, when given, receives a copy of the 8-bit frame (pitch 640).
void SdlExpandFrame(SdlExpandRowFn row, const uint8_t* src, int32_t srcPitch,
                    const uint32_t colors[256], uint8_t* dst, int32_t dstPitch, int scale,
                    uint8_t* keep = nullptr);

// Events (sdl_system.cpp): the frame's one pump, if it has not come yet, and how many so far.
void SdlPumpIfNotYet();
uint64_t SdlPumpCount();

// Joystick (sdl_joystick.cpp).
void SdlJoystickAdded(int32_t deviceIndex);
void SdlJoystickRemoved(SDL_JoystickID instance);
void SdlCloseJoystick();
// Reads SDL_GAMECONTROLLERCONFIG_FILE into SDL's controller database.
void SdlLoadControllerMappings();
// True while the joystick in use is read through a controller mapping.
bool SdlJoystickIsPad();

// Keyboard (sdl_keymap.cpp). The key array from SDL's keyboard state, through the table.
void SdlKeysFromState(const Uint8* state, int count, uint8_t keys[256]);
// Follows the held keys from the key events; forgets them all (at shutdown).
void SdlNoteKeyEvent(const SDL_KeyboardEvent& key);
void SdlForgetKeys();
// A key press that ends a recording played back: not a modifier (Alt of Alt+Enter comes
// first), not F12, not Alt+Enter, not a repeat.
bool SdlIsPlainKeyPress(const SDL_KeyboardEvent& key);
// True for the key press that leaves full screen: Escape, pressed now, not repeated, while
// full screen, unless the settings gave Escape to an action. In a window it is a plain key.
bool SdlIsLeaveFullscreen(const SDL_KeyboardEvent& key);
// Hides RETURN from the key array until it is released (after Alt+Enter).
void SdlSuppressReturn();
// True for the key press that switches between full screen and a window: Alt+Enter (either
// Enter), pressed now, not repeated.
bool SdlIsFullscreenToggle(const SDL_KeyboardEvent& key);

// Screenshots (sdl_screenshot.cpp). F12 asks; the next presented frame is saved.
void SdlRequestScreenshot();
void SdlTakeScreenshotIfAsked(const uint8_t* pixels, int32_t pitch,
                              const PaletteEntry palette[256]);

// Present log (sdl_present_log.cpp): with ZEBUN_PRESENT_LOG=FILE, the performance counter at
// each present, one a line, to measure frame pacing.
void SdlPresentLogOpen();
void SdlPresentLogNote();
void SdlPresentLogClose();
