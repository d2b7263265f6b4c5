// Start-up and shutdown order, the scene tables and the paced frame loop.
#include "shell/shell.h"

#include <string>

#include "ending/ending.h"
#include "game/game.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "platform/trace.h"
#include "shell/playback.h"
#include "shell/recorder.h"
#include "shell/run_settings.h"
#include "title/scores.h"
#include "title/title.h"
#include "world/difficulty.h"

int32_t g_scene = SCENE_TITLE;
SceneFrameFn g_sceneFrame[3] = {};
SceneVoidFn g_sceneRelease[3] = {};
SceneVoidFn g_sceneRestore[3] = {};
uint32_t g_lastFrameTime = 0;
int32_t g_appActive = 0;
int32_t g_scoresLoaded = 0;
const char* g_recordPath = nullptr;
bool g_keepGames = false;

// While inactive the loop only waits for events; this bounds one wait.
constexpr uint32_t INACTIVE_WAIT_MS = 250;

int32_t InitSystems() {
    CreateDisplayObject(&g_dd);
    if (g_dd == nullptr) return 0;
    InitDisplay(g_dd, &g_surfPrimary, &g_surfBack);
    if (g_surfPrimary == nullptr || g_surfBack == nullptr) return 0;
    if (!InitMusic(&g_performance, &g_defaultPath, &g_loader)) return 0;
    if (CreateStandardAudioPath(g_performance, &g_musicPath) < 0 ||
        CreateStandardAudioPath(g_performance, &g_sePath) < 0) {
        ShowMessageBox(MSG_AUDIO_PATH_FAILED, MSG_CAPTION_INIT);
        return 0;
    }
    if (!CreateInput()) return 0;
    if (!InitJoystick()) return 0;
    return InitKeyboard();
}

// When a game that put its score in the table has been left: the table is saved at once,
// so that a kill in the ending or later keeps it, and its place goes to the recorder to keep
// the game there. A recording being shown keeps its table to itself.
static int32_t TakeEnteredPlace(int32_t sceneBefore) {
    if (sceneBefore != SCENE_GAME || g_scene == SCENE_GAME || g_enteredPlace < 0) return -1;
    const int32_t place = g_enteredPlace;
    g_enteredPlace = -1;
    if (PlaybackActive() || !g_scoresLoaded) return -1;
    SaveScores();
    return place;
}

int32_t RunFrame() {
    const uint32_t now = BackendTicks();
    if (now - g_lastFrameTime < FRAME_INTERVAL_MS) return 1;
    g_lastFrameTime = now;
    // A recording played back ends the program where it ends.
    if (!PlaybackStep()) return 0;

    const int32_t sceneBefore = g_scene;
    const int32_t result = g_sceneFrame[g_scene]();
    if (g_scene != sceneBefore) TraceEvent("scene %d", g_scene);
    const int32_t entered = TakeEnteredPlace(sceneBefore);
    if (result == 0) {
        RecordFrame(sceneBefore, false, entered);
        BackendFrameDone();
        g_traceFrame++;
        return 0;
    }
    // The restore goes to the scene that is current now: the new one after a switch.
    bool restored = false;
    if (FlipPrimary(g_surfPrimary) == DISPLAY_SURFACE_LOST &&
        RestoreSurface(g_surfPrimary) == DISPLAY_OK) {
        TraceEvent("restore");
        g_sceneRestore[g_scene]();
        restored = true;
    }
    RecordFrame(sceneBefore, restored, entered);
    BackendFrameDone();
    g_traceFrame++;
    return 1;
}

int32_t Shutdown() {
    if (g_scene >= SCENE_TITLE && g_scene <= SCENE_ENDING && g_sceneRelease[g_scene] != nullptr) {
        g_sceneRelease[g_scene]();
    }
    // The scores are saved before the sound is let go: nothing the sound's threads do can
    // then cost them. A recording being shown holds its own scores until it ends, below.
    const bool savedFirst = g_scoresLoaded && !PlaybackActive();
    if (savedFirst) SaveScores();
    ReleaseSound();
    ReleaseInput();
    ReleaseSurface(&g_surfBack);
    ReleaseSurface(&g_surfPrimary);
    ReleaseDisplayObject(&g_dd);
    // A game whose score entered the table but that was not left (the window closed in its
    // fade-out) is kept too.
    const int32_t entered = PlaybackActive() ? -1 : g_enteredPlace;
    g_enteredPlace = -1;
    FinishRecording(entered);
    EndPlayback();
    if (g_scoresLoaded && !savedFirst) SaveScores();
    SaveRunSettings();
    return 1;
}

int32_t HandleEvent(const BackendEvent& event) {
    switch (event.type) {
        case BACKEND_EVENT_CLOSE:
            // Shut down now, while the window is still there; the quit that follows finds
            // everything released and shuts down again harmlessly.
            Shutdown();
            return 0;
        case BACKEND_EVENT_QUIT:
            return 0;
        case BACKEND_EVENT_ACTIVATED:
            g_appActive = 1;
            return 1;
        case BACKEND_EVENT_DEACTIVATED:
        case BACKEND_EVENT_MINIMISED:
            g_appActive = 0;
            return 1;
        case BACKEND_EVENT_KEY_PRESSED:
            return PlaybackActive() ? LeavePlaybackToTitle() : 1;
        default:
            return 1;
    }
}

