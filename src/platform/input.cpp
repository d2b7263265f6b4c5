// The key array: the keyboard's state by DIK code, with the first joystick merged in.
#include "platform/input.h"

#include <strings.h>

#include <cstring>

#include "platform/backend.h"
#include "platform/scene_id.h"

// Once per read, the raw keyboard goes through the key bindings into the shared key array, and the
// joystick is then merged on top, so the rest of the game sees one set of keys whatever device
// they came from. An installed input source replaces both devices and skips the bindings, though
// its joystick is still merged. The order matters: bindings overwrite the entries of the action
// keys, so a merge done before them would be lost. Separate lookups translate between key codes
// and their names.
uint8_t g_keys[256];
// Same order as the rows of g_keyBindings: row a there drives the key at index a here.
const uint8_t KEY_ACTIONS[KEY_ACTION_COUNT] = {DIK_UP, DIK_DOWN, DIK_LEFT,  DIK_RIGHT,
                                               DIK_Z,  DIK_C,    DIK_RETURN};
// One key per row is given; the remaining slot is zero, which means unused.
uint8_t g_keyBindings[KEY_ACTION_COUNT][KEY_BINDING_SLOTS] = {
    {DIK_UP}, {DIK_DOWN}, {DIK_LEFT}, {DIK_RIGHT}, {DIK_Z}, {DIK_C}, {DIK_RETURN}};
int32_t (*g_inputSource)(uint8_t keys[256], JoystickState* joystick) = nullptr;
int32_t g_joystickPresent = 0;
// Joystick button numbers that press Z and C. A number outside 0 .. JOY_BUTTON_COUNT - 1 never
// counts as pressed.
int32_t g_joyButtonZ = 0;
int32_t g_joyButtonC = 1;

