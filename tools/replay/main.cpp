// zebun-replay: runs the game headless, exactly as zebun would, with a clock that advances
// 20 ms per frame and the keys of a script; writes frames, the mixed audio and the trace.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "ending/ending.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "random_input.h"
#include "shell/replay_script.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "title/title.h"

// Turns the options into file-level state and global settings, then hands control to RunGame and
// steers the run from OnFrameDone, a hook that takes no arguments and so reads that state.
// ApplyFrame supplies input one frame ahead: main calls it for frame 0, and the hook calls it for
// frame N + 1 once frame N is done. The run ends at a frame limit by pushing a quit event, so the
// game leaves through its own exit path. Output paths are opened or made absolute before main
// changes to the workdir, because captures and game files are written after that.
static const char USAGE[] =
    "usage: zebun-replay [--workdir DIR] [--script FILE] [--frames N] [--capture DIR]\n"
    "                    [--capture-every K] [--wav FILE] [--trace FILE] [--time T]\n"
    "                    [--random-input SEED] [--ending-at FRAME]... [--stats]\n"
    "                    [--replace-at FRAME:PATH[=SOURCE]]... [--settings FILE]\n"
    "                    [--record FILE]\n"
    "  --record FILE        write the run as a script, as zebun --record does\n"
    "  --settings FILE      read and write FILE as zebun does zebun.cfg (default: none, so\n"
    "                       that replays do not depend on it); the script names the game's\n"
    "                       keys, so the file's keys do not apply\n"
    "  --random-input SEED  seeded random keys instead of a script (needs --frames); never\n"
    "                       quits from the title\n"
    "  --ending-at FRAME    test hook: the first title frame from FRAME on hands over to the\n"
    "                       ending scene, as a cleared game does (may be given again)\n"
    "  --replace-at F:P=S   test hook: after frame F, the file P of the working folder is\n"
    "                       replaced by a copy of S (removed when no S is given)\n"
    "  --stats              at the end, one line on stderr: frames, scenes entered, heap in\n"
    "                       use at each title entry, allocations during play, peak RSS\n";

static ReplayScript s_script;
static uint64_t s_frameLimit = 0;  // 0: no limit
// Tells a limit of 0 apart from no limit at all: with --frames 0 main pushes the quit event before
// the game starts, while a run with neither --frames nor a script has no limit.
static bool s_limited = false;
static std::string s_captureDir;
static uint64_t s_captureEvery = 1;
static bool s_captureFailed = false;
static bool s_random = false;
static RandomInput s_randomInput;
static std::vector<uint64_t> s_endingAt;  // ascending
// Index into s_endingAt of the next ending to arm. It moves on when the hook is armed, not when
// the ending starts.
static size_t s_nextEnding = 0;

// Files a test spoils while the game runs, so that a scene finds them bad although the
// scenes before it loaded them well.
struct Replacement {
    uint64_t frame;
    // Both paths are used from the frame hook, after main has changed folder, so relative ones are
    // taken from the workdir.
    std::string path;
    std::string source;  // empty: remove
};
static std::vector<Replacement> s_replacements;

