// The loop: activation and minimise stop frames, close shuts down, exit codes, Shutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "shell_fixture.h"
#include "support/workdir.h"
#include "title/scores.h"

static std::vector<uint32_t> Offsets(const std::vector<uint32_t>& times) {
    std::vector<uint32_t> out;
    for (uint32_t t : times) out.push_back(t - HEADLESS_START_TICKS);
    return out;
}

class LoopPause : public ShellTest, public ::testing::WithParamInterface<BackendEventType> {};

// Frames every 20 ms while active; none from the pause to the reactivation; the first frame
// after it at once, since the clock is not reset.
TEST_P(LoopPause, StopsFramesUntilReactivated) {
    const uint32_t t0 = HEADLESS_START_TICKS;
    HeadlessPushEvent(BACKEND_EVENT_ACTIVATED);
    HeadlessScheduleEvent(t0 + 100, GetParam());
    HeadlessScheduleEvent(t0 + 305, BACKEND_EVENT_ACTIVATED);
    HeadlessScheduleEvent(t0 + 400, BACKEND_EVENT_QUIT);
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_EQ(Offsets(g_sceneLog.frameTimes[0]),
              (std::vector<uint32_t>{0, 20, 40, 60, 80, 305, 325, 345, 365, 385}));
}

INSTANTIATE_TEST_SUITE_P(Events, LoopPause,
                         ::testing::Values(BACKEND_EVENT_DEACTIVATED, BACKEND_EVENT_MINIMISED));

TEST_F(ShellTest, LoopRunsNoFrameBeforeActivation) {
    HeadlessScheduleEvent(HEADLESS_START_TICKS + 1000, BACKEND_EVENT_QUIT);
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(g_sceneLog.frameTimes[0].empty());
}

TEST_F(ShellTest, CloseShutsDownAtOnce) {
    HeadlessPushEvent(BACKEND_EVENT_ACTIVATED);
    HeadlessScheduleEvent(HEADLESS_START_TICKS + 50, BACKEND_EVENT_CLOSE);
    HeadlessScheduleEvent(HEADLESS_START_TICKS + 50, BACKEND_EVENT_QUIT);
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_EQ(g_sceneLog.frameTimes[0].size(), 3u);  // 0, 20, 40; none after the close
    EXPECT_EQ(g_sceneLog.releases[0], 1);
    EXPECT_EQ(g_surfPrimary, nullptr);
    EXPECT_EQ(g_dd, nullptr);
}

// A host that runs the loop one pass at a time (the browser) waits as long as each pass says.
TEST_F(ShellTest, OnePassSaysHowLongToWait) {
    int32_t code = -5;
    EXPECT_GT(PumpLoop(&code), 0);  // not active yet: no frame, and a wait
    EXPECT_TRUE(g_sceneLog.frameTimes[0].empty());
    HeadlessPushEvent(BACKEND_EVENT_ACTIVATED);
    EXPECT_EQ(PumpLoop(&code), 0);  // a frame at once
    HeadlessAdvanceTicks(7);
    EXPECT_EQ(PumpLoop(&code), 13);  // due 20 ms after that frame began
    HeadlessAdvanceTicks(13);
    EXPECT_EQ(PumpLoop(&code), 0);
    EXPECT_EQ(Offsets(g_sceneLog.frameTimes[0]), (std::vector<uint32_t>{0, 20}));
    HeadlessPushEvent(BACKEND_EVENT_QUIT);
    EXPECT_EQ(PumpLoop(&code), -1);
    EXPECT_EQ(code, 0);
}

struct ExitCase {
    const char* name;
    int32_t switchTo;
    int32_t code;
};

static void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class LoopExit : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

// A failed scene init has shown its message; the program still ends with 0, as the quit does.
TEST_P(LoopExit, ExitCodeAfterASwitch) {
    g_sceneLog.result = 0;
    g_sceneLog.switchTo = GetParam().switchTo;
    HeadlessPushEvent(BACKEND_EVENT_ACTIVATED);
    EXPECT_EQ(RunLoop(), GetParam().code);
    EXPECT_EQ(HeadlessPresentCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopExit,
                         ::testing::Values(ExitCase{"Quit", -1, 0},
                                           ExitCase{"FailedInit", SCENE_ENDING, 0}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                             return info.param.name;
                         });

// Shutdown in a folder of its own, since it may write "score.dat".
class ShutdownTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(folder_.ok());
        ASSERT_NE(getcwd(oldDir_, sizeof(oldDir_)), nullptr);
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldDir_), 0);
        ShellTest::TearDown();
    }
    static bool ScoreFileExists() {
        struct stat st;
        return stat("score.dat", &st) == 0;
    }
    TempFolder folder_{"zebun-shell"};
    char oldDir_[4096] = {};
};

TEST_F(ShutdownTest, TwiceIsSafe) {
    g_scene = SCENE_GAME;
    g_scoresLoaded = 1;
    EXPECT_EQ(Shutdown(), 1);
    EXPECT_EQ(Shutdown(), 1);
    EXPECT_EQ(g_sceneLog.releases[SCENE_GAME], 2);
    EXPECT_EQ(g_surfBack, nullptr);
    EXPECT_EQ(g_surfPrimary, nullptr);
    EXPECT_EQ(g_dd, nullptr);
    EXPECT_TRUE(ScoreFileExists());
}

// Before the tables are filled no scene is released, and scores that were never read are
// never written over the player's file.
TEST_F(ShutdownTest, BeforeStartUpFinishedReleasesNoSceneAndKeepsTheScores) {
    for (int32_t i = 0; i < 3; i++) g_sceneRelease[i] = nullptr;
    EXPECT_EQ(Shutdown(), 1);
    EXPECT_EQ(g_sceneLog.releases[SCENE_TITLE], 0);
    EXPECT_EQ(g_dd, nullptr);
    EXPECT_FALSE(ScoreFileExists());
}
