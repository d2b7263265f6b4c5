// What the SDL backend's files share: the window and the handlers the event pump calls.
#pragma once

#include <SDL.h>

#include "platform/display.h"

extern SDL_Window* g_sdlWindow;
// Test hook, null in the game: called after every frame the shell ran.
extern void (*g_sdlFrameHook)();

// Video (sdl_video.cpp).
int32_t SdlCreateVideo(const char* title);
void SdlDestroyVideo();
void SdlToggleFullscreen();
bool SdlIsFullscreen();
// Shows the last presented frame again (the window was uncovered or resized while the game
// stands still).
void SdlRepaint();
void SdlNoteRenderReset(bool deviceLost);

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
