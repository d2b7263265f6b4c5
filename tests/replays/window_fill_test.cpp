// The real program full screen on a 1366 x 768 X screen (Xvfb): the picture fills the height
// (1024 x 768, centred, black on either side), and on a machine without a GPU no OpenGL is
// loaded and the title runs on a handful of threads. Skipped only where Xvfb cannot start.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/real_window.h"

namespace {

using real_window::Picture;
using real_window::ReadText;

uint32_t PixelAt(const Picture& p, uint32_t x, uint32_t y) {
    const size_t at = (static_cast<size_t>(y) * p.width + x) * 3;
    return uint32_t{p.rgb[at]} << 16 | uint32_t{p.rgb[at + 1]} << 8 | p.rgb[at + 2];
}

bool GpuDeviceHere() {
    if (access("/dev/nvidia0", F_OK) == 0) return true;
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) found = found || strncmp(e->d_name, "renderD", 7) == 0;
    closedir(dir);
    return found;
}

class RealWindowFill : public real_window::RealWindowTest {};

TEST_F(RealWindowFill, FullScreenFillsTheHeightWithoutOpenGlWhereNoGpu) {
    Budget(200);
    if (!StartXvfb("1366x768x24")) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    ASSERT_TRUE(WaitForTrace("music play 0")) << Diagnostics();
    ASSERT_TRUE(WaitForWindow(1366, 768)) << Diagnostics();
    // The title's picture, filled once its fade-in is over: the sky reaches the top and the
    // bottom rows between the black sides.
    Picture shot;
    const bool filled = WaitFor(
        [&] {
            shot = Screenshot("fill");
            return shot.width == 1366 && shot.height == 768 && PixelAt(shot, 683, 2) != 0 &&
                   PixelAt(shot, 683, 765) != 0;
        },
        200);
    ASSERT_TRUE(filled) << Diagnostics();
    for (uint32_t y : {0u, 384u, 767u}) {
        EXPECT_EQ(PixelAt(shot, 170, y), 0u) << y << Diagnostics();
        EXPECT_EQ(PixelAt(shot, 1195, y), 0u) << y << Diagnostics();
        EXPECT_NE(PixelAt(shot, 171 + 1023 / 2, y), 0u) << y << Diagnostics();
    }
    if (!GpuDeviceHere()) {
        const std::string proc = "/proc/" + std::to_string(game_);
        const std::string maps = ReadText(proc + "/maps");
        EXPECT_EQ(maps.find("swrast_dri"), std::string::npos) << "Mesa's software OpenGL loaded";
        EXPECT_EQ(maps.find("libGLX_mesa"), std::string::npos) << "Mesa's OpenGL loaded";
        size_t threads = 0;
        if (DIR* dir = opendir((proc + "/task").c_str())) {
            while (const dirent* e = readdir(dir)) threads += e->d_name[0] != '.';
            closedir(dir);
        }
        EXPECT_LE(threads, 5u) << Diagnostics();
    }
    ASSERT_TRUE(CloseAndWait()) << Diagnostics();
}

}  // namespace
