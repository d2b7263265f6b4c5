// Pads and plain joysticks into the key array: the joystick state they become, merged by the
// input rules of each scene.
#include "platform/gamepad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "shell/shell.h"

namespace {

// Gathers every non-zero entry, so comparing the set also catches a key that should not have been
// pressed. The array starts empty because MergeJoystick adds to what is already there.
std::set<int> KeysHeld(const JoystickState& state, int32_t scene) {
    uint8_t keys[256] = {};
    MergeJoystick(state, scene, keys);
    std::set<int> held;
    for (int i = 0; i < 256; i++) {
        if (keys[i]) held.insert(i);
    }
    return held;
}

// Clears the whole pad first, so buttons that are not listed read as released.
PadState Pad(int16_t x, int16_t y, std::initializer_list<PadButton> pressed) {
    PadState pad;
    std::memset(&pad, 0, sizeof(pad));
    pad.leftX = x;
    pad.leftY = y;
    for (PadButton b : pressed) pad.buttons[b] = 1;
    return pad;
}

TEST(Gamepad, ButtonsAndDirectionsBecomeTheGamesKeys) {
    // MergeJoystick reads this mapping from globals: button 0 gives Z and button 1 gives C.
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    // The scene matters for the east button, which adds RETURN on the title and in the ending but
    // not in the game. The stick rows sit on both sides of the dead zone: 8192 to the right counts
    // and 8191 does not.
    const struct {
        const char* what;
        PadState pad;
        int32_t scene;
        std::set<int> keys;
    } cases[] = {
        {"south fires", Pad(0, 0, {PAD_SOUTH}), SCENE_GAME, {DIK_Z}},
        {"east changes weapon", Pad(0, 0, {PAD_EAST}), SCENE_GAME, {DIK_C}},
        {"east confirms on the title", Pad(0, 0, {PAD_EAST}), SCENE_TITLE, {DIK_RETURN, DIK_C}},
        {"east confirms in the ending", Pad(0, 0, {PAD_EAST}), SCENE_ENDING, {DIK_RETURN, DIK_C}},
        {"start does not pause", Pad(0, 0, {PAD_START, PAD_BACK}), SCENE_GAME, {}},
        {"west, north, shoulders: nothing by default",
         Pad(0, 0, {PAD_WEST, PAD_NORTH, PAD_LEFT_SHOULDER, PAD_RIGHT_SHOULDER}),
         SCENE_GAME,
         {}},
        {"stick fully left and up", Pad(-32768, -32768, {}), SCENE_GAME, {DIK_LEFT, DIK_UP}},
        {"stick fully right and down", Pad(32767, 32767, {}), SCENE_GAME, {DIK_RIGHT, DIK_DOWN}},
        {"stick at the threshold", Pad(8192, -8193, {}), SCENE_GAME, {DIK_RIGHT, DIK_UP}},
        {"stick just inside the dead zone", Pad(8191, -8159, {}), SCENE_GAME, {}},
        {"d-pad moves",
         Pad(0, 0, {PAD_DPAD_DOWN, PAD_DPAD_LEFT}),
         SCENE_TITLE,
         {DIK_DOWN, DIK_LEFT}},
        {"d-pad wins over the stick", Pad(32767, 0, {PAD_DPAD_LEFT}), SCENE_GAME, {DIK_LEFT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Passed in without being filled, so JoystickFromPad has to set whatever the merge reads.
        JoystickState state;
        JoystickFromPad(c.pad, &state);
        EXPECT_EQ(KeysHeld(state, c.scene), c.keys);
    }
}

// The joystick page numbers the buttons 0 to 7 in the pad's order.
TEST(Gamepad, ReassignedButtonsFollowThePadsOrder) {
    // The pad's button values double as joystick button numbers: the right shoulder is 5 and north
    // is 3, as the two checks below confirm.
    g_joyButtonZ = PAD_RIGHT_SHOULDER;
    g_joyButtonC = PAD_NORTH;
    JoystickState state;
    JoystickFromPad(Pad(0, 0, {PAD_RIGHT_SHOULDER, PAD_NORTH}), &state);
    EXPECT_EQ(state.buttons[5], 0x80);
    EXPECT_EQ(state.buttons[3], 0x80);
    EXPECT_EQ(KeysHeld(state, SCENE_GAME), (std::set<int>{DIK_Z, DIK_C}));
    // The mapping is global and outlives the test, so the usual 0 and 1 are put back.
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
}

TEST(Gamepad, RawJoystickUsesItsFirstAxesHatAndButtons) {
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    RawStickState raw;
    std::memset(&raw, 0, sizeof(raw));
    raw.axisCount = 4;
    // The stick points fully right with its other axis centred, so the -1000 in y can only come
    // from the hat.
    raw.axes[0] = 32767;
    raw.axes[1] = 0;
    raw.hatCount = 1;
    raw.hat = STICK_HAT_UP;
    raw.buttonCount = 2;
    raw.buttons[0] = 1;
    raw.buttons[5] = 1;  // beyond its count: not a button
    JoystickState state;
    JoystickFromRaw(raw, &state);
    EXPECT_EQ(state.x, 1000);
    EXPECT_EQ(state.y, -1000);
    EXPECT_EQ(state.buttons[5], 0);
    EXPECT_EQ(KeysHeld(state, SCENE_GAME), (std::set<int>{DIK_RIGHT, DIK_UP, DIK_Z}));

    // One axis only is no stick; the hat still moves.
    raw.axisCount = 1;
    // axes[0] still holds 32767. With one axis it must be ignored, or it would compete with the
    // hat's left.
    raw.hat = STICK_HAT_LEFT | STICK_HAT_DOWN;
    JoystickFromRaw(raw, &state);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, 1000);
    // The hat bits stay set, but a count of 0 makes them void; with no usable stick either, both
    // axes rest at 0.
    raw.hatCount = 0;
    JoystickFromRaw(raw, &state);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
}

}  // namespace
