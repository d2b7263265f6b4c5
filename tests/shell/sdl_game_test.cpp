// The real program on SDL's headless drivers: it starts, runs frames, and a terminating
// signal ends it through the normal shutdown, scores saved, exit 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

static bool TracedPastFirstFrame(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] >= '1' && line[0] <= '9') return true;
    }
    return false;
}

// Starts the game windowed on SDL's dummy drivers in `folder`, the trace on stderr into
// errPath; a soundfont path when given. Returns the child's pid (negative when fork fails).
static pid_t StartDummyGame(const std::string& folder, const std::string& errPath,
                            const char* soundfont) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    signal(SIGTERM, SIG_DFL);
    if (chdir(folder.c_str()) != 0) _exit(120);
    if (freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(121);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ZEBUN_TRACE", "1", 1);
    setenv("ZEBUN_WINDOWED", "1", 1);
    if (soundfont != nullptr) setenv("ZEBUN_SOUNDFONT", soundfont, 1);
    execl(ZEBUN_GAME_BIN, ZEBUN_GAME_BIN, static_cast<char*>(nullptr));
    _exit(122);
}

TEST(SdlGame, RunsFramesAndSavesScoresOnTerminate) {
    const TempFolder folder("zebun-sdl");
    ASSERT_TRUE(folder.ok());
    const std::string& dir = folder.path();
    fs::copy(ZEBUN_GAME_DIR, dir + "/game", fs::copy_options::recursive);
    fs::remove(dir + "/game/score.dat");
    const std::string errPath = dir + "/err.txt";

    const pid_t pid = StartDummyGame(dir + "/game", errPath, nullptr);
    ASSERT_GE(pid, 0);
    // Frames have run once a trace line carries a frame number past 0 (loading the
    // soundfont may take a while on a busy machine).
    const bool ran = process::WaitUntil([&] { return TracedPastFirstFrame(errPath); }, 60000, 100);
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = process::WaitForExit(pid, 20000, &status);

    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    ASSERT_TRUE(ran) << "no frame ran within 60 s\n" << err.str();
    ASSERT_TRUE(ended) << "the game did not end within 20 s of SIGTERM\n" << err.str();
    ASSERT_TRUE(WIFEXITED(status)) << err.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << err.str();
    // The last trace line counts the frames that ran.
    const std::string text = err.str();
    const size_t at = text.rfind(" exit 0");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t lineStart = text.rfind('\n', at);
    const long frames =
        std::atol(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
    EXPECT_GT(frames, 0) << text;
    EXPECT_TRUE(fs::exists(dir + "/game/score.dat"));
}

// Two ways the audio side could once freeze the game for good: a soundfont whose open never
// returns (a FIFO), and a song of 128 tracks that FluidSynth's looping player reloads for
// ever. Either way the game answers a terminating signal at once and keeps its scores. Every
// wait is bounded, and a frozen game is killed so that the test ends.
struct Freeze {
    const char* name;
    bool fifoSoundfont;
    bool manyTracks;
};

class SdlFreeze : public ::testing::TestWithParam<Freeze> {};

using test_files::ReadText;

static std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_P(SdlFreeze, TerminateEndsTheGameAndKeepsTheScores) {
    const Freeze& c = GetParam();
    const TempFolder folder("zebun-freeze");
    ASSERT_TRUE(folder.ok());
    const std::string& dir = folder.path();
    fs::copy(ZEBUN_GAME_DIR, dir + "/game", fs::copy_options::recursive);
    const std::vector<uint8_t> scores = {0x39, 0x30, 0, 0, 0xD2, 0x04, 0, 0, 7, 0,
                                         0,    0,    3, 0, 0,    0,    1, 0, 0, 0};
    std::ofstream(dir + "/game/score.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(scores.data()),
               static_cast<std::streamsize>(scores.size()));
    const std::string fifo = dir + "/soundfont.sf2";
    if (c.fifoSoundfont) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    }
    if (c.manyTracks) {
        // One note in the first track, 127 empty ones.
        std::vector<uint8_t> song = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,
                                     1,    0,    128,  0x01, 0xE0, 'M',  'T',  'r',  'k',
                                     0,    0,    0,    13,   0x00, 0x90, 0x3C, 0x64, 0x83,
                                     0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
        for (int t = 1; t < 128; t++) song.insert(song.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        std::ofstream(dir + "/game/oto/title.MID", std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()),
                   static_cast<std::streamsize>(song.size()));
    }
    const std::string errPath = dir + "/err.txt";

    const pid_t pid =
        StartDummyGame(dir + "/game", errPath, c.fifoSoundfont ? fifo.c_str() : nullptr);
    ASSERT_GE(pid, 0);
    // Until the title's music has started (after the fade-in) and played a moment, or the
    // game has ended by itself.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 300 && ended == 0; waited++) {
        ended = waitpid(pid, &status, WNOHANG);
        const std::string text = ReadText(errPath);
        if (ended == 0 && text.find(" music play 0") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto signalled = std::chrono::steady_clock::now();
    if (ended == 0) kill(pid, SIGTERM);
    for (int waited = 0; waited < 100 && ended == 0; waited++) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the game did not end within two seconds of the signal\n" << ReadText(errPath);
    }
    const std::string text = ReadText(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_LT(seconds, 1.0) << text;
    if (!c.manyTracks) std::printf("ended %.3f s after the signal\n", seconds);
    EXPECT_EQ(ReadFileBytes(dir + "/game/score.dat"), scores) << text;
    if (c.fifoSoundfont) {
        EXPECT_NE(text.find("write score.dat"), std::string::npos) << text;
    }
    if (c.manyTracks) {
        EXPECT_NE(text.find("ファイルからのセグメントのロードに失敗"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(AudioSide, SdlFreeze,
                         ::testing::Values(Freeze{"SoundfontIsAFifo", true, false},
                                           Freeze{"SongOf128Tracks", false, true}),
                         [](const ::testing::TestParamInfo<Freeze>& info) {
                             return std::string(info.param.name);
                         });
