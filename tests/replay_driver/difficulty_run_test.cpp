// The level through whole runs: taken from the settings file, written into the recording,
// honoured when the recording is replayed and when the bot is told one; a recording without
// it is Normal. Normal's enemy files are taken away from the copy, so that a run that reads
// them ends with the loader's message box while one on Hard plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_copy.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using process::ExitStatus;
using test_files::ReadText;

constexpr const char* NORMAL_MISSING = "msgbox \"ももも読み込みエラー\" \"enemy.dat\"";
// The title, START confirmed, the closing wipe, and the game's first frames.
constexpr const char* START = "40\n2 RETURN\n160\n";

class LevelRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(copy_.game() + "/enemy/enemy.dat");
        std::ofstream(copy_.dir() + "/start.txt") << START;
    }
    // The trace of a run of zebun-replay with `options`.
    std::vector<std::string> Run(const std::string& options) {
        EXPECT_EQ(copy_.Run(options), 0) << copy_.err();
        return copy_.TraceTexts();
    }
    static bool Has(const std::vector<std::string>& trace, const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    }
    // The game started on a level whose files are there: the scene changed, no box.
    static bool Played(const std::vector<std::string>& trace) {
        return Has(trace, "scene 1") && !Has(trace, NORMAL_MISSING);
    }

    replay_test::GameCopy copy_;
};

TEST_F(LevelRun, TheSettingsFilesLevelIsRecordedAndReplayed) {
    const std::string cfg = copy_.dir() + "/zebun.cfg";
    std::ofstream(cfg) << "difficulty = hard\n";
    const std::string recording = copy_.dir() + "/hard.txt";
    EXPECT_TRUE(Played(
        Run("--script " + copy_.dir() + "/start.txt --settings " + cfg + " --record " + recording)))
        << copy_.err();
    const std::string text = ReadText(recording);
    EXPECT_NE(text.find("\nSETTINGS music=211 effects=211 popups=off difficulty=hard "),
              std::string::npos)
        << text;

    // Without the settings file: the recording alone says Hard.
    EXPECT_TRUE(Played(Run("--script " + recording))) << copy_.err();

    // The same recording without its level, as one made before there were levels: Normal,
    // whose files are missing, even with the file that says Hard.
    std::string old = text;
    old.erase(old.find(" difficulty=hard"), 16);
    std::ofstream(copy_.dir() + "/old.txt") << old;
    EXPECT_TRUE(Has(Run("--script " + copy_.dir() + "/old.txt --settings " + cfg), NORMAL_MISSING));
}

// RIGHT on START on the title, then quit: the level is written back to the settings file,
// and the next run's title opens on it.
TEST(LevelSetting, ChosenOnTheTitleAndKept) {
    replay_test::GameCopy copy;
    const std::string cfg = copy.dir() + "/zebun.cfg";
    // Active from frame 31; RIGHT on START; UP to quit and confirm.
    std::ofstream(copy.dir() + "/s.txt") << "40\n2 RIGHT\n4\n2 UP\n4\n2 RETURN\n120\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt --settings " + cfg), 0) << copy.err();
    std::string written = ReadText(cfg);
    EXPECT_NE(written.find("\ndifficulty = hard\n"), std::string::npos) << written;
    // Read at the next start: one LEFT from Hard is Normal, written back as such.
    std::ofstream(copy.dir() + "/s.txt") << "40\n2 LEFT\n4\n2 UP\n4\n2 RETURN\n120\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt --settings " + cfg), 0) << copy.err();
    written = ReadText(cfg);
    EXPECT_NE(written.find("\ndifficulty = normal\n"), std::string::npos) << written;
}

// A Normal recording has no level in it: recordings stay as they always were.
TEST(LevelRecording, NormalWritesNoLevel) {
    replay_test::GameCopy copy;
    std::ofstream(copy.dir() + "/start.txt") << START;
    const std::string cfg = copy.dir() + "/zebun.cfg";
    std::ofstream(cfg) << "difficulty = normal\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/start.txt --settings " + cfg + " --record " +
                       copy.dir() + "/normal.txt"),
              0)
        << copy.err();
    const std::string text = ReadText(copy.dir() + "/normal.txt");
    EXPECT_NE(text.find("\nSETTINGS "), std::string::npos) << text;
    EXPECT_EQ(text.find("difficulty"), std::string::npos) << text;
}

TEST_F(LevelRun, TheBotPlaysTheLevelItIsToldAndItsScriptReplaysIt) {
    const std::string script = copy_.dir() + "/bot.txt";
    const std::string botTrace = copy_.dir() + "/bot-trace.txt";
    // 400 frames: the title and the game's first seconds; no ending, so status 1.
    EXPECT_EQ(ExitStatus(std::string(ZEBUN_BOT_BIN) + " --workdir " + copy_.game() +
                         " --time 1234 --difficulty hard --max-frames 400 --out " + script +
                         " --trace " + botTrace + " 2>" + copy_.dir() + "/bot-err.txt"),
              1)
        << ReadText(copy_.dir() + "/bot-err.txt");
    const std::string botText = ReadText(botTrace);
    EXPECT_NE(botText.find(" scene 1\n"), std::string::npos) << botText;
    EXPECT_EQ(botText.find("msgbox"), std::string::npos) << botText;
    EXPECT_NE(ReadText(script).find("\nSETTINGS difficulty=hard\n"), std::string::npos);
    EXPECT_TRUE(Played(Run("--frames 400 --script " + script))) << copy_.err();

    EXPECT_EQ(ExitStatus(std::string(ZEBUN_BOT_BIN) + " --out /dev/null --difficulty medium " +
                         "2>/dev/null"),
              2);
}

}  // namespace
