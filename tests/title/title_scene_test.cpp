// The title as the program runs it on the headless backend: start, fade in, every page
// opened and left again, quit; and a start-up without one of the title's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/input.h"
#include "shell/shell.h"
#include "title/title_fixture.h"
#include "title/title_state.h"

using namespace title_test;

namespace {

// One key press, made once the title is active on `page`.
struct Press {
    int8_t page;
    uint8_t key;
};

const Press TOUR[] = {
    {PAGE_MAIN, DIK_DOWN},     {PAGE_MAIN, DIK_RETURN},                                  // options
    {PAGE_OPTIONS, DIK_DOWN},  {PAGE_OPTIONS, DIK_RETURN},                               // volume
    {PAGE_VOLUME, DIK_RETURN},                                                           // back
    {PAGE_OPTIONS, DIK_DOWN},  {PAGE_OPTIONS, DIK_RETURN},                               // joystick
    {PAGE_JOYSTICK, DIK_DOWN}, {PAGE_JOYSTICK, DIK_DOWN},  {PAGE_JOYSTICK, DIK_RETURN},  // back
    {PAGE_OPTIONS, DIK_DOWN},  {PAGE_OPTIONS, DIK_RETURN},  // high scores
    {PAGE_SCORES, DIK_RETURN},                              // back
    {PAGE_OPTIONS, DIK_DOWN},  {PAGE_OPTIONS, DIK_RETURN},  // back to the main menu
    {PAGE_MAIN, DIK_UP},       {PAGE_MAIN, DIK_RETURN},     // quit
};

// What the driver saw, for the test to check afterwards.
struct Seen {
    size_t next = 0;       // next press of the tour
    bool released = true;  // the previous frame had no key held
    int8_t lastState = -1;
    uint32_t frames = 0;
    std::vector<std::string> failures;
    std::vector<int8_t> pagesShown;  // page on each return to the active state
    PaletteEntry firstWhite = {};
    PaletteEntry activeWhite = {};
    bool lossRequested = false;
};
Seen s_seen;

uint8_t Shown(int32_t x, int32_t y) { return HeadlessFramePixels()[y * 640 + x]; }

void ExpectShown(const char* what, int32_t x, int32_t y, uint8_t expected) {
    if (Shown(x, y) != expected) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: pixel (%d, %d) is %d, expected %d", what, x, y,
                      Shown(x, y), expected);
        s_seen.failures.push_back(line);
    }
}

// A few pixels of each page as presented, once the page is wholly shown.
void CheckPage(int8_t page) {
    // The cursor piece {1, 299, 26, 327}: its sheet point (11, 309).
    const uint8_t cursor = ObjectPixel(11, 309);
    switch (page) {
        case PAGE_MAIN:
            ExpectShown("main picture", 5, 470, PICTURE_INDEX);
            // See-through pixels of the start and quit items, solid or dimmed.
            ExpectShown("start key pixel", 400, 318, PICTURE_INDEX);
            ExpectShown("quit key pixel", 400, 427, PICTURE_INDEX);
            // The chosen item solid, the others a quarter over the picture.
            if (g_mainCursor == 0) {
                ExpectShown("start solid", 450, 317, ObjectPixel(51, 61));
                ExpectShown("quit dimmed", 410, 417,
                            g_alphaT25[ObjectPixel(11, 98) * 256 + PICTURE_INDEX]);
            } else {
                ExpectShown("quit solid", 410, 417, ObjectPixel(11, 98));
                ExpectShown("start dimmed", 450, 317,
                            g_alphaT25[ObjectPixel(51, 61) * 256 + PICTURE_INDEX]);
            }
            break;
        case PAGE_OPTIONS:
            ExpectShown("options cursor", 125, 130 + 50 * g_optionsCursor, cursor);
            ExpectShown("joystick item solid", 190, 230, ObjectPixel(51, 225));
            break;
        case PAGE_SCORES:
            // Row 0 holds 42: five zeros, then 4 and 2.
            ExpectShown("score 0, digit 0", 290, 110, ObjectPixel(121, 98));
            ExpectShown("score 0, digit 5", 280 + 32 * 5 + 10, 110, ObjectPixel(121 + 84, 98));
            ExpectShown("score 0, digit 6", 280 + 32 * 6 + 10, 110, ObjectPixel(121 + 42, 98));
            // Row 1 holds -5: the minus sign's rectangle by the same formula, {48, 88, ...}.
            ExpectShown("score 1, sign", 290, 180, ObjectPixel(58, 98));
            ExpectShown("rank 4 label", 150, 100 + 70 * 4 + 10, ObjectPixel(333, 102));
            break;
        case PAGE_VOLUME:
            // Both knobs at level 211: left edge x 451.
            ExpectShown("music knob", 457, 208, ObjectPixel(399, 135));
            ExpectShown("effect knob", 457, 268, ObjectPixel(399, 135));
            ExpectShown("volume cursor", 145, 210, cursor);
            break;
        case PAGE_JOYSTICK:
            ExpectShown("button for Z", 490, 175, ObjectPixel(212 + 25 * g_joyButtonZ, 359));
            ExpectShown("button for C", 490, 235, ObjectPixel(212 + 25 * g_joyButtonC, 359));
            ExpectShown("joystick cursor", 125, 180, cursor);
            break;
        default:
            break;
    }
}

