// Games that enter the high-score table are kept as replays/score-N.txt, renumbered as a new
// score enters above them; the kept file is a script of the run up to the ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "shell/launch.h"
#include "shell/recorder.h"
#include "shell/replay_script.h"
#include "shell/shell.h"
#include "support/files.h"
#include "title/scores.h"
#include "won_game.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

using test_files::ReadScores;
using test_files::ReadText;
using test_files::WriteScores;

class KeptGames : public won_game::GameFolder {};

TEST_F(KeptGames, RenumberedFromTheNewPlaceDown) {
    fs::current_path(dir());
    fs::create_directory("replays");
    std::ofstream("replays/score-1.txt") << "one";
    std::ofstream("replays/score-2.txt") << "two";
    std::ofstream("replays/score-3.txt") << "three";
    std::ofstream("replays/score-5.txt") << "five";  // place 4's game was never kept
    ASSERT_EQ(KeepGameReplay("replays", 1, "new", 3), 1);
    EXPECT_EQ(ReadText("replays/score-1.txt"), "one");
    EXPECT_EQ(ReadText("replays/score-2.txt"), "new");
    EXPECT_EQ(ReadText("replays/score-3.txt"), "two");
    EXPECT_EQ(ReadText("replays/score-4.txt"), "three");
    EXPECT_FALSE(fs::exists("replays/score-5.txt")) << "place 5 now holds the game of no file";
    // The best place pushes every game down and the last off the table.
    ASSERT_EQ(KeepGameReplay("replays", 0, "best", 4), 1);
    EXPECT_EQ(ReadText("replays/score-1.txt"), "best");
    EXPECT_EQ(ReadText("replays/score-2.txt"), "one");
    EXPECT_EQ(ReadText("replays/score-5.txt"), "three");
    EXPECT_EQ(KeepGameReplay("replays", 5, "x", 1), 0);
}

// A game won as soon as it plays; RETURN starts it from the title.
void NextFrame() {
    const uint64_t frame = g_traceFrame + 1;
    if (!won_game::Step(frame)) return;
    HeadlessSetKey(DIK_RETURN, frame >= 40 && frame < 42);
    HeadlessSetKey(DIK_Z, frame >= 200 && frame < 260);
}

TEST_F(KeptGames, AGameThatEntersTheTableIsKeptAtItsPlace) {
    EnterGameCopy();
    WriteScores("score.dat", {700000, 500000, 400000, 300000, 200000});
    fs::create_directory("replays");
    std::ofstream("replays/score-2.txt") << "old two";
    std::ofstream("replays/score-5.txt") << "old five";

    won_game::StartRun(NextFrame);
    g_keepGames = true;
    const int32_t code = RunGame();
    g_keepGames = false;
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(won_game::g_won);
    ASSERT_EQ(g_hiScores[1], won_game::SCORE);

    // Second place: the old second moved to third, the fifth fell off the table.
    EXPECT_EQ(ReadText("replays/score-3.txt"), "old two");
    EXPECT_FALSE(fs::exists("replays/score-5.txt"));
    EXPECT_FALSE(fs::exists("replays/score-1.txt"));
    const std::string kept = ReadText("replays/score-2.txt");
    ReplayScript script;
    std::string error;
    ASSERT_EQ(ParseReplayScript(kept, &script, &error), 1) << error << "\n" << kept;
    EXPECT_TRUE(script.timeGiven);
    EXPECT_EQ(script.time, 4321);
    EXPECT_NE(script.settings.find("music = 211"), std::string::npos) << script.settings;
    EXPECT_NE(kept.find("# The game of place 2 begins in frame"), std::string::npos);
    // Every frame up to the one that handed over to the ending, with the keys that were held.
    ReplayFrame f;
    ReplayFrameAt(script, 40, &f);
    EXPECT_EQ(f.keys[DIK_RETURN], 0x80);
    ReplayFrameAt(script, 220, &f);
    EXPECT_EQ(f.keys[DIK_Z], 0x80);
    EXPECT_GT(script.TotalFrames(), 600u);
    EXPECT_LT(script.TotalFrames(), 1200u);
}

// Marker files at every place, so that where each one went shows.
void MarkPlaces() {
    fs::create_directory("replays");
    for (int p = 1; p <= 5; p++) {
        std::ofstream("replays/score-" + std::to_string(p) + ".txt") << "old " << p;
    }
}

