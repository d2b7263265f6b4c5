// The real program's window on an X server with no window manager (Xvfb, 1920 x 1080): full
// screen covers the screen, also after Alt+Enter twice; a window scale too large for the screen
// is lowered with one line; a sharp window asks never to be made smaller than the picture.
// Skipped only where Xvfb cannot start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/real_window.h"

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const Geometry& o) const {
        return x == o.x && y == o.y && w == o.w && h == o.h;
    }
};

std::string Show(const Geometry& g) {
    return std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

// From xwininfo's lines.
Geometry ParseGeometry(const std::string& info) {
    Geometry g;
    auto field = [&](const char* name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.w = field("Width:");
    g.h = field("Height:");
    return g;
}

class RealWindowEdges : public real_window::RealWindowTest {
protected:
    // Starts the game with these variables set, then waits for its window, found by the
    // game's pid once the title is running (its music starts: the window is final by then,
    // SDL may have made it anew for a renderer).
    void StartGameAndFindWindow(const std::vector<std::pair<std::string, std::string>>& env) {
        Budget(150);
        ASSERT_NO_FATAL_FAILURE(StartGame(env));
        ASSERT_TRUE(WaitForTrace("music play 0")) << Diagnostics();
        ASSERT_TRUE(WaitFor([&] {
            window_ = VisibleWindowOfGame();
            return window_ != 0;
        })) << Diagnostics();
    }

    std::string Err() { return real_window::ReadText(ErrPath()); }
    std::string Id() { return std::to_string(window_); }
    Geometry WindowGeometry() { return ParseGeometry(WindowInfo()); }

    // Polls the window's geometry until it is `want` (at most 10 s); returns the last seen.
    Geometry WaitForGeometry(const Geometry& want) {
        Geometry seen = WindowGeometry();
        const auto until = real_window::Clock::now() + std::chrono::seconds(10);
        while (!(seen == want) && real_window::Clock::now() < until && RemainingMs() > 0) {
            real_window::SleepMs(100);
            seen = WindowGeometry();
        }
        return seen;
    }
};

TEST_F(RealWindowEdges, FullScreenWithoutWindowManagerCoversTheScreen) {
    if (!StartXvfb("1920x1080x24"))
        GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(StartGameAndFindWindow({}));
    const Geometry screen = {0, 0, 1920, 1080};
    Geometry seen = WaitForGeometry(screen);
    ASSERT_EQ(Show(seen), Show(screen)) << Err();

    // Alt+Enter: a window of the largest whole scale that fits, centred; again: full screen.
    X("xdotool mousemove 960 540");
    X("xdotool key --window " + Id() + " alt+Return");
    const Geometry windowed = {320, 60, 1280, 960};
    seen = WaitForGeometry(windowed);
    EXPECT_EQ(Show(seen), Show(windowed)) << Err();
    X("xdotool mousemove 960 540");
    X("xdotool key --window " + Id() + " alt+Return");
    seen = WaitForGeometry(screen);
    EXPECT_EQ(Show(seen), Show(screen)) << Err();
}

TEST_F(RealWindowEdges, WindowScaleTooLargeForTheScreenIsLoweredWithOneLine) {
    if (!StartXvfb("1920x1080x24"))
        GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(
        StartGameAndFindWindow({{"ZEBUN_WINDOWED", "1"}, {"ZEBUN_WINDOW_SCALE", "3"}}));
    const Geometry want = {320, 60, 1280, 960};
    const Geometry seen = WaitForGeometry(want);
    EXPECT_EQ(Show(seen), Show(want)) << Err();
    const std::string err = Err();
    EXPECT_EQ(Count(err, "window scale"), 1) << err;
    EXPECT_NE(err.find("window scale of 3 is larger than the screen (1920 x 1080); using 2"),
              std::string::npos)
        << err;
    // Sharp scaling: the window asks never to be smaller than the picture.
    const std::string hints = X("xprop -id " + Id() + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
}

}  // namespace
