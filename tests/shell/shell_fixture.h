// A started shell on the headless backend with the test's own scenes in the tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "shell/shell.h"

// What the test scenes saw, and what they are told to do.
struct SceneLog {
    std::vector<uint32_t> frameTimes[3];
    int32_t releases[3] = {};
    int32_t restores[3] = {};
    int32_t result = 1;     // what each frame returns
    int32_t switchTo = -1;  // a frame switches to this scene once
};

extern SceneLog g_sceneLog;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static bool TraceHas(const std::string& line);
};
