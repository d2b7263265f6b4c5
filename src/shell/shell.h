// The shell: start-up and shutdown order, the scene tables, the paced frame loop.
#pragma once

#include <cstdint>

enum SceneId : int32_t {
    SCENE_TITLE = 0,
    SCENE_GAME = 1,
    SCENE_ENDING = 2,
};

constexpr uint32_t FRAME_INTERVAL_MS = 20;

using SceneFrameFn = int32_t (*)();
using SceneVoidFn = void (*)();

extern int32_t g_scene;
extern SceneFrameFn g_sceneFrame[3];
extern SceneVoidFn g_sceneRelease[3];
extern SceneVoidFn g_sceneRestore[3];
extern uint32_t g_lastFrameTime;
extern int32_t g_appActive;

int32_t InitSystems();
int32_t RunFrame();
int32_t Shutdown();
// The whole program: start-up, the loop, shutdown. Returns the exit code.
int32_t RunGame();