void DriveTour() {
    s_seen.frames++;
    if (s_seen.frames == 1) {
        s_seen.firstWhite = HeadlessFramePalette()[WHITE_INDEX];
    }
    const bool becameActive = g_titleState == TITLE_ACTIVE && s_seen.lastState != TITLE_ACTIVE;
    s_seen.lastState = g_titleState;
    if (becameActive) {
        if (s_seen.pagesShown.empty()) {
            s_seen.activeWhite = HeadlessFramePalette()[WHITE_INDEX];
        }
        s_seen.pagesShown.push_back(g_titlePage);
        CheckPage(g_titlePage);
        // Lose the display once, on the volume page: the restored sheets must draw alike.
        if (g_titlePage == PAGE_VOLUME && !s_seen.lossRequested) {
            HeadlessRequestLoss();
            s_seen.lossRequested = true;
        }
    }
    // Keys act only while active, so a latch set on the last page clears only on an active
    // frame with the key up: every press follows one such frame.
    uint8_t keys[256] = {};
    if (!s_seen.released || becameActive) {
        s_seen.released = true;
    } else if (g_titleState == TITLE_ACTIVE && s_seen.next < std::size(TOUR)) {
        const Press& p = TOUR[s_seen.next];
        if (p.page != g_titlePage) {
            s_seen.failures.push_back("press " + std::to_string(s_seen.next) + " met page " +
                                      std::to_string(g_titlePage));
        }
        keys[p.key] = 0x80;
        s_seen.next++;
        s_seen.released = false;
    }
    HeadlessSetKeys(keys);
    if (s_seen.frames > 5000) {
        HeadlessPushEvent(BACKEND_EVENT_CLOSE);  // a runaway tour still ends
    }
}

class TitleSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Create();
        HeadlessReset();
        ResetTitleToProgramStart();
        s_seen = Seen();
    }
    void TearDown() override { folder_.Remove(); }
    TitleFolder folder_;
};

TEST_F(TitleSceneTest, TourOfEveryPageThenQuit) {
    WriteBytes("score.dat",
               {42, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    JoystickState centred = {};
    HeadlessSetJoystick(&centred);
    HeadlessSetFrameHook(DriveTour);

    EXPECT_EQ(RunGame(), 0);

    for (const std::string& f : s_seen.failures) {
        ADD_FAILURE() << f;
    }
    EXPECT_EQ(s_seen.next, std::size(TOUR));
    const std::vector<int8_t> pages = {PAGE_MAIN,    PAGE_OPTIONS,  PAGE_VOLUME,
                                       PAGE_OPTIONS, PAGE_JOYSTICK, PAGE_OPTIONS,
                                       PAGE_SCORES,  PAGE_OPTIONS,  PAGE_MAIN};
    EXPECT_EQ(s_seen.pagesShown, pages);
    // The fade-in: a thirtieth of white on the first frame, white once active.
    EXPECT_EQ(s_seen.firstWhite.red, 8);
    EXPECT_EQ(s_seen.firstWhite.blue, 8);
    EXPECT_EQ(s_seen.activeWhite.red, 255);
    EXPECT_EQ(s_seen.activeWhite.green, 255);

    const std::vector<std::string>& lines = HeadlessTraceLines();
    std::vector<std::string> sounds;
    for (const std::string& t : TraceTexts()) {
        if (t.rfind("se play", 0) == 0 || t.rfind("music play", 0) == 0) {
            sounds.push_back(t);
        }
    }
    // The music starts on the fade's 31st frame (frame 30 counted from 0).
    EXPECT_NE(std::find(lines.begin(), lines.end(), "30 music play 0"), lines.end());
    EXPECT_EQ(CountTrace("music play 0"), 1);
    EXPECT_EQ(CountTrace("restore"), 1);
    EXPECT_EQ(CountTrace("se play 2"), 9);  // every RETURN of the tour confirmed
    EXPECT_EQ(CountTrace("se play 3"), 8);  // every page but the quit opened
    EXPECT_EQ(CountTrace("se play 1"), 8);
    EXPECT_GE(CountTrace("write score.dat"), 1);
    EXPECT_EQ(TraceTexts().back(), "exit 0");
    EXPECT_TRUE(HeadlessMessages().empty());

    // The scores go back to the file unchanged.
    FILE* f = std::fopen("score.dat", "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[32];
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(bytes[0], 42);
    EXPECT_EQ(bytes[4], 0xFB);
}

TEST_F(TitleSceneTest, MissingFileShowsItsMessageAndEnds) {
    struct Case {
        const char* file;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {"image/title.bmp", "title.bmpが読み込めませんでした", "読み込みエラー"},
        {"image/titleObject.bmp", "titleObject.bmpが読み込めませんでした", "読み込みエラー"},
        {"image/kuro.bmp", "kuro.bmpが読み込めませんでした", "読み込みエラー"},
        {"oto/tururu_u.wav", "ファイルからのセグメントのロードに失敗", nullptr},
        {"oto/title.MID", "ファイルからのセグメントのロードに失敗", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        folder_.Remove();
        folder_.Create();
        HeadlessReset();
        ASSERT_EQ(std::remove(c.file), 0);
        EXPECT_EQ(RunGame(), 0);
        ASSERT_EQ(HeadlessMessages().size(), 1u);
        EXPECT_EQ(HeadlessMessages()[0].text, c.text);
        if (c.caption != nullptr) {
            EXPECT_EQ(HeadlessMessages()[0].caption, c.caption);
        }
        EXPECT_EQ(HeadlessPresentCount(), 0u);
        // A start that never read the scores does not write them.
        FILE* f = std::fopen("score.dat", "rb");
        EXPECT_EQ(f, nullptr);
        if (f != nullptr) {
            std::fclose(f);
        }
    }
}

}  // namespace
