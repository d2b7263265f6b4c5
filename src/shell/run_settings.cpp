// Loading, applying and saving the run's settings.
#include "shell/run_settings.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/sound.h"
#include "title/scores.h"
#include "title/title_frame.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/settings.h"

static_assert(DIFFICULTY_EASY == 0 && DIFFICULTY_NORMAL == 1 && DIFFICULTY_HARD == 2,
              "the settings file's words for the levels");

const char* g_settingsPath = nullptr;
std::string g_settingsOverride;
bool g_settingsBindKeys = true;

static bool s_active = false;    // a file or an override was applied at start
static bool s_writable = false;  // the file was read or is absent
static bool s_absent = false;    // no file yet: the first shutdown writes the whole of it
// As read: what the run leaves alone goes back as it was.
static Settings s_fromFile = DefaultSettings();
static Settings s_atStart = DefaultSettings();  // as applied

Settings CurrentSettings() {
    Settings s = s_fromFile;
    // Alt+Enter, Escape or a window made larger: the player's own choice, kept. The flags
    // and the environment are for one run and stay out of the file.
    if (g_displayChanges.windowed >= 0) s.windowed = g_displayChanges.windowed;
    if (g_displayChanges.windowScale >= 0) s.windowScale = g_displayChanges.windowScale;
    s.musicLevel = g_musicLevel;
    s.effectLevel = g_effectLevel;
    s.popupsOn = g_popupsOn != 0 ? 1 : 0;
    s.difficulty = g_difficulty;
    s.joyButtonZ = g_joyButtonZ;
    s.joyButtonC = g_joyButtonC;
    if (g_settingsBindKeys) std::memcpy(s.keys, g_keyBindings, sizeof s.keys);
    return s;
}

void ApplySettings(const Settings& s) {
    g_musicLevel = s.musicLevel;
    g_effectLevel = s.effectLevel;
    g_musicVolumeSetting = VolumeFromLevel(s.musicLevel);
    g_effectVolumeSetting = VolumeFromLevel(s.effectLevel);
    g_popupsOn = s.popupsOn;
    g_difficulty = static_cast<int8_t>(s.difficulty);
    SelectScoreTable(g_difficulty);
    g_joyButtonZ = s.joyButtonZ;
    g_joyButtonC = s.joyButtonC;
    if (g_settingsBindKeys) std::memcpy(g_keyBindings, s.keys, sizeof g_keyBindings);
    g_displayChoices = DisplayFromSettings(s);
}

void LoadRunSettings() {
    s_active = false;
    s_writable = false;
    s_absent = false;
    g_displayChanges = DisplayOverride();
    if (g_settingsPath == nullptr && g_settingsOverride.empty()) return;
    Settings s = DefaultSettings();
    if (g_settingsPath != nullptr) {
        const SettingsReadResult read = ReadSettingsFile(g_settingsPath, &s);
        s_writable = read != SETTINGS_UNREADABLE;
        s_absent = read == SETTINGS_ABSENT;
    }
    s_fromFile = s;
    if (!g_settingsOverride.empty()) {
        s.difficulty = DIFFICULTY_NORMAL;  // a recording that names no level was made at Normal
        ParseSettings("the recording's SETTINGS line", g_settingsOverride.data(),
                      g_settingsOverride.size(), &s);
    }
    ApplySettings(s);
    s_atStart = CurrentSettings();
    s_active = true;
}

void ApplyPathVolumes() {
    if (!s_active) return;
    // Full level is the paths' own volume: nothing to set, as before the file existed.
    if (g_musicLevel != LEVEL_MAX) SetPathVolume(g_musicPath, g_musicVolumeSetting);
    if (g_effectLevel != LEVEL_MAX) SetPathVolume(g_sePath, g_effectVolumeSetting);
}

void SaveRunSettings() {
    if (!s_active || g_settingsPath == nullptr || !s_writable) return;
    const Settings now = CurrentSettings();
    // A player who looks for the file finds it, every setting explained, after the first run.
    if (SameSettings(now, s_atStart) && !s_absent) return;
    // Once: Shutdown may run twice.
    WriteSettingsFile(g_settingsPath, now);
    s_atStart = now;
    s_absent = false;
}
