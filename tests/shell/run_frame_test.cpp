// The frame pacing rule on the unsigned millisecond clock, the flip and the restore.
#include <ostream>

#include "shell_fixture.h"

// The tests move the headless clock, poll RunFrame and then read what the fixture's scenes logged,
// how many flips were presented and what was traced. A result of 1 does not mean that a frame ran,
// since a poll that comes too early returns it too. The fixture starts g_lastFrameTime at 0, so
// the first poll here is already overdue.
TEST_F(ShellTest, FirstPollRunsAFrameAtOnce) {
    ASSERT_EQ(RunFrame(), 1);
    ASSERT_EQ(g_sceneLog.frameTimes[0].size(), 1u);
    EXPECT_EQ(g_lastFrameTime, HEADLESS_START_TICKS);
    EXPECT_EQ(HeadlessPresentCount(), 1u);
    EXPECT_EQ(g_traceFrame, 1u);
}

struct PacingCase {
    const char* name;
    uint32_t last;
    uint32_t now;
    bool runs;
};

static void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class RunFramePacing : public ShellTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(RunFramePacing, RunsOnlyWhenTwentyMillisecondsPassed) {
    const PacingCase& c = GetParam();
    g_lastFrameTime = c.last;
    HeadlessSetTicks(c.now);
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_sceneLog.frameTimes[0].size(), c.runs ? 1u : 0u);
    // A refused poll leaves the start time alone, so the wait keeps counting from the last frame
    // that ran.
    EXPECT_EQ(g_lastFrameTime, c.runs ? c.now : c.last);
    EXPECT_EQ(HeadlessPresentCount(), c.runs ? 1u : 0u);
}

// The Wrap cases need the elapsed time as an unsigned 32-bit difference: 0x00000004 - 0xFFFFFFF0
// is 0x14, or 20, and runs, while 0x00000002 gives 18 and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFramePacing,
    ::testing::Values(PacingCase{"Nineteen", 5000, 5019, false},
                      PacingCase{"Twenty", 5000, 5020, true}, PacingCase{"Late", 5000, 5035, true},
                      PacingCase{"SameTick", 5000, 5000, false},
                      PacingCase{"WrapTwenty", 0xFFFFFFF0u, 0x00000004u, true},
                      PacingCase{"WrapEighteen", 0xFFFFFFF0u, 0x00000002u, false},
                      PacingCase{"WrapExact", 0xFFFFFFECu, 0x00000000u, true}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

TEST_F(ShellTest, ALateFrameDoesNotCatchUp) {
    g_lastFrameTime = 5000;
    HeadlessSetTicks(5035);
    RunFrame();
    // The next frame is due 20 ms after the late one began, not at 5040.
    HeadlessSetTicks(5054);
    RunFrame();
    HeadlessSetTicks(5055);
    RunFrame();
    // A second poll on the same tick finds 0 ms elapsed and logs nothing, so 5055 appears once.
    RunFrame();
    EXPECT_EQ(g_sceneLog.frameTimes[0], (std::vector<uint32_t>{5035, 5055}));
}

TEST_F(ShellTest, AFrameReturningZeroIsNotFlipped) {
    g_sceneLog.result = 0;
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_sceneLog.frameTimes[0].size(), 1u);
    EXPECT_EQ(HeadlessPresentCount(), 0u);
}

TEST_F(ShellTest, ALossRestoresTheCurrentSceneWithoutFlippingAgain) {
    HeadlessRequestLoss();
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_sceneLog.restores[0], 1);
    EXPECT_EQ(HeadlessPresentCount(), 0u);
    EXPECT_TRUE(TraceHas("0 restore"));
    // The frame after it flips as usual.
    HeadlessAdvanceTicks(20);
    RunFrame();
    EXPECT_EQ(HeadlessPresentCount(), 1u);
    EXPECT_EQ(g_sceneLog.restores[0], 1);
}

TEST_F(ShellTest, ALossDuringASwitchRestoresTheNewScene) {
    // The scene function changes g_scene before the loss is handled, so the restore must go by the
    // scene current at that point, not by the one whose frame ran.
    g_sceneLog.switchTo = SCENE_GAME;
    HeadlessRequestLoss();
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(g_scene, SCENE_GAME);
    EXPECT_EQ(g_sceneLog.restores[SCENE_TITLE], 0);
    EXPECT_EQ(g_sceneLog.restores[SCENE_GAME], 1);
    EXPECT_TRUE(TraceHas("0 scene 1"));
    EXPECT_TRUE(TraceHas("0 restore"));
    // The next frame goes to the new scene.
    HeadlessAdvanceTicks(20);
    RunFrame();
    EXPECT_EQ(g_sceneLog.frameTimes[SCENE_GAME].size(), 1u);
    EXPECT_FALSE(TraceHas("1 scene 1"));
}
