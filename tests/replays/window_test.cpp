// The real program in a real X window (Xvfb): the window and its title, keys from the X
// server start a game and move the character, and closing the window ends the program
// through the normal shutdown. Skipped only where Xvfb cannot start.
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
#include <sstream>
#include <string>
#include <thread>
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

// Runs a shell command and returns what it printed.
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

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPng(const std::string& path, Picture* out) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) return false;
    return true;
}

// Pixels of the box (x, y, w, h) whose colour differs clearly between a and b.
int DifferentPixels(const Picture& a, const Picture& b, uint32_t x0, uint32_t y0, uint32_t w,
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

bool SendCloseRequest(const std::string& display, unsigned long window) {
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

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zebun-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        fs::remove(dir_ + "/game/score.dat");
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
        fs::remove_all(dir_);
    }

    // Starts Xvfb on a display it picks itself; false when it cannot run here.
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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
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

    void StartGame() {
        const std::string errPath = dir_ + "/err.txt";
        game_ = fork();
        ASSERT_GE(game_, 0);
        if (game_ == 0) {
            if (chdir((dir_ + "/game").c_str()) != 0) _exit(120);
            if (freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(121);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("ZEBUN_WINDOWED", "1", 1);
            setenv("ZEBUN_WINDOW_SCALE", "1", 1);
            setenv("ZEBUN_TRACE", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(ZEBUN_GAME_BIN, ZEBUN_GAME_BIN, static_cast<char*>(nullptr));
            _exit(122);
        }
    }

    std::string X(const std::string& command) {
        return Output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }

    // Holds a key until the top of the character's column differs from `before` (at most 30 s;
    // the opening may still run), then a little longer; returns the last screenshot.
    Picture HoldUntilChanged(const std::string& key, const Picture& before,
                             const std::string& name) {
        X("xdotool keydown " + key);
        Picture now = Screenshot(name);
        for (int waited = 0; waited < 30000; waited += 200) {
            if (DifferentPixels(before, now, 110, 0, 80, 60) > 600) break;
            SleepMs(200);
            now = Screenshot(name);
        }
        SleepMs(500);
        X("xdotool keyup " + key);
        return Screenshot(name);
    }

    Picture Screenshot(const std::string& name) {
        const std::string path = dir_ + "/" + name + ".png";
        X("import -window " + std::to_string(window_) + " " + path);
        Picture picture;
        EXPECT_TRUE(ReadPng(path, &picture)) << path;
        return picture;
    }

    bool WaitForTrace(const std::string& event, int ms) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (ReadText(dir_ + "/err.txt").find(event) != std::string::npos) return true;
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

TEST_F(RealWindow, KeysPlayAndClosingTheWindowSavesTheScores) {
    if (!StartXvfb()) GTEST_SKIP() << "Xvfb cannot start here; the real window is not tested";
    ASSERT_NO_FATAL_FAILURE(StartGame());

    for (int waited = 0; waited < 15000 && window_ == 0; waited += 100) {
        window_ = std::strtoul(X("xdotool search --classname zebun").c_str(), nullptr, 10);
        if (window_ == 0) SleepMs(100);
    }
    ASSERT_NE(window_, 0u) << ReadText(dir_ + "/err.txt");
    const std::string id = std::to_string(window_);
    EXPECT_NE(X("xprop -id " + id + " _NET_WM_NAME").find("\"ぜぶん！！\""), std::string::npos)
        << X("xprop -id " + id + " _NET_WM_NAME WM_NAME");
    EXPECT_NE(X("xwininfo -id " + id).find("Width: 640"), std::string::npos);

    // Keys go to the window under the pointer (there is no window manager).
    X("xdotool mousemove --window " + id + " 320 240");
    X("xdotool windowfocus " + id);
    ASSERT_TRUE(WaitForTrace("music play 0", 30000)) << ReadText(dir_ + "/err.txt");
    SleepMs(500);
    const Picture title = Screenshot("title");

    // Keys are held until the game shows it took them: the game reads a snapshot of the keys
    // each frame, and a slow machine (or a sanitizer build) runs fewer frames a second.
    X("xdotool keydown Return");  // start: the confirm sound, the closing wipe, the game
    const bool confirmed = WaitForTrace(" se play 2", 10000);
    X("xdotool keyup Return");
    ASSERT_TRUE(confirmed) << ReadText(dir_ + "/err.txt");
    ASSERT_TRUE(WaitForTrace(" scene 1", 60000)) << ReadText(dir_ + "/err.txt");
    // The opening: the palette fades in while the character walks in to x = 121, y = 200;
    // once the sky above it stands still, the fade is over.
    SleepMs(3000);
    Picture standing = Screenshot("standing");
    for (int waited = 0; waited < 60000; waited += 500) {
        SleepMs(500);
        const Picture next = Screenshot("standing");
        const bool still = DifferentPixels(standing, next, 110, 0, 80, 60) < 50;
        standing = next;
        if (still) break;
    }
    ASSERT_EQ(standing.width, 640u);
    ASSERT_EQ(standing.height, 480u);
    // The game scene is on the screen, not the title.
    EXPECT_GT(DifferentPixels(title, standing, 0, 0, 640, 480), 640 * 480 / 4);

    // Up to the top edge; the sky behind the character's column does not scroll, so the
    // character's arrival shows there, and its leaving when it goes down again.
    const Picture top = HoldUntilChanged("Up", standing, "top");
    EXPECT_GT(DifferentPixels(standing, top, 110, 0, 80, 60), 600);
    const Picture bottom = HoldUntilChanged("Down", top, "bottom");
    EXPECT_GT(DifferentPixels(top, bottom, 110, 0, 80, 60), 600);

    ASSERT_TRUE(SendCloseRequest(display_, window_));
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 10000 && done == 0; waited += 50) {
        done = waitpid(game_, &status, WNOHANG);
        if (done == 0) SleepMs(50);
    }
    ASSERT_EQ(done, game_) << "the program did not end on the close request";
    game_ = -1;
    const std::string err = ReadText(dir_ + "/err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(err.find(" write score.dat"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(dir_ + "/game/score.dat"), 20u);
}

}  // namespace
