// The game's command line.
#include "shell/launch.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "shell/playback.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "platform/settings_file.h"

static const char USAGE[] =
    "usage: zebun [--record FILE | --play FILE]\n"
    "  --record FILE  write the run to FILE as it is played, as a replay script\n"
    "  --play FILE    show a recorded run (any key ends it and returns to the title; the\n"
    "                 program ends with the recording)\n"
    "  --help         this text\n"
    "The settings are in zebun.cfg of the working folder; each game that enters the\n"
    "high-score table is kept as replays/score-N.txt there.\n";

int32_t RunGameFromCommandLine(int argc, char** argv) {
    const char* recordPath = nullptr;
    const char* playPath = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg != "--record" && arg != "--play") {
            std::fprintf(stderr, "zebun: unknown option %s (zebun --help lists them)\n", argv[i]);
            return 2;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "zebun: %s needs a file name\n", argv[i]);
            return 2;
        }
        (arg == "--record" ? recordPath : playPath) = argv[++i];
    }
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
        close(fd);
    }
    if (playPath != nullptr && !LoadPlayback(playPath)) return 2;

    g_settingsPath = SETTINGS_FILE;
    g_settingsBindKeys = true;
    g_recordPath = recordPath;
    // The games played after a recording was shown are the player's too: the kept games
    // follow the table, although those cannot be kept.
    g_keepGames = true;
    return RunGame();
}
