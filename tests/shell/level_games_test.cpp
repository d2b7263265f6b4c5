// A game won on Hard, chosen on the title: its score enters Hard's table and file and its
// replay is kept beside Normal's, whose table, file and kept games stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "shell/replay_script.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "world/difficulty.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Scores(std::initializer_list<int32_t> scores) {
    std::string out;
    for (int32_t v : scores) {
        for (int i = 0; i < 4; i++) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    }
    return out;
}

uint64_t s_stopAt = 0;
bool s_won = false;
int32_t s_shownBest = -1;  // the best score of the table the title showed once on Hard

// RIGHT on START, then RETURN; the game is won as soon as it plays.
void NextFrame() {
    const uint64_t frame = g_traceFrame + 1;
    if (frame >= s_stopAt) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    if (frame == 39) s_shownBest = g_hiScores[0];
    if (g_scene == SCENE_ENDING && s_stopAt > frame + 5) s_stopAt = frame + 5;
    if (g_scene == SCENE_GAME && g_gamePhase == PHASE_PLAYING && !s_won) {
        g_score = 639000;
        g_scoreShown = g_score;
        g_gamePhase = PHASE_FINISHED;
        g_outcome = OUTCOME_TALLYING;
        s_won = true;
    }
    HeadlessSetKey(DIK_RIGHT, frame >= 34 && frame < 36);
    HeadlessSetKey(DIK_RETURN, frame >= 40 && frame < 42);
}

TEST(LevelGames, AHardGameEntersHardsTableAndIsKeptBesideNormals) {
    char pattern[] = "/tmp/zebun-levels-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const fs::path old = fs::current_path();
    fs::copy(ZEBUN_GAME_DIR, dir + "/game", fs::copy_options::recursive);
    fs::current_path(dir + "/game");
    const std::string normal = Scores({700000, 500000, 400000, 300000, 200000});
    std::ofstream("score.dat", std::ios::binary) << normal;
    std::ofstream("score-hard.dat", std::ios::binary) << Scores({800000, 1000, 0, 0, 0});
    fs::create_directory("replays");
    std::ofstream("replays/score-2.txt") << "normal two";

    HeadlessReset();
    HeadlessSetTimeOfDay(4321);
    HeadlessSetTraceKept(false);
    HeadlessSetFrameHook(NextFrame);
    s_stopAt = 3000;
    s_won = false;
    g_keepGames = true;
    const int32_t code = RunGame();
    g_keepGames = false;
    const int8_t played = g_difficulty;
    g_difficulty = DIFFICULTY_NORMAL;
    SelectScoreTable(DIFFICULTY_NORMAL);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(s_won);
    EXPECT_EQ(played, DIFFICULTY_HARD);
    EXPECT_EQ(s_shownBest, 800000) << "the title holds Hard's table once Hard is chosen";

    EXPECT_EQ(ReadText("score-hard.dat"), Scores({800000, 639000, 1000, 0, 0}));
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

    std::error_code ignored;
    fs::current_path(old, ignored);
    fs::remove_all(dir, ignored);
}

}  // namespace
