// The 256-byte key array by DirectInput code, filled from the keyboard and merged with the
// first joystick.
#pragma once

#include <cstdint>

// DirectInput keyboard codes the game and the replay scripts use.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_Z = 0x2C;
constexpr uint8_t DIK_C = 0x2E;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_DOWN = 0xD0;

// The rest of the keyboard, so that every key has a code (scripts, the backend table).
constexpr uint8_t DIK_1 = 0x02;
constexpr uint8_t DIK_2 = 0x03;
constexpr uint8_t DIK_3 = 0x04;
constexpr uint8_t DIK_4 = 0x05;
constexpr uint8_t DIK_5 = 0x06;
constexpr uint8_t DIK_6 = 0x07;
constexpr uint8_t DIK_7 = 0x08;
constexpr uint8_t DIK_8 = 0x09;
constexpr uint8_t DIK_9 = 0x0A;
constexpr uint8_t DIK_0 = 0x0B;
constexpr uint8_t DIK_MINUS = 0x0C;
constexpr uint8_t DIK_EQUALS = 0x0D;
constexpr uint8_t DIK_BACK = 0x0E;
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_Q = 0x10;
constexpr uint8_t DIK_W = 0x11;
constexpr uint8_t DIK_E = 0x12;
constexpr uint8_t DIK_R = 0x13;
constexpr uint8_t DIK_T = 0x14;
constexpr uint8_t DIK_Y = 0x15;
constexpr uint8_t DIK_U = 0x16;
constexpr uint8_t DIK_I = 0x17;
constexpr uint8_t DIK_O = 0x18;
constexpr uint8_t DIK_P = 0x19;
constexpr uint8_t DIK_LBRACKET = 0x1A;
constexpr uint8_t DIK_RBRACKET = 0x1B;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_A = 0x1E;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_D = 0x20;
constexpr uint8_t DIK_F = 0x21;
constexpr uint8_t DIK_G = 0x22;
constexpr uint8_t DIK_H = 0x23;
constexpr uint8_t DIK_J = 0x24;
constexpr uint8_t DIK_K = 0x25;
constexpr uint8_t DIK_L = 0x26;
constexpr uint8_t DIK_SEMICOLON = 0x27;
constexpr uint8_t DIK_APOSTROPHE = 0x28;
constexpr uint8_t DIK_GRAVE = 0x29;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_BACKSLASH = 0x2B;
constexpr uint8_t DIK_X = 0x2D;
constexpr uint8_t DIK_V = 0x2F;
constexpr uint8_t DIK_B = 0x30;
constexpr uint8_t DIK_N = 0x31;
constexpr uint8_t DIK_M = 0x32;
constexpr uint8_t DIK_COMMA = 0x33;
constexpr uint8_t DIK_PERIOD = 0x34;
constexpr uint8_t DIK_SLASH = 0x35;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_MULTIPLY = 0x37;  // keypad *
constexpr uint8_t DIK_LMENU = 0x38;     // left Alt
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_CAPITAL = 0x3A;
constexpr uint8_t DIK_F1 = 0x3B;
constexpr uint8_t DIK_F2 = 0x3C;
constexpr uint8_t DIK_F3 = 0x3D;
constexpr uint8_t DIK_F4 = 0x3E;
constexpr uint8_t DIK_F5 = 0x3F;
constexpr uint8_t DIK_F6 = 0x40;
constexpr uint8_t DIK_F7 = 0x41;
constexpr uint8_t DIK_F8 = 0x42;
constexpr uint8_t DIK_F9 = 0x43;
constexpr uint8_t DIK_F10 = 0x44;
constexpr uint8_t DIK_NUMLOCK = 0x45;
constexpr uint8_t DIK_SCROLL = 0x46;
constexpr uint8_t DIK_NUMPAD7 = 0x47;
constexpr uint8_t DIK_NUMPAD8 = 0x48;
constexpr uint8_t DIK_NUMPAD9 = 0x49;
constexpr uint8_t DIK_SUBTRACT = 0x4A;  // keypad -
constexpr uint8_t DIK_NUMPAD4 = 0x4B;
constexpr uint8_t DIK_NUMPAD5 = 0x4C;
constexpr uint8_t DIK_NUMPAD6 = 0x4D;
constexpr uint8_t DIK_ADD = 0x4E;  // keypad +
constexpr uint8_t DIK_NUMPAD1 = 0x4F;
constexpr uint8_t DIK_NUMPAD2 = 0x50;
constexpr uint8_t DIK_NUMPAD3 = 0x51;
constexpr uint8_t DIK_NUMPAD0 = 0x52;
constexpr uint8_t DIK_DECIMAL = 0x53;  // keypad .
constexpr uint8_t DIK_OEM_102 = 0x56;  // the extra key left of Z on 102-key keyboards
constexpr uint8_t DIK_F11 = 0x57;
constexpr uint8_t DIK_F12 = 0x58;
constexpr uint8_t DIK_F13 = 0x64;
constexpr uint8_t DIK_F14 = 0x65;
constexpr uint8_t DIK_F15 = 0x66;
constexpr uint8_t DIK_KANA = 0x70;
constexpr uint8_t DIK_ABNT_C1 = 0x73;  // Brazilian / and ?; also the Japanese ro key
constexpr uint8_t DIK_CONVERT = 0x79;
constexpr uint8_t DIK_NOCONVERT = 0x7B;
constexpr uint8_t DIK_YEN = 0x7D;
constexpr uint8_t DIK_ABNT_C2 = 0x7E;  // Brazilian keypad .
constexpr uint8_t DIK_NUMPADEQUALS = 0x8D;
constexpr uint8_t DIK_PREVTRACK = 0x90;
constexpr uint8_t DIK_NEXTTRACK = 0x99;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_MUTE = 0xA0;
constexpr uint8_t DIK_CALCULATOR = 0xA1;
constexpr uint8_t DIK_PLAYPAUSE = 0xA2;
constexpr uint8_t DIK_MEDIASTOP = 0xA4;
constexpr uint8_t DIK_VOLUMEDOWN = 0xAE;
constexpr uint8_t DIK_VOLUMEUP = 0xB0;
constexpr uint8_t DIK_WEBHOME = 0xB2;
constexpr uint8_t DIK_NUMPADCOMMA = 0xB3;
constexpr uint8_t DIK_DIVIDE = 0xB5;  // keypad /
constexpr uint8_t DIK_SYSRQ = 0xB7;
constexpr uint8_t DIK_RMENU = 0xB8;  // right Alt
constexpr uint8_t DIK_PAUSE = 0xC5;
constexpr uint8_t DIK_HOME = 0xC7;
constexpr uint8_t DIK_PRIOR = 0xC9;  // Page Up
constexpr uint8_t DIK_END = 0xCF;
constexpr uint8_t DIK_NEXT = 0xD1;  // Page Down
constexpr uint8_t DIK_INSERT = 0xD2;
constexpr uint8_t DIK_DELETE = 0xD3;
constexpr uint8_t DIK_LWIN = 0xDB;
constexpr uint8_t DIK_RWIN = 0xDC;
constexpr uint8_t DIK_APPS = 0xDD;
constexpr uint8_t DIK_POWER = 0xDE;
constexpr uint8_t DIK_SLEEP = 0xDF;
// Keys of the Japanese keyboard and the browser and media keys.
constexpr uint8_t DIK_AT = 0x91;
constexpr uint8_t DIK_COLON = 0x92;
constexpr uint8_t DIK_UNDERLINE = 0x93;
constexpr uint8_t DIK_KANJI = 0x94;
constexpr uint8_t DIK_STOP = 0x95;
constexpr uint8_t DIK_AX = 0x96;
constexpr uint8_t DIK_UNLABELED = 0x97;
constexpr uint8_t DIK_WAKE = 0xE3;
constexpr uint8_t DIK_WEBSEARCH = 0xE5;
constexpr uint8_t DIK_WEBFAVORITES = 0xE6;
constexpr uint8_t DIK_WEBREFRESH = 0xE7;
constexpr uint8_t DIK_WEBSTOP = 0xE8;
constexpr uint8_t DIK_WEBFORWARD = 0xE9;
constexpr uint8_t DIK_WEBBACK = 0xEA;
constexpr uint8_t DIK_MYCOMPUTER = 0xEB;
constexpr uint8_t DIK_MAIL = 0xEC;
constexpr uint8_t DIK_MEDIASELECT = 0xED;

