// The browser build's entry, the top of the program as shell/native/main.cpp is for the SDL build:
// the page starts the game, then runs the loop's passes on its own animation frames and
// timers. A test page may run a replay script instead, with the clock zebun-replay uses.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/input.h"
#include "platform/trace.h"
#include "platform/web/web_internal.h"
#include "shell/replay_script.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "title/title_state.h"
#include "platform/settings_file.h"
#include "world/world.h"

namespace {

enum RunState : int32_t { RUN_NONE = 0, RUN_GOING, RUN_OVER };

// WebProbe's questions. The scores and the keys are ranges: PROBE_HISCORE + i is the i-th
// high score, PROBE_KEY + k what the game read of key k.
enum WebProbeCode : int32_t {
    PROBE_SCENE = 0,
    PROBE_PLAYER_X = 1,
    PROBE_PLAYER_Y = 2,
    PROBE_FRAMES = 3,
    PROBE_PEAK = 4,  // the loudest sample of the last scripted frame
    PROBE_PHASE = 5,
    PROBE_MUSIC_LEVEL = 6,  // of the volume page
    PROBE_HISCORE = 10,
    PROBE_KEY = 256,
};

RunState s_state = RUN_NONE;
int32_t s_exitCode;
ReplayScript s_script;
uint64_t s_frameLimit;
int32_t s_savedScores[HISCORE_COUNT];

EM_JS(void, JsFileWritten, (const char* path), { Module.page.fileWritten(UTF8ToString(path)); });
EM_JS(void, JsTrace, (const char* line), { Module.page.trace(UTF8ToString(line)); });

void KeepCopy(const char* path) { JsFileWritten(path); }
void SendTraceLine(const char* line) { JsTrace(line); }

// A closed tab runs no shutdown: the scores and the settings are saved as soon as they
// change, so that nothing is lost with the page.
void SaveWhatChanged(uint32_t) {
    SaveRunSettings();  // only when they changed
    if (!g_scoresLoaded || std::memcmp(s_savedScores, g_hiScores, sizeof(s_savedScores)) == 0) {
        return;
    }
    std::memcpy(s_savedScores, g_hiScores, sizeof(s_savedScores));
    SaveScores();
}

void ApplyReplayFrame(uint64_t frame) {
    ReplayFrame f;
    ReplayFrameAt(s_script, frame, &f);
    WebSetScriptedKeys(f.keys);
    WebSetScriptedJoystick(f.joystickAttached ? &f.joystick : nullptr);
    if (f.loss) WebRequestLoss();
}

// As zebun-replay's: after each frame set up the next one, or end the run.
void NextReplayFrame(uint32_t frame) {
    if (frame + 1 >= s_frameLimit) {
        WebPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    ApplyReplayFrame(frame + 1);
}

int32_t Start() {
    if (s_state != RUN_NONE) return 0;
    int32_t code = 0;
    if (!StartGame(&code)) {
        s_exitCode = code;
        s_state = RUN_OVER;
        return 0;
    }
    std::memcpy(s_savedScores, g_hiScores, sizeof(s_savedScores));
    s_state = RUN_GOING;
    return 1;
}

void Finish(int32_t code) {
    s_exitCode = FinishGame(code);
    s_state = RUN_OVER;
}

}  // namespace

extern "C" {

// The player's game. With `keep`, what the game writes (scores, settings, caches) is handed to
// the page to keep. 1 when the title is up.
EMSCRIPTEN_KEEPALIVE int32_t WebStartLive(int32_t keep) {
    WebSetScripted(false);
    g_settingsPath = SETTINGS_FILE;
    g_settingsBindKeys = true;
    g_fileWrittenHook = keep ? KeepCopy : nullptr;
    WebSetFrameHook(SaveWhatChanged);
    return Start();
}

// A replay script, run as zebun-replay runs it: the keys of the script, the time of day
// `timeOfDay`, a clock that advances 20 ms a frame. With `trace`, the trace lines go to the
// page. 1 when the title is up; 0 for a bad script (said on stderr) or a failed start.
EMSCRIPTEN_KEEPALIVE int32_t WebStartReplay(const char* script, double timeOfDay, int32_t keep,
                                            int32_t trace) {
    if (s_state != RUN_NONE || script == nullptr) return 0;
    std::string error;
    if (!ParseReplayScript(script, &s_script, &error)) {
        std::fprintf(stderr, "zebun: replay script: %s\n", error.c_str());
        return 0;
    }
    s_frameLimit = s_script.TotalFrames() + (s_script.lossAtEnd ? 1 : 0);
    // The settings it was recorded with, its level among them, as zebun-replay applies them.
    g_settingsOverride = s_script.settings;
    WebSetScripted(true);
    // Seconds from the page; what does not fit a time of day counts as 0.
    const bool fits = std::isfinite(timeOfDay) && std::fabs(timeOfDay) < 9.0e18;
    WebSetTimeOfDay(fits ? static_cast<int64_t>(timeOfDay) : 0);
    g_fileWrittenHook = keep ? KeepCopy : nullptr;
    SetTraceSink(trace ? SendTraceLine : nullptr);
    WebSetFrameHook(NextReplayFrame);
    if (s_frameLimit == 0) WebPushEvent(BACKEND_EVENT_QUIT);
    ApplyReplayFrame(0);
    return Start();
}

// One pass of the player's loop. -1 once the game is over, else the milliseconds until the
// next pass is worth making (0: a frame has just run).
EMSCRIPTEN_KEEPALIVE int32_t WebStep() {
    if (s_state != RUN_GOING) return -1;
    int32_t code = 0;
    const int32_t wait = PumpLoop(&code);
    if (wait >= 0) return wait;
    Finish(code);
    return -1;
}

// Up to `frames` frames of the replay, as fast as they run. 1 while the replay goes on.
EMSCRIPTEN_KEEPALIVE int32_t WebRunReplay(int32_t frames) {
    int32_t done = 0;
    while (s_state == RUN_GOING && done < frames) {
        int32_t code = 0;
        const int32_t wait = PumpLoop(&code);
        if (wait < 0) {
            Finish(code);
            break;
        }
        if (wait == 0) {
            done++;
        } else {
            WebAdvanceTicks(static_cast<uint32_t>(wait));
        }
    }
    return s_state == RUN_GOING ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t WebExitCode() { return s_state == RUN_OVER ? s_exitCode : -1; }

// What a test of the page reads; the page's PROBE table holds the same numbers.
EMSCRIPTEN_KEEPALIVE int32_t WebProbe(int32_t what) {
    switch (what) {
        case PROBE_SCENE:
            return g_scene;
        case PROBE_PLAYER_X:
            return g_player.x;
        case PROBE_PLAYER_Y:
            return g_player.y;
        case PROBE_FRAMES:
            return static_cast<int32_t>(g_traceFrame);
        case PROBE_PEAK:
            return WebLastPeak();
        case PROBE_PHASE:
            return g_gamePhase;
        case PROBE_MUSIC_LEVEL:
            return g_musicLevel;
        default:
            if (what >= PROBE_HISCORE && what < PROBE_HISCORE + HISCORE_COUNT) {
                return g_hiScores[what - PROBE_HISCORE];
            }
            if (what >= PROBE_KEY && what < PROBE_KEY + 256) return g_keys[what - PROBE_KEY];
            return 0;
    }
}

}  // extern "C"