// Splits "FRAME:PATH[=SOURCE]". For example "120:a.dat=b.dat" gives frame 120, path "a.dat",
// source "b.dat"; "120:a.dat" leaves the source empty, which means remove. The first '=' ends the
// path, so a path cannot contain one.
static bool ParseReplacement(const char* text, Replacement* out) {
    const char* colon = strchr(text, ':');
    if (colon == nullptr || colon == text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long frame = strtoull(text, &end, 10);
    // The number must end exactly at the first colon, so "12x:a" is refused. The sign is checked
    // by hand because strtoull accepts a minus and wraps the value around.
    if (errno != 0 || end != colon || text[0] == '-') return false;
    const std::string rest = colon + 1;
    const size_t eq = rest.find('=');
    out->frame = frame;
    out->path = rest.substr(0, eq);
    out->source = eq == std::string::npos ? "" : rest.substr(eq + 1);
    // "120:a.dat=" is refused here; otherwise its empty source would be taken for a removal.
    return !out->path.empty() && (eq == std::string::npos || !out->source.empty());
}

// Scans the whole list each time, so the entries need no sorting. Several entries for one frame
// run in command-line order, and for the same path the last one wins. A failure is reported on
// stderr and the run goes on.
static void ApplyReplacements(uint64_t frame) {
    for (const Replacement& r : s_replacements) {
        if (r.frame != frame) continue;
        if (r.source.empty()) {
            // A file that is already gone counts as removed.
            if (unlink(r.path.c_str()) != 0 && errno != ENOENT) {
                fprintf(stderr, "zebun-replay: cannot remove %s\n", r.path.c_str());
            }
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(r.source.c_str(), &bytes, 256u << 20)) {
            fprintf(stderr, "zebun-replay: cannot read %s\n", r.source.c_str());
            continue;
        }
        FILE* f = fopen(r.path.c_str(), "wb");
        // An empty source is valid and leaves an empty file, as fopen has already truncated it;
        // fwrite is skipped because data() of an empty vector may be null.
        if (f == nullptr ||
            (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
            fprintf(stderr, "zebun-replay: cannot write %s\n", r.path.c_str());
        }
        if (f != nullptr) fclose(f);
    }
}

// What --stats reports.
struct RunStats {
    uint64_t scenes[3] = {};
    std::vector<size_t> heapAtTitle;  // after each TitleInit that followed another scene
    uint64_t playFrames = 0;          // frames that began and ended in the game scene
    uint64_t playAllocations = 0;
    int64_t playOwnAllocations = 0;  // -1: not known (sanitizer build)
};
static bool s_stats = false;
static RunStats s_runStats;
// Starts as the title, so the title the run opens with is not counted as an entry; only a change
// of scene between two frames is.
static int32_t s_sceneBefore = SCENE_TITLE;

// The ending hook: the title hands over as the game does after a cleared stage.
static int32_t TitleToEnding() {
    // Puts the normal frame function back first, so the hook fires once and the next visit to the
    // title runs as usual. OnFrameDone also relies on this to see that it may arm the next ending.
    g_sceneFrame[SCENE_TITLE] = TitleFrame;
    TitleRelease();
    g_scene = SCENE_ENDING;
    return EndingInit();
}

static void ApplyFrame(uint64_t frame) {
    if (s_random) {
        uint8_t keys[256];
        NextRandomKeys(&s_randomInput, keys);
        HeadlessSetKeys(keys);
        return;
    }
    ReplayFrame f;
    ReplayFrameAt(s_script, frame, &f);
    HeadlessSetKeys(f.keys);
    HeadlessSetJoystick(f.joystickAttached ? &f.joystick : nullptr);
    if (f.loss) HeadlessRequestLoss();
    if (f.setTime) HeadlessSetTimeOfDay(f.time);
}

// After each frame: capture it, then set up the next one or end the run.
static void OnFrameDone() {
    const uint64_t frame = g_traceFrame;
    if (s_stats) {
        // Counting runs through every frame; only frames of play keep what they counted.
        const bool play = s_sceneBefore == SCENE_GAME && g_scene == SCENE_GAME;
        // The counters are read before the hook does work of its own, since building capture paths
        // and the like may allocate too.
        CommitLibraryAllocations(play);
        if (play) {
            s_runStats.playFrames++;
            s_runStats.playAllocations += CountedAllocations();
            const int64_t own = CountedOwnAllocations();
            // An unknown count is kept as -1 rather than added, and main then leaves out the
            // breakdown by library.
            s_runStats.playOwnAllocations = own < 0 ? -1 : s_runStats.playOwnAllocations + own;
        }
        // The range test guards the index into scenes, which has one slot per scene from title to
        // ending.
        if (g_scene != s_sceneBefore && g_scene >= SCENE_TITLE && g_scene <= SCENE_ENDING) {
            s_runStats.scenes[g_scene]++;
            // The cap matches the capacity main reserves, so push_back never reallocates and the
            // list does not disturb the heap figures it records. Entries past 65536 are still
            // counted in scenes but add no heap figure.
            if (g_scene == SCENE_TITLE && s_runStats.heapAtTitle.size() < (1 << 16)) {
                s_runStats.heapAtTitle.push_back(HeapBytesInUse());
            }
        }
        s_sceneBefore = g_scene;
    }
    if (!s_replacements.empty()) ApplyReplacements(frame);
    // Arms at most one ending at a time, by swapping the title's frame function. With endings at
    // 100 and 100, the first is armed after frame 100 if the title is showing, and the second
    // waits for a later title. If frame 100 falls in play, the first waits as well, hence >= and
    // not ==.
    if (s_nextEnding < s_endingAt.size() && frame >= s_endingAt[s_nextEnding] &&
        g_scene == SCENE_TITLE && g_sceneFrame[SCENE_TITLE] == TitleFrame) {
        g_sceneFrame[SCENE_TITLE] = TitleToEnding;
        s_nextEnding++;
    }
    // With K = 3 this writes frames 0, 3, 6 and so on; ParseCount refuses K = 0, which would
    // divide by zero here. After one failed write no more are tried, and main turns the failure
    // into the exit status.
    if (!s_captureDir.empty() && frame % s_captureEvery == 0 && !s_captureFailed) {
        char name[64];
        snprintf(name, sizeof(name), "/frame_%06llu.png", static_cast<unsigned long long>(frame));
        const std::string path = s_captureDir + name;
        if (!HeadlessWriteFramePng(path.c_str())) {
            fprintf(stderr, "zebun-replay: cannot write %s\n", path.c_str());
            s_captureFailed = true;
        }
    }
    // Frames count from 0, so a limit of 3 runs frames 0, 1 and 2 and pushes the quit after frame
    // 2. No input is set up for a frame past the limit.
    if (s_limited && frame + 1 >= s_frameLimit) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    ApplyFrame(frame + 1);
    if (s_stats) {
        // Done last, so that what the hook itself allocated is dropped and the next reading covers
        // the coming frame. Counting first starts here, after frame 0.
        ResetCountedAllocations();
        SetAllocationCounting(true);
    }
}

// Accepts a whole decimal number of at least min and leaves *out untouched on failure. errno is
// cleared first because strtoull reports overflow only through it, and a minus is refused because
// "-1" would otherwise wrap to the largest value.
static bool ParseCount(const char* text, uint64_t min, uint64_t* out) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < min) return false;
    *out = v;
    return true;
}

