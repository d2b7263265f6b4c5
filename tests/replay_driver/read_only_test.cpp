// The working folder as a packager may leave it: not writable by the player. The game runs,
// its blend tables are computed for the run (one line says they cannot be kept), and at the
// end one line on stderr says that this run's scores could not be saved. And a start tidies
// what a killed save left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_copy.h"

namespace fs = std::filesystem;

namespace {

int CountLinesWith(const std::string& text, const std::string& part) {
    std::stringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

TEST(ReadOnlyFolder, GameRunsAndSaysOnceThatTheScoresAreLost) {
    replay_test::GameCopy copy;
    const std::vector<uint8_t> scores = replay_test::LeScores({5000, 4000, 3000, 2000, 1000});
    replay_test::WriteBytes(copy.game() + "/score.dat", scores);
    std::ofstream(copy.dir() + "/start.txt") << "40\n2 RETURN\n300\n";
    // Root writes through any mode bits: the run drops to "nobody", who may read the copy and
    // write only the driver's own outputs.
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("setpriv --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(copy.dir(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        std::ofstream(copy.dir() + "/trace.txt").close();
        fs::permissions(copy.dir() + "/trace.txt", fs::perms::all);
        // Can "nobody" run the driver from here at all (a build folder closed to others)?
        if (std::system((prefix + ZEBUN_REPLAY_BIN + " --help >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "the driver cannot run as nobody from this build folder";
        }
    } else {
        for (const auto& entry : fs::recursive_directory_iterator(copy.game())) {
            if (entry.is_directory()) {
                fs::permissions(
                    entry.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
            }
        }
        fs::permissions(copy.game(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const int code = copy.Run("--script " + copy.dir() + "/start.txt", prefix);
    if (geteuid() != 0) fs::permissions(copy.game(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(code, 0) << copy.err();

    const std::vector<std::string> texts = copy.TraceTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "scene 1"), texts.end()) << copy.err();
    for (const std::string& t : texts) {
        EXPECT_NE(t.rfind("write ", 0), 0u) << t;
        EXPECT_NE(t.rfind("msgbox ", 0), 0u) << t;
    }
    EXPECT_EQ(texts.back(), "exit 0");
    EXPECT_EQ(CountLinesWith(copy.err(), "score.dat"), 1) << copy.err();
    EXPECT_EQ(CountLinesWith(copy.err(), "score.dat could not be written"), 1) << copy.err();
    // The blend tables of the title and of the game: one line for the run, not one a table.
    EXPECT_EQ(CountLinesWith(copy.err(), "cannot write"), 1) << copy.err();
    EXPECT_EQ(replay_test::ReadBytes(copy.game() + "/score.dat"), scores);
    for (const auto& entry : fs::directory_iterator(copy.game())) {
        EXPECT_NE(entry.path().extension(), ".tbl") << entry.path();
    }
}

TEST(StartUp, RemovesTheTemporaryFilesOfWritersThatAreGone) {
    replay_test::GameCopy copy;
    // A process id that is certainly free: a child that has ended and been reaped.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = "score.dat.tmp." + std::to_string(gone);
    const std::string live = "AlphaT25.tbl.tmp." + std::to_string(getpid());
    replay_test::WriteBytes(copy.game() + "/" + stale, {1, 2, 3});
    replay_test::WriteBytes(copy.game() + "/" + live, {1, 2, 3});
    replay_test::WriteBytes(copy.game() + "/notes.tmp.txt", {1});
    // Another program's file of the same form, and a kept game's.
    const std::string theirs = "thesis.tmp." + std::to_string(gone);
    const std::string kept = "replays/score-1.txt.tmp." + std::to_string(gone);
    replay_test::WriteBytes(copy.game() + "/" + theirs, {1});
    replay_test::WriteBytes(copy.game() + "/" + kept, {1});
    ASSERT_EQ(copy.Run("--frames 3"), 0) << copy.err();
    EXPECT_FALSE(fs::exists(copy.game() + "/" + stale));
    EXPECT_FALSE(fs::exists(copy.game() + "/" + kept));
    EXPECT_TRUE(fs::exists(copy.game() + "/" + theirs)) << "not a file the game writes";
    EXPECT_TRUE(fs::exists(copy.game() + "/" + live));  // its writer (this test) still runs
    EXPECT_TRUE(fs::exists(copy.game() + "/notes.tmp.txt"));
}

}  // namespace
