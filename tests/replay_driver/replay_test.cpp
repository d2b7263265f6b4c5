// zebun-replay end to end: a script's keys, LOSS lines, frame captures, the WAV and the trace.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.ok());
        // A copy of the working folder: the run writes "score.dat" and caches into it.
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        fs::remove(dir_ + "/game/score.dat");
    }

    void WriteScript(const std::string& text) { std::ofstream(dir_ + "/script.txt") << text; }

    // Runs the driver in the copy; returns its exit code, stderr in `err_`.
    int Run(const std::string& options) {
        const std::string command = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir_ +
                                    "/game --script " + dir_ + "/script.txt --trace " + dir_ +
                                    "/trace.txt --time 1234 " + options + " 2>" + dir_ + "/err.txt";
        const int status = process::ExitStatus(command);
        err_ = test_files::ReadText(dir_ + "/err.txt");
        return status;
    }

    std::vector<std::string> Trace() const {
        std::ifstream in(dir_ + "/trace.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    bool TraceHas(const std::string& line) const {
        const std::vector<std::string> lines = Trace();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempFolder temp_{"zebun-replay"};
    const std::string dir_ = temp_.path();
    std::string err_;
};

TEST_F(ReplayTest, ScriptRunsToItsEndWithLossCapturesAndAudio) {
    WriteScript(
        "# joystick attached from the start\n"
        "JOY\n"
        "3 DOWN JX=-1000 JB=0,2  # held for frames 0 to 2\n"
        "LOSS\n"
        "4\n");
    ASSERT_EQ(Run("--capture " + dir_ + "/frames --wav " + dir_ + "/out.wav"), 0) << err_;

    EXPECT_TRUE(TraceHas("3 restore"));
    ASSERT_FALSE(Trace().empty());
    EXPECT_EQ(Trace().back(), "7 exit 0");

    for (int frame = 0; frame < 7; frame++) {
        char name[32];
        snprintf(name, sizeof(name), "/frames/frame_%06d.png", frame);
        std::ifstream png(dir_ + name, std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG") << name;
    }
    EXPECT_FALSE(fs::exists(dir_ + "/frames/frame_000007.png"));
    // 882 stereo 16-bit frames of audio per game frame, after a 44-byte header.
    EXPECT_EQ(fs::file_size(dir_ + "/out.wav"), 44u + 7u * 882u * 4u);
}

TEST_F(ReplayTest, FramesAndCaptureEveryLimitTheRun) {
    WriteScript("100 RIGHT\n");
    ASSERT_EQ(Run("--frames 7 --capture " + dir_ + "/frames --capture-every 3"), 0) << err_;
    EXPECT_EQ(Trace().back(), "7 exit 0");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ + "/frames")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000003.png",
                                               "frame_000006.png"}));
}

struct BadScript {
    const char* name;
    const char* text;
    const char* message;
};

static void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class ReplayBadScript : public ReplayTest, public ::testing::WithParamInterface<BadScript> {};