// Creates each leading part in turn: "out/a/b" makes "out", "out/a", then "out/a/b". Starting at 1
// keeps the root slash of an absolute path from giving an empty part.
static bool MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    // EEXIST is also what mkdir gives when a plain file has the name, so the result is checked to
    // be a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the command line asks of this run, beside the driver's own state above.
struct Options {
    const char* workdir = nullptr;
    const char* scriptPath = nullptr;
    const char* wavPath = nullptr;
    const char* tracePath = nullptr;
    std::string settingsPath;
    std::string recordPath;
    bool timeGiven = false;
    int64_t timeOfDay = 0;
};

// Reads the options into *o; -1 to go on, else the exit status (help, or 2 for a bad option).
int ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--stats") {
            s_stats = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zebun-replay: %s: unknown option or missing value\n%s", arg.c_str(),
                    USAGE);
            return 2;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--workdir") {
            o->workdir = value;
        } else if (arg == "--script") {
            o->scriptPath = value;
        } else if (arg == "--frames") {
            ok = ParseCount(value, 0, &s_frameLimit);
            s_limited = true;
        } else if (arg == "--capture") {
            s_captureDir = value;
        } else if (arg == "--capture-every") {
            ok = ParseCount(value, 1, &s_captureEvery);
        } else if (arg == "--wav") {
            o->wavPath = value;
        } else if (arg == "--trace") {
            o->tracePath = value;
        } else if (arg == "--settings") {
            o->settingsPath = value;
            ok = !o->settingsPath.empty();
        } else if (arg == "--record") {
            o->recordPath = value;
            ok = !o->recordPath.empty();
        } else if (arg == "--random-input") {
            uint64_t seed = 0;
            ok = ParseCount(value, 0, &seed);
            StartRandomInput(&s_randomInput, seed);
            s_random = true;
        } else if (arg == "--ending-at") {
            uint64_t at = 0;
            ok = ParseCount(value, 0, &at);
            s_endingAt.push_back(at);
        } else if (arg == "--replace-at") {
            Replacement r;
            ok = ParseReplacement(value, &r);
            if (ok) s_replacements.push_back(r);
        } else if (arg == "--time") {
            char* end = nullptr;
            errno = 0;
            o->timeOfDay = strtoll(value, &end, 10);
            ok = errno == 0 && end != value && *end == '\0';
            o->timeGiven = true;
        } else {
            fprintf(stderr, "zebun-replay: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "zebun-replay: bad value for %s: %s\n", arg.c_str(), value);
            return 2;
        }
    }

    if (s_random && (o->scriptPath != nullptr || !s_limited)) {
        fprintf(stderr, "zebun-replay: --random-input needs --frames and no --script\n");
        return 2;
    }
    std::sort(s_endingAt.begin(), s_endingAt.end());
    return -1;
}

