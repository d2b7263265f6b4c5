// The title frame driven key by key on the headless backend: latches, cursors, volumes,
// the joystick item and the actions behind the closing wipe.
#include "title/title_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "render/blit.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "title/title.h"
#include "title/title_fixture.h"
#include "title/title_pages.h"
#include "title/title_state.h"
#include "world/difficulty.h"

using namespace title_test;

namespace {

class TitleFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Create();
        HeadlessReset();
        ResetTitleToProgramStart();
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("title test"), 1);
        ASSERT_EQ(InitSystems(), 1);
        g_scene = SCENE_TITLE;
        ASSERT_EQ(TitleInit(), 1);
        HeadlessClearTrace();
    }
    void TearDown() override {
        TitleRelease();
        Shutdown();
        BackendShutdown();
        folder_.Remove();
    }
    // One frame with exactly these keys held.
    static int32_t Step(std::initializer_list<uint8_t> held = {}) {
        uint8_t keys[256] = {};
        for (uint8_t k : held) {
            keys[k] = 0x80;
        }
        HeadlessSetKeys(keys);
        return TitleFrame();
    }
    static void BecomeActive() {
        for (int32_t i = 0; i < 31; i++) {
            Step();
        }
        ASSERT_EQ(g_titleState, TITLE_ACTIVE);
    }
    // An active page with every key up and latched clear.
    static void ShowPage(int8_t page) {
        g_titlePage = page;
        g_titleState = TITLE_ACTIVE;
        Step();
        HeadlessClearTrace();
    }
    static uint8_t BackPixel(int32_t x, int32_t y) {
        return g_surfBack->pixels[y * g_surfBack->pitch + x];
    }

    TitleFolder folder_;
};

TEST_F(TitleFrameTest, FadeInEndsOnThe31stFrameAndStartsTheMusic) {
    for (int32_t frame = 1; frame <= 30; frame++) {
        Step({DIK_DOWN});  // keys do nothing yet
        ASSERT_EQ(g_titleState, TITLE_FADING_IN) << "frame " << frame;
    }
    EXPECT_EQ(CountTrace("music play 0"), 0);
    Step({DIK_DOWN});
    EXPECT_EQ(g_titleState, TITLE_ACTIVE);
    EXPECT_EQ(CountTrace("music play 0"), 1);
    EXPECT_EQ(g_mainCursor, 0);
    // The key held through the fade acts on the first active frame.
    Step({DIK_DOWN});
    EXPECT_EQ(g_mainCursor, 1);
}

TEST_F(TitleFrameTest, ReturnConfirmsOncePerPress) {
    BecomeActive();
    g_mainCursor = 1;  // options
    for (int32_t i = 0; i < 300; i++) {
        Step({DIK_RETURN});
    }
    EXPECT_EQ(g_titlePage, PAGE_OPTIONS);
    EXPECT_EQ(g_titleState, TITLE_ACTIVE);
    EXPECT_EQ(CountTrace("se play 2"), 1);
    EXPECT_EQ(CountTrace("se play 3"), 1);

    g_optionsCursor = 3;
    Step({DIK_RETURN});  // still the first press
    EXPECT_EQ(g_titleState, TITLE_ACTIVE);
    Step();
    Step({DIK_RETURN});
    EXPECT_EQ(g_titleState, TITLE_WIPING_OUT);
    EXPECT_EQ(CountTrace("se play 2"), 2);
}

TEST_F(TitleFrameTest, StateIsTestedOncePerFrame) {
    BecomeActive();
    HeadlessClearTrace();
    // RETURN and DOWN together on "start": both act, and the wipe's first step runs now.
    Step({DIK_RETURN, DIK_DOWN});
    EXPECT_EQ(g_titleState, TITLE_WIPING_OUT);
    EXPECT_EQ(g_mainCursor, 1);
    EXPECT_EQ(g_wipeOutStep, WIPE_OUT_REST + 1);
    std::vector<std::string> trace = TraceTexts();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "se play 2");
    EXPECT_EQ(trace[1], "se play 1");

    int32_t frames = 1;
    while (g_titleState == TITLE_WIPING_OUT) {
        ASSERT_LT(frames, 500);
        Step({DIK_UP});  // ignored while wiping
        frames++;
    }
    EXPECT_EQ(frames, 107);
    EXPECT_EQ(g_mainCursor, 1);
    // The options action opened its page; its wipe-in starts on the next frame.
    EXPECT_EQ(g_titlePage, PAGE_OPTIONS);
    EXPECT_EQ(g_titleState, TITLE_WIPING_IN);
    EXPECT_EQ(g_wipeInStep, WIPE_IN_REST);
    frames = 0;
    while (g_titleState == TITLE_WIPING_IN) {
        ASSERT_LT(frames, 500);
        Step();
        frames++;
    }
    EXPECT_EQ(frames, 46);
    EXPECT_EQ(g_titleState, TITLE_ACTIVE);
}

