// The real program on SDL's headless drivers: it starts, runs frames, and a terminating
// signal ends it through the normal shutdown, scores saved, exit 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"

namespace fs = std::filesystem;

static bool TracedPastFirstFrame(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] >= '1' && line[0] <= '9') return true;
    }
    return false;
}

TEST(SdlGame, RunsFramesAndSavesScoresOnTerminate) {
    char pattern[] = "/tmp/zebun-sdl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    fs::copy(ZEBUN_GAME_DIR, dir + "/game", fs::copy_options::recursive);
    fs::remove(dir + "/game/score.dat");
    const std::string errPath = dir + "/err.txt";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        if (chdir((dir + "/game").c_str()) != 0) _exit(120);
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        if (err == nullptr) _exit(121);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_TRACE", "1", 1);
        setenv("ZEBUN_WINDOWED", "1", 1);
        execl(ZEBUN_GAME_BIN, ZEBUN_GAME_BIN, static_cast<char*>(nullptr));
        _exit(122);
    }
    // Frames have run once a trace line carries a frame number past 0 (loading the
    // soundfont may take a while on a busy machine).
    const bool ran = process::WaitUntil([&] { return TracedPastFirstFrame(errPath); }, 60000, 100);
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = process::WaitForExit(pid, 20000, &status);

    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    ASSERT_TRUE(ran) << "no frame ran within 60 s\n" << err.str();
    ASSERT_TRUE(ended) << "the game did not end within 20 s of SIGTERM\n" << err.str();
    ASSERT_TRUE(WIFEXITED(status)) << err.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << err.str();
    // The last trace line counts the frames that ran.
    const std::string text = err.str();
    const size_t at = text.rfind(" exit 0");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t lineStart = text.rfind('\n', at);
    const long frames =
        std::atol(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    EXPECT_GT(frames, 0) << text;
    EXPECT_TRUE(fs::exists(dir + "/game/score.dat"));
    fs::remove_all(dir);
}
