// Recording the run as a replay script, and keeping the games of the high-score table.
#include "shell/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/scene_id.h"
#include "platform/settings_file.h"
#include "shell/playback.h"
#include "shell/run_settings.h"
#include "title/scores.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/random.h"
#include "world/scene.h"
#include "world/settings.h"

namespace {

// What one frame held, as the script writes it: the game's keys, and the joystick reduced to
// what the game tells apart (a direction past the threshold, buttons 0 to 7).
struct FrameInput {
    uint8_t keys = 0;  // bit a: KEY_ACTIONS[a] held
    int16_t x = 0, y = 0;
    uint8_t buttons = 0;
    bool operator==(const FrameInput& o) const {
        return keys == o.keys && x == o.x && y == o.y && buttons == o.buttons;
    }
};

constexpr size_t START_RESERVE = 64u << 10;

}  // namespace

size_t g_gameRecordReserve = 1u << 20;

namespace {

bool s_active = false;
bool s_keep = false;
// The session's games cannot be kept: it outgrew its buffer, or a recording was shown in it
// (the counters a game carries over then come from the recording).
bool s_keepBroken = false;
bool s_shown = false;
bool s_saidShown = false;
FILE* s_file = nullptr;
const char* s_filePath = "";
bool s_fileFailed = false;  // a write to the file failed: said once, the run ends with 2
bool s_headerWritten = false;
bool s_joystick = false;  // attached when the recording began
bool s_joyNow = false;    // as the last frame recorded saw it
int64_t s_headerTime = 0;
std::string s_settingsLine;
std::string s_text;    // the steps since the header (or since the last drain to the file)
size_t s_flushed = 0;  // how much of s_text is in the file
FrameInput s_run;
uint32_t s_runCount = 0;
uint64_t s_frame = 0;
bool s_gameSeen = false;
uint64_t s_gameStartFrame = 0;

const char* const kActionNames[KEY_ACTION_COUNT] = {"UP", "DOWN", "LEFT",  "RIGHT",
                                                    "Z",  "C",    "RETURN"};

int16_t Direction(int32_t v) {
    if (v <= -JOY_AXIS_THRESHOLD) return -1000;
    if (v >= JOY_AXIS_THRESHOLD) return 1000;
    return 0;
}

FrameInput ReadFrameInput() {
    FrameInput f;
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        if (g_keys[KEY_ACTIONS[a]] & 0x80) f.keys |= static_cast<uint8_t>(1u << a);
    }
    if (s_joyNow) {
        JoystickState state;
        std::memset(&state, 0, sizeof state);
        if (BackendReadJoystick(&state)) {
            f.x = Direction(state.x);
            f.y = Direction(state.y);
            for (int32_t b = 0; b < 8; b++) {
                if (state.buttons[b] & 0x80) f.buttons |= static_cast<uint8_t>(1u << b);
            }
        }
    }
    return f;
}

std::string Header() {
    char line[256];
    std::string h =
        "# Recorded by zebun. Watch it with zebun --play FILE; zebun-replay --script FILE\n"
        "# replays it to the same trace.\n";
    std::snprintf(line, sizeof line, "TIME %lld\n", static_cast<long long>(s_headerTime));
    h += line;
    h += s_settingsLine;
    if (s_joystick) h += "JOY\n";
    return h;
}

void FileFailed(int error) {
    if (!s_fileFailed) {
        std::fprintf(stderr, "zebun: cannot write the recording %s: %s\n", s_filePath,
                     std::strerror(error != 0 ? error : EIO));
    }
    s_fileFailed = true;
}

void WriteToFile(const char* data, size_t n) {
    if (s_fileFailed || n == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, n, s_file) != n) FileFailed(errno);
}

void DrainToFile() {
    if (s_file == nullptr) return;
    if (!s_headerWritten) {
        const std::string h = Header();
        WriteToFile(h.data(), h.size());
        s_headerWritten = true;
    }
    if (s_flushed < s_text.size()) {
        WriteToFile(s_text.data() + s_flushed, s_text.size() - s_flushed);
        s_flushed = s_text.size();
    }
    errno = 0;
    if (!s_fileFailed && std::fflush(s_file) != 0) FileFailed(errno);
    // Without games to keep, what is in the file need not stay in memory.
    if (!s_keep) {
        s_text.clear();
        s_flushed = 0;
    }
}

