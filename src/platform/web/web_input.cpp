// The fixed table from the browser's key positions to the old keyboard codes (the same keys
// as the SDL build's table, by the names KeyboardEvent.code gives them), and the standard
// pad layout.
#include "platform/web/web_input.h"

#include <cstring>

#include "platform/input.h"

namespace {

// Translates browser key names to one-byte key codes through a single table, and browser pad
// readings to the game's pad state. One key function walks the table by position so that a caller
// can copy it; the other searches it by name for a single key. The pad conversion is separate and
// uses its own small index table. Nothing is remembered between calls, so the functions can be
// called in any order.
struct CodePair {
    // Points at a string literal, which lives as long as the program, so WebKeyCodeAt can hand the
    // pointer out without copying it.
    const char* code;
    // No row may use 0 here, because WebDikFromCode returns 0 to say that a name was not found.
    uint8_t dik;
};

// Names must be unique, since the search stops at the first match, but codes may repeat: Backslash
// and IntlHash share one. The table therefore translates in one direction only. Row order has no
// meaning beyond the index a caller counts through.
const CodePair CODE_PAIRS[] = {
    {"Escape", DIK_ESCAPE},
    {"Digit1", DIK_1},
    {"Digit2", DIK_2},
    {"Digit3", DIK_3},
    {"Digit4", DIK_4},
    {"Digit5", DIK_5},
    {"Digit6", DIK_6},
    {"Digit7", DIK_7},
    {"Digit8", DIK_8},
    {"Digit9", DIK_9},
    {"Digit0", DIK_0},
    {"Minus", DIK_MINUS},
    {"Equal", DIK_EQUALS},
    {"Backspace", DIK_BACK},
    {"Tab", DIK_TAB},
    {"KeyQ", DIK_Q},
    {"KeyW", DIK_W},
    {"KeyE", DIK_E},
    {"KeyR", DIK_R},
    {"KeyT", DIK_T},
    {"KeyY", DIK_Y},
    {"KeyU", DIK_U},
    {"KeyI", DIK_I},
    {"KeyO", DIK_O},
    {"KeyP", DIK_P},
    {"BracketLeft", DIK_LBRACKET},
    {"BracketRight", DIK_RBRACKET},
    {"Enter", DIK_RETURN},
    {"ControlLeft", DIK_LCONTROL},
    {"KeyA", DIK_A},
    {"KeyS", DIK_S},
    {"KeyD", DIK_D},
    {"KeyF", DIK_F},
    {"KeyG", DIK_G},
    {"KeyH", DIK_H},
    {"KeyJ", DIK_J},
    {"KeyK", DIK_K},
    {"KeyL", DIK_L},
    {"Semicolon", DIK_SEMICOLON},
    {"Quote", DIK_APOSTROPHE},
    {"Backquote", DIK_GRAVE},
    {"ShiftLeft", DIK_LSHIFT},
    {"Backslash", DIK_BACKSLASH},
    {"IntlHash", DIK_BACKSLASH},  // the same key position on ISO keyboards
    {"KeyZ", DIK_Z},
    {"KeyX", DIK_X},
    {"KeyC", DIK_C},
    {"KeyV", DIK_V},
    {"KeyB", DIK_B},
    {"KeyN", DIK_N},
    {"KeyM", DIK_M},
    {"Comma", DIK_COMMA},
    {"Period", DIK_PERIOD},
    {"Slash", DIK_SLASH},
    {"ShiftRight", DIK_RSHIFT},
    {"NumpadMultiply", DIK_MULTIPLY},
    {"AltLeft", DIK_LMENU},
    {"Space", DIK_SPACE},
    {"CapsLock", DIK_CAPITAL},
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
    {"NumLock", DIK_NUMLOCK},
    {"ScrollLock", DIK_SCROLL},
    {"Numpad7", DIK_NUMPAD7},
    {"Numpad8", DIK_NUMPAD8},
    {"Numpad9", DIK_NUMPAD9},
    {"NumpadSubtract", DIK_SUBTRACT},
    {"Numpad4", DIK_NUMPAD4},
    {"Numpad5", DIK_NUMPAD5},
    {"Numpad6", DIK_NUMPAD6},
    {"NumpadAdd", DIK_ADD},
    {"Numpad1", DIK_NUMPAD1},
    {"Numpad2", DIK_NUMPAD2},
    {"Numpad3", DIK_NUMPAD3},
    {"Numpad0", DIK_NUMPAD0},
    {"NumpadDecimal", DIK_DECIMAL},
    {"IntlBackslash", DIK_OEM_102},
    {"F11", DIK_F11},
    // F12 belongs to the browser (its developer tools), as it belongs to the screenshot in
    // the SDL build.
    {"F13", DIK_F13},
    {"F14", DIK_F14},
    {"F15", DIK_F15},
    {"KanaMode", DIK_KANA},
    {"IntlRo", DIK_ABNT_C1},
    {"Convert", DIK_CONVERT},
    {"NonConvert", DIK_NOCONVERT},
    {"IntlYen", DIK_YEN},
    {"NumpadEqual", DIK_NUMPADEQUALS},
    {"MediaTrackPrevious", DIK_PREVTRACK},
    {"MediaTrackNext", DIK_NEXTTRACK},
    {"NumpadEnter", DIK_NUMPADENTER},
    {"ControlRight", DIK_RCONTROL},
    {"AudioVolumeMute", DIK_MUTE},
    {"LaunchApp2", DIK_CALCULATOR},
    {"MediaPlayPause", DIK_PLAYPAUSE},
    {"MediaStop", DIK_MEDIASTOP},
    {"AudioVolumeDown", DIK_VOLUMEDOWN},
    {"AudioVolumeUp", DIK_VOLUMEUP},
    {"BrowserHome", DIK_WEBHOME},
    {"NumpadComma", DIK_NUMPADCOMMA},
    {"NumpadDivide", DIK_DIVIDE},
    {"PrintScreen", DIK_SYSRQ},
    {"AltRight", DIK_RMENU},
    {"Pause", DIK_PAUSE},
    {"Home", DIK_HOME},
    {"ArrowUp", DIK_UP},
    {"PageUp", DIK_PRIOR},
    {"ArrowLeft", DIK_LEFT},
    {"ArrowRight", DIK_RIGHT},
    {"End", DIK_END},
    {"ArrowDown", DIK_DOWN},
    {"PageDown", DIK_NEXT},
    {"Insert", DIK_INSERT},
    {"Delete", DIK_DELETE},
    {"MetaLeft", DIK_LWIN},
    {"OSLeft", DIK_LWIN},  // older browsers' name for it
    {"MetaRight", DIK_RWIN},
    {"OSRight", DIK_RWIN},
    {"ContextMenu", DIK_APPS},
    {"Power", DIK_POWER},
    {"Sleep", DIK_SLEEP},
    {"BrowserStop", DIK_WEBSTOP},
    {"BrowserSearch", DIK_WEBSEARCH},
    {"BrowserFavorites", DIK_WEBFAVORITES},
    {"BrowserRefresh", DIK_WEBREFRESH},
    {"BrowserForward", DIK_WEBFORWARD},
    {"BrowserBack", DIK_WEBBACK},
    {"LaunchApp1", DIK_MYCOMPUTER},
    {"LaunchMail", DIK_MAIL},
    {"MediaSelect", DIK_MEDIASELECT},
};

}  // namespace

