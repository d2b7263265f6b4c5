// A game won on Hard, chosen on the title: its score enters Hard's table and file and its
// replay is kept beside Normal's, whose table, file and kept games stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "shell/replay_script.h"
#include "shell/shell.h"
#include "support/files.h"
#include "title/scores.h"
#include "won_game.h"
#include "world/difficulty.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

using test_files::ReadText;
using test_files::ScoreBytes;

int32_t s_shownBest = -1;  // the best score of the table the title showed once on Hard

// RIGHT on START, then RETURN; the game is won as soon as it plays.
void NextFrame() {
    const uint64_t frame = g_traceFrame + 1;
    if (!won_game::Step(frame)) return;
    if (frame == 39) s_shownBest = g_hiScores[0];
    HeadlessSetKey(DIK_RIGHT, frame >= 34 && frame < 36);
    HeadlessSetKey(DIK_RETURN, frame >= 40 && frame < 42);
}

class LevelGames : public won_game::GameFolder {};

TEST_F(LevelGames, AHardGameEntersHardsTableAndIsKeptBesideNormals) {
    EnterGameCopy();
    const std::string normal = ScoreBytes({700000, 500000, 400000, 300000, 200000});
    std::ofstream("score.dat", std::ios::binary) << normal;
    test_files::WriteScores("score-hard.dat", {800000, 1000, 0, 0, 0});
    fs::create_directory("replays");
    std::ofstream("replays/score-2.txt") << "normal two";

    won_game::StartRun(NextFrame);
    g_keepGames = true;
    const int32_t code = RunGame();
    g_keepGames = false;
    const int8_t played = g_difficulty;
    g_difficulty = DIFFICULTY_NORMAL;
    SelectScoreTable(DIFFICULTY_NORMAL);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(won_game::g_won);
    EXPECT_EQ(played, DIFFICULTY_HARD);
    EXPECT_EQ(s_shownBest, 800000) << "the title holds Hard's table once Hard is chosen";

    EXPECT_EQ(ReadText("score-hard.dat"), ScoreBytes({800000, won_game::SCORE, 1000, 0, 0}));
    EXPECT_EQ(ReadText("score.dat"), normal);
    EXPECT_FALSE(fs::exists("score-easy.dat"));
    EXPECT_EQ(ReadText("replays/score-2.txt"), "normal two");
    EXPECT_FALSE(fs::exists("replays/score-3.txt"));
    const std::string kept = ReadText("replays/score-hard-2.txt");
    ReplayScript script;
    std::string error;
    ASSERT_EQ(ParseReplayScript(kept, &script, &error), 1) << error << "\n" << kept;
    EXPECT_NE(kept.find("# The game of place 2 begins in frame"), std::string::npos) << kept;
    // Begun on Normal: the level is chosen by the keys the kept game holds.
    EXPECT_EQ(script.settings.find("difficulty"), std::string::npos) << script.settings;
    ReplayFrame f;
    ReplayFrameAt(script, 34, &f);
    EXPECT_EQ(f.keys[DIK_RIGHT], 0x80);
}

}  // namespace
