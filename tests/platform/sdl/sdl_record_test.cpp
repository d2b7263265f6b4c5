// The whole program on SDL's dummy drivers, driven by key events put in SDL's queue between
// frames: the settings file's keys act in every scene through the real key table, and what
// `--record` wrote replays in zebun-replay to the same trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ending/ending.h"
#include "ending/ending_state.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/trace.h"
#include "shell/playback.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "support/workdir.h"
#include "title/title.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

struct KeyAt {
    uint32_t frame;  // pushed after this frame: held from the next one
    SDL_Scancode key;
    bool down;
};

const std::vector<KeyAt>* s_keys = nullptr;
uint32_t s_quitAfter = 0;
std::vector<std::string> s_trace;
void (*s_check)(uint32_t frame) = nullptr;

void CollectTrace(const char* line) { s_trace.emplace_back(line); }

void PushKey(SDL_Scancode key, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.windowID = g_sdlWindow != nullptr ? SDL_GetWindowID(g_sdlWindow) : 0;
    SDL_PushEvent(&e);
}

void OnFrame() {
    const uint32_t frame = g_traceFrame;
    if (s_check != nullptr) s_check(frame);
    for (const KeyAt& k : *s_keys) {
        if (k.frame == frame) PushKey(k.key, k.down);
    }
    if (frame == s_quitAfter) {
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

// Without the score file and the blend-table caches, so that each run writes the same files.
void RemoveCaches(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".tbl" || entry.path().filename() == "score.dat") {
            fs::remove(entry.path());
        }
    }
}

class SdlRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        RemoveCaches(dir_ + "/game");
        old_ = fs::current_path();
        fs::current_path(dir_ + "/game");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_WINDOWED", "1", 1);
        setenv("ZEBUN_WINDOW_SCALE", "1", 1);
        unsetenv("ZEBUN_TRACE");
        s_trace.clear();
        s_check = nullptr;
        // As at a program's start: a run before may have quit mid-fade or mid-wipe, and the
        // title's counters outlive it.
        g_titleFadeTicks = 0;
        g_wipeOutStep = WIPE_OUT_REST;
        g_wipeInStep = WIPE_IN_REST;
    }
    void TearDown() override {
        g_sdlFrameHook = nullptr;
        g_settingsPath = nullptr;
        g_recordPath = nullptr;
        g_keepGames = false;
        const Settings defaults = DefaultSettings();
        std::memcpy(g_keyBindings, defaults.keys, sizeof g_keyBindings);
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    // The program as zebun runs it, with the settings file written first.
    int32_t Run(const std::string& settings, const std::vector<KeyAt>& keys, uint32_t quitAfter,
                const char* record) {
        std::ofstream("zebun.cfg") << settings;
        s_keys = &keys;
        s_quitAfter = quitAfter;
        g_sdlFrameHook = OnFrame;
        g_settingsPath = "zebun.cfg";
        g_settingsBindKeys = true;
        g_recordPath = record;
        g_keepGames = !PlaybackLoaded();  // as zebun does
        SetTraceSink(CollectTrace);
        return RunGame();
    }
    TempFolder folder_{"zebun-sdlrec"};
    std::string dir_;
    fs::path old_;
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// Frames of the run below: the title is active from frame 31; the closing wipe after a
// confirm takes 107 frames; the game's opening walk-in 181.
struct Seen {
    bool returnIgnored = true;
    bool spaceConfirmed = false;
    bool spacePaused = false;
};
Seen s_seen;

// A recording that cannot be written is said, and the run ends with 2; the scores are saved.
TEST_F(SdlRecordTest, ARecordingThatCannotBeWrittenEndsWithTwo) {
    const std::vector<KeyAt> none;
    ::testing::internal::CaptureStderr();
    const int32_t code = Run("", none, 40, "/dev/full");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2) << err;
    EXPECT_NE(err.find("cannot write the recording /dev/full"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists("score.dat"));
}

}  // namespace

