// The shell: start-up and shutdown order, the scene tables, the paced frame loop.
#pragma once

#include <cstdint>

#include "platform/backend.h"
#include "world/scene.h"

constexpr uint32_t FRAME_INTERVAL_MS = 20;

constexpr const char* WINDOW_TITLE = "ぜぶん！！";
constexpr const char* MSG_CAPTION_INIT = "初期化エラー";
// There is no COM to start on this platform; the text stays for a sound service that needs it.
constexpr const char* MSG_COM_INIT_FAILED = "COMの初期化に失敗";
constexpr const char* MSG_AUDIO_PATH_FAILED = "オーディオパスの作成に失敗";

using SceneFrameFn = int32_t (*)();
using SceneVoidFn = void (*)();

extern SceneFrameFn g_sceneFrame[3];
extern SceneVoidFn g_sceneRelease[3];
extern SceneVoidFn g_sceneRestore[3];
extern uint32_t g_lastFrameTime;
extern int32_t g_appActive;
// Set once LoadScores has run: Shutdown writes the scores only after they were read, so a
// failed start-up never overwrites the player's file.
extern int32_t g_scoresLoaded;
// The game's own options (none in the tools): the file that `--record` writes, and whether
// each game that enters the high-score table is kept as a replay.
extern const char* g_recordPath;
extern bool g_keepGames;

int32_t InitSystems();
int32_t RunFrame();
// Points the three tables at the title, game and ending scenes.
void FillSceneTables();
int32_t Shutdown();
// One window event: activation, minimise, close. 0 when the loop must end.
int32_t HandleEvent(const BackendEvent& event);
// One pass of the loop for a host that runs the loop itself (the browser): every waiting
// event, then a frame if one is due. -1 when the loop is over (*code holds the exit code),
// else the milliseconds to wait before the next pass (0: at once, a frame has just run).
int32_t PumpLoop(int32_t* code);
// The loop of a started program: events first, then a frame when one is due, else a wait.
// Returns the exit code: 0, also when a scene's init failed during a switch (it has shown
// its message).
int32_t RunLoop();
// Start-up to the first frame: the backend, the window, the systems, the title scene and the
// scores. 1 when the loop may run; else 0 with the exit code in *code, and everything that
// was started is shut down again.
int32_t StartGame(int32_t* code);
// After the loop: shutdown, the cursor shown, the backend closed. Returns `code`.
int32_t FinishGame(int32_t code);
// The whole program: start-up, the loop, shutdown. Returns the exit code: 0 after a normal
// end and after a start-up or scene init that failed with its message; 1 when the backend or
// the window could not be made.
int32_t RunGame();
