// The real program in a real X window (Xvfb): the window and its title, keys from the X
// server start a game and move the character, and closing the window ends the program
// through the normal shutdown. Skipped only where Xvfb cannot start.
#include <gtest/gtest.h>

#include <string>

#include "support/real_window.h"

namespace {

using real_window::DifferentPixels;
using real_window::Picture;
using real_window::SleepMs;

class RealWindow : public real_window::RealWindowTest {
protected:
    // Holds a key until the top of the character's column differs from `before`, then a
    // little longer; returns the last screenshot.
    Picture HoldUntilChanged(const std::string& key, const Picture& before,
                             const std::string& name) {
        X("xdotool keydown " + key);
        Picture now;
        WaitFor(
            [&] {
                now = Screenshot(name);
                return DifferentPixels(before, now, 110, 0, 80, 60) > 600;
            },
            200);
        SleepMs(500);
        X("xdotool keyup " + key);
        return Screenshot(name);
    }
};

TEST_F(RealWindow, KeysPlayAndClosingTheWindowSavesTheScores) {
    // The whole test, on a loaded machine with a sanitizer build, well inside ctest's 300 s.
    Budget(240);
    if (!StartXvfb()) GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(StartGame());

    // The title's music starts once the window, its renderer and the title are up.
    ASSERT_TRUE(WaitForTrace("music play 0")) << Diagnostics();
    ASSERT_TRUE(WaitForWindow(640, 480))
        << "no window of the game's process viewable at 640 x 480" << Diagnostics();
    const std::string id = std::to_string(window_);
    EXPECT_NE(X("xprop -id " + id + " _NET_WM_NAME").find("\"ぜぶん！！\""), std::string::npos)
        << X("xprop -id " + id + " _NET_WM_NAME WM_NAME");

    // Keys go to the window under the pointer (there is no window manager).
    X("xdotool mousemove --window " + id + " 320 240");
    X("xdotool windowfocus " + id);
    SleepMs(500);
    const Picture title = Screenshot("title");
    ASSERT_EQ(title.width, 640u) << Diagnostics();

    // Keys are held until the game shows it took them: the game reads a snapshot of the keys
    // each frame, and a slow machine (or a sanitizer build) runs fewer frames a second.
    X("xdotool keydown Return");  // start: the confirm sound, the closing wipe, the game
    const bool confirmed = WaitForTrace(" se play 2");
    X("xdotool keyup Return");
    ASSERT_TRUE(confirmed) << Diagnostics();
    ASSERT_TRUE(WaitForTrace(" scene 1")) << Diagnostics();
    // The opening: the palette fades in while the character walks in to x = 121, y = 200;
    // once the sky above it stands still, the fade is over.
    SleepMs(3000);
    Picture standing = Screenshot("standing");
    WaitFor(
        [&] {
            const Picture next = Screenshot("standing");
            const bool still = DifferentPixels(standing, next, 110, 0, 80, 60) < 50;
            standing = next;
            return still;
        },
        500);
    ASSERT_EQ(standing.width, 640u) << Diagnostics();
    ASSERT_EQ(standing.height, 480u) << Diagnostics();
    // The game scene is on the screen, not the title.
    EXPECT_GT(DifferentPixels(title, standing, 0, 0, 640, 480), 640 * 480 / 4) << Diagnostics();

    // Up to the top edge; the sky behind the character's column does not scroll, so the
    // character's arrival shows there, and its leaving when it goes down again.
    const Picture top = HoldUntilChanged("Up", standing, "top");
    EXPECT_GT(DifferentPixels(standing, top, 110, 0, 80, 60), 600) << Diagnostics();
    const Picture bottom = HoldUntilChanged("Down", top, "bottom");
    EXPECT_GT(DifferentPixels(top, bottom, 110, 0, 80, 60), 600) << Diagnostics();

    ASSERT_TRUE(CloseAndWait()) << "the program did not end on the close request" << Diagnostics();
    const std::string err = real_window::ReadText(ErrPath());
    ASSERT_TRUE(WIFEXITED(status_)) << err;
    EXPECT_EQ(WEXITSTATUS(status_), 0) << err;
    EXPECT_NE(err.find(" write score.dat"), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/game/score.dat"), 20u);
}

}  // namespace