namespace {

// A null-terminated name paired with its code; shared by the main table and the aliases.
struct KeyName {
    const char* name;
    uint8_t code;
};

// Each code once, under the name DirectInput gives it (without the prefix).
const KeyName kKeyNames[] = {
    {"ESCAPE", DIK_ESCAPE},
    {"1", DIK_1},
    {"2", DIK_2},
    {"3", DIK_3},
    {"4", DIK_4},
    {"5", DIK_5},
    {"6", DIK_6},
    {"7", DIK_7},
    {"8", DIK_8},
    {"9", DIK_9},
    {"0", DIK_0},
    {"MINUS", DIK_MINUS},
    {"EQUALS", DIK_EQUALS},
    {"BACK", DIK_BACK},
    {"TAB", DIK_TAB},
    {"Q", DIK_Q},
    {"W", DIK_W},
    {"E", DIK_E},
    {"R", DIK_R},
    {"T", DIK_T},
    {"Y", DIK_Y},
    {"U", DIK_U},
    {"I", DIK_I},
    {"O", DIK_O},
    {"P", DIK_P},
    {"LBRACKET", DIK_LBRACKET},
    {"RBRACKET", DIK_RBRACKET},
    {"RETURN", DIK_RETURN},
    {"LCONTROL", DIK_LCONTROL},
    {"A", DIK_A},
    {"S", DIK_S},
    {"D", DIK_D},
    {"F", DIK_F},
    {"G", DIK_G},
    {"H", DIK_H},
    {"J", DIK_J},
    {"K", DIK_K},
    {"L", DIK_L},
    {"SEMICOLON", DIK_SEMICOLON},
    {"APOSTROPHE", DIK_APOSTROPHE},
    {"GRAVE", DIK_GRAVE},
    {"LSHIFT", DIK_LSHIFT},
    {"BACKSLASH", DIK_BACKSLASH},
    {"Z", DIK_Z},
    {"X", DIK_X},
    {"C", DIK_C},
    {"V", DIK_V},
    {"B", DIK_B},
    {"N", DIK_N},
    {"M", DIK_M},
    {"COMMA", DIK_COMMA},
    {"PERIOD", DIK_PERIOD},
    {"SLASH", DIK_SLASH},
    {"RSHIFT", DIK_RSHIFT},
    {"MULTIPLY", DIK_MULTIPLY},
    {"LMENU", DIK_LMENU},
    {"SPACE", DIK_SPACE},
    {"CAPITAL", DIK_CAPITAL},
    {"F1", DIK_F1},
    {"F2", DIK_F2},
    {"F3", DIK_F3},
    {"F4", DIK_F4},
    {"F5", DIK_F5},
    {"F6", DIK_F6},
    {"F7", DIK_F7},
    {"F8", DIK_F8},
    {"F9", DIK_F9},
    {"F10", DIK_F10},
    {"NUMLOCK", DIK_NUMLOCK},
    {"SCROLL", DIK_SCROLL},
    {"NUMPAD7", DIK_NUMPAD7},
    {"NUMPAD8", DIK_NUMPAD8},
    {"NUMPAD9", DIK_NUMPAD9},
    {"SUBTRACT", DIK_SUBTRACT},
    {"NUMPAD4", DIK_NUMPAD4},
    {"NUMPAD5", DIK_NUMPAD5},
    {"NUMPAD6", DIK_NUMPAD6},
    {"ADD", DIK_ADD},
    {"NUMPAD1", DIK_NUMPAD1},
    {"NUMPAD2", DIK_NUMPAD2},
    {"NUMPAD3", DIK_NUMPAD3},
    {"NUMPAD0", DIK_NUMPAD0},
    {"DECIMAL", DIK_DECIMAL},
    {"OEM_102", DIK_OEM_102},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"F13", DIK_F13},
    {"F14", DIK_F14},
    {"F15", DIK_F15},
    {"KANA", DIK_KANA},
    {"ABNT_C1", DIK_ABNT_C1},
    {"CONVERT", DIK_CONVERT},
    {"NOCONVERT", DIK_NOCONVERT},
    {"YEN", DIK_YEN},
    {"ABNT_C2", DIK_ABNT_C2},
    {"NUMPADEQUALS", DIK_NUMPADEQUALS},
    {"PREVTRACK", DIK_PREVTRACK},
    {"AT", DIK_AT},
    {"COLON", DIK_COLON},
    {"UNDERLINE", DIK_UNDERLINE},
    {"KANJI", DIK_KANJI},
    {"STOP", DIK_STOP},
    {"AX", DIK_AX},
    {"UNLABELED", DIK_UNLABELED},
    {"NEXTTRACK", DIK_NEXTTRACK},
    {"NUMPADENTER", DIK_NUMPADENTER},
    {"RCONTROL", DIK_RCONTROL},
    {"MUTE", DIK_MUTE},
    {"CALCULATOR", DIK_CALCULATOR},
    {"PLAYPAUSE", DIK_PLAYPAUSE},
    {"MEDIASTOP", DIK_MEDIASTOP},
    {"VOLUMEDOWN", DIK_VOLUMEDOWN},
    {"VOLUMEUP", DIK_VOLUMEUP},
    {"WEBHOME", DIK_WEBHOME},
    {"NUMPADCOMMA", DIK_NUMPADCOMMA},
    {"DIVIDE", DIK_DIVIDE},
    {"SYSRQ", DIK_SYSRQ},
    {"RMENU", DIK_RMENU},
    {"PAUSE", DIK_PAUSE},
    {"HOME", DIK_HOME},
    {"UP", DIK_UP},
    {"PRIOR", DIK_PRIOR},
    {"LEFT", DIK_LEFT},
    {"RIGHT", DIK_RIGHT},
    {"END", DIK_END},
    {"DOWN", DIK_DOWN},
    {"NEXT", DIK_NEXT},
    {"INSERT", DIK_INSERT},
    {"DELETE", DIK_DELETE},
    {"LWIN", DIK_LWIN},
    {"RWIN", DIK_RWIN},
    {"APPS", DIK_APPS},
    {"POWER", DIK_POWER},
    {"SLEEP", DIK_SLEEP},
    {"WAKE", DIK_WAKE},
    {"WEBSEARCH", DIK_WEBSEARCH},
    {"WEBFAVORITES", DIK_WEBFAVORITES},
    {"WEBREFRESH", DIK_WEBREFRESH},
    {"WEBSTOP", DIK_WEBSTOP},
    {"WEBFORWARD", DIK_WEBFORWARD},
    {"WEBBACK", DIK_WEBBACK},
    {"MYCOMPUTER", DIK_MYCOMPUTER},
    {"MAIL", DIK_MAIL},
    {"MEDIASELECT", DIK_MEDIASELECT},
};