// A caller counts up from 0 until it gets null. Passing null for dik is allowed when only the name
// is wanted.
const char* WebKeyCodeAt(int32_t index, uint8_t* dik) {
    // Taken from the array itself, so a new row is covered without changing a number here.
    constexpr int32_t count = static_cast<int32_t>(sizeof(CODE_PAIRS) / sizeof(CODE_PAIRS[0]));
    // A negative index is refused like one past the end, and *dik is then left as it was.
    if (index < 0 || index >= count) return nullptr;
    if (dik != nullptr) *dik = CODE_PAIRS[index].dik;
    return CODE_PAIRS[index].code;
}

// A linear search from the top of the table. The match is exact and case-sensitive: "KeyA" is
// found, while "keyA" falls through to 0.
uint8_t WebDikFromCode(const char* code) {
    if (code == nullptr) return 0;
    for (const CodePair& pair : CODE_PAIRS) {
        if (std::strcmp(pair.code, code) == 0) return pair.dik;
    }
    // F12 ends here too, because it has no row.
    return 0;
}

// The axes must hold two values and out must point to a PadState; only buttons may be null, which
// reads as a pad with nothing pressed.
void WebPadFromStandard(const int16_t axes[2], const uint8_t* buttons, int32_t buttonCount,
                        PadState* out) {
    // The standard layout's numbers of each pad button; its triggers and home button have
    // no place on the joystick page.
    static const int32_t STANDARD_INDEX[PAD_BUTTON_COUNT] = {
        0,   // PAD_SOUTH
        1,   // PAD_EAST
        2,   // PAD_WEST
        3,   // PAD_NORTH
        4,   // PAD_LEFT_SHOULDER
        5,   // PAD_RIGHT_SHOULDER
        8,   // PAD_BACK
        9,   // PAD_START
        10,  // PAD_LEFT_STICK
        11,  // PAD_RIGHT_STICK
        12,  // PAD_DPAD_UP
        13,  // PAD_DPAD_DOWN
        14,  // PAD_DPAD_LEFT
        15,  // PAD_DPAD_RIGHT
    };
    // Clears the whole state first, so a field that is not filled in below reads as zero and not
    // as leftover data.
    std::memset(out, 0, sizeof(*out));
    out->leftX = axes[0];
    out->leftY = axes[1];
    // Here b counts in the game's button order and index in the browser's. They part at b = 6,
    // which reads button 8 because 6 and 7 are left out.
    for (int32_t b = 0; b < PAD_BUTTON_COUNT; b++) {
        const int32_t index = STANDARD_INDEX[b];
        // The null and range tests must come before the read. A pad that reports 10 buttons gets
        // its entries for 10 to 15 as released, and a nonzero reading is stored as 1.
        out->buttons[b] = buttons != nullptr && index < buttonCount && buttons[index] != 0;
    }
}
