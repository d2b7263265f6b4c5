// The mix of a whole cleared game at full music and effect volumes: every overlap of the
// effects with each other and with the music stays below the 16-bit limits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The samples of the "data" chunk of a 16-bit WAV file; empty when there is none.
std::vector<int16_t> WavSamples(const std::string& b) {
    std::vector<int16_t> samples;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = Le32(b, at + 4);
        if (b.compare(at, 4, "data") == 0) {
            size = uint32_t(std::min<size_t>(size, b.size() - at - 8));
            for (size_t i = 0; i + 1 < size; i += 2)
                samples.push_back(
                    int16_t(uint16_t(uint8_t(b[at + 8 + i]) | uint8_t(b[at + 9 + i]) << 8)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

TEST(Mix, TheClearedGameAtFullVolumesNeverReachesTheSampleLimits) {
    const TempFolder temp("zebun-mix");
    ASSERT_TRUE(temp.ok());
    const std::string& dir = temp.path();
    const std::string game = dir + "/game";
    fs::copy(ZEBUN_GAME_DIR, game, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(game))
        if (entry.path().filename() == "score.dat" || entry.path().extension() == ".tbl")
            fs::remove(entry);
    const std::string command = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + game +
                                " --script " + ZEBUN_SOURCE_DIR +
                                "/tests/replays/clear.txt --time 1234 --wav " + dir +
                                "/mix.wav --trace " + dir + "/trace.txt 2>" + dir + "/err.txt";
    const int status = std::system(command.c_str());
    const std::string trace = ReadAll(dir + "/trace.txt");
    const std::vector<int16_t> mix = WavSamples(ReadAll(dir + "/mix.wav"));
    const std::string err = ReadAll(dir + "/err.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    // Nobody touched the volume page: the effects at full volume throughout, the music at its
    // full setting but for the game's own fades between the pieces.
    EXPECT_EQ(trace.find(" volume se "), std::string::npos);
    const size_t music = trace.find(" volume music ");
    ASSERT_NE(music, std::string::npos);
    EXPECT_EQ(trace.compare(music, 16, " volume music 0\n"), 0);
    EXPECT_NE(trace.find(" scene 2"), std::string::npos) << "the game was not cleared";
    ASSERT_GT(mix.size(), size_t(44100) * 2 * 60);

    long clipped = 0;
    int peak = 0;
    double energy = 0;
    std::map<long, long> bySecond;
    for (size_t i = 0; i < mix.size(); ++i) {
        const int a = std::abs(int(mix[i]));
        peak = std::max(peak, a);
        energy += double(mix[i]) * mix[i];
        if (a >= 32767) {
            ++clipped;
            ++bySecond[long(i / 2 / 44100)];
        }
    }
    std::ostringstream where;
    for (const auto& [second, n] : bySecond) where << " " << second << "s:" << n;
    EXPECT_EQ(clipped, 0) << "clipped samples by second of the mix:" << where.str();
    EXPECT_LT(peak, 32767);
    const double rmsDb = 10 * std::log10(energy / double(mix.size()) / (32768.0 * 32768.0));
    EXPECT_GT(rmsDb, -35.0) << "the game was all but silent";
}

}  // namespace