// Reads and parses the script; false (said on stderr) when it cannot be.
bool LoadScript(const Options& o) {
    // Output paths are taken relative to where the driver was started, not the workdir.
    if (o.scriptPath != nullptr) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(o.scriptPath, &data, 16u << 20)) {
            fprintf(stderr, "zebun-replay: cannot read the script %s\n", o.scriptPath);
            return false;
        }
        std::string error;
        if (!ParseReplayScript(reinterpret_cast<const char*>(data.data()), data.size(), &s_script,
                               &error)) {
            fprintf(stderr, "zebun-replay: %s: %s\n", o.scriptPath, error.c_str());
            return false;
        }
        if (!s_limited) {
            // Without --frames a script runs to its end (a LOSS after the last step needs one
            // frame more to be seen).
            s_frameLimit = s_script.TotalFrames() + (s_script.lossAtEnd ? 1 : 0);
            s_limited = true;
        }
    }

    return true;
}

// The clock, the settings and the recording as the options and the script say; false (said
// on stderr) when a settings file cannot be read or the recording cannot be written.
bool PrepareRun(Options* o) {
    HeadlessReset();
    HeadlessSetTimeOfDay(o->timeGiven ? o->timeOfDay : static_cast<int64_t>(time(nullptr)));
    // A recording carries the time and the settings it was made with.
    if (s_script.timeGiven) HeadlessSetTimeOfDay(s_script.time);
    // A recording names its level only when it is not Normal, whatever the settings file
    // says (the override starts from Normal). A script without a SETTINGS line is no
    // recording: the file's level holds.
    g_settingsOverride = s_script.settings;
    g_settingsBindKeys = false;
    if (!o->settingsPath.empty()) {
        if (access(o->settingsPath.c_str(), F_OK) == 0 &&
            access(o->settingsPath.c_str(), R_OK) != 0) {
            fprintf(stderr, "zebun-replay: cannot read %s: %s\n", o->settingsPath.c_str(),
                    strerror(errno));
            return false;
        }
        // The game runs in the workdir.
        if (o->settingsPath[0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr) {
                o->settingsPath = std::string(cwd) + "/" + o->settingsPath;
            }
        }
    }
    g_settingsPath = o->settingsPath.empty() ? nullptr : o->settingsPath.c_str();
    if (!o->recordPath.empty()) {
        const char* reason = nullptr;
        const int fd = OpenFileForWriting(o->recordPath.c_str(), &reason);
        if (fd < 0) {
            fprintf(stderr, "zebun-replay: cannot write %s: %s\n", o->recordPath.c_str(), reason);
            return false;
        }
        close(fd);
        char* absolute = realpath(o->recordPath.c_str(), nullptr);
        if (absolute != nullptr) {
            o->recordPath = absolute;
            free(absolute);
        }
        g_recordPath = o->recordPath.c_str();
    }

    return true;
}

