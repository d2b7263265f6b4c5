// Playing a recording back in the real window.
#include "shell/playback.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/trace.h"
#include "shell/replay_script.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "title/title.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/random.h"

namespace {

ReplayScript s_script;
bool s_loaded = false;
bool s_active = false;
uint64_t s_frame = 0;
uint64_t s_total = 0;
ReplayFrame s_current;
Settings s_playerSettings;
ScoreTables s_playerScores;

int32_t PlayedInput(uint8_t keys[256], JoystickState* joystick) {
    std::memcpy(keys, s_current.keys, 256);
    *joystick = s_current.joystick;
    return s_current.joystickAttached ? 1 : 0;
}

}  // namespace

int32_t LoadPlayback(const char* path) {
    std::vector<uint8_t> data;
    errno = 0;
    if (!ReadWholeFile(path, &data, 64u << 20)) {
        std::fprintf(stderr, "zebun: cannot read the recording %s: %s\n", path,
                     errno != 0 ? std::strerror(errno) : "not a regular file of at most 64 MiB");
        return 0;
    }
    std::string error;
    if (!ParseReplayScript(reinterpret_cast<const char*>(data.data()), data.size(), &s_script,
                           &error)) {
        std::fprintf(stderr, "zebun: %s: %s\n", path, error.c_str());
        return 0;
    }
    s_total = s_script.TotalFrames();
    s_loaded = true;
    return 1;
}

bool PlaybackLoaded() { return s_loaded; }
bool PlaybackActive() { return s_active; }

void StartPlayback() {
    if (!s_loaded) return;
    s_loaded = false;  // played once
    s_playerSettings = CurrentSettings();
    TakeScoreTables(&s_playerScores);
    Settings played = s_playerSettings;
    // A recording without a level was made at Normal.
    played.difficulty = DIFFICULTY_NORMAL;
    if (!s_script.settings.empty()) {
        ParseSettings("the recording's SETTINGS line", s_script.settings.data(),
                      s_script.settings.size(), &played);
    }
    // The display is the player's machine's, not the recording's.
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (!d.recorded && d.kind != SETTING_KEYS) played.*d.field = s_playerSettings.*d.field;
    }
    const int32_t musicBefore = g_musicVolumeSetting;
    const int32_t effectBefore = g_effectVolumeSetting;
    ApplySettings(played);
    // Only what differs, so that a recording made without a settings file plays back with
    // the same events.
    if (g_musicVolumeSetting != musicBefore) SetPathVolume(g_musicPath, g_musicVolumeSetting);
    if (g_effectVolumeSetting != effectBefore) SetPathVolume(g_sePath, g_effectVolumeSetting);
    g_timeOfDayFixed = true;
    g_fixedTimeOfDay = s_script.timeGiven ? s_script.time : BackendTimeOfDay();
    g_joystickPresent = s_script.joystick ? 1 : 0;
    g_inputSource = PlayedInput;
    s_frame = 0;
    s_active = true;
}

int32_t PlaybackStep() {
    // With no playback running the answer is 1, so 0 means only that the frames are used up.
    if (!s_active) return 1;
    if (s_frame >= s_total) return 0;
    ReplayFrameAt(s_script, s_frame, &s_current);
    // Moved before the frame runs, so a game that starts in it is seeded with the recorded time.
    if (s_current.setTime) g_fixedTimeOfDay = s_current.time;
    s_frame++;
    return 1;
}

void EndPlayback() {
    if (!s_active) return;
    s_active = false;
    g_inputSource = nullptr;
    g_timeOfDayFixed = false;
    ApplySettings(s_playerSettings);
    PutScoreTables(s_playerScores);
    g_enteredPlace = -1;
    SetPathVolume(g_musicPath, g_musicVolumeSetting);
    SetPathVolume(g_sePath, g_effectVolumeSetting);
    InitJoystick();
}

int32_t LeavePlaybackToTitle() {
    if (!s_active) return 1;
    EndPlayback();
    if (g_sceneRelease[g_scene] != nullptr) g_sceneRelease[g_scene]();
    g_scene = SCENE_TITLE;
    TraceEvent("scene %d", g_scene);
    // MENDED: a key may end the recording mid-fade or mid-wipe, which the title never leaves
    // by itself; its counters carry over, so the player's title begins with them at rest.
    g_titleFadeTicks = 0;
    g_wipeOutStep = WIPE_OUT_REST;
    g_wipeInStep = WIPE_IN_REST;
    if (!TitleInit()) return 0;
    // The title fades in from black, with the player's volumes.
    SetPathVolume(g_musicPath, g_musicVolumeSetting);
    return 1;
}