TEST_F(SdlRecordTest, BoundKeysActAndTheRecordingReplaysToTheSameTrace) {
    // SPACE confirms and pauses instead of RETURN; music at 150 so the settings matter.
    const std::vector<KeyAt> keys = {
        {35, SDL_SCANCODE_RETURN, true},  {37, SDL_SCANCODE_RETURN, false},
        {45, SDL_SCANCODE_SPACE, true},   {47, SDL_SCANCODE_SPACE, false},
        {330, SDL_SCANCODE_RIGHT, true},  {331, SDL_SCANCODE_LCTRL, true},
        {360, SDL_SCANCODE_LCTRL, false}, {370, SDL_SCANCODE_RIGHT, false},
        {380, SDL_SCANCODE_SPACE, true},  {382, SDL_SCANCODE_SPACE, false},
    };
    s_seen = Seen();
    s_check = [](uint32_t frame) {
        if (frame == 38 && g_titleState != TITLE_ACTIVE) s_seen.returnIgnored = false;
        if (frame == 47 && g_titleState == TITLE_WIPING_OUT) s_seen.spaceConfirmed = true;
        if (frame == 383 && g_scene == SCENE_GAME && g_paused != 0) s_seen.spacePaused = true;
    };
    const int32_t code =
        Run("music = 150\nkey_confirm = SPACE\nkey_fire = LCONTROL\n", keys, 400, "rec.txt");
    ASSERT_EQ(code, 0) << Joined(s_trace);
    EXPECT_TRUE(s_seen.returnIgnored) << "RETURN is no longer a key of confirm";
    EXPECT_TRUE(s_seen.spaceConfirmed) << "SPACE confirms on the title";
    EXPECT_TRUE(s_seen.spacePaused) << "SPACE pauses the game";
    const std::string real = Joined(s_trace);
    ASSERT_NE(real.find(" scene 1\n"), std::string::npos) << real;
    ASSERT_NE(real.find(" volume music -976\n"), std::string::npos) << real;

    // Replayed without any settings file: the script holds the game's keys and its settings.
    fs::copy(ZEBUN_GAME_DIR, dir_ + "/again", fs::copy_options::recursive);
    RemoveCaches(dir_ + "/again");
    const std::string cmd = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir_ +
                            "/again --script rec.txt --trace " + dir_ + "/replayed.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << Joined(ReadLines("rec.txt"));
    EXPECT_EQ(Joined(ReadLines(dir_ + "/replayed.txt")), real) << "the recording:\n"
                                                               << Joined(ReadLines("rec.txt"));
    // The settings file was left as it was: nothing changed during the run.
    EXPECT_EQ(Joined(ReadLines("zebun.cfg")),
              "music = 150\nkey_confirm = SPACE\nkey_fire = LCONTROL\n");

    // Played back in the real window (as zebun --play): the same events, and the program
    // ends with the recording.
    RemoveCaches(".");
    ASSERT_EQ(LoadPlayback("rec.txt"), 1);
    s_trace.clear();
    s_check = nullptr;
    const std::vector<KeyAt> none;
    ASSERT_EQ(Run("music = 150\nkey_confirm = SPACE\nkey_fire = LCONTROL\n", none, 100000, nullptr),
              0);
    EXPECT_EQ(Joined(s_trace), real);
}

TEST_F(SdlRecordTest, AKeyEndsThePlaybackAndTheTitleHasThePlayersSettings) {
    // A recording that starts a game at level 100; the player's own level is 150. The
    // recording names no difficulty, so it plays Normal, whatever the player's.
    std::ofstream("rec.txt") << "TIME 99\nSETTINGS music=100 popups=on\n40\n2 RETURN\n400\n";
    ASSERT_EQ(LoadPlayback("rec.txt"), 1);
    static bool s_playedLevel, s_back;
    s_playedLevel = false;
    s_back = false;
    s_check = [](uint32_t frame) {
        if (frame == 50 && g_musicLevel == 100 && g_popupsOn != 0 &&
            g_difficulty == DIFFICULTY_NORMAL && g_titleState == TITLE_WIPING_OUT) {
            s_playedLevel = true;
        }
        if (frame == 62 && g_scene == SCENE_TITLE && g_titleState == TITLE_FADING_IN &&
            g_musicLevel == 150 && g_popupsOn == 0 && g_difficulty == DIFFICULTY_HARD &&
            !PlaybackActive()) {
            s_back = true;
        }
    };
    const std::vector<KeyAt> keys = {{60, SDL_SCANCODE_A, true}, {61, SDL_SCANCODE_A, false}};
    ASSERT_EQ(Run("music = 150\ndifficulty = hard\n", keys, 80, nullptr), 0) << Joined(s_trace);
    EXPECT_TRUE(s_playedLevel) << "the recording's settings and keys while it plays";
    EXPECT_TRUE(s_back) << Joined(s_trace);
    EXPECT_EQ(Joined(ReadLines("zebun.cfg")), "music = 150\ndifficulty = hard\n")
        << "the player's file untouched";
}