// Opens the trace, the WAV file and the capture folder, then enters the workdir; false (said
// on stderr) when one cannot be.
bool PrepareOutputs(Options* o, FILE** traceFileOut) {
    if (o->tracePath != nullptr) {
        FILE* traceFile = fopen(o->tracePath, "w");
        if (traceFile == nullptr) {
            fprintf(stderr, "zebun-replay: cannot write %s: %s\n", o->tracePath, strerror(errno));
            return false;
        }
        HeadlessSetTraceEcho(traceFile);
        *traceFileOut = traceFile;
    } else {
        const char* env = getenv("ZEBUN_TRACE");
        if (env != nullptr && env[0] != '\0' && strcmp(env, "0") != 0) HeadlessSetTraceEcho(stderr);
    }
    // The driver never reads the lines back: a long run keeps no growing list of them, and
    // play allocates nothing for them.
    HeadlessSetTraceKept(false);
    if (o->wavPath != nullptr && !HeadlessOpenWav(o->wavPath)) {
        fprintf(stderr, "zebun-replay: cannot write %s: %s\n", o->wavPath, strerror(errno));
        return false;
    }
    if (!s_captureDir.empty()) {
        char* absolute =
            MakeFolders(s_captureDir) ? realpath(s_captureDir.c_str(), nullptr) : nullptr;
        if (absolute == nullptr) {
            fprintf(stderr, "zebun-replay: cannot make the folder %s\n", s_captureDir.c_str());
            return false;
        }
        s_captureDir = absolute;  // the game runs in the workdir
        free(absolute);
    }
    if (o->workdir != nullptr && chdir(o->workdir) != 0) {
        fprintf(stderr, "zebun-replay: cannot enter %s: %s\n", o->workdir, strerror(errno));
        return false;
    }
    return true;
}

// The --stats lines.
void PrintStats() {
    std::string heap;
    for (size_t bytes : s_runStats.heapAtTitle) heap += " " + std::to_string(bytes);
    fprintf(stderr,
            "zebun-replay: stats: frames %u, titles %llu, games %llu, endings %llu, "
            "play frames %llu, play allocations %llu (own %lld), peak RSS %ld kB, heap at "
            "title:%s\n",
            g_traceFrame, static_cast<unsigned long long>(s_runStats.scenes[SCENE_TITLE]),
            static_cast<unsigned long long>(s_runStats.scenes[SCENE_GAME]),
            static_cast<unsigned long long>(s_runStats.scenes[SCENE_ENDING]),
            static_cast<unsigned long long>(s_runStats.playFrames),
            static_cast<unsigned long long>(s_runStats.playAllocations),
            static_cast<long long>(s_runStats.playOwnAllocations), PeakResidentKb(), heap.c_str());
    if (s_runStats.playOwnAllocations >= 0) {
        fprintf(stderr, "zebun-replay: stats: play allocations by library:");
        PrintLibraryAllocations(stderr);
        fprintf(stderr, "\n");
    }
}

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (!LoadScript(options) || !PrepareRun(&options)) return 2;
    FILE* traceFile = nullptr;
    if (!PrepareOutputs(&options, &traceFile)) return 2;
    const char* wavPath = options.wavPath;
    const char* tracePath = options.tracePath;

    // Reserved now, so that the figures do not measure their own list.
    if (s_stats) s_runStats.heapAtTitle.reserve(1 << 16);
    if (s_limited && s_frameLimit == 0) HeadlessPushEvent(BACKEND_EVENT_QUIT);
    ApplyFrame(0);
    HeadlessSetFrameHook(OnFrameDone);
    const int32_t code = RunGame();
    SetAllocationCounting(false);
    if (s_stats) PrintStats();

    int status = code;
    if (!HeadlessCloseWav()) {
        fprintf(stderr, "zebun-replay: cannot finish %s\n", wavPath);
        if (status == 0) status = 2;
    }
    // Each line was flushed as it came, so a failed write shows in the error flag only.
    if (traceFile != nullptr && (ferror(traceFile) != 0) + (fclose(traceFile) != 0) > 0) {
        fprintf(stderr, "zebun-replay: cannot finish %s\n", tracePath);
        if (status == 0) status = 2;
    }
    if (s_captureFailed && status == 0) status = 2;
    return status;
}