TEST_F(TitleFrameTest, CursorsWrapOnEveryPage) {
    struct Case {
        int8_t page;
        uint8_t key;
        int8_t from;
        int8_t to;
    };
    const Case cases[] = {
        {PAGE_MAIN, DIK_UP, 0, 2},       {PAGE_MAIN, DIK_DOWN, 2, 0},
        {PAGE_MAIN, DIK_DOWN, 0, 1},     {PAGE_OPTIONS, DIK_UP, 0, 4},
        {PAGE_OPTIONS, DIK_DOWN, 4, 0},  {PAGE_VOLUME, DIK_UP, 0, 1},
        {PAGE_VOLUME, DIK_DOWN, 1, 0},   {PAGE_JOYSTICK, DIK_UP, 0, 2},
        {PAGE_JOYSTICK, DIK_DOWN, 2, 0},
    };
    int8_t* cursors[5] = {&g_mainCursor, &g_optionsCursor, nullptr, &g_volumeCursor,
                          &g_joystickCursor};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << int{c.page} << " key " << int{c.key});
        ShowPage(c.page);
        *cursors[c.page] = c.from;
        Step({c.key});
        Step({c.key});  // held: no second move
        EXPECT_EQ(*cursors[c.page], c.to);
        EXPECT_EQ(CountTrace("se play 1"), 1);
    }
    // The high-score page has no cursor: no move, no sound.
    ShowPage(PAGE_SCORES);
    Step({DIK_UP});
    Step();
    Step({DIK_DOWN});
    EXPECT_EQ(CountTrace("se play 1"), 0);
}

TEST(TitleVolume, LevelToHundredthsOfADecibel) {
    const int32_t cases[][2] = {{0, -9600}, {1, -3360}, {200, -176}, {211, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeFromLevel(c[0]), c[1]) << "level " << c[0];
    }
}

TEST_F(TitleFrameTest, HeldSideKeyStepsTheLevelOncePerFrame) {
    struct Case {
        int8_t row;
        uint8_t key;
        int32_t from;
        int32_t frames;
        int32_t to;
        const char* lastVolume;
        int32_t samples;  // effect samples after the key is let go
    };
    const Case cases[] = {
        {0, DIK_LEFT, 211, 1, 210, "volume music -16", 0},
        {0, DIK_LEFT, 211, 211, 0, "volume music -9600", 0},
        {0, DIK_LEFT, 3, 10, 0, "volume music -9600", 0},
        {0, DIK_RIGHT, 1, 1, 2, "volume music -3344", 0},
        {1, DIK_RIGHT, 205, 10, 211, "volume se 0", 1},
        {1, DIK_LEFT, 2, 1, 1, "volume se -3360", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << int{c.row} << " from " << c.from);
        ShowPage(PAGE_VOLUME);
        g_volumeCursor = c.row;
        int32_t* level = c.row == 0 ? &g_musicLevel : &g_effectLevel;
        *level = c.from;
        for (int32_t i = 0; i < c.frames; i++) {
            Step({c.key});
            // Applied in the same frame, one line per frame.
            EXPECT_EQ(static_cast<int32_t>(TraceTexts().size()), i + 1);
        }
        EXPECT_EQ(*level, c.to);
        EXPECT_EQ(TraceTexts().back(), c.lastVolume);
        EXPECT_EQ(c.row == 0 ? g_musicVolumeSetting : g_effectVolumeSetting, VolumeFromLevel(c.to));
        EXPECT_EQ(CountTrace("se play 0"), 0);
        Step();
        Step();
        EXPECT_EQ(CountTrace("se play 0"), c.samples);
        if (c.samples) {
            // The sample comes after the volume it demonstrates.
            EXPECT_EQ(TraceTexts().back(), "se play 0");
        }
    }
}

