// The settings file through a whole run of zebun-replay --settings: the title opens with its
// values, a change on the title is written back with its comments, an unchanged run leaves the
// file as it was, and without the option no file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_copy.h"
#include "support/files.h"

namespace {

using test_files::ReadText;

bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
}

TEST(SettingsRun, TitleOpensWithTheFileAndAnUnchangedRunLeavesItAlone) {
    replay_test::GameCopy copy;
    const std::string cfg = copy.dir() + "/zebun.cfg";
    const std::string text = "music = 150\neffects = 0\npopups = on\nbogus line\n";
    std::ofstream(cfg) << text;
    std::ofstream(copy.dir() + "/s.txt") << "40\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt --settings " + cfg), 0) << copy.err();
    // The music path at the level's volume before the first frame, as the volume page sets it.
    const std::vector<std::string> trace = copy.TraceTexts();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "volume music -976");
    // One line for the bad one, with the file and the line number.
    EXPECT_NE(copy.err().find("zebun.cfg:4: \"bogus line\" is not \"name = value\""),
              std::string::npos)
        << copy.err();
    EXPECT_EQ(ReadText(cfg), text) << "nothing changed, so nothing was written";
}

TEST(SettingsRun, AChangeOnTheTitleIsWrittenBack) {
    replay_test::GameCopy copy;
    const std::string cfg = copy.dir() + "/zebun.cfg";
    // The options page, its popups switch once to the left (on), back out, quit.
    std::ofstream(copy.dir() + "/s.txt") << "40\n2 DOWN\n4\n2 RETURN\n160\n2 LEFT\n10\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt --settings " + cfg), 0) << copy.err();
    const std::string written = ReadText(cfg);
    EXPECT_NE(written.find("\npopups = on\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nmusic = 211\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nkey_confirm = RETURN\n"), std::string::npos) << written;
    EXPECT_NE(written.find("# The game's pop-up effects"), std::string::npos) << written;

    // Read by the next run: the switch is on from the start, so the options page shows it and
    // a left press turns it off again, which is written too.
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt --settings " + cfg), 0) << copy.err();
    EXPECT_NE(ReadText(cfg).find("\npopups = off\n"), std::string::npos) << ReadText(cfg);
}

TEST(SettingsRun, WithoutTheOptionNoFileIsReadOrWritten) {
    replay_test::GameCopy copy;
    // A file in the working folder is the game's, not the driver's.
    std::ofstream(copy.game() + "/zebun.cfg") << "music = 150\n";
    std::ofstream(copy.dir() + "/s.txt") << "40\n2 DOWN\n4\n2 RETURN\n160\n2 LEFT\n10\n";
    ASSERT_EQ(copy.Run("--script " + copy.dir() + "/s.txt"), 0) << copy.err();
    EXPECT_FALSE(HasLine(copy.TraceTexts(), "volume music -976"));
    EXPECT_EQ(ReadText(copy.game() + "/zebun.cfg"), "music = 150\n");
}

}  // namespace