constexpr int32_t JOY_AXIS_THRESHOLD = 250;
constexpr int32_t JOY_BUTTON_COUNT = 128;

struct JoystickState {
    int32_t x;  // -1000 .. 1000
    int32_t y;
    uint8_t buttons[JOY_BUTTON_COUNT];  // 0x80 while pressed
};

// The actions the game reads, by their own key: UP DOWN LEFT RIGHT Z C RETURN.
constexpr int32_t KEY_ACTION_COUNT = 7;
constexpr int32_t KEY_BINDING_SLOTS = 2;
extern const uint8_t KEY_ACTIONS[KEY_ACTION_COUNT];
// The keyboard keys that press each action's key (0 where none); each action on its own key
// at start. The keyboard's other keys pass through unchanged.
extern uint8_t g_keyBindings[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
// F12 (screenshots) is the program's; so is RETURN while Alt is held, but RETURN itself binds.
bool KeyIsBindable(uint8_t code);
// keys = the keyboard's state with each action's entry held while one of its keys is.
void ApplyKeyBindings(const uint8_t raw[256], uint8_t keys[256]);
// Set: ReadInput takes the keys and the joystick from here rather than from the devices (a
// recording played back). Returns 1 when a joystick is attached.
extern int32_t (*g_inputSource)(uint8_t keys[256], JoystickState* joystick);

extern uint8_t g_keys[256];
// Whether the key with this DIK code is down in the current snapshot.
inline bool KeyHeld(uint8_t code) { return (g_keys[code] & 0x80) != 0; }
extern int32_t g_joystickPresent;
extern int32_t g_joyButtonZ;
extern int32_t g_joyButtonC;

int32_t CreateInput();
int32_t InitJoystick();
int32_t InitKeyboard();
void ReadInput(int32_t scene);
void CaptureJoystickButton(int32_t* outButton);
void ReleaseInput();

// The RETURN of Alt+Enter switches the screen; it must not also confirm a menu. Once armed,
// Hide clears RETURN and the keypad's ENTER from each key array it is given until a
// snapshot holds neither, then lets them through again.
class ReturnAfterAltEnter {
public:
    void Arm() { armed_ = true; }
    void Reset() { armed_ = false; }
    void Hide(uint8_t keys[256]) {
        if (!armed_) return;
        if (keys[DIK_RETURN] == 0 && keys[DIK_NUMPADENTER] == 0) {
            armed_ = false;
            return;
        }
        keys[DIK_RETURN] = 0;
        keys[DIK_NUMPADENTER] = 0;
    }

private:
    bool armed_ = false;
};

// The merge rules of ReadInput, on their own for tests.
void MergeJoystick(const JoystickState& state, int32_t scene, uint8_t keys[256]);

// DIK name ("RETURN", "UP", "Z", ...) to code, 0 when unknown; and back (null when none).
uint8_t DikFromName(const char* name);
const char* DikName(uint8_t code);