// The file a player looks for is there after the first run, whole and explained; Alt+Enter's
// choice is kept in it; the command line's flags are for the run only.
TEST_F(SdlRecordTest, TheFileIsWrittenOnceAndKeepsAltEnterButNotTheFlags) {
    static bool s_toggle;
    s_check = [](uint32_t frame) {
        if (frame != 35 || !s_toggle) return;
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.mod = KMOD_LALT;
        SDL_PushEvent(&e);
    };
    const std::vector<KeyAt> none;
    const struct {
        const char* name;
        const char* file;  // null: none
        int32_t flagWindowed;
        bool toggle;
        const char* want;  // null: the file as it was
    } cases[] = {
        {"no file", nullptr, -1, false, "\ndisplay = fullscreen\n"},
        {"Alt+Enter", "music = 150\ndisplay = fullscreen\n", -1, true, "\ndisplay = window\n"},
        {"--window", "music = 150\ndisplay = fullscreen\n", 1, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Full screen at start: the environment of the fixture asks for a window.
        unsetenv("ZEBUN_WINDOWED");
        s_toggle = c.toggle;
        g_displayFlags.windowed = c.flagWindowed;
        fs::remove("zebun.cfg");
        s_keys = &none;
        s_quitAfter = 40;
        g_sdlFrameHook = OnFrame;
        g_settingsPath = "zebun.cfg";
        if (c.file != nullptr) std::ofstream("zebun.cfg") << c.file;
        ASSERT_EQ(RunGame(), 0);
        g_displayFlags = DisplayOverride();
        const std::string written = Joined(ReadLines("zebun.cfg"));
        if (c.want == nullptr) {
            EXPECT_EQ(written, c.file);
        } else {
            EXPECT_NE(written.find(c.want), std::string::npos) << written;
            EXPECT_NE(written.find("# zebun's settings"), std::string::npos) << written;
        }
    }
    setenv("ZEBUN_WINDOWED", "1", 1);
}

static int32_t TitleToEnding() {
    g_sceneFrame[SCENE_TITLE] = TitleFrame;
    TitleRelease();
    g_scene = SCENE_ENDING;
    return EndingInit();
}

TEST_F(SdlRecordTest, BoundKeyLeavesTheEnding) {
    const std::vector<KeyAt> keys = {
        {20, SDL_SCANCODE_RETURN, true},
        {22, SDL_SCANCODE_RETURN, false},
        {30, SDL_SCANCODE_KP_ENTER, true},
    };
    static bool s_returnIgnored, s_leaving;
    s_returnIgnored = true;
    s_leaving = false;
    s_check = [](uint32_t frame) {
        // The title hands over to the ending after its first frame, as a cleared game does.
        if (frame == 0) g_sceneFrame[SCENE_TITLE] = TitleToEnding;
        if (frame == 25 && (g_scene != SCENE_ENDING || g_endLeaving)) s_returnIgnored = false;
        if (frame == 32 && g_scene == SCENE_ENDING && g_endLeaving) s_leaving = true;
    };
    ASSERT_EQ(Run("key_confirm = NUMPADENTER\n", keys, 33, nullptr), 0) << Joined(s_trace);
    EXPECT_TRUE(s_returnIgnored);
    EXPECT_TRUE(s_leaving) << Joined(s_trace);
}

// The settings' display choices are where the backend starts; the environment overrides them,
// and the command line's flags override both.
TEST(SdlDisplayChoices, TheFileChoosesTheEnvironmentAndTheFlagsOverride) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ZEBUN_WINDOW_SCALE", "1", 1);
    const struct {
        bool chosenWindow;
        const char* env;  // ZEBUN_WINDOWED, null: unset
        int32_t flag;     // --window 1, --fullscreen 0, none -1
        bool wantFullscreen;
    } cases[] = {
        {true, nullptr, -1, false}, {false, nullptr, -1, true}, {false, "1", -1, false},
        {true, "0", -1, true},      {false, "0", 1, false},     {true, "1", 0, true},
        {true, nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.env == nullptr ? "unset" : c.env) << " flag " << c.flag);
        if (c.env != nullptr) {
            setenv("ZEBUN_WINDOWED", c.env, 1);
        } else {
            unsetenv("ZEBUN_WINDOWED");
        }
        g_displayChoices = DisplayChoices();
        g_displayChoices.windowed = c.chosenWindow;
        g_displayFlags = DisplayOverride();
        g_displayFlags.windowed = c.flag;
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
        EXPECT_EQ(SdlIsFullscreen(), c.wantFullscreen);
        BackendShutdown();
    }
    g_displayChoices = DisplayChoices();
    g_displayFlags = DisplayOverride();
    setenv("ZEBUN_WINDOWED", "1", 1);
    unsetenv("ZEBUN_WINDOW_SCALE");
}

