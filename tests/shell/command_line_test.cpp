// The real program's command line and its start without a display: what it prints and the
// status it ends with. Every run is bounded by timeout(1), so a game that does not end fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Ran {
    int status;
    std::string out;  // stdout and stderr
};

Ran RunGame(const std::string& env, const std::string& args) {
    // No display of the machine the tests run on: the cases name what they want.
    const std::string command = "cd " ZEBUN_GAME_DIR
                                " && env -u DISPLAY -u WAYLAND_DISPLAY "
                                "-u SDL_VIDEODRIVER XDG_RUNTIME_DIR=/nonexistent "
                                "SDL_AUDIODRIVER=dummy " +
                                env + " timeout -k 5 30 " ZEBUN_GAME_BIN " " + args + " 2>&1";
    Ran ran{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return ran;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) ran.out.append(buffer, n);
    const int status = pclose(p);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

TEST(CommandLine, FlagsAndADisplayThatIsNotThere) {
    const struct {
        const char* env;
        const char* args;
        int status;
        const char* said;
    } cases[] = {
        // SDL would fall back to a driver that draws nowhere, and the game would run unseen.
        {"", "", 1, "zebun: no display to open (DISPLAY and WAYLAND_DISPLAY are unset)\n"},
        {"", "--window", 1, "zebun: no display to open"},
        {"", "--version", 0, "zebun 1."},
        {"", "-h", 0, "--window"},
        {"", "--scale 17", 2, "zebun: --scale 17: the scale is a number from 1 to 16\n"},
        {"", "-s", 2, "zebun: -s needs a number\n"},
        {"", "-window", 2, "zebun: unknown option -window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran ran = RunGame(c.env, c.args);
        EXPECT_EQ(ran.status, c.status) << ran.out;
        EXPECT_NE(ran.out.find(c.said), std::string::npos) << ran.out;
    }
    // --help names the folder the game runs in and every variable it reads.
    const std::string help = RunGame("", "--help").out;
    for (const char* word :
         {ZEBUN_GAME_DIR, "ZEBUN_WINDOWED", "ZEBUN_WINDOW_SCALE", "ZEBUN_SCALING", "ZEBUN_VSYNC",
          "ZEBUN_SOUNDFONT", "ZEBUN_TRACE", "ZEBUN_PRESENT_LOG", "XDG_DATA_HOME"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word << "\n" << help;
    }
}

}  // namespace