// Other spellings accepted by DikFromName; DikName always answers with the name above.
const KeyName kKeyAliases[] = {
    {"BACKSPACE", DIK_BACK},       {"NUMPADSTAR", DIK_MULTIPLY},  {"LALT", DIK_LMENU},
    {"CAPSLOCK", DIK_CAPITAL},     {"NUMPADMINUS", DIK_SUBTRACT}, {"NUMPADPLUS", DIK_ADD},
    {"NUMPADPERIOD", DIK_DECIMAL}, {"NUMPADSLASH", DIK_DIVIDE},   {"RALT", DIK_RMENU},
    {"UPARROW", DIK_UP},           {"PGUP", DIK_PRIOR},           {"LEFTARROW", DIK_LEFT},
    {"RIGHTARROW", DIK_RIGHT},     {"DOWNARROW", DIK_DOWN},       {"PGDN", DIK_NEXT},
    {"CIRCUMFLEX", DIK_PREVTRACK}, {"ENTER", DIK_RETURN},         {"ESC", DIK_ESCAPE},
    {"LCTRL", DIK_LCONTROL},       {"RCTRL", DIK_RCONTROL},
};

// Reads the joystick the backend has now; a controller plugged in or out since the last
// read is picked up or dropped here.
int32_t ReadJoystick(JoystickState* state) {
    // Cleared first, so whatever the backend leaves unwritten reads as centred with no button
    // down.
    std::memset(state, 0, sizeof(*state));
    g_joystickPresent = BackendReadJoystick(state) ? 1 : 0;
    return g_joystickPresent;
}

// The range check comes before the array access, so an unset or out-of-range button number simply
// reads as not pressed.
bool Pressed(const JoystickState& state, int32_t button) {
    return button >= 0 && button < JOY_BUTTON_COUNT && (state.buttons[button] & 0x80) != 0;
}

}  // namespace

int32_t CreateInput() { return 1; }

// Reads once only to set g_joystickPresent; the state itself is dropped. Having no joystick is not
// a failure, so the result is 1 either way.
int32_t InitJoystick() {
    JoystickState state;
    ReadJoystick(&state);
    return 1;
}

int32_t InitKeyboard() { return 1; }

// The threshold itself counts: x = 250 presses RIGHT, x = 249 does not. The axes are tested
// separately, so a diagonal sets two keys, and LEFT held on the keyboard with the stick pushed
// right leaves both set.
void MergeJoystick(const JoystickState& state, int32_t scene, uint8_t keys[256]) {
    // Only ever sets keys: a key held on the keyboard stays held.
    if (state.y <= -JOY_AXIS_THRESHOLD) keys[DIK_UP] = 0x80;
    if (state.x >= JOY_AXIS_THRESHOLD) keys[DIK_RIGHT] = 0x80;
    if (state.y >= JOY_AXIS_THRESHOLD) keys[DIK_DOWN] = 0x80;
    if (state.x <= -JOY_AXIS_THRESHOLD) keys[DIK_LEFT] = 0x80;
    // No pausing from the joystick: button 1 confirms only on the title and the ending.
    if ((scene == SCENE_TITLE || scene == SCENE_ENDING) && Pressed(state, 1)) {
        keys[DIK_RETURN] = 0x80;
    }
    if (Pressed(state, g_joyButtonZ)) keys[DIK_Z] = 0x80;
    if (Pressed(state, g_joyButtonC)) keys[DIK_C] = 0x80;
}