TEST_F(TitleFrameTest, SideKeysSwitchThePopupsOncePerPress) {
    ShowPage(PAGE_OPTIONS);
    g_popupsOn = 0;
    for (int32_t i = 0; i < 5; i++) {
        Step({DIK_LEFT});
    }
    EXPECT_EQ(g_popupsOn, 1);
    Step();
    Step({DIK_RIGHT});
    Step({DIK_RIGHT});
    EXPECT_EQ(g_popupsOn, 0);
    // Not on another item.
    g_optionsCursor = 1;
    Step();
    Step({DIK_LEFT});
    EXPECT_EQ(g_popupsOn, 0);
    EXPECT_EQ(TraceTexts().size(), 0u);
}

// LEFT and RIGHT on START step the level once a press, with no wrap and no sound; on the
// other items they do nothing.
TEST_F(TitleFrameTest, SideKeysOnStartSwitchTheLevel) {
    ShowPage(PAGE_MAIN);
    ASSERT_EQ(g_difficulty, DIFFICULTY_NORMAL);
    const struct {
        int8_t cursor;
        uint8_t key;
        int8_t level;  // after the press
    } presses[] = {
        {0, DIK_RIGHT, DIFFICULTY_HARD},  {0, DIK_RIGHT, DIFFICULTY_HARD},
        {0, DIK_LEFT, DIFFICULTY_NORMAL}, {0, DIK_LEFT, DIFFICULTY_EASY},
        {0, DIK_LEFT, DIFFICULTY_EASY},   {1, DIK_RIGHT, DIFFICULTY_EASY},
        {2, DIK_RIGHT, DIFFICULTY_EASY},  {0, DIK_RIGHT, DIFFICULTY_NORMAL},
    };
    for (const auto& p : presses) {
        g_mainCursor = p.cursor;
        for (int32_t i = 0; i < 5; i++) Step({p.key});  // held: once
        Step();
        EXPECT_EQ(g_difficulty, p.level) << "cursor " << int{p.cursor};
    }
    EXPECT_EQ(TraceTexts().size(), 0u);
    g_difficulty = DIFFICULTY_NORMAL;
}

// The label beside START shows the level, whichever item is chosen, and is all of the main
// page that changes with it.
TEST_F(TitleFrameTest, TheLevelsLabelIsTheOnlyChangeOfTheMainPage) {
    std::vector<std::vector<uint8_t>> pages;
    for (int8_t cursor : {0, 1}) {
        for (int8_t level : {DIFFICULTY_EASY, DIFFICULTY_NORMAL, DIFFICULTY_HARD}) {
            SCOPED_TRACE(std::string(DifficultyName(level)) + (cursor ? " dimmed" : " solid"));
            g_difficulty = level;
            g_mainCursor = cursor;
            g_wavePhase = 0;  // the logo's wave at the same point every time
            ShowPage(PAGE_MAIN);
            const Rect& label = LEVEL_LABELS[level];
            const uint8_t piece = ObjectPixel(label.left + 10, label.top + 10);
            EXPECT_EQ(BackPixel(LEVEL_LABEL_X + 10, LEVEL_LABEL_Y + 10), piece);
            std::vector<uint8_t> page;
            for (int32_t y = 0; y < 480; y++) {
                for (int32_t x = 0; x < 640; x++) {
                    const bool inLabel = x >= LEVEL_LABEL_X && y >= LEVEL_LABEL_Y &&
                                         x < LEVEL_LABEL_X + label.right - label.left &&
                                         y < LEVEL_LABEL_Y + label.bottom - label.top;
                    page.push_back(inLabel ? 0 : BackPixel(x, y));
                }
            }
            pages.push_back(page);
        }
    }
    for (size_t i : {1, 2}) EXPECT_TRUE(pages[i] == pages[0]) << i;
    for (size_t i : {4, 5}) EXPECT_TRUE(pages[i] == pages[3]) << i;
    g_difficulty = DIFFICULTY_NORMAL;
}

