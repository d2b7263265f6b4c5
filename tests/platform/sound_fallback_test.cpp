// Running without an audio device or without a soundfont: the game goes on, says so once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "support/workdir.h"

namespace {

// One quarter note, format 0, 480 ticks a quarter.
const uint8_t SONG[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,
                        0x01, 0xE0, 'M',  'T',  'r',  'k',  0,    0,    0,    13,   0x00, 0x90,
                        0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};

// The search restarts one character after each match, so overlapping matches count too. Counting
// "\n" gives the number of complete lines written.
int32_t Occurrences(const std::string& haystack, const char* needle) {
    int32_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        count++;
    }
    return count;
}

class SoundFallback : public testing::Test {
protected:
    // The song is written to disk for each test, so that LoadSegment takes its normal path and
    // only the missing device or soundfont differs from an ordinary run.
    void SetUp() override {
        HeadlessReset();
        ASSERT_TRUE(m_temp.ok());
        m_song = m_dir + "/song.mid";
        std::FILE* f = std::fopen(m_song.c_str(), "wb");
        std::fwrite(SONG, 1, sizeof SONG, f);
        std::fclose(f);
    }
    // The slots are emptied while the sound is still up, then the sound is released. The default
    // soundfont paths are put back because one test replaces them, and a later test would
    // otherwise search the wrong places.
    void TearDown() override {
        EmptyAllSoundSlots();
        ReleaseSound();
        SynthSetDefaultSoundfonts("/usr/share/sounds/sf2/default-GM.sf2",
                                  "/usr/share/sounds/sf2/FluidR3_GM.sf2");
        HeadlessReset();
    }
    // Kept out of SetUp because each test must first choose its device or soundfont paths.
    void Init() {
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    }
    // Members are initialised in order of declaration: m_dir reads m_temp's path, so m_temp must
    // stay above it.
    TempFolder m_temp{"zebun-fallback"};
    const std::string m_dir = m_temp.path();
    std::string m_song;
};

TEST_F(SoundFallback, NoDeviceRunsSilentAndSaysSoOnce) {
    HeadlessSetAudioAvailable(false);
    testing::internal::CaptureStderr();
    // Starting, releasing and starting again gives the message two chances to appear; the count
    // below allows it one.
    Init();
    ReleaseSound();
    Init();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "no audio device"), 1) << err;
    EXPECT_FALSE(HeadlessAudioIsOpen());

    // The state still follows the game's calls.
    const int16_t tone[4] = {100, 100, 100, 100};
    // Two frames of two channels use up the four samples.
    g_seSlot[0] = CreatePcmSegment(tone, 2);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], m_song.c_str(), 1), 1);
    PlaySe(0);
    PlayBgm(0);
    // No frame is mixed between PlaySe and this check, so the two-frame effect has not run out.
    EXPECT_EQ(MixerActiveEffects(), 1);
    EXPECT_EQ(MixerCurrentMusic(), g_bgmSlot[0]);
}

TEST_F(SoundFallback, NoSoundfontSilencesOnlyTheMusic) {
    unsetenv("ZEBUN_SOUNDFONT");
    SynthSetDefaultSoundfonts("/nonexistent/a.sf2", "/nonexistent/b.sf2");
    Init();
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], m_song.c_str(), 1), 1);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[1], m_song.c_str(), 1), 1);
    // This has to come before the capture ends, or the loader's message could arrive too late to
    // be counted.
    EXPECT_FALSE(SynthReady());  // the search runs on the loader's thread
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "\n"), 1) << err;  // one line, for both pieces
    EXPECT_EQ(Occurrences(err, "no General MIDI soundfont"), 1) << err;

    const int16_t tone[8] = {300, 300, 300, 300, 300, 300, 300, 300};
    g_seSlot[0] = CreatePcmSegment(tone, 4);
    PlayBgm(0);
    PlaySe(0);
    std::vector<int16_t> out(8);
    MixAudio(out.data(), 4);
    EXPECT_EQ(out[0], 300);  // the effect alone
}

}  // namespace
