// zebun-replay: runs the game headless, exactly as zebun would, with a clock that advances
// 20 ms per frame and the keys of a script; writes frames, the mixed audio and the trace.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "script.h"
#include "shell/shell.h"

static const char USAGE[] =
    "usage: zebun-replay [--workdir DIR] [--script FILE] [--frames N] [--capture DIR]\n"
    "                    [--capture-every K] [--wav FILE] [--trace FILE] [--time T]\n";

static ReplayScript s_script;
static uint64_t s_frameLimit = 0;  // 0: no limit
static bool s_limited = false;
static std::string s_captureDir;
static uint64_t s_captureEvery = 1;
static bool s_captureFailed = false;

static void ApplyFrame(uint64_t frame) {
    ReplayFrame f;
    ReplayFrameAt(s_script, frame, &f);
    HeadlessSetKeys(f.keys);
    HeadlessSetJoystick(s_script.joystick ? &f.joystick : nullptr);
    if (f.loss) HeadlessRequestLoss();
}

// After each frame: capture it, then set up the next one or end the run.
static void OnFrameDone() {
    const uint64_t frame = g_traceFrame;
    if (!s_captureDir.empty() && frame % s_captureEvery == 0 && !s_captureFailed) {
        char name[64];
        snprintf(name, sizeof(name), "/frame_%06llu.png", static_cast<unsigned long long>(frame));
        const std::string path = s_captureDir + name;
        if (!HeadlessWriteFramePng(path.c_str())) {
            fprintf(stderr, "zebun-replay: cannot write %s\n", path.c_str());
            s_captureFailed = true;
        }
    }
    if (s_limited && frame + 1 >= s_frameLimit) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    ApplyFrame(frame + 1);
}

static bool ParseCount(const char* text, uint64_t min, uint64_t* out) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < min) return false;
    *out = v;
    return true;
}

static bool MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int main(int argc, char** argv) {
    const char* workdir = nullptr;
    const char* scriptPath = nullptr;
    const char* wavPath = nullptr;
    const char* tracePath = nullptr;
    bool timeGiven = false;
    int64_t timeOfDay = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zebun-replay: %s: unknown option or missing value\n%s", arg.c_str(),
                    USAGE);
            return 2;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--workdir") {
            workdir = value;
        } else if (arg == "--script") {
            scriptPath = value;
        } else if (arg == "--frames") {
            ok = ParseCount(value, 0, &s_frameLimit);
            s_limited = true;
        } else if (arg == "--capture") {
            s_captureDir = value;
        } else if (arg == "--capture-every") {
            ok = ParseCount(value, 1, &s_captureEvery);
        } else if (arg == "--wav") {
            wavPath = value;
        } else if (arg == "--trace") {
            tracePath = value;
        } else if (arg == "--time") {
            char* end = nullptr;
            errno = 0;
            timeOfDay = strtoll(value, &end, 10);
            ok = errno == 0 && end != value && *end == '\0';
            timeGiven = true;
        } else {
            fprintf(stderr, "zebun-replay: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "zebun-replay: bad value for %s: %s\n", arg.c_str(), value);
            return 2;
        }
    }

    // Output paths are taken relative to where the driver was started, not the workdir.
    if (scriptPath != nullptr) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(scriptPath, &data, 16u << 20)) {
            fprintf(stderr, "zebun-replay: cannot read the script %s\n", scriptPath);
            return 2;
        }
        std::string error;
        if (!ParseReplayScript(std::string(data.begin(), data.end()), &s_script, &error)) {
            fprintf(stderr, "zebun-replay: %s: %s\n", scriptPath, error.c_str());
            return 2;
        }
        if (!s_limited) {
            // Without --frames a script runs to its end (a LOSS after the last step needs one
            // frame more to be seen).
            s_frameLimit = s_script.TotalFrames() + (s_script.lossAtEnd ? 1 : 0);
            s_limited = true;
        }
    }

    HeadlessReset();
    HeadlessSetTimeOfDay(timeGiven ? timeOfDay : static_cast<int64_t>(time(nullptr)));

    FILE* traceFile = nullptr;
    if (tracePath != nullptr) {
        traceFile = fopen(tracePath, "w");
        if (traceFile == nullptr) {
            fprintf(stderr, "zebun-replay: cannot write %s: %s\n", tracePath, strerror(errno));
            return 2;
        }
        HeadlessSetTraceEcho(traceFile);
    } else {
        const char* env = getenv("ZEBUN_TRACE");
        if (env != nullptr && env[0] != '\0' && strcmp(env, "0") != 0) HeadlessSetTraceEcho(stderr);
    }
    if (wavPath != nullptr && !HeadlessOpenWav(wavPath)) {
        fprintf(stderr, "zebun-replay: cannot write %s: %s\n", wavPath, strerror(errno));
        return 2;
    }
    if (!s_captureDir.empty()) {
        char* absolute =
            MakeFolders(s_captureDir) ? realpath(s_captureDir.c_str(), nullptr) : nullptr;
        if (absolute == nullptr) {
            fprintf(stderr, "zebun-replay: cannot make the folder %s\n", s_captureDir.c_str());
            return 2;
        }
        s_captureDir = absolute;  // the game runs in the workdir
        free(absolute);
    }
    if (workdir != nullptr && chdir(workdir) != 0) {
        fprintf(stderr, "zebun-replay: cannot enter %s: %s\n", workdir, strerror(errno));
        return 2;
    }

    if (s_limited && s_frameLimit == 0) HeadlessPushEvent(BACKEND_EVENT_QUIT);
    ApplyFrame(0);
    HeadlessSetFrameHook(OnFrameDone);
    const int32_t code = RunGame();

    int status = code;
    if (!HeadlessCloseWav()) {
        fprintf(stderr, "zebun-replay: cannot finish %s\n", wavPath);
        if (status == 0) status = 2;
    }
    if (traceFile != nullptr && fclose(traceFile) != 0) {
        fprintf(stderr, "zebun-replay: cannot finish %s\n", tracePath);
        if (status == 0) status = 2;
    }
    if (s_captureFailed && status == 0) status = 2;
    return status;
}