// A kill as soon as the ending begins: the table and the kept games on disk match, the new
// score at its place, the games below it one place down.
TEST_F(KeptGames, AKillInTheEndingKeepsTheTableWithItsGames) {
    EnterGameCopy();
    WriteScores("score.dat", {900000, 40000, 20000, 5000, 1000});
    MarkPlaces();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        won_game::StartRun([] {
            if (g_scene == SCENE_ENDING) raise(SIGKILL);
            NextFrame();
        });
        g_keepGames = true;
        RunGame();
        _exit(3);  // not reached: the ending is
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(ReadScores("score.dat"),
              (std::vector<int32_t>{900000, won_game::SCORE, 40000, 20000, 5000}));
    EXPECT_EQ(ReadText("replays/score-1.txt"), "old 1");
    EXPECT_NE(ReadText("replays/score-2.txt").find("# The game of place 2"), std::string::npos);
    EXPECT_EQ(ReadText("replays/score-3.txt"), "old 2");
    EXPECT_EQ(ReadText("replays/score-5.txt"), "old 4");
}

// Games played after a recording was shown cannot be replayed from the session's start, so
// they are not kept; the table still moves the kept games below them down.
uint64_t s_leaveAt = 0;
void LeavePlaybackThenWin() {
    const uint64_t frame = g_traceFrame + 1;
    if (frame == s_leaveAt) HeadlessPushEvent(BACKEND_EVENT_KEY_PRESSED);
    if (frame < s_leaveAt + 2) return;  // the recording's keys
    const uint64_t own = frame - s_leaveAt;
    if (!won_game::Step(own)) return;
    HeadlessSetKey(DIK_RETURN, own >= 60 && own < 62);
}

TEST_F(KeptGames, GamesAfterAShownRecordingStillFollowTheTable) {
    EnterGameCopy();
    WriteScores("score.dat", {900000, 40000, 20000, 5000, 1000});
    MarkPlaces();
    std::ofstream("shown.txt") << "TIME 77\n300\n";
    won_game::StartRun(LeavePlaybackThenWin);
    s_leaveAt = 20;
    char zebun[] = "zebun", play[] = "--play", file[] = "shown.txt";
    char* argv[] = {zebun, play, file, nullptr};
    ::testing::internal::CaptureStderr();
    const int32_t code = RunGameFromCommandLine(3, argv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_keepGames = false;
    ASSERT_EQ(code, 0) << err;
    ASSERT_TRUE(won_game::g_won);
    EXPECT_EQ(ReadScores("score.dat"),
              (std::vector<int32_t>{900000, won_game::SCORE, 40000, 20000, 5000}));
    EXPECT_EQ(ReadText("replays/score-1.txt"), "old 1");
    EXPECT_FALSE(fs::exists("replays/score-2.txt")) << "place 2's game cannot be kept";
    EXPECT_EQ(ReadText("replays/score-3.txt"), "old 2");
    EXPECT_EQ(ReadText("replays/score-5.txt"), "old 4");
    EXPECT_NE(err.find("not kept"), std::string::npos) << err;
}

// A game too long for its buffer is not kept, and the games below it move down all the same.
void WinWithEveryFrameAChange() {
    NextFrame();
    if (g_scene == SCENE_GAME) HeadlessSetKey(DIK_C, g_traceFrame % 2 == 0);
}

TEST_F(KeptGames, AGameTooLongToKeepStillMovesTheOthersDown) {
    EnterGameCopy();
    WriteScores("score.dat", {900000, 40000, 20000, 5000, 1000});
    MarkPlaces();
    won_game::StartRun(WinWithEveryFrameAChange);
    g_keepGames = true;
    const size_t reserve = g_gameRecordReserve;
    g_gameRecordReserve = 256;
    ::testing::internal::CaptureStderr();
    const int32_t code = RunGame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_gameRecordReserve = reserve;
    g_keepGames = false;
    ASSERT_EQ(code, 0) << err;
    ASSERT_TRUE(won_game::g_won);
    EXPECT_NE(err.find("too long to be kept"), std::string::npos) << err;
    EXPECT_EQ(ReadText("replays/score-1.txt"), "old 1");
    EXPECT_FALSE(fs::exists("replays/score-2.txt"));
    EXPECT_EQ(ReadText("replays/score-3.txt"), "old 2");
    EXPECT_EQ(ReadText("replays/score-5.txt"), "old 4");
}

}  // namespace
