// Whole games in a copy of the working folder, won through the world state as soon as they
// play: the results, the score entering the table, the ending.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/headless/headless.h"
#include "support/workdir.h"
#include "world/world.h"

namespace won_game {

constexpr int32_t SCORE = 639000;

// The run quits at this frame of its own, or five frames into the ending.
inline uint64_t g_stopAt = 0;
inline bool g_won = false;

// Frame `own` of the run; false when it is quitting. The hooks are plain functions, so the
// run's state is global.
inline bool Step(uint64_t own) {
    if (own >= g_stopAt) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return false;
    }
    if (g_scene == SCENE_ENDING && g_stopAt > own + 5) g_stopAt = own + 5;
    if (g_scene == SCENE_GAME && g_gamePhase == PHASE_PLAYING && !g_won) {
        g_score = SCORE;
        g_scoreShown = g_score;
        g_gamePhase = PHASE_FINISHED;
        g_outcome = OUTCOME_TALLYING;
        g_won = true;
    }
    return true;
}

// The headless backend reset for a run at a fixed time of day, `hook` called every frame.
inline void StartRun(void (*hook)()) {
    HeadlessReset();
    HeadlessSetTimeOfDay(4321);
    HeadlessSetTraceKept(false);
    HeadlessSetFrameHook(hook);
    g_stopAt = 3000;
    g_won = false;
}

// A folder of the test's own, the process back where it was afterwards.
class GameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        old_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    // Works in a fresh copy of the generated working folder.
    void EnterGameCopy() {
        std::filesystem::copy(ZEBUN_GAME_DIR, folder_.path() + "/game",
                              std::filesystem::copy_options::recursive);
        std::filesystem::current_path(folder_.path() + "/game");
    }
    const std::string& dir() const { return folder_.path(); }

private:
    TempFolder folder_{"zebun-kept"};
    std::filesystem::path old_;
};

}  // namespace won_game
