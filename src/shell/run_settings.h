// The settings of a run: read from the settings file before the window opens, applied as the
// title's pages would set them, and written back at shutdown when they changed.
#pragma once

#include <string>

#include "platform/settings_file.h"

// The file read at start and written at shutdown; null (the default): none, today's defaults.
extern const char* g_settingsPath;
// Lines in the file's form applied over it: the settings a recording was made with (its level
// Normal unless they name one).
extern std::string g_settingsOverride;
// Whether the file's keys apply to the keyboard. Off for scripted keys, which are already the
// game's own.
extern bool g_settingsBindKeys;

// What the player's settings are now (the display as read, with what the player changed while
// playing: the environment and the command line are not the player's file).
Settings CurrentSettings();
// Sets the title's levels and switch, the joystick buttons, the keys and the display choices.
void ApplySettings(const Settings& settings);
// Before the window: reads the file and the override and applies them. Nothing happens when
// there is neither.
void LoadRunSettings();
// Once the audio paths exist: their volumes from the levels, as the volume page sets them.
void ApplyPathVolumes();
// At shutdown: writes the file when the settings changed since start, or when there was none
// (not when it was there but unreadable).
void SaveRunSettings();