// Appends without allocating during play; false when the text had no room.
bool Append(const char* text, size_t n) {
    if (s_keepBroken && s_file == nullptr) return false;
    if (s_text.size() + n > s_text.capacity()) {
        if (g_scene != SCENE_GAME) {
            s_text.reserve(s_text.size() + n + START_RESERVE);
        } else if (s_file != nullptr) {
            // The file holds the rest; what went there cannot be kept any more.
            DrainToFile();
            s_text.clear();
            s_flushed = 0;
            if (s_keep && !s_keepBroken) {
                std::fprintf(stderr, "zebun: this game is too long to be kept as a replay\n");
            }
            s_keepBroken = true;
        } else {
            // Only kept games were recorded: nothing more is.
            if (!s_keepBroken) {
                std::fprintf(stderr, "zebun: this game is too long to be kept as a replay\n");
            }
            s_keepBroken = true;
            s_text.clear();
            return false;
        }
        if (s_text.size() + n > s_text.capacity()) return false;
    }
    s_text.append(text, n);
    return true;
}

void CloseRun() {
    if (s_runCount == 0) return;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%u", s_runCount);
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        if (s_run.keys & (1u << a))
            n += std::snprintf(line + n, sizeof line - n, " %s", kActionNames[a]);
    }
    if (s_run.x != 0) n += std::snprintf(line + n, sizeof line - n, " JX=%d", s_run.x);
    if (s_run.y != 0) n += std::snprintf(line + n, sizeof line - n, " JY=%d", s_run.y);
    if (s_run.buttons != 0) {
        n += std::snprintf(line + n, sizeof line - n, " JB=");
        bool first = true;
        for (int32_t b = 0; b < 8; b++) {
            if ((s_run.buttons & (1u << b)) == 0) continue;
            n += std::snprintf(line + n, sizeof line - n, first ? "%d" : ",%d", b);
            first = false;
        }
    }
    line[n++] = '\n';
    Append(line, static_cast<size_t>(n));
    s_runCount = 0;
}

// The kept games follow the table place for place: a game that cannot be kept still moves
// the ones below it down and leaves its own place empty.
void KeepEnteredGame(int32_t place) {
    if (!s_keep || place < 0 || place >= HISCORE_COUNT) return;
    if (s_keepBroken) {
        if (s_shown && !s_saidShown) {
            std::fprintf(stderr,
                         "zebun: games played after a recording was shown are not kept "
                         "as replays\n");
            s_saidShown = true;
        }
        KeepGameReplay(KEPT_REPLAY_FOLDER, place, nullptr, 0);
        return;
    }
    CloseRun();
    std::string text = Header();
    char line[96];
    std::snprintf(line, sizeof line, "# The game of place %d begins in frame %llu.\n", place + 1,
                  static_cast<unsigned long long>(s_gameStartFrame));
    text += line;
    text.append(s_text, 0, s_text.size());
    KeepGameReplay(KEPT_REPLAY_FOLDER, place, text.data(), text.size());
}

}  // namespace

// Normal's games are score-N.txt, as they always were; the other levels' score-LEVEL-N.txt
// beside them, for the level whose table took the score.
std::string KeptReplayName(const char* folder, int32_t place) {
    const int32_t level = SelectedScoreLevel();
    char name[40];
    if (level == DIFFICULTY_NORMAL) {
        std::snprintf(name, sizeof name, "/score-%d.txt", place + 1);
    } else {
        std::snprintf(name, sizeof name, "/score-%s-%d.txt", DifficultyName(level), place + 1);
    }
    return std::string(folder) + name;
}

int32_t KeepGameReplay(const char* folder, int32_t place, const char* text, size_t size) {
    if (place < 0 || place >= HISCORE_COUNT) return 0;
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "zebun: cannot make the folder %s (%s); the game is not kept\n",
                     folder, std::strerror(errno));
        return 0;
    }
    // From the bottom up, so nothing is overwritten before it has moved; a place whose game
    // was never kept leaves the place below it empty.
    for (int32_t p = HISCORE_COUNT - 1; p > place; p--) {
        const std::string to = KeptReplayName(folder, p);
        const std::string from = KeptReplayName(folder, p - 1);
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            if (errno != ENOENT) {
                std::fprintf(stderr, "zebun: cannot move %s to %s: %s\n", from.c_str(), to.c_str(),
                             std::strerror(errno));
            }
            std::remove(to.c_str());
        }
    }
    const std::string name = KeptReplayName(folder, place);
    if (text == nullptr) {
        if (std::remove(name.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "zebun: cannot remove %s: %s\n", name.c_str(),
                         std::strerror(errno));
        }
        return 1;
    }
    return WriteFileAtomic(name.c_str(), text, size);
}

