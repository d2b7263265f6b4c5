/*
 * Follows input from the devices to the key array: the headless backend supplies keyboard bytes
 * and a joystick, MergeJoystick turns the joystick into key codes, and ReadInput brings both
 * together in g_keys. It also covers picking a button for the joystick mapping and the table of
 * key names. The mapping lives in the globals g_joyButtonZ and g_joyButtonC, which keep their
 * values between tests, so tests that merge set them first. Tests that use the headless devices
 * call HeadlessReset before anything else.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/headless/headless.h"
#include "shell/shell.h"

namespace {

// Starts from an all-zero state, centred with no button down. Positive x is right and positive y
// is down; a pressed button reads 0x80.
JoystickState Joystick(int32_t x, int32_t y, std::initializer_list<int32_t> buttons = {}) {
    JoystickState s{};
    s.x = x;
    s.y = y;
    for (int32_t b : buttons) s.buttons[b] = 0x80;
    return s;
}

// Looks only at the high bit, which is how DirectInput marks a key as down. The parameter is
// really a pointer, so the caller must supply all 256 bytes.
std::set<int> Held(const uint8_t keys[256]) {
    std::set<int> held;
    for (int k = 0; k < 256; k++) {
        if (keys[k] & 0x80) held.insert(k);
    }
    return held;
}

TEST(Input, JoystickMergeThresholdsAndButtons) {
    struct Case {
        const char* name;
        JoystickState joy;
        int32_t scene;
        int32_t buttonZ, buttonC;
        std::set<int> want;
    };
    // The axis rows come in pairs around the threshold: 249 is still rest and 250 is a direction,
    // alike on both sides. One button may serve both Z and C. In the last row the mapping values
    // -1 and 200 name no button, so neither gives a key.
    const Case cases[] = {
        {"idle", Joystick(0, 0), SCENE_GAME, 0, 1, {}},
        {"x -249: no left", Joystick(-249, 0), SCENE_GAME, 0, 1, {}},
        {"x -250: left", Joystick(-250, 0), SCENE_GAME, 0, 1, {DIK_LEFT}},
        {"x 249: no right", Joystick(249, 0), SCENE_GAME, 0, 1, {}},
        {"x 250: right", Joystick(250, 0), SCENE_GAME, 0, 1, {DIK_RIGHT}},
        {"y -250: up", Joystick(0, -250), SCENE_GAME, 0, 1, {DIK_UP}},
        {"y 250: down", Joystick(0, 250), SCENE_GAME, 0, 1, {DIK_DOWN}},
        {"up-right", Joystick(300, -300), SCENE_GAME, 0, 1, {DIK_UP, DIK_RIGHT}},
        {"down-left at the ends", Joystick(-1000, 1000), SCENE_GAME, 0, 1, {DIK_DOWN, DIK_LEFT}},
        {"button 1 in the game: fire-change only", Joystick(0, 0, {1}), SCENE_GAME, 0, 1, {DIK_C}},
        {"button 1 on the title: confirm",
         Joystick(0, 0, {1}),
         SCENE_TITLE,
         0,
         1,
         {DIK_RETURN, DIK_C}},
        {"button 1 in the ending: confirm",
         Joystick(0, 0, {1}),
         SCENE_ENDING,
         0,
         1,
         {DIK_RETURN, DIK_C}},
        {"button 0 fires", Joystick(0, 0, {0}), SCENE_GAME, 0, 1, {DIK_Z}},
        {"Z and C on button 3", Joystick(0, 0, {3}), SCENE_GAME, 3, 3, {DIK_Z, DIK_C}},
        {"unmapped button", Joystick(0, 0, {6}), SCENE_TITLE, 0, 1, {}},
        {"mapping out of range", Joystick(0, 0, {0}), SCENE_GAME, -1, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_joyButtonZ = c.buttonZ;
        g_joyButtonC = c.buttonC;
        // A fresh array for each case, because the merge only adds keys and would carry the last
        // case along.
        uint8_t keys[256] = {};
        MergeJoystick(c.joy, c.scene, keys);
        EXPECT_EQ(Held(keys), c.want);
    }
}

TEST(Input, JoystickNeverClearsAKeyboardKey) {
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    uint8_t keys[256] = {};
    keys[DIK_LEFT] = keys[DIK_Z] = keys[DIK_RETURN] = 0x80;
    // The joystick points right while the keyboard holds left. Both stay held, since the merge
    // sets keys and leaves the rest alone.
    MergeJoystick(Joystick(600, 0), SCENE_GAME, keys);
    EXPECT_EQ(Held(keys), (std::set<int>{DIK_LEFT, DIK_RIGHT, DIK_Z, DIK_RETURN}));
}

TEST(Input, ReadInputReplacesTheKeyboardAndFollowsThePlug) {
    HeadlessReset();
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    uint8_t keyboard[256] = {};
    keyboard[DIK_UP] = 0x80;
    // With each key marked as held, one that ReadInput fails to overwrite shows up in the
    // comparison.
    std::memset(g_keys, 0x80, sizeof(g_keys));  // stale state from the last read
    HeadlessSetKeys(keyboard);
    HeadlessSetJoystick(nullptr);
    // Having no joystick is not a failure: the call still gives 1, and g_joystickPresent tells
    // whether one is there.
    ASSERT_EQ(InitJoystick(), 1);
    EXPECT_EQ(g_joystickPresent, 0);
    ReadInput(SCENE_GAME);
    EXPECT_EQ(Held(g_keys), std::set<int>{DIK_UP});

    const JoystickState joy = Joystick(-500, 0, {0});
    HeadlessSetJoystick(&joy);  // plugged in while running
    // No second InitJoystick: ReadInput itself has to notice the new device. The x of -500 lies
    // beyond -250 and gives LEFT, and button 0 gives Z.
    ReadInput(SCENE_GAME);
    EXPECT_EQ(g_joystickPresent, 1);
    EXPECT_EQ(Held(g_keys), (std::set<int>{DIK_UP, DIK_LEFT, DIK_Z}));

    HeadlessSetJoystick(nullptr);  // pulled out
    // LEFT and Z came from the joystick, so they must vanish with it while the keyboard's UP
    // stays.
    ReadInput(SCENE_GAME);
    EXPECT_EQ(g_joystickPresent, 0);
    EXPECT_EQ(Held(g_keys), std::set<int>{DIK_UP});
}

TEST(Input, CaptureTakesTheLowestPressedButton) {
    HeadlessReset();
    struct Case {
        const char* name;
        bool attached;
        std::initializer_list<int32_t> buttons;
        int32_t want;
    };
    // The order in which buttons are listed does not matter: 5 and 2 give 2. Only 0 to 7 can be
    // chosen, so 8 and 20 count as nothing pressed.
    const Case cases[] = {
        {"5 and 2 together", true, {5, 2}, 2},
        {"7 alone", true, {7}, 7},
        {"none pressed: unchanged", true, {}, 4},
        {"only buttons past 7: unchanged", true, {8, 20}, 4},
        {"no joystick: unchanged", false, {0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JoystickState joy = Joystick(0, 0, c.buttons);
        HeadlessSetJoystick(c.attached ? &joy : nullptr);
        // No case presses button 4, so a 4 afterwards means the value was left alone.
        int32_t button = 4;
        CaptureJoystickButton(&button);
        EXPECT_EQ(button, c.want);
    }
}

TEST(Input, KeyNamesFollowTheDirectInputCodes) {
    struct Case {
        const char* name;
        uint8_t code;
    };
    // Each pair is checked both ways, name to code and code to name. Keys doubled on the extended
    // keyboard differ by the high bit: RETURN is 0x1C and NUMPADENTER 0x9C.
    const Case cases[] = {
        {"ESCAPE", 0x01},  {"1", 0x02},           {"0", 0x0B},      {"RETURN", 0x1C},
        {"A", 0x1E},       {"Z", 0x2C},           {"C", 0x2E},      {"SPACE", 0x39},
        {"F1", 0x3B},      {"F10", 0x44},         {"F11", 0x57},    {"F12", 0x58},
        {"NUMPAD0", 0x52}, {"NUMPADENTER", 0x9C}, {"LSHIFT", 0x2A}, {"RCONTROL", 0x9D},
        {"UP", 0xC8},      {"LEFT", 0xCB},        {"RIGHT", 0xCD},  {"DOWN", 0xD0},
        {"KANJI", 0x94},   {"DELETE", 0xD3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DikFromName(c.name), c.code) << c.name;
        EXPECT_STREQ(DikName(c.code), c.name);
    }
    // Lookup ignores case, accepts the DIK_ prefix and knows other names for a key. 0 means not
    // found, which is unambiguous because code 0 has no name.
    EXPECT_EQ(DikFromName("return"), DIK_RETURN);
    EXPECT_EQ(DikFromName("DIK_UP"), DIK_UP);
    EXPECT_EQ(DikFromName("BACKSPACE"), DIK_BACK);
    EXPECT_EQ(DikFromName("NOSUCHKEY"), 0);
    EXPECT_EQ(DikFromName(""), 0);
    EXPECT_EQ(DikName(0x00), nullptr);
    // Every named code reads back under its own name.
    int named = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; code++) {
        const char* name = DikName(static_cast<uint8_t>(code));
        if (name == nullptr) continue;
        named++;
        EXPECT_EQ(DikFromName(name), code) << name;
    }
    // The loop skips codes without a name, so a nearly empty table would pass it; this lower bound
    // prevents that.
    EXPECT_GE(named, 100);
}

}  // namespace