// Escape leaves full screen and is not a key press of the game's (a recording played back
// goes on); in a window, or once the settings gave it to an action, it is a key like any.
TEST(SdlDisplayChoices, EscapeLeavesFullScreenUnlessItIsBound) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ZEBUN_WINDOWED", "0", 1);
    uint8_t saved[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
    std::memcpy(saved, g_keyBindings, sizeof saved);
    const struct {
        bool bound;  // Escape given to fire
        bool fullscreenAfter;
        bool keyPressSeen;
    } cases[] = {{false, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound ? "bound" : "not bound");
        std::memcpy(g_keyBindings, saved, sizeof saved);
        if (c.bound) g_keyBindings[4][1] = DIK_ESCAPE;
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
        ASSERT_TRUE(SdlIsFullscreen());
        BackendEvent e;
        while (BackendPollEvent(&e)) {
        }
        SDL_Event key = {};
        key.type = SDL_KEYDOWN;
        key.key.state = SDL_PRESSED;
        key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        key.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        bool seen = false;
        while (BackendPollEvent(&e)) seen = seen || e.type == BACKEND_EVENT_KEY_PRESSED;
        EXPECT_EQ(SdlIsFullscreen(), c.fullscreenAfter);
        EXPECT_EQ(seen, c.keyPressSeen);
        if (!c.bound) {
            EXPECT_EQ(g_displayChanges.windowed, 1) << "kept as the player's choice";
            // In a window Escape is a plain key again.
            ASSERT_EQ(SDL_PushEvent(&key), 1);
            seen = false;
            while (BackendPollEvent(&e)) seen = seen || e.type == BACKEND_EVENT_KEY_PRESSED;
            EXPECT_FALSE(SdlIsFullscreen());
            EXPECT_TRUE(seen);
        }
        BackendShutdown();
        g_displayChanges = DisplayOverride();
    }
    std::memcpy(g_keyBindings, saved, sizeof saved);
    setenv("ZEBUN_WINDOWED", "1", 1);
}

// A pad plugged in during the recording: the recording says when, so that the replay opens
// the joystick page as the run did (the page is dimmed without a joystick).
TEST_F(SdlRecordTest, APadPluggedInDuringTheRecordingReplaysToTheSameTrace) {
    const std::vector<KeyAt> keys = {
        {35, SDL_SCANCODE_DOWN, true},    {37, SDL_SCANCODE_DOWN, false},
        {45, SDL_SCANCODE_RETURN, true},  {47, SDL_SCANCODE_RETURN, false},
        {220, SDL_SCANCODE_DOWN, true},   {222, SDL_SCANCODE_DOWN, false},
        {230, SDL_SCANCODE_DOWN, true},   {232, SDL_SCANCODE_DOWN, false},
        {240, SDL_SCANCODE_RETURN, true}, {242, SDL_SCANCODE_RETURN, false},
    };
    static int s_pad = -1;
    s_pad = -1;
    s_check = [](uint32_t frame) {
        if (frame == 20)
            s_pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
    };
    const int32_t code = Run("", keys, 420, "rec.txt");
    if (s_pad >= 0) SDL_JoystickDetachVirtual(s_pad);
    ASSERT_EQ(code, 0) << Joined(s_trace);
    ASSERT_GE(s_pad, 0) << SDL_GetError();
    const std::string real = Joined(s_trace);
    const std::vector<std::string> recording = ReadLines("rec.txt");
    ASSERT_NE(std::find(recording.begin(), recording.end(), "JOY"), recording.end())
        << Joined(recording);

    fs::copy(ZEBUN_GAME_DIR, dir_ + "/again", fs::copy_options::recursive);
    RemoveCaches(dir_ + "/again");
    const std::string cmd = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir_ +
                            "/again --script rec.txt --trace " + dir_ + "/replayed.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << Joined(recording);
    EXPECT_EQ(Joined(ReadLines(dir_ + "/replayed.txt")), real) << "the recording:\n"
                                                               << Joined(recording);
}
