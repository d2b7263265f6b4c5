// Runs scenes through the shell's frame loop on the headless backend: the systems up with
// every scene in the tables, one frame at a time with chosen keys, the presented pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "ending/ending.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "title/title.h"

namespace scene_loop {

inline void StartSystems(const char* windowTitle) {
    HeadlessReset();
    ASSERT_EQ(BackendInit(), 1);
    ASSERT_EQ(BackendCreateWindow(windowTitle), 1);
    ASSERT_EQ(InitSystems(), 1);
    FillSceneTables();
}

// Releases the current scene, then everything else.
inline void StopSystems() {
    if (g_sceneRelease[g_scene] != nullptr) g_sceneRelease[g_scene]();
    Shutdown();
    BackendShutdown();
}

// One frame with exactly these keys held: the scene's frame, then the flip.
inline int32_t Step(std::initializer_list<uint8_t> held = {}) {
    uint8_t keys[256] = {};
    for (uint8_t k : held) keys[k] = 0x80;
    HeadlessSetKeys(keys);
    HeadlessAdvanceTicks(FRAME_INTERVAL_MS);
    return RunFrame();
}

// A pixel of the last presented frame.
inline uint8_t Shown(int32_t x, int32_t y) { return HeadlessFramePixels()[y * 640 + x]; }

}  // namespace scene_loop
