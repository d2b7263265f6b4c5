// A key ends a shown recording wherever it stands: the player's title that follows begins
// as every title does, its fade-in and its wipes whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "shell/launch.h"
#include "shell/shell.h"
#include "support/workdir.h"
#include "title/title_state.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

uint64_t s_leaveAt = 0;
uint64_t s_titleBack = 0;  // the first frame of the player's title
int32_t s_fadeAtBack = -1, s_wipeOutAtBack = 0, s_wipeInAtBack = 0;

void LeaveThePlayback() {
    const uint64_t frame = g_traceFrame + 1;
    if (frame == s_leaveAt) HeadlessPushEvent(BACKEND_EVENT_KEY_PRESSED);
    if (frame == s_leaveAt + 1) {
        s_titleBack = frame;
        s_fadeAtBack = g_titleFadeTicks;
        s_wipeOutAtBack = g_wipeOutStep;
        s_wipeInAtBack = g_wipeInStep;
    }
    if (frame >= s_leaveAt + 60) HeadlessPushEvent(BACKEND_EVENT_QUIT);
}

TEST(LeavingAPlayback, TheTitleThatFollowsBeginsAtRest) {
    const TempFolder folder("zebun-leave");
    ASSERT_TRUE(folder.ok());
    const std::string& dir = folder.path();
    const fs::path old = fs::current_path();
    fs::copy(ZEBUN_GAME_DIR, dir + "/game", fs::copy_options::recursive);
    fs::current_path(dir + "/game");
    // The recording confirms START as soon as its title is active, then waits.
    std::ofstream("shown.txt") << "TIME 77\n40\n2 RETURN\n300\n";
    const struct {
        const char* name;
        uint64_t leaveAt;
    } cases[] = {
        {"during the fade-in", 12},
        {"during the closing wipe", 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessReset();
        // The recording's own title from rest, as at a program's start.
        g_titleFadeTicks = 0;
        g_wipeOutStep = WIPE_OUT_REST;
        g_wipeInStep = WIPE_IN_REST;
        HeadlessSetTraceKept(true);
        HeadlessSetFrameHook(LeaveThePlayback);
        s_leaveAt = c.leaveAt;
        s_fadeAtBack = -1;
        char zebun[] = "zebun", play[] = "--play", file[] = "shown.txt";
        char* argv[] = {zebun, play, file, nullptr};
        ASSERT_EQ(RunGameFromCommandLine(3, argv), 0);
        g_keepGames = false;
        ASSERT_GT(s_titleBack, 0u);
        // One step of the new fade-in; no wipe under way.
        EXPECT_EQ(s_fadeAtBack, 1);
        EXPECT_EQ(s_wipeOutAtBack, WIPE_OUT_REST);
        EXPECT_EQ(s_wipeInAtBack, WIPE_IN_REST);
        // The player's title music starts when the whole fade-in of 31 steps has run: 30 after
        // the one seen.
        uint64_t musicAt = 0;
        for (const std::string& line : HeadlessTraceLines()) {
            const uint64_t at = std::stoull(line);
            if (at >= s_titleBack && musicAt == 0 &&
                line.find(" music play 0") != std::string::npos)
                musicAt = at;
        }
        EXPECT_EQ(musicAt, s_titleBack + 30 - 1);
    }
    std::error_code ignored;
    fs::current_path(old, ignored);
}

}  // namespace
