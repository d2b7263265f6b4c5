// What the SDL backend's files share: the window and the handlers the event pump calls.
#pragma once

#include <SDL.h>

extern SDL_Window* g_sdlWindow;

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

// Keyboard (sdl_keymap.cpp). The key array from SDL's keyboard state, through the table.
void SdlKeysFromState(const Uint8* state, int count, uint8_t keys[256]);
// Hides RETURN from the key array until it is released (after Alt+Enter).
void SdlSuppressReturn();