// Easy's and Hard's tables say whose they are beside the heading; Normal's page is as it was,
// and the label is the only difference.
TEST_F(TitleFrameTest, TheScoresPageNamesAnotherLevelsTable) {
    std::vector<uint8_t> pages[DIFFICULTY_COUNT];
    for (int8_t level : {DIFFICULTY_EASY, DIFFICULTY_NORMAL, DIFFICULTY_HARD}) {
        SCOPED_TRACE(DifficultyName(level));
        SelectScoreTable(level);
        g_scrollBgX = 0;  // the tile at the same place every time
        g_scrollBgY = 0;
        ShowPage(PAGE_SCORES);
        const Rect& label = LEVEL_LABELS[level];
        const uint8_t piece = ObjectPixel(label.left + 10, label.top + 10);
        const uint8_t shown = BackPixel(SCORES_LABEL_X + 10, SCORES_LABEL_Y + 10);
        if (level == DIFFICULTY_NORMAL) {
            EXPECT_NE(shown, piece) << "Normal's page names its level";
        } else {
            EXPECT_EQ(shown, piece);
        }
        for (int32_t y = 0; y < 480; y++) {
            for (int32_t x = 0; x < 640; x++) {
                const bool inLabel = x >= SCORES_LABEL_X && y >= SCORES_LABEL_Y &&
                                     x < SCORES_LABEL_X + label.right - label.left &&
                                     y < SCORES_LABEL_Y + label.bottom - label.top;
                pages[level].push_back(inLabel ? 0 : BackPixel(x, y));
            }
        }
    }
    EXPECT_TRUE(pages[DIFFICULTY_EASY] == pages[DIFFICULTY_NORMAL]);
    EXPECT_TRUE(pages[DIFFICULTY_HARD] == pages[DIFFICULTY_NORMAL]);
    SelectScoreTable(DIFFICULTY_NORMAL);
}

