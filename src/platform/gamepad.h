// Game pads and plain joysticks onto the joystick state the input rules read: two axes in
// -1000 .. 1000 and the buttons by number.
#pragma once

#include <cstdint>

#include "platform/input.h"

// The buttons of a pad whose layout is known (a controller mapping), by position. The first
// eight are the numbers the joystick page shows, so that every common pad agrees: button 1,
// the east one, confirms on the title and in the ending.
enum PadButton : int32_t {
    PAD_SOUTH = 0,
    PAD_EAST,
    PAD_WEST,
    PAD_NORTH,
    PAD_LEFT_SHOULDER,
    PAD_RIGHT_SHOULDER,
    PAD_BACK,
    PAD_START,
    PAD_LEFT_STICK,
    PAD_RIGHT_STICK,
    PAD_DPAD_UP,
    PAD_DPAD_DOWN,
    PAD_DPAD_LEFT,
    PAD_DPAD_RIGHT,
    PAD_BUTTON_COUNT,
};

struct PadState {
    int16_t leftX;  // the left stick, -32768 .. 32767, right and down positive
    int16_t leftY;
    uint8_t buttons[PAD_BUTTON_COUNT];  // nonzero while pressed
};

// Hat directions, as bits.
constexpr uint8_t STICK_HAT_UP = 0x01;
constexpr uint8_t STICK_HAT_RIGHT = 0x02;
constexpr uint8_t STICK_HAT_DOWN = 0x04;
constexpr uint8_t STICK_HAT_LEFT = 0x08;

// A joystick of unknown layout, as it reports itself: its first two axes, first hat and
// buttons in its own order.
struct RawStickState {
    int32_t axisCount;
    int16_t axes[2];
    int32_t hatCount;
    uint8_t hat;
    int32_t buttonCount;
    uint8_t buttons[JOY_BUTTON_COUNT];  // nonzero while pressed
};

// -32768 .. 32767 onto -1000 .. 1000, the range the input rules are written for.
int32_t ScaleStickAxis(int16_t value);
// The left stick and the d-pad move (the d-pad wins); buttons go to their numbers.
void JoystickFromPad(const PadState& pad, JoystickState* out);
// The first two axes and the first hat move (the hat wins); buttons keep their numbers.
void JoystickFromRaw(const RawStickState& raw, JoystickState* out);
