// The bot runs the game as zebun-replay does: the script it writes, replayed with the same
// time of day, plays the very game the bot saw, event for event.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Status(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Bot, ItsScriptReplaysTheGameItPlayed) {
    char pattern[] = "/tmp/zebun-bot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const char* name : {"/played", "/replayed"}) {
        fs::copy(ZEBUN_GAME_DIR, dir + name, fs::copy_options::recursive);
        fs::remove(dir + name + "/score.dat");
    }
    // 2000 frames: the title, the opening and some 1700 frames of play; the bot stops there
    // without an ending, which it reports with status 1.
    EXPECT_EQ(Status(std::string(ZEBUN_BOT_BIN) + " --workdir " + dir + "/played --time 777" +
                     " --max-frames 2000 --out " + dir + "/bot.txt --trace " + dir +
                     "/played.trace 2>" + dir + "/bot.err"),
              1)
        << ReadText(dir + "/bot.err");
    ASSERT_EQ(Status(std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir +
                     "/replayed --time 777 --frames 2000 --script " + dir + "/bot.txt --trace " +
                     dir + "/replayed.trace 2>" + dir + "/replay.err"),
              0)
        << ReadText(dir + "/replay.err");

    const std::string played = ReadText(dir + "/played.trace");
    EXPECT_NE(played.find(" scene 1\n"), std::string::npos) << played;
    EXPECT_NE(ReadText(dir + "/bot.txt").find(" Z\n"), std::string::npos);
    EXPECT_EQ(played, ReadText(dir + "/replayed.trace"));
    EXPECT_EQ(ReadText(dir + "/played/score.dat"), ReadText(dir + "/replayed/score.dat"));
    fs::remove_all(dir);
}

}  // namespace
