// The real program under Xvfb, for tests of the window: an X server of the test's own, the
// game started in a copy of the working folder, its window found by the game's process id,
// screenshots and X commands. Every wait is bounded by one deadline for the whole test, every
// X command by a timeout of its own, and a failure prints what was seen (the game's stderr,
// the window tree, the last screenshot) through Diagnostics().
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/workdir.h"

namespace real_window {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using test_files::ReadText;

// Runs a shell command and returns what it printed on stdout.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

inline bool ReadPng(const std::string& path, Picture* out) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
        out->width = out->height = 0;
        out->rgb.clear();
        return false;
    }
    return true;
}

// Pixels of the box (x, y, w, h) whose colour differs clearly between a and b.
inline int DifferentPixels(const Picture& a, const Picture& b, uint32_t x0, uint32_t y0, uint32_t w,
                           uint32_t h) {
    int n = 0;
    for (uint32_t y = y0; y < y0 + h && y < a.height && y < b.height; y++) {
        for (uint32_t x = x0; x < x0 + w && x < a.width && x < b.width; x++) {
            const uint8_t* p = &a.rgb[(y * a.width + x) * 3];
            const uint8_t* q = &b.rgb[(y * b.width + x) * 3];
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48) n++;
        }
    }
    return n;
}

// A close request as a window manager sends it: WM_DELETE_WINDOW in a WM_PROTOCOLS client
// message. Xlib is opened at run time, and its event laid out here, so that the tests neither
// link against it nor take in its macros.
struct XClientMessage {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long messageType;
    int format;
    long data[5];
};
union XAnyEvent {
    XClientMessage client;
    long pad[24];
};
constexpr int X_CLIENT_MESSAGE = 33;

