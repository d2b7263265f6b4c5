// The first attached joystick, picked up and dropped as it is plugged in and out. One that
// SDL's controller database knows is read as a pad, by button position; any other by its raw
// axes, hat and buttons.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/gamepad.h"
#include "platform/sdl/sdl_internal.h"

static_assert(SDL_HAT_UP == STICK_HAT_UP && SDL_HAT_RIGHT == STICK_HAT_RIGHT &&
                  SDL_HAT_DOWN == STICK_HAT_DOWN && SDL_HAT_LEFT == STICK_HAT_LEFT,
              "hat bits are passed on as they are");

static SDL_GameController* s_pad = nullptr;
static SDL_Joystick* s_joystick = nullptr;  // the pad's own joystick when there is a pad
static SDL_JoystickID s_joystickId = -1;

// SDL reads SDL_GAMECONTROLLERCONFIG itself; the file is read here as well so that a file
// that cannot be read is reported.
void SdlLoadControllerMappings() {
    const char* file = getenv("SDL_GAMECONTROLLERCONFIG_FILE");
    if (file == nullptr || file[0] == '\0') return;
    if (SDL_GameControllerAddMappingsFromFile(file) < 0) {
        fprintf(stderr, "zebun: cannot read controller mappings from %s: %s\n", file,
                SDL_GetError());
    }
}

void SdlJoystickAdded(int32_t deviceIndex) {
    if (s_joystick != nullptr) return;
    if (SDL_IsGameController(deviceIndex)) {
        s_pad = SDL_GameControllerOpen(deviceIndex);
        if (s_pad != nullptr) s_joystick = SDL_GameControllerGetJoystick(s_pad);
    }
    if (s_joystick == nullptr) s_joystick = SDL_JoystickOpen(deviceIndex);
    if (s_joystick == nullptr) {
        fprintf(stderr, "zebun: cannot open joystick %d: %s\n", deviceIndex, SDL_GetError());
        return;
    }
    s_joystickId = SDL_JoystickInstanceID(s_joystick);
}

void SdlCloseJoystick() {
    if (s_pad != nullptr) {
        SDL_GameControllerClose(s_pad);
    } else if (s_joystick != nullptr) {
        SDL_JoystickClose(s_joystick);
    }
    s_pad = nullptr;
    s_joystick = nullptr;
    s_joystickId = -1;
}

void SdlJoystickRemoved(SDL_JoystickID instance) {
    if (s_joystick == nullptr || instance != s_joystickId) return;
    SdlCloseJoystick();
    // Another one still plugged in takes over.
    for (int i = 0; i < SDL_NumJoysticks() && s_joystick == nullptr; i++) SdlJoystickAdded(i);
}

bool SdlJoystickIsPad() { return s_pad != nullptr; }

static const SDL_GameControllerButton PAD_BUTTONS[PAD_BUTTON_COUNT] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};

int32_t BackendReadJoystick(JoystickState* out) {
    SdlPumpIfNotYet();
    memset(out, 0, sizeof(*out));
    if (s_joystick == nullptr) return 0;
    if (s_pad != nullptr) {
        PadState pad = {};
        pad.leftX = SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_LEFTX);
        pad.leftY = SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_LEFTY);
        for (int b = 0; b < PAD_BUTTON_COUNT; b++) {
            pad.buttons[b] = SDL_GameControllerGetButton(s_pad, PAD_BUTTONS[b]);
        }
        JoystickFromPad(pad, out);
        return 1;
    }
    RawStickState raw = {};
    raw.axisCount = SDL_JoystickNumAxes(s_joystick);
    if (raw.axisCount >= 2) {
        raw.axes[0] = SDL_JoystickGetAxis(s_joystick, 0);
        raw.axes[1] = SDL_JoystickGetAxis(s_joystick, 1);
    }
    raw.hatCount = SDL_JoystickNumHats(s_joystick);
    if (raw.hatCount >= 1) raw.hat = SDL_JoystickGetHat(s_joystick, 0);
    raw.buttonCount = SDL_JoystickNumButtons(s_joystick);
    if (raw.buttonCount > JOY_BUTTON_COUNT) raw.buttonCount = JOY_BUTTON_COUNT;
    for (int i = 0; i < raw.buttonCount; i++) raw.buttons[i] = SDL_JoystickGetButton(s_joystick, i);
    JoystickFromRaw(raw, out);
    return 1;
}
