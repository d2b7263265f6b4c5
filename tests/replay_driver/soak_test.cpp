// A long unattended run: seeded random keys through the title's pages, games lost and given
// up, pauses, the ending (through the driver's hook) and back to the title. No fault, no hang,
// no growth of the heap from one return to the title to the next, nothing allocated by the
// game during play, and "score.dat" whole at the end. ZEBUN_SOAK_FRAMES makes it longer
// (180000: an hour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_copy.h"
#include "shell/replay_script.h"

namespace {

struct SoakStats {
    long long frames = -1, titles = -1, games = -1, endings = -1, playFrames = -1;
    long long allocations = -1, own = -1, peakKb = -1;
    std::vector<long long> heapAtTitle;
};

bool ParseStats(const std::string& err, SoakStats* out) {
    const size_t at = err.find("stats: ");
    if (at == std::string::npos) return false;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    int used = 0;
    if (std::sscanf(line.c_str(),
                    "stats: frames %lld, titles %lld, games %lld, endings %lld, play frames %lld, "
                    "play allocations %lld (own %lld), peak RSS %lld kB, heap at title:%n",
                    &out->frames, &out->titles, &out->games, &out->endings, &out->playFrames,
                    &out->allocations, &out->own, &out->peakKb, &used) != 8 ||
        used == 0) {
        return false;
    }
    std::stringstream heap(line.substr(static_cast<size_t>(used)));
    for (long long bytes; heap >> bytes;) out->heapAtTitle.push_back(bytes);
    return true;
}

TEST(Soak, RandomPlayThroughEveryScene) {
    // Long enough for each half to come back to the title often: the title's heap takes one
    // of a handful of sizes, by the soundfont views the scenes before it left, and a shorter
    // run can meet the least of them in one half only.
    long long frames = 30000;
    if (const char* env = std::getenv("ZEBUN_SOAK_FRAMES")) frames = std::atoll(env);
    ASSERT_GE(frames, 30000);
    replay_test::GameCopy copy;
    // Recording all along, as zebun --record does: the recorder allocates nothing in play.
    std::string options = "--random-input 20260101 --stats --frames " + std::to_string(frames) +
                          " --record " + copy.dir() + "/recorded.txt";
    // The ending every 6000 frames: the hook hands over at the next title frame.
    for (long long at = 6000; at < frames; at += 6000) {
        options += " --ending-at " + std::to_string(at);
    }
    // A hang is a failure, not a stuck suite: about 50 times slower than real time at most.
    const long long seconds = 60 + frames / 50;
    ASSERT_EQ(copy.Run(options, "timeout " + std::to_string(seconds) + " "), 0) << copy.err();

    SoakStats stats;
    ASSERT_TRUE(ParseStats(copy.err(), &stats)) << copy.err();
    std::printf("soak: %s", copy.err().substr(copy.err().find("stats:")).c_str());
    EXPECT_EQ(stats.frames, frames);
    EXPECT_GE(stats.games, 3);
    EXPECT_GE(stats.endings, 1);
    EXPECT_GE(stats.titles, stats.games + stats.endings - 1);
    // Play: at least 10,000 frames of it, and none allocates (the sanitizer's hook cannot tell
    // the game's allocations from FluidSynth's, which parses a song as it starts or loops).
    EXPECT_GE(stats.playFrames, frames / 2);
    if (stats.own >= 0) {
        EXPECT_EQ(stats.own, 0);
    }
    // Flat: the title holds the instruments of the scene it came back from, so its heap
    // differs from one return to the next by what those weigh; but the least of the later
    // returns is no more than the least of the earlier ones, or each game leaves something.
    const auto& heap = stats.heapAtTitle;
    ASSERT_GE(heap.size(), 4u);
    const auto half = heap.begin() + static_cast<std::ptrdiff_t>(heap.size() / 2);
    EXPECT_LE(*std::min_element(half, heap.end()),
              *std::min_element(heap.begin(), half) + 64 * 1024)
        << "heap at each title entry: " << ::testing::PrintToString(heap);
    EXPECT_EQ(replay_test::ReadBytes(copy.game() + "/score.dat").size(), 20u);
    // The recording was written to its end and reads back as a script of the whole run.
    const std::vector<uint8_t> recorded = replay_test::ReadBytes(copy.dir() + "/recorded.txt");
    ReplayScript script;
    std::string error;
    ASSERT_EQ(ParseReplayScript(std::string(recorded.begin(), recorded.end()), &script, &error), 1)
        << error;
    EXPECT_EQ(static_cast<long long>(script.TotalFrames()), frames);
}

}  // namespace