inline bool SendCloseRequest(const std::string& display, unsigned long window) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    if (xlib == nullptr) return false;
    auto openDisplay = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto internAtom =
        reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(xlib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<int (*)(void*, unsigned long, int, long, XAnyEvent*)>(
        dlsym(xlib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
    auto closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
    bool sent = false;
    if (openDisplay && internAtom && sendEvent && flush && closeDisplay) {
        void* d = openDisplay(display.c_str());
        if (d != nullptr) {
            XAnyEvent event;
            memset(&event, 0, sizeof(event));
            event.client.type = X_CLIENT_MESSAGE;
            event.client.window = window;
            event.client.messageType = internAtom(d, "WM_PROTOCOLS", 0);
            event.client.format = 32;
            event.client.data[0] = static_cast<long>(internAtom(d, "WM_DELETE_WINDOW", 0));
            event.client.data[1] = 0;  // CurrentTime
            sent = sendEvent(d, window, 0, 0, &event) != 0;
            flush(d);
            closeDisplay(d);
        }
    }
    dlclose(xlib);
    return sent;
}

// Base fixture: one Xvfb, one game, one deadline. Tests call Budget() once with the time the
// whole test may take (well inside its ctest timeout).
class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        fs::remove(dir_ + "/game/score.dat");
        deadline_ = Clock::now() + std::chrono::seconds(200);
    }

    void TearDown() override {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    void Budget(int seconds) { deadline_ = Clock::now() + std::chrono::seconds(seconds); }

    int RemainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // Starts Xvfb with one screen of the given geometry ("800x600x24") on a display it picks
    // itself; false when it cannot run here.
    bool StartXvfb(const std::string& screen = "800x600x24") {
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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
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

    // Starts the game windowed in its folder, stderr to err.txt, with the trace on and the
    // given environment (the display variables only as given).
    void StartGame(const std::vector<std::pair<std::string, std::string>>& env = {
                       {"ZEBUN_WINDOWED", "1"}, {"ZEBUN_WINDOW_SCALE", "1"}}) {
        const std::string errPath = ErrPath();
        game_ = fork();
        ASSERT_GE(game_, 0);
        if (game_ == 0) {
            if (chdir((dir_ + "/game").c_str()) != 0) _exit(120);
            if (freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(121);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("ZEBUN_TRACE", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // Only what the test asks for chooses the display.
            unsetenv("ZEBUN_WINDOWED");
            unsetenv("ZEBUN_WINDOW_SCALE");
            unsetenv("ZEBUN_SCALING");
            // Under the leak checker: Mesa unloads its software driver before the check, so
            // only a full unwind reaches a frame the suppressions can name. Cheap here: play
            // does not allocate.
            if (const char* lsan = getenv("LSAN_OPTIONS")) {
                setenv("LSAN_OPTIONS", (std::string(lsan) + ":fast_unwind_on_malloc=0").c_str(), 1);
            }
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(ZEBUN_GAME_BIN, ZEBUN_GAME_BIN, static_cast<char*>(nullptr));
            _exit(122);
        }
    }

    std::string ErrPath() const { return dir_ + "/err.txt"; }

    // An X client command on our display; it may take at most ten seconds.
    std::string X(const std::string& command) {
        return Output("DISPLAY=" + display_ + " timeout -k 2 10 " + command + " 2>/dev/null");
    }

    // False once the game has ended; its status is kept.
    bool GameRunning() {
        if (game_ <= 0) return false;
        if (waitpid(game_, &status_, WNOHANG) == game_) {
            game_ = -1;
            ended_ = true;
        }
        return game_ > 0;
    }

    // Polls `done` every `stepMs` until it holds, the game ends or the deadline passes.
    bool WaitFor(const std::function<bool()>& done, int stepMs = 100) {
        while (true) {
            if (done()) return true;
            if (!GameRunning() || RemainingMs() == 0) return done();
            SleepMs(stepMs);
        }
    }

    bool WaitForTrace(const std::string& event) {
        return WaitFor([&] { return ReadText(ErrPath()).find(event) != std::string::npos; }, 50);
    }

    // The game's visible windows (_NET_WM_PID); the first is taken.
    unsigned long VisibleWindowOfGame() {
        return std::strtoul(
            X("xdotool search --onlyvisible --pid " + std::to_string(game_)).c_str(), nullptr, 10);
    }

    // xwininfo's "Width:"-style field; -1 when it cannot be read.
    long WindowField(const std::string& info, const std::string& field) {
        const size_t at = info.find("  " + field + ": ");
        if (at == std::string::npos) return -1;
        return std::strtol(info.c_str() + at + field.size() + 4, nullptr, 10);
    }

    std::string WindowInfo() { return X("xwininfo -id " + std::to_string(window_)); }

    // Waits until a window of the game's process is viewable at this size, and takes it. The
    // window is looked up again each time: SDL may replace the first window it shows (when
    // it falls back to another renderer), and the old one is destroyed.
    bool WaitForWindow(long width, long height) {
        return WaitFor(
            [&] {
                window_ = VisibleWindowOfGame();
                if (window_ == 0) return false;
                const std::string info = WindowInfo();
                return info.find("Map State: IsViewable") != std::string::npos &&
                       WindowField(info, "Width") == width && WindowField(info, "Height") == height;
            },
            100);
    }

    Picture Screenshot(const std::string& name) {
        lastShot_ = dir_ + "/" + name + ".png";
        fs::remove(lastShot_);
        X("import -window " + std::to_string(window_) + " " + lastShot_);
        Picture picture;
        ReadPng(lastShot_, &picture);
        return picture;
    }

    // What a failed step prints: the time left, the game's state and stderr, the windows.
    std::string Diagnostics() {
        std::ostringstream out;
        GameRunning();
        out << "\n--- ms left of the test's budget: " << RemainingMs();
        if (ended_) {
            out << "\n--- the game ended: "
                << (WIFEXITED(status_) ? "exit " + std::to_string(WEXITSTATUS(status_))
                                       : "signal " + std::to_string(WTERMSIG(status_)));
        }
        out << "\n--- window " << window_ << "\n" << (window_ != 0 ? WindowInfo() : "");
        out << "\n--- windows on " << display_ << "\n" << X("xwininfo -root -tree");
        out << "\n--- last screenshot: " << (lastShot_.empty() ? "none" : lastShot_);
        out << "\n--- the game's stderr\n" << ReadText(ErrPath());
        return out.str();
    }

    // Ends the game with a close request; true when it exited within ten seconds (or the
    // test's budget).
    bool CloseAndWait() {
        if (!SendCloseRequest(display_, window_)) return false;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (GameRunning() && Clock::now() < until && RemainingMs() > 0) SleepMs(50);
        return ended_;
    }

    TempFolder folder_{"zebun-window"};
    std::string dir_;
    std::string display_;
    std::string lastShot_;
    pid_t xvfb_ = -1;
    pid_t game_ = -1;
    int status_ = 0;
    bool ended_ = false;
    unsigned long window_ = 0;
    Clock::time_point deadline_;
};

}  // namespace real_window
