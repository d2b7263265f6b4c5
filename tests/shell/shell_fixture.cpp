/*
 * Fills the shell's scene tables with small functions that write to g_sceneLog, so that a test can
 * steer the frame loop and see which scene it called. SetUp resets the backend, the log and the
 * shell's globals, which outlast a test, and builds the display before the palette attached to it.
 * TearDown releases these in reverse order and empties the tables.
 */
#include "shell_fixture.h"

#include <algorithm>

SceneLog g_sceneLog;

// The tables hold plain function pointers that carry no scene number, so each scene gets its own
// instantiation.
template <int32_t SCENE>
static int32_t TestFrame() {
    g_sceneLog.frameTimes[SCENE].push_back(BackendTicks());
    if (g_sceneLog.switchTo >= 0) {
        g_scene = g_sceneLog.switchTo;
        g_sceneLog.switchTo = -1;
    }
    return g_sceneLog.result;
}

template <int32_t SCENE>
static void TestRelease() {
    g_sceneLog.releases[SCENE]++;
}

template <int32_t SCENE>
static void TestRestore() {
    g_sceneLog.restores[SCENE]++;
}

void ShellTest::SetUp() {
    HeadlessReset();
    BackendInit();
    g_sceneLog = SceneLog();
    ASSERT_EQ(CreateDisplayObject(&g_dd), 1);
    ASSERT_EQ(InitDisplay(g_dd, &g_surfPrimary, &g_surfBack), 1);
    PaletteEntry entries[256] = {};
    g_palette = CreatePalette(g_dd, entries);
    AttachPalette(g_surfPrimary, g_palette);
    g_sceneFrame[0] = TestFrame<0>;
    g_sceneFrame[1] = TestFrame<1>;
    g_sceneFrame[2] = TestFrame<2>;
    g_sceneRelease[0] = TestRelease<0>;
    g_sceneRelease[1] = TestRelease<1>;
    g_sceneRelease[2] = TestRelease<2>;
    g_sceneRestore[0] = TestRestore<0>;
    g_sceneRestore[1] = TestRestore<1>;
    g_sceneRestore[2] = TestRestore<2>;
    g_scene = SCENE_TITLE;
    g_lastFrameTime = 0;
    g_appActive = 0;
    g_scoresLoaded = 0;
    g_traceFrame = 0;
}

void ShellTest::TearDown() {
    ReleasePalette(&g_palette);
    ReleaseSurface(&g_surfBack);
    ReleaseSurface(&g_surfPrimary);
    ReleaseDisplayObject(&g_dd);
    for (int32_t i = 0; i < 3; i++) {
        g_sceneFrame[i] = nullptr;
        g_sceneRelease[i] = nullptr;
        g_sceneRestore[i] = nullptr;
    }
}

// Matches a whole line, so the frame number in front must be right too.
bool ShellTest::TraceHas(const std::string& line) {
    const std::vector<std::string>& lines = HeadlessTraceLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