// Code 0 is refused because it marks an empty binding slot.
bool KeyIsBindable(uint8_t code) { return code != 0 && code != DIK_F12; }

// The two arrays must not overlap: every binding is tested against the untouched raw state, which
// is what lets two actions swap keys. With Z bound to C and C bound to Z, holding Z gives only C;
// reading from keys instead would let the first result leak into the second.
void ApplyKeyBindings(const uint8_t raw[256], uint8_t keys[256]) {
    std::memcpy(keys, raw, 256);
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        uint8_t held = 0;
        for (int32_t k = 0; k < KEY_BINDING_SLOTS; k++) {
            const uint8_t code = g_keyBindings[a][k];
            if (code != 0 && (raw[code] & 0x80) != 0) held = 0x80;
        }
        // Written even when nothing is held, which clears an action key that is no longer bound to
        // itself. With UP bound only to W, pressing the up arrow leaves keys[DIK_UP] at 0, while W
        // sets it and also keeps its own entry.
        keys[KEY_ACTIONS[a]] = held;
    }
}

// Rebuilds g_keys on each call, so KeyHeld answers from the latest call until the next one. The
// scene matters only to the joystick's RETURN rule.
void ReadInput(int32_t scene) {
    JoystickState state;
    if (g_inputSource != nullptr) {
        // A recording holds the game's own keys: no bindings again.
        g_joystickPresent = g_inputSource(g_keys, &state) ? 1 : 0;
        if (g_joystickPresent) MergeJoystick(state, scene, g_keys);
        return;
    }
    // A separate buffer, because ApplyKeyBindings needs the raw state intact while it writes
    // g_keys.
    uint8_t raw[256];
    BackendReadKeyboard(raw);
    ApplyKeyBindings(raw, g_keys);
    if (!ReadJoystick(&state)) return;
    MergeJoystick(state, scene, g_keys);
}

// Stores the lowest-numbered button now down. With none down or no joystick, *outButton keeps its
// value, so the caller can preset it to the current setting. Updates g_joystickPresent as
// ReadInput does.
void CaptureJoystickButton(int32_t* outButton) {
    if (outButton == nullptr) return;
    JoystickState state;
    if (g_inputSource != nullptr) {
        // The source fills keys as well; they go to a scratch array so that g_keys stays as
        // ReadInput left it.
        uint8_t keys[256];
        g_joystickPresent = g_inputSource(keys, &state) ? 1 : 0;
        if (!g_joystickPresent) return;
    } else if (!ReadJoystick(&state)) {
        return;
    }
    // Only buttons 0 to 7 can be captured, though the state holds JOY_BUTTON_COUNT of them.
    for (int32_t b = 0; b < 8; b++) {
        if (Pressed(state, b)) {
            *outButton = b;
            return;
        }
    }
}

// Only the presence flag is cleared; g_keys and the bindings keep their contents.
void ReleaseInput() { g_joystickPresent = 0; }

// Case is ignored and the prefix is optional: "dik_enter" becomes "enter", misses the main table,
// and is found among the aliases as DIK_RETURN. The 0 for null or unknown names is also the empty
// binding slot.
uint8_t DikFromName(const char* name) {
    if (name == nullptr) return 0;
    if (strncasecmp(name, "DIK_", 4) == 0) name += 4;
    for (const KeyName& k : kKeyNames) {
        if (strcasecmp(name, k.name) == 0) return k.code;
    }
    for (const KeyName& k : kKeyAliases) {
        if (strcasecmp(name, k.name) == 0) return k.code;
    }
    return 0;
}

// Searches only the main table, so an alias does not come back as typed: "ESC" gives DIK_ESCAPE,
// which gives "ESCAPE". The result is a string literal, valid for the whole run and not to be
// freed.
const char* DikName(uint8_t code) {
    for (const KeyName& k : kKeyNames) {
        if (k.code == code) return k.name;
    }
    return nullptr;
}
