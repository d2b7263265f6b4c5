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

constexpr int32_t JOY_AXIS_THRESHOLD = 250;
constexpr int32_t JOY_BUTTON_COUNT = 128;

struct JoystickState {
    int32_t x;  // -1000 .. 1000
    int32_t y;
    uint8_t buttons[JOY_BUTTON_COUNT];  // 0x80 while pressed
};

extern uint8_t g_keys[256];
extern int32_t g_joystickPresent;
extern int32_t g_joyButtonZ;
extern int32_t g_joyButtonC;

int32_t CreateInput();
int32_t InitJoystick();
int32_t InitKeyboard();
void ReadInput(int32_t scene);
void CaptureJoystickButton(int32_t* outButton);
void ReleaseInput();

// The merge rules of ReadInput, on their own for tests.
void MergeJoystick(const JoystickState& state, int32_t scene, uint8_t keys[256]);

// DIK name ("RETURN", "UP", "Z", ...) to code, 0 when unknown; and back (null when none).
uint8_t DikFromName(const char* name);
const char* DikName(uint8_t code);
