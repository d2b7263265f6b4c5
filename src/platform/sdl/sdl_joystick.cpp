// The first attached joystick, picked up and dropped as it is plugged in and out.
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

static SDL_Joystick* s_joystick = nullptr;
static SDL_JoystickID s_joystickId = -1;

void SdlJoystickAdded(int32_t deviceIndex) {
    if (s_joystick != nullptr) return;
    s_joystick = SDL_JoystickOpen(deviceIndex);
    if (s_joystick == nullptr) {
        fprintf(stderr, "zebun: cannot open joystick %d: %s\n", deviceIndex, SDL_GetError());
        return;
    }
    s_joystickId = SDL_JoystickInstanceID(s_joystick);
}

void SdlCloseJoystick() {
    if (s_joystick != nullptr) SDL_JoystickClose(s_joystick);
    s_joystick = nullptr;
    s_joystickId = -1;
}

void SdlJoystickRemoved(SDL_JoystickID instance) {
    if (s_joystick == nullptr || instance != s_joystickId) return;
    SdlCloseJoystick();
    // Another one still plugged in takes over.
    for (int i = 0; i < SDL_NumJoysticks() && s_joystick == nullptr; i++) SdlJoystickAdded(i);
}

// -32768 .. 32767 onto -1000 .. 1000, the range the input rules are written for.
static int32_t ScaleAxis(Sint16 value) {
    return (static_cast<int32_t>(value) + 32768) * 2000 / 65535 - 1000;
}

int32_t BackendReadJoystick(JoystickState* out) {
    memset(out, 0, sizeof(*out));
    if (s_joystick == nullptr) return 0;
    if (SDL_JoystickNumAxes(s_joystick) >= 2) {
        out->x = ScaleAxis(SDL_JoystickGetAxis(s_joystick, 0));
        out->y = ScaleAxis(SDL_JoystickGetAxis(s_joystick, 1));
    }
    if (SDL_JoystickNumHats(s_joystick) >= 1) {
        Uint8 hat = SDL_JoystickGetHat(s_joystick, 0);
        if (hat & SDL_HAT_LEFT) out->x = -1000;
        if (hat & SDL_HAT_RIGHT) out->x = 1000;
        if (hat & SDL_HAT_UP) out->y = -1000;
        if (hat & SDL_HAT_DOWN) out->y = 1000;
    }
    int buttons = SDL_JoystickNumButtons(s_joystick);
    if (buttons > JOY_BUTTON_COUNT) buttons = JOY_BUTTON_COUNT;
    for (int i = 0; i < buttons; i++) {
        out->buttons[i] = SDL_JoystickGetButton(s_joystick, i) ? 0x80 : 0;
    }
    return 1;
}
