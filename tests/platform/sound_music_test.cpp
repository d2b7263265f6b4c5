// MIDI music through FluidSynth: a valid file really sounds, loops, stops at once; a file
// the player would spin on never reaches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> g_lines;
void CollectLine(const char* line) { g_lines.push_back(line); }

// Format 0, 480 ticks a quarter at 120 beats a minute: one piano note of `ticks` ticks.
Bytes NoteSong(uint32_t ticks) {
    Bytes track = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64};
    Bytes delta;
    for (uint32_t v = ticks;; v >>= 7) {
        delta.insert(delta.begin(), uint8_t((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
        if (v < 0x80) break;
    }
    track.insert(track.end(), delta.begin(), delta.end());
    track.insert(track.end(), {0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    uint32_t n = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Largest absolute sample over `frames` mixed frames.
int32_t Peak(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    MixAudio(out.data(), frames);
    int32_t peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int32_t(s)));
    return peak;
}

class SoundMusic : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zebun-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
        g_lines.clear();
    }
    void TearDown() override {
        SetTraceSink(nullptr);
        EmptyAllSoundSlots();
        ReleaseSound();
        std::system(("rm -rf " + m_dir).c_str());
    }
    std::string Write(const char* name, const Bytes& bytes) {
        std::string path = m_dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string m_dir;
};

TEST_F(SoundMusic, ValidSongSoundsThroughFluidSynthAndStopsAtOnce) {
    std::string path = Write("song.mid", NoteSong(480));
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont on this machine";
    EXPECT_EQ(Peak(4410), 0);  // loaded, not yet played
    PlayBgm(0);
    EXPECT_GT(Peak(MIXER_RATE / 4), 1000);
    SetPathVolume(g_musicPath, VOLUME_SILENT);
    EXPECT_EQ(Peak(4410), 0);
    SetPathVolume(g_musicPath, 0);
    StopSegment(g_bgmSlot[0]);
    Peak(64);  // FluidSynth's block in flight
    EXPECT_LT(Peak(4410), 50);
}

TEST_F(SoundMusic, LoopingSongKeepsPlayingAndAOneShotEnds) {
    std::string path = Write("short.mid", NoteSong(120));  // 62.5 ms
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[1], path.c_str(), 1), 1);
    if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont on this machine";
    SetSegmentLooping(g_bgmSlot[0]);
    PlayBgm(0);
    Peak(MIXER_RATE * 3);
    EXPECT_GT(Peak(MIXER_RATE / 10), 1000) << "still looping after three seconds";
    PlayBgm(1);
    Peak(MIXER_RATE * 3);
    EXPECT_LT(Peak(MIXER_RATE / 10), 50) << "a song without repeats ends";
}

TEST_F(SoundMusic, SongsThePlayerWouldSpinOnAreLoadFailures) {
    Bytes zeroLength = NoteSong(0);
    Bytes truncated = NoteSong(480);
    truncated.resize(truncated.size() - 3);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {{"zero.mid", zeroLength}, {"cut.mid", truncated}, {"empty.mid", Bytes{}}};
    SetTraceSink(CollectLine);
    for (const Case& c : cases) {
        std::string path = Write(c.name, c.file);
        g_lines.clear();
        EXPECT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 0)
            << c.name;
        EXPECT_EQ(g_bgmSlot[0], nullptr) << c.name;
        ASSERT_EQ(g_lines.size(), 1u) << c.name;
        EXPECT_NE(g_lines[0].find("セグメント初期化エラー"), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find("ファイルからのセグメントのロードに失敗"), std::string::npos);
    }
    g_lines.clear();
    EXPECT_EQ(LoadSegment(g_performance, g_loader, &g_seSlot[0], "oto/missing.wav", 0), 0);
    EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(SoundMusic, LoaderSearchesTheWorkingFolderWhateverTheCase) {
    Write("TITLE.mid", NoteSong(480));
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    ReleaseSound();
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(chdir(saved), 0);  // the loader remembers the folder it was given
    EXPECT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], "title.MID", 1), 1);
    EXPECT_EQ(g_bgmSlot[0]->isMidi, 1);
}

}  // namespace

// The soundfont loads in the background. Frames mixed before it arrives are made up in
// silence when it does, so a song sounds the same, to the sample, however late it came.
TEST_F(SoundMusic, SongIsTheSameWhetherTheSoundfontCameEarlyOrLate) {
    std::string path = Write("song.mid", NoteSong(480));
    std::vector<int16_t> heard[2];
    for (int32_t waited = 0; waited < 2; waited++) {
        if (waited == 1) {
            EmptyAllSoundSlots();
            ReleaseSound();
            ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
            ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
            ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
        }
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
        if (waited == 1 && !SynthReady()) GTEST_SKIP() << "no General MIDI soundfont";
        // Twenty frames of the title before its music starts: most likely still loading
        // the first time round.
        std::vector<int16_t> frame(882 * 2);
        for (int32_t i = 0; i < 20; i++) MixAudio(frame.data(), 882);
        PlayBgm(0);
        heard[waited].resize(size_t(MIXER_RATE) / 2 * 2);
        MixAudio(heard[waited].data(), MIXER_RATE / 2);
    }
    int32_t peak = 0;
    for (int16_t s : heard[1]) peak = std::max(peak, std::abs(int32_t(s)));
    EXPECT_GT(peak, 1000);
    EXPECT_TRUE(heard[0] == heard[1]);
}
