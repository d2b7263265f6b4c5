// The default game data loads as every scene loads it: each effect and piece of music in
// its slot, the music long enough to loop without the player ever spinning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"

namespace {

// Loads the game's effect and music files through the real loader and then listens to one piece.
// The test initialises sound from inside the game folder, opens both audio paths, and runs the
// files through one effect slot and one music slot. A sink gathers trace lines into the shared
// list, which must still be empty after the loads. Where a soundfont is present, the title music
// is mixed and its loudness checked.
std::vector<std::string> g_lines;
void CollectLine(const char* line) { g_lines.push_back(line); }

TEST(SoundAssets, EveryDefaultSoundLoadsAndTheMusicSounds) {
    const char* const effects[] = {"oto/koke.wav",     "oto/cursor.wav", "oto/tururu_d.wav",
                                   "oto/tururu_u.wav", "oto/ju.wav",     "oto/zashu.wav",
                                   "oto/piyo.wav",     "oto/beem.wav",   "oto/bo.wav",
                                   "oto/kaminari.wav", "oto/poyoyo.wav", "oto/shibou.wav",
                                   "oto/poko.wav"};
    const char* const music[] = {"oto/title.MID",  "oto/stage1.mid",   "oto/boss1.mid",
                                 "oto/stage2.mid", "oto/lastboss.mid", "oto/ending.mid"};
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(ZEBUN_GAME_DIR), 0);
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    // The loader keeps the folder it was initialised in, so the relative names below still resolve
    // after the switch back.
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    SetTraceSink(CollectLine);

    for (const char* path : effects) {
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_seSlot[0], path, 0), 1) << path;
        EXPECT_EQ(g_seSlot[0]->isMidi, 0) << path;
        EXPECT_GT(g_seSlot[0]->pcm.size(), 0u) << path;
    }
    for (const char* path : music) {
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path, 1), 1) << path;
        EXPECT_EQ(g_bgmSlot[0]->isMidi, 1) << path;
        EXPECT_GT(g_bgmSlot[0]->midiLengthUs, 5000000u) << path;
    }
    // The message is evaluated only on failure, when the list has a first element to show.
    EXPECT_TRUE(g_lines.empty()) << g_lines[0];

    if (SynthReady()) {
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], "oto/title.MID", 1), 1);
        SetSegmentLooping(g_bgmSlot[0]);
        PlayBgm(0);
        // Three seconds of stereo: two samples a frame, hence six times the rate.
        std::vector<int16_t> out(size_t(MIXER_RATE) * 6);
        MixAudio(out.data(), MIXER_RATE * 3);
        int32_t peak = 0;
        for (int16_t s : out) peak = std::max(peak, std::abs(int32_t(s)));
        EXPECT_GT(peak, 1000);
        EXPECT_LT(peak, 32767) << "the music clips";
    }
    // The sink goes first, so the teardown calls are not collected.
    SetTraceSink(nullptr);
    EmptyAllSoundSlots();
    ReleaseSound();
}

}  // namespace