int32_t PumpLoop(int32_t* code) {
    BackendEvent event;
    while (BackendPollEvent(&event)) {
        if (!HandleEvent(event)) {
            *code = 0;
            return -1;
        }
    }
    if (!g_appActive) return static_cast<int32_t>(INACTIVE_WAIT_MS);
    // Sleep until the frame is due rather than spin; the backend wakes on time.
    const uint32_t elapsed = BackendTicks() - g_lastFrameTime;
    if (elapsed < FRAME_INTERVAL_MS) return static_cast<int32_t>(FRAME_INTERVAL_MS - elapsed);
    // A scene init that failed has shown its message: the program ends normally.
    if (!RunFrame()) {
        *code = 0;
        return -1;
    }
    return 0;
}

int32_t RunLoop() {
    for (;;) {
        int32_t code = 0;
        const int32_t wait = PumpLoop(&code);
        if (wait < 0) return code;
        if (wait > 0) BackendWaitEvent(static_cast<uint32_t>(wait));
    }
}

static void ClearSceneTables() {
    for (int32_t i = 0; i < 3; i++) {
        g_sceneFrame[i] = nullptr;
        g_sceneRelease[i] = nullptr;
        g_sceneRestore[i] = nullptr;
    }
}

// A start-up that fails after the window exists has said why in its message box and ends
// with 0, as a normal end does; only a window that cannot be made at all is an error.
static int32_t StartUp(int32_t* code) {
    *code = 1;
    // Before the window: the settings hold the display choices.
    LoadRunSettings();
    if (!BackendCreateWindow(WINDOW_TITLE)) return 0;
    *code = 0;
    // Temporary files of a save that a crash or a kill interrupted: only of the files the
    // game writes, wherever they are.
    const std::string kept = std::string(KEPT_REPLAY_FOLDER) + "/score-[1-5].txt";
    for (const char* written : {"score.dat", "Alpha*.tbl", kept.c_str(), g_settingsPath}) {
        RemoveStaleTempFiles(written);
    }
    // The other levels' scores and kept games.
    for (int32_t level : {DIFFICULTY_EASY, DIFFICULTY_HARD}) {
        const std::string games =
            std::string(KEPT_REPLAY_FOLDER) + "/score-" + DifficultyName(level) + "-[1-5].txt";
        for (const char* written : {ScoreFileName(level), games.c_str()}) {
            RemoveStaleTempFiles(written);
        }
    }
    if (!InitSystems()) {
        Shutdown();
        return 0;
    }
    ApplyPathVolumes();
    if (!TitleInit()) {
        // The tables are still empty, so Shutdown releases no scene: release the half-loaded
        // title here.
        TitleRelease();
        Shutdown();
        return 0;
    }
    LoadScores();
    g_scoresLoaded = 1;
    if ((g_recordPath != nullptr || g_keepGames) && !StartRecording(g_recordPath, g_keepGames)) {
        Shutdown();
        *code = 2;
        return 0;
    }
    StartPlayback();

    FillSceneTables();
    g_scene = SCENE_TITLE;

    BackendSetCursorVisible(false);
    return 1;
}

void FillSceneTables() {
    g_sceneFrame[SCENE_TITLE] = TitleFrame;
    g_sceneFrame[SCENE_GAME] = GameFrame;
    g_sceneFrame[SCENE_ENDING] = EndingFrame;
    g_sceneRelease[SCENE_TITLE] = TitleRelease;
    g_sceneRelease[SCENE_GAME] = GameRelease;
    g_sceneRelease[SCENE_ENDING] = EndingRelease;
    g_sceneRestore[SCENE_TITLE] = TitleRestore;
    g_sceneRestore[SCENE_GAME] = GameRestore;
    g_sceneRestore[SCENE_ENDING] = EndingRestore;
}

int32_t StartGame(int32_t* code) {
    g_scene = SCENE_TITLE;
    ClearSceneTables();
    g_lastFrameTime = 0;
    g_appActive = 0;
    g_scoresLoaded = 0;
    g_traceFrame = 0;
    if (!BackendInit()) {
        *code = 1;
        return 0;
    }
    if (StartUp(code)) return 1;
    TraceEvent("exit %d", *code);
    BackendShutdown();
    return 0;
}

int32_t FinishGame(int32_t code) {
    Shutdown();
    if (RecordingFailed() && code == 0) code = 2;
    BackendSetCursorVisible(true);
    TraceEvent("exit %d", code);
    BackendShutdown();
    return code;
}

int32_t RunGame() {
    int32_t code = 0;
    if (!StartGame(&code)) return code;
    return FinishGame(RunLoop());
}