TEST_F(TitleFrameTest, JoystickItemNeedsAJoystick) {
    // Screen point (190, 230) shows sheet point (51, 225) of the item {1, 215, 206, 242}
    // drawn at (140, 220), over the unscrolled tile.
    const uint8_t solid = ObjectPixel(51, 225);
    const uint8_t dimmed = g_alphaT25[solid * 256 + TilePixel(190, 230)];
    ASSERT_NE(solid, dimmed);
    struct Case {
        int32_t present;
        uint8_t pixel;
        int8_t stateAfterReturn;
        int32_t confirms;
    };
    const Case cases[] = {
        {0, dimmed, TITLE_ACTIVE, 0},
        {1, solid, TITLE_WIPING_OUT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        // The input picks a joystick up or drops it at every read.
        JoystickState centred = {};
        HeadlessSetJoystick(c.present ? &centred : nullptr);
        ShowPage(PAGE_OPTIONS);
        g_optionsCursor = 2;
        g_scrollBgX = 0;
        g_scrollBgY = 0;
        Step({DIK_RETURN});
        EXPECT_EQ(BackPixel(190, 230), c.pixel);
        EXPECT_EQ(g_titleState, c.stateAfterReturn);
        EXPECT_EQ(CountTrace("se play 2"), c.confirms);
        g_wipeOutStep = WIPE_OUT_REST;
    }
}

TEST_F(TitleFrameTest, ActionsBehindTheClosingWipe) {
    struct Case {
        int8_t page;
        int8_t cursor;  // of that page
        int8_t nextPage;
        int8_t mainCursorAfter;
        int8_t optionsCursorAfter;
    };
    // The options cursor is 3 on entry unless the case sets it.
    const Case cases[] = {
        {PAGE_MAIN, 1, PAGE_OPTIONS, 1, 3},
        {PAGE_OPTIONS, 1, PAGE_VOLUME, 2, 1},
        {PAGE_OPTIONS, 2, PAGE_JOYSTICK, 2, 2},
        {PAGE_OPTIONS, 3, PAGE_SCORES, 2, 3},
        {PAGE_OPTIONS, 4, PAGE_MAIN, 0, 0},
        // Reached by RETURN with UP or DOWN in one frame: the options page comes back.
        {PAGE_OPTIONS, 0, PAGE_OPTIONS, 2, 0},
        {PAGE_SCORES, 0, PAGE_OPTIONS, 2, 3},
        {PAGE_VOLUME, 1, PAGE_OPTIONS, 2, 3},
        {PAGE_JOYSTICK, 2, PAGE_OPTIONS, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << int{c.page} << " cursor " << int{c.cursor});
        HeadlessClearTrace();
        g_titlePage = c.page;
        g_mainCursor = 2;
        g_optionsCursor = 3;
        g_volumeCursor = 0;
        g_joystickCursor = 0;
        int8_t* cursors[5] = {&g_mainCursor, &g_optionsCursor, nullptr, &g_volumeCursor,
                              &g_joystickCursor};
        if (cursors[c.page] != nullptr) {
            *cursors[c.page] = c.cursor;
        }
        g_titleState = TITLE_WIPING_OUT;
        g_wipeOutStep = 76;  // the next step completes the wipe
        EXPECT_EQ(Step(), 1);
        EXPECT_EQ(g_titlePage, c.nextPage);
        EXPECT_EQ(g_titleState, TITLE_WIPING_IN);
        EXPECT_EQ(g_wipeOutStep, WIPE_OUT_REST);
        EXPECT_EQ(g_mainCursor, c.mainCursorAfter);
        EXPECT_EQ(g_optionsCursor, c.optionsCursorAfter);
        EXPECT_EQ(g_volumeCursor, 0);
        EXPECT_EQ(g_joystickCursor, 0);
        EXPECT_EQ(CountTrace("se play 3"), 1);
        // Back to rest for the next case.
        g_titleState = TITLE_ACTIVE;
        g_wipeInStep = WIPE_IN_REST;
    }
}

TEST_F(TitleFrameTest, QuitReleasesTheSceneWithoutPresenting) {
    BecomeActive();
    g_mainCursor = 2;
    std::memset(g_surfBack->pixels, 77, static_cast<size_t>(g_surfBack->pitch) * 480);
    Step({DIK_RETURN});
    int32_t result = 1;
    int32_t frames = 1;
    while (result == 1 && frames < 500) {
        result = Step();
        frames++;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frames, 107);
    EXPECT_EQ(g_surfBg, nullptr);
    EXPECT_EQ(g_surfObj, nullptr);
    EXPECT_EQ(g_surfWork, nullptr);
    EXPECT_EQ(g_surfBlack, nullptr);
    EXPECT_EQ(g_palette, nullptr);
    EXPECT_EQ(g_seSlot[0], nullptr);
    EXPECT_EQ(g_bgmSlot[0], nullptr);
    // The last picture presented is the one before the wipe finished; not all black.
    EXPECT_NE(BackPixel(320, 240), 77);
    TitleRelease();  // a second release does nothing
}

TEST_F(TitleFrameTest, StartHandsOverToTheGameInTheSameFrame) {
    BecomeActive();
    Step({DIK_RETURN});
    int32_t frames = 1;
    while (g_scene == SCENE_TITLE && frames < 500) {
        Step();
        frames++;
    }
    EXPECT_EQ(frames, 107);
    EXPECT_EQ(g_scene, SCENE_GAME);
    EXPECT_EQ(g_titleState, TITLE_STARTING);
    // The wiped, black picture was presented before the game's init ran.
    for (int32_t y = 0; y < 480; y += 7) {
        for (int32_t x = 0; x < 640; x += 5) {
            ASSERT_EQ(BackPixel(x, y), 0) << x << "," << y;
        }
    }
    EXPECT_EQ(CountTrace("se play 2"), 1);
    EXPECT_EQ(CountTrace("se play 3"), 0);
    g_sceneRelease[SCENE_GAME] = GameRelease;
}

TEST_F(TitleFrameTest, ReturningToTheTitleKeepsTheSettings) {
    BecomeActive();
    g_musicLevel = 200;
    g_effectLevel = 3;
    g_popupsOn = 1;
    g_musicVolumeSetting = VolumeFromLevel(200);
    g_titlePage = PAGE_VOLUME;
    g_volumeCursor = 1;
    g_optionsCursor = 2;
    g_scrollBgX = 100;
    TitleRelease();
    ASSERT_EQ(TitleInit(), 1);
    EXPECT_EQ(g_musicLevel, 200);
    EXPECT_EQ(g_effectLevel, 3);
    EXPECT_EQ(g_popupsOn, 1);
    EXPECT_EQ(g_musicVolumeSetting, -176);
    EXPECT_EQ(g_titleState, TITLE_FADING_IN);
    EXPECT_EQ(g_titlePage, PAGE_MAIN);
    EXPECT_EQ(g_volumeCursor, 0);
    EXPECT_EQ(g_optionsCursor, 0);
    EXPECT_EQ(g_scrollBgX, 0);
}

}  // namespace
