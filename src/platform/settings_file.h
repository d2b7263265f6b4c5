// The settings file "zebun.cfg": the title's settings, the joystick buttons, the keys and the
// display, as plain "name = value" lines. One table describes every setting; reading,
// writing, comparing and the README's table all follow it. The shell applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/backend.h"
#include "platform/input.h"

constexpr const char* SETTINGS_FILE = "zebun.cfg";
constexpr int32_t SETTINGS_LEVEL_MAX = 211;
constexpr size_t SETTINGS_MAX_BYTES = 64u << 10;

// Every field is set by DefaultSettings from the table below.
struct Settings {
    int32_t musicLevel;
    int32_t effectLevel;
    int32_t popupsOn;
    int32_t difficulty;  // DIFFICULTY_*: 0 easy, 1 normal, 2 hard
    int32_t joyButtonZ;
    int32_t joyButtonC;
    // Keys of each action (in the order of KEY_ACTIONS), 0 where none.
    uint8_t keys[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
    int32_t windowed;
    int32_t windowScale;  // 0: the largest whole multiple that fits
    int32_t scaling;      // DISPLAY_SCALING_*
};

enum SettingKind : int32_t {
    SETTING_NUMBER,  // a whole number in [min, max], or one of the words
    SETTING_SWITCH,  // on or off (also 1/0, yes/no, true/false)
    SETTING_CHOICE,  // one of the words
    SETTING_KEYS,    // one or two key names for the action `action`
};

struct SettingWord {
    const char* word;
    int32_t value;
};

struct SettingDescription {
    const char* name;  // in the file
    SettingKind kind;
    int32_t defaultValue;  // not for keys: each action's own key is its default
    int32_t min, max;      // numbers
    const SettingWord* words;
    int32_t wordCount;
    const char* comment;       // above the line in the file, and in the README's table
    int32_t Settings::*field;  // not for keys
    int32_t action;            // keys only: the index in KEY_ACTIONS
    // Part of a recording's SETTINGS line: what changes the game a recording replays. The
    // others (keys, display) belong to the machine that plays it back.
    bool recorded;
    // The file's number is the field's plus this (buttons: 1 to 8 in the file, as on the
    // joystick page, 0 to 7 in the game).
    int32_t shift;
    // An older name, still read (with its own numbering) but no longer written.
    bool legacy;
};

extern const SettingDescription SETTING_DESCRIPTIONS[];
extern const int32_t SETTING_COUNT;

// Today's defaults: full levels, pop-ups off, buttons 0 and 1, each action on its own key,
// full screen at the largest sharp scale.
Settings DefaultSettings();
bool SameSettings(const Settings& a, const Settings& b);
DisplayChoices DisplayFromSettings(const Settings& settings);

// What a file said, as a message may quote it: printable ASCII only (no terminal controls),
// and not too long.
std::string Shown(const std::string& s);

// Reads settings text over `*out` (start from DefaultSettings). A line that cannot be used is
// skipped, a value out of range clamped, a binding that would leave an action without a key or
// give one key to two actions refused; each says so in one line "FILE:LINE: why" through
// `warn` (stderr when null).
void ParseSettings(const char* fileName, const char* text, size_t size, Settings* out,
                   void (*warn)(const char* line) = nullptr);
// The file's text, with a comment that explains each line.
std::string FormatSettings(const Settings& settings);
// One setting's value as the file writes it.
std::string FormatSettingValue(const SettingDescription& d, const Settings& settings);
// The README's table of the settings: name, default, values, what it does (Markdown).
std::string SettingsReadmeTable();

enum SettingsReadResult : int32_t {
    SETTINGS_READ = 1,
    SETTINGS_ABSENT = 0,      // no file: the defaults
    SETTINGS_UNREADABLE = -1  // there but not readable (said on stderr): never overwrite it
};
SettingsReadResult ReadSettingsFile(const char* path, Settings* out);
// Atomic: the old file stays whole when the write fails (said on stderr). 1 on success.
int32_t WriteSettingsFile(const char* path, const Settings& settings);
