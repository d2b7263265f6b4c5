// The real program's window on an X server with no window manager (Xvfb, 1920 x 1080): full
// screen covers the screen, also after Alt+Enter twice; a window scale too large for the screen
// is lowered with one line; a sharp window asks never to be made smaller than the picture.
// Skipped only where Xvfb cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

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

class RealWindowEdges : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zebun-edges-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        fs::remove(dir_ + "/game/score.dat");
    }

    void TearDown() override {
        StopGame();
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    bool StartXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        xvfb_ = fork();
        if (xvfb_ < 0) return false;
        if (xvfb_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    // Starts the game with these variables set (and ZEBUN_WINDOWED, ZEBUN_WINDOW_SCALE unset
    // unless given), then waits for its window, found by the game's pid.
    void StartGame(const std::vector<std::pair<std::string, std::string>>& env) {
        game_ = fork();
        ASSERT_GE(game_, 0);
        if (game_ == 0) {
            if (chdir((dir_ + "/game").c_str()) != 0) _exit(120);
            if (freopen((dir_ + "/err.txt").c_str(), "w", stderr) == nullptr) _exit(121);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("ZEBUN_TRACE", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("ZEBUN_WINDOWED");
            unsetenv("ZEBUN_WINDOW_SCALE");
            unsetenv("ZEBUN_SCALING");
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(ZEBUN_GAME_BIN, ZEBUN_GAME_BIN, static_cast<char*>(nullptr));
            _exit(122);
        }
        // The title is running once its music starts: the window is final by then (SDL may
        // have made it anew for a renderer).
        ASSERT_TRUE(WaitForTrace("music play 0", 30000)) << Err();
        const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(game_);
        std::string found;
        for (int waited = 0; waited < 15000 && window_ == 0; waited += 100) {
            found = X(search);
            window_ = std::strtoul(found.c_str(), nullptr, 10);
            if (window_ == 0) SleepMs(100);
        }
        ASSERT_NE(window_, 0u) << found << Err();
    }

    void StopGame() {
        if (game_ <= 0) return;
        kill(game_, SIGKILL);
        waitpid(game_, nullptr, 0);
        game_ = -1;
    }

    std::string X(const std::string& command) {
        return Output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }
    std::string Err() { return ReadText(dir_ + "/err.txt"); }

    Geometry WindowGeometry() { return ParseGeometry(X("xwininfo -id " + Id())); }
    std::string Id() { return std::to_string(window_); }

    // Polls the window's geometry until it is `want` (at most 10 s); returns the last seen.
    Geometry WaitForGeometry(const Geometry& want) {
        Geometry seen = WindowGeometry();
        for (int waited = 0; waited < 10000 && !(seen == want); waited += 100) {
            SleepMs(100);
            seen = WindowGeometry();
        }
        return seen;
    }

    bool WaitForTrace(const std::string& event, int ms) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (Err().find(event) != std::string::npos) return true;
            SleepMs(50);
        }
        return false;
    }

    std::string dir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t game_ = -1;
    unsigned long window_ = 0;
};

TEST_F(RealWindowEdges, FullScreenWithoutWindowManagerCoversTheScreen) {
    if (!StartXvfb()) GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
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
    if (!StartXvfb()) GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(StartGame({{"ZEBUN_WINDOWED", "1"}, {"ZEBUN_WINDOW_SCALE", "3"}}));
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
