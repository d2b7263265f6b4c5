// The ending: the curtain's bands, the credits' length, the background wrap, RETURN and a
// display loss during the curtain, on the headless backend with a small working folder.
#include "ending/ending.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "ending/ending_state.h"
#include "game/game_folder.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "shell/shell.h"
#include "stage/fade.h"
#include "support/scene_loop.h"
#include "title/title.h"

namespace {

class EndingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Create();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(scene_loop::StartSystems("ending test"));
        g_endFade = PaletteFade{};
        g_scene = SCENE_ENDING;
        ASSERT_EQ(EndingInit(), 1);
        HeadlessClearTrace();
    }
    void TearDown() override {
        scene_loop::StopSystems();
        folder_.Remove();
    }
    static int32_t Step(std::initializer_list<uint8_t> held = {}) { return scene_loop::Step(held); }
    static uint8_t Shown(int32_t x, int32_t y) { return scene_loop::Shown(x, y); }

    game_test::GameFolder folder_;
};

TEST_F(EndingTest, CurtainBandsGrowFromTheirBottomEdges) {
    // Source row r of the final picture holds (r % 16) + 1: a band's drawn rows show
    // which of its rows landed where.
    uint8_t* pixels;
    int32_t pitch;
    ASSERT_EQ(LockSurface(g_surfBg, &pixels, &pitch), DISPLAY_OK);
    for (int32_t y = 0; y < 480; ++y) std::memset(pixels + y * pitch, y % 16 + 1, 640);
    UnlockSurface(g_surfBg);

    struct Case {
        int32_t call;         // 1-based call of the curtain
        int32_t heights[30];  // expected drawn rows per band
    };
    auto heightsAt = [](int32_t curtain) {
        Case c{};
        for (int32_t j = 0; j < 30; ++j) {
            const int32_t h = curtain + j;
            c.heights[j] = h < 0 ? 0 : h > 16 ? 16 : h;
        }
        return c;
    };
    g_endCurtain = -30;
    for (int32_t call = 1; call <= 47; ++call) {
        Case expected = heightsAt(g_endCurtain);
        ASSERT_EQ(LockSurface(g_surfWork, &pixels, &pitch), DISPLAY_OK);
        for (int32_t y = 0; y < 480; ++y) std::memset(pixels + y * pitch, 0, 640);
        UnlockSurface(g_surfWork);
        DrawEndingCurtain();
        if (call != 3 && call != 32 && call != 47) continue;
        ASSERT_EQ(LockSurface(g_surfWork, &pixels, &pitch), DISPLAY_OK);
        for (int32_t j = 0; j < 30; ++j) {
            int32_t drawn = 0;
            for (int32_t y = 16 * j; y < 16 * j + 16; ++y) drawn += pixels[y * pitch + 320] != 0;
            EXPECT_EQ(drawn, expected.heights[j]) << "call " << call << " band " << j;
            if (drawn > 0) {
                // The band's top row sits against its bottom edge.
                EXPECT_EQ(pixels[(16 * j + 16 - drawn) * pitch + 320], 1);
            }
        }
        UnlockSurface(g_surfWork);
    }
    g_endCurtain = 76;
    EXPECT_EQ(DrawEndingCurtain(), 1);
    EXPECT_EQ(g_endCurtain, 76);
}

TEST_F(EndingTest, CreditsRunForThreeThousandTwoHundredFrames) {
    for (int32_t f = 1; f <= 3199; ++f) ASSERT_EQ(Step(), 1);
    EXPECT_EQ(g_endCurtain, -30);
    EXPECT_FLOAT_EQ(g_endCreditsY, -1099.5f);
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(g_endCurtain, -29);
    EXPECT_FLOAT_EQ(g_endCreditsY, -1100.0f);
    // 3200 frames moved the background 3200 px: five whole turns.
    EXPECT_EQ(g_endScrollX, 640);
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(g_endScrollX, 1);
}

TEST_F(EndingTest, ReturnInTheFirstFrameReachesTheTitle181FramesLater) {
    ASSERT_EQ(Step({DIK_RETURN}), 1);
    int32_t frames = 1;
    while (g_scene == SCENE_ENDING && frames < 400) {
        ASSERT_EQ(Step(), 1);  // released: the fade goes on
        ++frames;
    }
    EXPECT_EQ(frames, 181);
    EXPECT_NE(g_surfObj, nullptr);  // the title's own sheets
    EXPECT_EQ(g_scene, SCENE_TITLE);
}

TEST_F(EndingTest, LossDuringTheCurtainRestoresEverySheet) {
    g_endCreditsY = -1099.5f;  // the curtain starts with the next frame
    for (int32_t f = 0; f < 60; ++f) ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Shown(320, 240), game_test::ENDING_FINAL);
    HeadlessRequestLoss();
    ASSERT_EQ(Step(), 1);
    bool restored = false;
    for (const std::string& line : HeadlessTraceLines()) {
        restored |= line.find("restore") != std::string::npos;
    }
    EXPECT_TRUE(restored);
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Shown(320, 240), game_test::ENDING_FINAL);
    EXPECT_EQ(Shown(320, 0), game_test::ENDING_FINAL);
    EXPECT_EQ(Shown(320, 479), game_test::ENDING_FINAL);
}

}  // namespace
