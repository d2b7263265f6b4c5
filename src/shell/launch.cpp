// The game's command line.
#include "shell/launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/settings_file.h"
#include "shell/playback.h"
#include "shell/run_settings.h"
#include "shell/shell.h"

#ifndef ZEBUN_VERSION
// Used when the build defines no version of its own, so that --version still has something to
// print.
#define ZEBUN_VERSION "unknown"
#endif

// The range 1 to 16 also stands in ReadScale and in the error for a bad scale; the three have to
// change together.
static const char USAGE[] =
    "usage: zebun [--window | --fullscreen] [--scale N] [--record FILE | --play FILE]\n"
    "  -w, --window      play in a window this time\n"
    "  -f, --fullscreen  play full screen this time\n"
    "  -s, --scale N     make the window N times 640 x 480 (1 to 16) this time\n"
    "  --record FILE     write the run to FILE as it is played, as a replay script\n"
    "  --play FILE       show a recorded run (any key ends it and returns to the title; the\n"
    "                    program ends with the recording)\n"
    "  -v, --version     the version\n"
    "  -h, --help        this text\n"
    "The flags count for one run; Alt+Enter switches between full screen and a window, and\n"
    "Escape leaves full screen. The environment: ZEBUN_WINDOWED=1 (a window),\n"
    "ZEBUN_WINDOW_SCALE=N, ZEBUN_SCALING=sharp|smooth|stretch, ZEBUN_VSYNC=0,\n"
    "ZEBUN_SOUNDFONT=FILE, ZEBUN_TRACE=1, ZEBUN_PRESENT_LOG=FILE, and SDL's own\n"
    "(SDL_VIDEODRIVER, SDL_AUDIODRIVER, SDL_GAMECONTROLLERCONFIG, ...); the launcher makes the\n"
    "folder in $XDG_DATA_HOME/zebun.\n";

// The working folder, where the game keeps its files (the launcher starts it in
// $XDG_DATA_HOME/zebun, by default ~/.local/share/zebun).
static void PrintFolder() {
    // getcwd fails when the path and its terminator do not fit here, or when the folder has been
    // removed; the text then names "." instead.
    char here[4096];
    const char* folder = getcwd(here, sizeof here) != nullptr ? here : ".";
    std::printf(
        "The game's folder is %s: the settings in zebun.cfg, the high scores in score.dat\n"
        "(Easy's and Hard's in score-easy.dat and score-hard.dat), each game that enters a\n"
        "high-score table as replays/score-N.txt (replays/score-easy-N.txt, ...), the\n"
        "pictures of F12 in screenshots/ and the blend-table caches *.tbl.\n",
        folder);
}

// "--scale N": 1 to 16.
static bool ReadScale(const char* text, int32_t* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // "2x" stops at the x and fails on *end, while "abc" leaves end at text. The range is tested
    // on the long, before the cast could cut it. On failure *out keeps its value.
    if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 16) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// Reads the options from left to right, then checks the files they name, and sets the shell's
// globals only once nothing can fail any more. The first --help, --version or error ends the
// reading: "--help --bogus" returns 0, "--bogus --help" returns 2.
int32_t RunGameFromCommandLine(int argc, char** argv) {
    const char* recordPath = nullptr;
    const char* playPath = nullptr;
    DisplayOverride flags;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            PrintFolder();
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("zebun %s\n", ZEBUN_VERSION);
            return 0;
        }
        if (arg == "--window" || arg == "-w" || arg == "--fullscreen" || arg == "-f") {
            // The last of these options wins: "--window -f" leaves 0, full screen.
            flags.windowed = arg == "--window" || arg == "-w" ? 1 : 0;
            continue;
        }
        // Every option that gets this far takes a value from the next argument.
        const bool scale = arg == "--scale" || arg == "-s";
        if (!scale && arg != "--record" && arg != "--play") {
            std::fprintf(stderr, "zebun: unknown option %s (zebun --help lists them)\n", argv[i]);
            return 2;
        }
        // The value may begin with a dash: "--record --play" records to a file named --play.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "zebun: %s needs %s\n", argv[i],
                         scale ? "a number" : "a file name");
            return 2;
        }
        if (scale) {
            if (!ReadScale(argv[i + 1], &flags.windowScale)) {
                std::fprintf(stderr, "zebun: %s %s: the scale is a number from 1 to 16\n", argv[i],
                             argv[i + 1]);
                return 2;
            }
            // Steps over the number, which would otherwise be read as an option.
            i++;
            continue;
        }
        (arg == "--record" ? recordPath : playPath) = argv[++i];
    }
    // Tested after the loop, so the order of the two does not matter.
    if (recordPath != nullptr && playPath != nullptr) {
        std::fprintf(stderr, "zebun: --record and --play cannot be used together\n");
        return 2;
    }
    if (recordPath != nullptr) {
        // Said now rather than after the window opened; the file is emptied only when the
        // recording starts.
        const char* reason = nullptr;
        const int fd = OpenFileForWriting(recordPath, &reason);
        if (fd < 0) {
            std::fprintf(stderr, "zebun: cannot write %s: %s\n", recordPath, reason);
            return 2;
        }
        // The descriptor only proved that the file can be written; the path is what is handed on.
        close(fd);
    }
    // LoadPlayback reads and parses the whole recording here and prints its own error line.
    if (playPath != nullptr && !LoadPlayback(playPath)) return 2;

    // RunGame takes no arguments, so these have to be set before it is called.
    g_displayFlags = flags;
    g_settingsPath = SETTINGS_FILE;
    g_settingsBindKeys = true;
    g_recordPath = recordPath;
    // The games played after a recording was shown are the player's too: the kept games
    // follow the table, although those cannot be kept.
    g_keepGames = true;
    return RunGame();
}
