// Game pads and plain joysticks onto the joystick state.
#include "platform/gamepad.h"

#include <cstring>

// Turns two kinds of controller report into one JoystickState. Each converter clears the output,
// scales the stick, lets the digital directions overwrite the axes, then copies buttons as 0x80 or
// 0. Axis scaling shifts the value to 0 .. 65535 before dividing, so both ends are exact and rest
// stays at rest: 0 gives 65536000 / 65535 = 1000, less 1000 is 0.
int32_t ScaleStickAxis(int16_t value) {
    return (static_cast<int32_t>(value) + 32768) * 2000 / 65535 - 1000;
}

// A d-pad or hat is digital: a press is the stick pushed all the way.
static void ApplyDirections(bool up, bool right, bool down, bool left, JoystickState* out) {
    // Later tests win: left and right together give 1000. An axis with no direction pressed keeps
    // its stick value.
    if (left) out->x = -1000;
    if (right) out->x = 1000;
    if (up) out->y = -1000;
    if (down) out->y = 1000;
}

void JoystickFromPad(const PadState& pad, JoystickState* out) {
    std::memset(out, 0, sizeof(*out));
    out->x = ScaleStickAxis(pad.leftX);
    out->y = ScaleStickAxis(pad.leftY);
    ApplyDirections(pad.buttons[PAD_DPAD_UP] != 0, pad.buttons[PAD_DPAD_RIGHT] != 0,
                    pad.buttons[PAD_DPAD_DOWN] != 0, pad.buttons[PAD_DPAD_LEFT] != 0, out);
    // Stops before the d-pad entries, which have already become axis movement.
    for (int32_t b = 0; b < PAD_DPAD_UP; b++) out->buttons[b] = pad.buttons[b] ? 0x80 : 0;
}

void JoystickFromRaw(const RawStickState& raw, JoystickState* out) {
    std::memset(out, 0, sizeof(*out));
    if (raw.axisCount >= 2) {
        out->x = ScaleStickAxis(raw.axes[0]);
        out->y = ScaleStickAxis(raw.axes[1]);
    }
    if (raw.hatCount >= 1) {
        ApplyDirections((raw.hat & STICK_HAT_UP) != 0, (raw.hat & STICK_HAT_RIGHT) != 0,
                        (raw.hat & STICK_HAT_DOWN) != 0, (raw.hat & STICK_HAT_LEFT) != 0, out);
    }
    int32_t count = raw.buttonCount;
    // Both button arrays hold JOY_BUTTON_COUNT entries, while the reported count may be larger.
    if (count > JOY_BUTTON_COUNT) count = JOY_BUTTON_COUNT;
    for (int32_t b = 0; b < count; b++) out->buttons[b] = raw.buttons[b] ? 0x80 : 0;
}
