// The settings file "zebun.cfg": the title's settings, the joystick buttons, the keys and the
// display, as plain "name = value" lines. Reading and writing only; the shell applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/backend.h"
#include "platform/input.h"

constexpr const char* SETTINGS_FILE = "zebun.cfg";
constexpr int32_t SETTINGS_LEVEL_MAX = 211;
constexpr size_t SETTINGS_MAX_BYTES = 64u << 10;

struct Settings {
    int32_t musicLevel = SETTINGS_LEVEL_MAX;
    int32_t effectLevel = SETTINGS_LEVEL_MAX;
    int8_t popupsOn = 0;
    int32_t joyButtonZ = 0;
    int32_t joyButtonC = 1;
    // Keys of each action (in the order of KEY_ACTIONS), 0 where none.
    uint8_t keys[KEY_ACTION_COUNT][KEY_BINDING_SLOTS] = {};
    DisplayChoices display;
};

// Today's defaults: full levels, pop-ups off, buttons 0 and 1, each action on its own key.
Settings DefaultSettings();
bool SameSettings(const Settings& a, const Settings& b);

// Reads settings text over `*out` (start from DefaultSettings). A line that cannot be used is
// skipped, a value out of range clamped, a binding that would leave an action without a key or
// give one key to two actions refused; each says so in one line "FILE:LINE: why" through
// `warn` (stderr when null).
void ParseSettings(const char* fileName, const char* text, size_t size, Settings* out,
                   void (*warn)(const char* line) = nullptr);
// The file's text, with a comment that explains each line.
std::string FormatSettings(const Settings& settings);

enum SettingsReadResult : int32_t {
    SETTINGS_READ = 1,
    SETTINGS_ABSENT = 0,      // no file: the defaults
    SETTINGS_UNREADABLE = -1  // there but not readable (said on stderr): never overwrite it
};
SettingsReadResult ReadSettingsFile(const char* path, Settings* out);
// Atomic: the old file stays whole when the write fails (said on stderr). 1 on success.
int32_t WriteSettingsFile(const char* path, const Settings& settings);