TEST_P(ReplayBadScript, IsRefusedWithItsLine) {
    WriteScript(GetParam().text);
    EXPECT_EQ(Run(""), 2);
    EXPECT_NE(err_.find(GetParam().message), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ + "/game/score.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayBadScript,
    ::testing::Values(BadScript{"UnknownKey", "5 Z\n2 NOSUCHKEY\n", "line 2: unknown key"},
                      BadScript{"JoystickWithoutJoy", "5 JX=300\n", "needs a JOY line"},
                      BadScript{"AxisOutOfRange", "JOY\n5 JY=1001\n", "bad joystick value"},
                      BadScript{"JoystickAfterItIsPulledOut", "JOY\n5 JX=3\nNOJOY\n5 JB=1\n",
                                "line 4: JB=1 needs a JOY line"},
                      BadScript{"SettingsAfterAStep", "5\nSETTINGS music=3\n",
                                "before the first step"},
                      BadScript{"NoCount", "RETURN 5\n", "frame count"},
                      // A hostile script cannot reach the terminal through the message.
                      BadScript{"ControlBytesNotEchoed", "5 \x1b[2J\n", "unknown key \"?[2J\""}),
    [](const ::testing::TestParamInfo<BadScript>& info) { return info.param.name; });

// A word of the SETTINGS line that cannot be used is skipped and named by its place.
TEST_F(ReplayTest, ABadSettingsWordIsNamedByItsPlace) {
    WriteScript("SETTINGS popups=off difficulty=medium\n5\n");
    ASSERT_EQ(Run(""), 0) << err_;
    EXPECT_NE(err_.find("SETTINGS line:2: difficulty"), std::string::npos) << err_;
}

using test_files::ReadText;

// Two runs of one script with one time of day give the same bytes: no clock, thread or
// uninitialised memory leaks into what the game does.
TEST_F(ReplayTest, SameScriptGivesTheSameBytes) {
    WriteScript("60\n3 DOWN\n60\n3 UP\n60\n");
    std::string outputs[2][3];
    for (int run = 0; run < 2; run++) {
        fs::remove_all(dir_ + "/game");
        fs::copy(ZEBUN_GAME_DIR, dir_ + "/game", fs::copy_options::recursive);
        fs::remove(dir_ + "/game/score.dat");
        fs::remove_all(dir_ + "/frames");
        ASSERT_EQ(
            Run("--wav " + dir_ + "/out.wav --capture " + dir_ + "/frames --capture-every 61"), 0)
            << err_;
        outputs[run][0] = ReadText(dir_ + "/trace.txt");
        outputs[run][1] = ReadText(dir_ + "/out.wav");
        outputs[run][2] = ReadText(dir_ + "/frames/frame_000122.png");
    }
    EXPECT_FALSE(outputs[0][2].empty());
    for (int i = 0; i < 3; i++) EXPECT_TRUE(outputs[0][i] == outputs[1][i]) << "output " << i;
}

// Every output the driver writes, given a device that is always full: one line on stderr and
// status 2, never a quiet 0.
TEST_F(ReplayTest, AnOutputThatCannotBeWrittenEndsWithTwo) {
    WriteScript("30 RIGHT\n30\n30 LEFT\n");
    for (const char* option : {"--record", "--trace", "--wav"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Run(std::string(option) + " /dev/full"), 2);
        EXPECT_NE(err_.find("/dev/full"), std::string::npos) << err_;
    }
}

// A recording cut at the limit of its file system says so. The mount needs privileges: without
// them the device that is always full above shows the same.
TEST_F(ReplayTest, ARecordingCutByAFullFileSystemEndsWithTwo) {
    const std::string small = dir_ + "/small";
    fs::create_directory(small);
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    std::string script;
    for (int i = 0; i < 1500; i++) script += "1 RIGHT\n1\n";
    WriteScript(script);
    const int code = Run("--record " + small + "/rec.txt");
    const uintmax_t size = fs::file_size(small + "/rec.txt");
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 2) << err_;
    EXPECT_GT(size, 0u);
    EXPECT_NE(err_.find("cannot write the recording"), std::string::npos) << err_;
}

// Peak memory of the driver (kB) for a script, from the kernel's count for the child.
static long PeakKb(const std::string& game, const std::string& script) {
    const pid_t child = fork();
    if (child == 0) {
        if (freopen("/dev/null", "w", stderr) == nullptr) _exit(120);
        execl(ZEBUN_REPLAY_BIN, ZEBUN_REPLAY_BIN, "--workdir", game.c_str(), "--script",
              script.c_str(), "--frames", "1", "--time", "1234", static_cast<char*>(nullptr));
        _exit(121);
    }
    int status = 0;
    struct rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// A script takes about the room of its text, also one of a step a frame: a few times its size.
TEST_F(ReplayTest, AScriptTakesAFewTimesItsSizeInMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the script's";
#endif
    WriteScript("1\n");
    const long base = PeakKb(dir_ + "/game", dir_ + "/script.txt");
    std::string big;
    while (big.size() < (8u << 20)) big += "1\n1 RETURN\n2 UP Z\n1 JX=-1000\n";
    WriteScript("JOY\n" + big);
    const long peak = PeakKb(dir_ + "/game", dir_ + "/script.txt");
    ASSERT_GT(base, 0);
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak - base, 6 * static_cast<long>(big.size() / 1024))
        << "peak " << peak << " kB against " << base << " kB for a script of one line";
}
