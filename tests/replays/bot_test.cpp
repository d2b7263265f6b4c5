// The bot runs the game as zebun-replay does: the script it writes, replayed with the same
// time of day, plays the very game the bot saw, event for event.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

using process::ExitStatus;
using test_files::ReadText;

// Copies of the working folder without their scores, in a folder of the test's own.
class Bot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.ok()); }
    void CopyGames(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            fs::copy(ZEBUN_GAME_DIR, dir + name, fs::copy_options::recursive);
            fs::remove(dir + name + "/score.dat");
        }
    }
    // zebun-replay plays the bot's `script` in the copy /replayed, its trace beside it.
    int Replay(const std::string& time, const std::string& frames,
               const std::string& script) const {
        return ExitStatus(std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir +
                          "/replayed --time " + time + " --frames " + frames + " --script " + dir +
                          script + " --trace " + dir + "/replayed.trace 2>" + dir + "/replay.err");
    }

    TempFolder folder_{"zebun-bot"};
    const std::string dir = folder_.path();
};

TEST_F(Bot, ItsScriptReplaysTheGameItPlayed) {
    CopyGames({"/played", "/replayed"});
    // 2000 frames: the title, the opening and some 1700 frames of play; the bot stops there
    // without an ending, which it reports with status 1.
    EXPECT_EQ(ExitStatus(std::string(ZEBUN_BOT_BIN) + " --workdir " + dir + "/played --time 777" +
                         " --max-frames 2000 --out " + dir + "/bot.txt --trace " + dir +
                         "/played.trace 2>" + dir + "/bot.err"),
              1)
        << ReadText(dir + "/bot.err");
    ASSERT_EQ(Replay("777", "2000", "/bot.txt"), 0) << ReadText(dir + "/replay.err");

    const std::string played = ReadText(dir + "/played.trace");
    EXPECT_NE(played.find(" scene 1\n"), std::string::npos) << played;
    EXPECT_NE(ReadText(dir + "/bot.txt").find(" Z\n"), std::string::npos);
    EXPECT_EQ(played, ReadText(dir + "/replayed.trace"));
    EXPECT_EQ(ReadText(dir + "/played/score.dat"), ReadText(dir + "/replayed/score.dat"));
}

// At a person's pace (late picture, late keys) the script is still the game the bot played,
// and its report names every hit it took.
TEST_F(Bot, AtAPersonsPaceItsScriptReplaysAndItsReportNamesEveryHit) {
    CopyGames({"/played", "/replayed"});
    // Walking into the enemies for 3000 frames gets it hit early and often.
    EXPECT_EQ(ExitStatus(std::string(ZEBUN_BOT_BIN) + " --workdir " + dir +
                         "/played --time 5 --lose --reaction 240 --lag 80 --lookahead 15" +
                         " --max-frames 3000 --out " + dir + "/bot.txt --report " + dir +
                         "/report.txt --trace " + dir + "/played.trace 2>" + dir + "/bot.err"),
              0)
        << ReadText(dir + "/bot.err");
    ASSERT_EQ(Replay("5", "3000", "/bot.txt"), 0) << ReadText(dir + "/replay.err");
    EXPECT_EQ(ReadText(dir + "/played.trace"), ReadText(dir + "/replayed.trace"));

    const std::string report = ReadText(dir + "/report.txt");
    std::istringstream lines(report);
    std::string line;
    int hits = 0, seconds = 0;
    std::string last;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what, by, kind;
        int play = 0, clock = 0, beyond = 0, life = 0;
        words >> what >> play >> clock >> beyond;
        if (what == "hit") {
            ++hits;
            words >> life >> by >> kind;
            EXPECT_TRUE(by == "body" || by == "shot") << line;
            EXPECT_NE(kind, "unknown") << line;
            EXPECT_EQ(life, 100 - 10 * hits) << line;
        }
        if (what == "second") ++seconds;
        last = line;
    }
    EXPECT_GE(hits, 2) << report;
    EXPECT_GT(seconds, 40) << report;
    // The game was lost (ten hits) or still going when the frames ran out.
    EXPECT_TRUE(last.rfind("end ", 0) == 0 && (last.find(" lost ") != std::string::npos ||
                                               last.find(" stopped ") != std::string::npos))
        << last;
    const std::string script = ReadText(dir + "/bot.txt");
    EXPECT_NE(script.find(", " + std::to_string(hits) + " hits taken"), std::string::npos)
        << script.substr(0, 300);
}

TEST_F(Bot, RefusesDelaysAndLookaheadsOutOfRange) {
    for (const char* option :
         {"--reaction -1", "--reaction 1001", "--lag x", "--lag 20ms", "--lookahead 3",
          "--lookahead 201", "--reaction", "--slips 101", "--slip-frames 0", "--lapse 2001",
          "--aim-error -1", "--aim-every 0", "--fault-seed x", "--lapses"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(
            ExitStatus(std::string(ZEBUN_BOT_BIN) + " --out /dev/null " + option + " 2>/dev/null"),
            2);
    }
}

// The faults of hands and eyes come from a generator of their own: the same fault seed plays
// the same game, another seed another, and the script still replays what was played.
TEST_F(Bot, ItsFaultsAreSeededAndItsScriptStillReplays) {
    const std::string faults =
        " --time 9 --reaction 300 --lag 80 --lookahead 12 --aim-error 10 --aim-growth 3"
        " --slips 30 --lapses 30 --lapse 400 --by-eye --weapons --max-frames 2500";
    CopyGames({"/a", "/b", "/c", "/replayed"});
    for (const std::string seed : {"a 1", "b 1", "c 2"}) {
        const std::string name = seed.substr(0, 1);
        EXPECT_EQ(
            ExitStatus(std::string(ZEBUN_BOT_BIN) + " --workdir " + dir + "/" + name + faults +
                       " --fault-seed " + seed.substr(2) + " --out " + dir + "/" + name +
                       ".txt --trace " + dir + "/" + name + ".trace 2>" + dir + "/bot.err"),
            1)
            << ReadText(dir + "/bot.err");
    }
    ASSERT_EQ(Replay("9", "2500", "/c.txt"), 0) << ReadText(dir + "/replay.err");
    const std::string a = ReadText(dir + "/a.txt");
    EXPECT_EQ(a, ReadText(dir + "/b.txt"));
    EXPECT_NE(a, ReadText(dir + "/c.txt"));
    EXPECT_EQ(ReadText(dir + "/c.trace"), ReadText(dir + "/replayed.trace"));
    // With a full bar it changes weapon.
    EXPECT_NE(a.find(" C\n"), std::string::npos) << a.substr(0, 2000);
}

}  // namespace