int32_t StartRecording(const char* recordPath, bool keepGames) {
    FinishRecording(-1);
    // A fresh buffer: one left by an earlier recording would hold more than a game may take.
    std::string().swap(s_text);
    // Room for the title and a first game at once.
    s_text.reserve(std::min(START_RESERVE, g_gameRecordReserve) + g_gameRecordReserve);
    s_flushed = 0;
    s_runCount = 0;
    s_frame = 0;
    s_gameSeen = false;
    s_gameStartFrame = 0;
    s_keep = keepGames;
    s_keepBroken = false;
    s_shown = false;
    s_saidShown = false;
    s_headerWritten = false;
    s_fileFailed = false;
    s_headerTime = BackendTimeOfDay();
    s_joystick = g_joystickPresent != 0;
    s_joyNow = s_joystick;
    // What the game replays depends on; the keys are already the game's in the steps.
    const Settings now = CurrentSettings();
    s_settingsLine = "SETTINGS";
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        // Absent means Normal: a Normal game's recording stays as recordings always were.
        if (d.field == &Settings::difficulty && now.difficulty == DIFFICULTY_NORMAL) continue;
        // The buttons by their first names, 0 to 7, which every release reads.
        if (d.recorded && d.shift == 0) {
            s_settingsLine += std::string(" ") + d.name + "=" + FormatSettingValue(d, now);
        }
    }
    s_settingsLine += "\n";
    if (recordPath != nullptr) {
        const char* reason = nullptr;
        const int fd = OpenFileForWriting(recordPath, &reason);
        if (fd >= 0) {
            struct stat st;
            // A regular file starts empty; a device or a pipe is written as it is.
            const bool stat = fstat(fd, &st) == 0;
            // A reader that goes away makes a failed write, said once, rather than end the
            // program before it has saved the scores.
            if (stat && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) signal(SIGPIPE, SIG_IGN);
            if (stat && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
                reason = std::strerror(errno);
                close(fd);
            } else {
                s_file = fdopen(fd, "w");
                if (s_file == nullptr) {
                    reason = std::strerror(errno);
                    close(fd);
                }
            }
        }
        if (s_file == nullptr) {
            std::fprintf(stderr, "zebun: cannot write %s: %s\n", recordPath, reason);
            return 0;
        }
        s_filePath = recordPath;
    }
    s_active = s_file != nullptr || s_keep;
    return 1;
}

bool RecordingActive() { return s_active; }
bool RecordingFailed() { return s_fileFailed; }

void RecordFrame(int32_t sceneBefore, bool restored, int32_t enteredPlace) {
    if (!s_active) return;
    if (PlaybackActive()) {
        // The frames shown are the recording's, not the player's; and what the game carries
        // from one game to the next now comes from them.
        if (s_keep && !s_shown) {
            s_keepBroken = true;
            s_shown = true;
            s_text.clear();
            s_flushed = 0;
            s_runCount = 0;
        }
        return;
    }
    // A joystick plugged in or pulled out is part of the run: the title's pages follow it.
    const bool joyChanged = (g_joystickPresent != 0) != s_joyNow;
    s_joyNow = g_joystickPresent != 0;
    const FrameInput input = ReadFrameInput();
    const bool gameStarted = sceneBefore != SCENE_GAME && g_scene == SCENE_GAME;
    // The game's steps fit without allocating (this frame ran the game's init, so it may).
    if (gameStarted && s_text.capacity() < s_text.size() + g_gameRecordReserve) {
        s_text.reserve(s_text.size() + g_gameRecordReserve);
    }
    if (s_runCount > 0 && (restored || gameStarted || joyChanged || !(input == s_run))) CloseRun();
    if (gameStarted) {
        // The game seeded the generator with the time of day, and drew nothing since.
        char line[64];
        const int n = std::snprintf(line, sizeof line, "TIME %u\n", g_randState);
        Append(line, static_cast<size_t>(n));
        if (!s_gameSeen) s_headerTime = g_randState;
        s_gameSeen = true;
        s_gameStartFrame = s_frame;
    }
    if (joyChanged) {
        if (s_joyNow) {
            Append("JOY\n", 4);
        } else {
            Append("NOJOY\n", 6);
        }
    }
    if (restored) Append("LOSS\n", 5);
    if (s_runCount == 0) s_run = input;
    s_runCount++;
    s_frame++;
    if (g_scene != sceneBefore) {
        CloseRun();
        if (enteredPlace >= 0) KeepEnteredGame(enteredPlace);
        DrainToFile();
    }
}

void FinishRecording(int32_t enteredPlace) {
    if (s_active && !PlaybackActive()) {
        CloseRun();
        if (enteredPlace >= 0) KeepEnteredGame(enteredPlace);
        DrainToFile();
    }
    if (s_file != nullptr) {
        errno = 0;
        if (!s_fileFailed && std::ferror(s_file)) FileFailed(errno);
        if (std::fclose(s_file) != 0) FileFailed(errno);
        s_file = nullptr;
    }
    s_active = false;
}
