// MIDI music through FluidSynth: a valid file really sounds, loops, stops at once; a file
// the player would spin on never reaches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/midi.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"
#include "support/workdir.h"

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

// `tracks` tracks: one note in the first, the others empty.
Bytes ManyTracks(uint32_t tracks) {
    Bytes file = NoteSong(480);
    file[9] = 1;  // format 1
    file[10] = uint8_t(tracks >> 8);
    file[11] = uint8_t(tracks);
    for (uint32_t t = 1; t < tracks; t++) file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    return file;
}

// Holds the soundfont's loader thread at its start until released, as a file that does
// not answer would; gives up by itself after a bound so a test that fails still ends.
struct LoaderGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    bool left = false;
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
        left = true;
        changed.notify_all();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool Left() {
        std::lock_guard<std::mutex> lock(mutex);
        return left;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        open = entered = left = false;
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
};
// One for the whole run: a loader thread left behind may still be leaving it.
LoaderGate g_gate;
void HoldLoader() { g_gate.Pass(); }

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
        ASSERT_TRUE(m_temp.ok());
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
        g_lines.clear();
    }
    void TearDown() override {
        g_soundfontLoadHook = nullptr;
        HeadlessSetMusicWait(HEADLESS_MUSIC_WAIT_MS);
        SetTraceSink(nullptr);
        EmptyAllSoundSlots();
        ReleaseSound();
    }
    std::string Write(const char* name, const Bytes& bytes) {
        std::string path = m_dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    TempFolder m_temp{"zebun-sound"};
    const std::string m_dir = m_temp.path();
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

// FluidSynth's player keeps 127 tracks; given 128 it loads no song on amd64, and would
// reload it for ever inside the mixer, while its s390x build loads it. Such a file is a load
// failure of our own reading on every machine, and FluidSynth's own load is the final test
// of every song, whatever its reasons.
TEST_F(SoundMusic, SongsFluidSynthLoadsNothingFromAreLoadFailures) {
    const Bytes most = ManyTracks(127), tooMany = ManyTracks(128);
    EXPECT_EQ(SynthSongLoads(most.data(), most.size()), 1);
    const Bytes zero = NoteSong(0);
    EXPECT_EQ(SynthSongLoads(zero.data(), zero.size()), 0) << "a song of no length";
    MidiInfo info;
    const char* reason = nullptr;
    EXPECT_EQ(ValidateMidi(most.data(), most.size(), &info, &reason), 1) << reason;
    EXPECT_EQ(ValidateMidi(tooMany.data(), tooMany.size(), &info, &reason), 0);
    SetTraceSink(CollectLine);
    std::string path = Write("tracks.mid", tooMany);
    EXPECT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 0);
    EXPECT_EQ(g_bgmSlot[0], nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("ファイルからのセグメントのロードに失敗"), std::string::npos);
    path = Write("most.mid", most);
    EXPECT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
}

// A soundfont that does not come (a file on a mount that hangs) stops no frame: the song
// asked for meanwhile starts once it has loaded, and the sound is let go in bounded time
// whether or not it ever does.
TEST_F(SoundMusic, NoFrameWaitsForTheSoundfont) {
    ReleaseSound();
    HeadlessReset();
    HeadlessSetMusicWait(0);  // a real device's rule
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    if (!HeadlessAudioIsOpen()) GTEST_SKIP() << "no audio";
    LoaderGate& gate = g_gate;
    gate.Reset();
    g_soundfontLoadHook = HoldLoader;
    std::string path = Write("song.mid", NoteSong(480 * 8));
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    SetSegmentLooping(g_bgmSlot[0]);
    ASSERT_TRUE(gate.WaitEntered());
    PlayBgm(0);
    EXPECT_EQ(Peak(4410), 0);
    EXPECT_FALSE(gate.Left()) << "a frame waited for the loader";
    gate.Open();

    // The song starts when the soundfont is there: mix frames until it sounds.
    int32_t peak = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peak <= 1000 && std::chrono::steady_clock::now() < deadline) peak = Peak(882);
    g_soundfontLoadHook = nullptr;
    if (peak == 0 && !SynthReady()) GTEST_SKIP() << "no General MIDI soundfont on this machine";
    EXPECT_GT(peak, 1000) << "the song asked for during the load never started";
}

TEST_F(SoundMusic, ShutdownLeavesAHungLoaderBehind) {
    ReleaseSound();
    HeadlessReset();
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    if (!HeadlessAudioIsOpen()) GTEST_SKIP() << "no audio";
    LoaderGate& gate = g_gate;
    gate.Reset();
    g_soundfontLoadHook = HoldLoader;
    std::string path = Write("song.mid", NoteSong(480));
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    ASSERT_TRUE(gate.WaitEntered());
    EmptyAllSoundSlots();
    const auto before = std::chrono::steady_clock::now();
    ReleaseSound();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE(gate.Left());
    EXPECT_LT(seconds, 1.0) << "the shutdown waited for the loader";
    g_soundfontLoadHook = nullptr;
    gate.Open();  // it finishes and frees its synth on its own
    // A new run starts a load of its own beside it.
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    SynthReady();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.left; });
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

// A soundfont that comes long after the music was asked for: the silence it missed is made up
// a little at every mix, so that no audio callback does ten seconds' work; the song then plays.
TEST_F(SoundMusic, ALateSoundfontMakesUpItsSilenceASecondAMix) {
    std::string path = Write("song.mid", NoteSong(480));
    EmptyAllSoundSlots();
    ReleaseSound();
    g_synthHoldLoad = true;
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1), 1);
    PlayBgm(0);
    std::vector<int16_t> frame(882 * 2);
    for (int32_t i = 0; i < 12 * 50; i++) MixAudio(frame.data(), 882);  // twelve seconds
    g_synthHoldLoad = false;
    const uint64_t before = SynthFramesRendered();
    MixAudio(frame.data(), 882);
    const uint64_t first = SynthFramesRendered() - before;
    if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont";
    EXPECT_GT(first, 0u);
    // About 48 frames of silence for each one mixed: a second for a second's fiftieth.
    const uint64_t most = 49 * 882;
    EXPECT_LE(first, most) << "one mix made up ten seconds";
    int32_t peak = 0;
    for (int32_t i = 0; i < 12 * 50; i++) {
        const uint64_t at = SynthFramesRendered();
        MixAudio(frame.data(), 882);
        EXPECT_LE(SynthFramesRendered() - at, most) << "mix " << i;
        for (int16_t v : frame) peak = std::max(peak, std::abs(int32_t(v)));
    }
    EXPECT_GT(peak, 1000) << "the song did not start once the silence was made up";
}
