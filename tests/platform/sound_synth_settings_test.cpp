// The music is rendered with the synthesizer settings chosen for it (at most 64 voices, linear
// interpolation, samples read as instruments are chosen), also after a song change and after a
// looping song started over: FluidSynth's reset of the synth brings back its own default
// interpolation. And our sequencer plays the
// song as FluidSynth's own player does, to the sample.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"

namespace {

constexpr int32_t FRAMES = 3 * 44100;  // three seconds of the busiest piece

const char* DefaultSoundfont() {
    for (const char* p :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        if (access(p, R_OK) == 0) return p;
    }
    return nullptr;
}

int16_t ToSample(float v) {
    v *= 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(std::lrintf(v));
}

// The same song straight through a FluidSynth of its own and its player, a block at a time:
// the player acts between blocks, and sends its events before the voices of the blocks
// between have been rendered, when it is given more than one to render.
std::vector<int16_t> Reference(const char* soundfont, const std::string& song, int interpolation,
                               int polyphony, int dynamicSamples) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.polyphony", polyphony);
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamicSamples);
    fluid_synth_t* synth = new_fluid_synth(settings);
    std::vector<int16_t> out;
    if (fluid_synth_sfload(synth, soundfont, 1) != FLUID_FAILED) {
        fluid_synth_set_interp_method(synth, -1, interpolation);
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add(player, song.c_str());
        fluid_player_set_loop(player, -1);
        fluid_player_play(player);
        std::vector<float> left(FRAMES), right(FRAMES);
        for (int32_t at = 0; at < FRAMES; at += 64) {
            const int32_t n = FRAMES - at < 64 ? FRAMES - at : 64;
            fluid_synth_write_float(synth, n, &left[size_t(at)], 0, 1, &right[size_t(at)], 0, 1);
        }
        for (int32_t i = 0; i < FRAMES; i++) {
            out.push_back(ToSample(left[i]));
            out.push_back(ToSample(right[i]));
        }
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

// A format 1 file of these tracks at `division` ticks a quarter, in a file of its own.
std::string WriteSong(uint8_t division, std::initializer_list<std::vector<uint8_t>> tracks) {
    std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(tracks.size()), 0, division};
    for (const std::vector<uint8_t>& track : tracks) {
        const uint32_t n = uint32_t(track.size());
        file.insert(file.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16),
                                 uint8_t(n >> 8), uint8_t(n)});
        file.insert(file.end(), track.begin(), track.end());
    }
    char path[] = "/tmp/zebun-loop-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const bool ok = write(fd, file.data(), file.size()) == ssize_t(file.size());
    close(fd);
    return ok ? path : "";
}

// A piano note of half a second and as long a rest: the song starts over every second.
std::string ShortSong() {
    return WriteSong(0xE0, {{0x00, 0xC0, 0x00, 0x00, 0x90, 0x48, 0x64, 0x83, 0x60, 0x80, 0x48, 0x00,
                             0x83, 0x60, 0xFF, 0x2F, 0x00}});
}

// Every kind of event, and three tempos from a track of their own, in 0.55 s: two notes
// are still held when it starts over, and a controller stays where it was left. A tick is
// shorter than a block, so that the tempo changes between the ticks of two blocks.
std::string EventsSong() {
    return WriteSong(96, {{0x00, 0xFF, 0x51, 0x03, 0x00, 0xEA, 0x60,  // 60000 us
                           0x28, 0xFF, 0x51, 0x03, 0x00, 0xAF, 0xC8,  // 45000 us at 40
                           0x3C, 0xFF, 0x51, 0x03, 0x01, 0x5F, 0x91,  // 90001 us at 100
                           0x84, 0x12, 0xFF, 0x2F, 0x00},             // the end at 630
                          {0x00, 0xC0, 0x00, 0x00, 0xC1, 0x30, 0x00, 0x91, 0x37, 0x5A,  // held
                           0x0A, 0x90, 0x3C, 0x64, 0x0A, 0xB0, 0x07, 0x5A, 0x05, 0xE0,
                           0x00, 0x48, 0x05, 0xD0, 0x28, 0x00, 0xA0, 0x3C, 0x32, 0x05,
                           0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x60, 0xF7,  // master volume
                           0x0F, 0x80, 0x3C, 0x00, 0x0A, 0x90, 0x40, 0x64, 0x1E, 0x40,
                           0x00, 0x1E, 0xB1, 0x0A, 0x14,  // pan, left as it is at the loop
                           0x14, 0x90, 0x43, 0x64, 0x0A, 0xFF, 0x2F, 0x00}});  // held
}

class SynthSettings : public testing::TestWithParam<const char*> {};

TEST_P(SynthSettings, MusicUsesTheChosenVoicesAndInterpolation) {
    const char* soundfont = DefaultSoundfont();
    if (soundfont == nullptr) GTEST_SKIP() << "no General MIDI soundfont on this machine";
    unsetenv("ZEBUN_SOUNDFONT");
    const bool busiest = std::string(GetParam()) == "busiest";
    const std::string song = busiest ? std::string(ZEBUN_GAME_DIR) + "/oto/lastboss.mid"
                             : std::string(GetParam()) == "events" ? EventsSong()
                                                                   : ShortSong();
    ASSERT_FALSE(song.empty());
    // The written songs go away however the test ends.
    struct Unlink {
        std::string path;
        ~Unlink() {
            if (!path.empty()) unlink(path.c_str());
        }
    } written{busiest ? std::string() : song};
    ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
    ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], song.c_str(), 1), 1);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[1], song.c_str(), 1), 1);
    SetSegmentLooping(g_bgmSlot[0]);
    SetSegmentLooping(g_bgmSlot[1]);
    ASSERT_TRUE(SynthReady());

    std::vector<int16_t> played(size_t(FRAMES) * 2);
    PlayBgm(0);
    PlayBgm(1);  // a song change, as the stage makes them
    MixAudio(played.data(), FRAMES);
    EmptyAllSoundSlots();
    ReleaseSound();

    const std::vector<int16_t> chosen = Reference(soundfont, song, FLUID_INTERP_LINEAR, 64, 1);
    ASSERT_EQ(chosen.size(), played.size());
    EXPECT_TRUE(chosen == played) << "the music is not rendered as chosen";
    // And the choice is audible in the figures: FluidSynth's own defaults render otherwise.
    EXPECT_FALSE(Reference(soundfont, song, FLUID_INTERP_DEFAULT, 256, 0) == played);
}

// The busiest piece after a song change (more than 64 voices at once), a song that loops
// twice in the time rendered, and one of every event that loops three times.
INSTANTIATE_TEST_SUITE_P(Songs, SynthSettings, testing::Values("busiest", "looping", "events"));

// The music does not depend on how the audio device slices it: the busiest piece, where new
// notes take the places of sounding ones, the same to the sample in frames of the game and
// in odd slices. (FluidSynth's player chose those places from voices as they stood before a
// call, so its music changed with the size of the device's buffer.)
TEST(SynthSlices, MusicIsTheSameWhateverTheSizeOfTheCalls) {
    if (DefaultSoundfont() == nullptr) GTEST_SKIP() << "no General MIDI soundfont on this machine";
    unsetenv("ZEBUN_SOUNDFONT");
    const std::string song = std::string(ZEBUN_GAME_DIR) + "/oto/lastboss.mid";
    std::vector<int16_t> heard[2];
    for (int32_t run = 0; run < 2; run++) {
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], song.c_str(), 1), 1);
        SetSegmentLooping(g_bgmSlot[0]);
        ASSERT_TRUE(SynthReady());
        PlayBgm(0);
        heard[run].resize(size_t(FRAMES) * 2);
        uint32_t random = 12345;
        for (int32_t at = 0; at < FRAMES;) {
            random = random * 1103515245u + 12345u;
            int32_t n = run == 0 ? 882 : int32_t(1 + (random >> 8) % 1500);
            n = n < FRAMES - at ? n : FRAMES - at;
            MixAudio(&heard[run][size_t(at) * 2], n);
            at += n;
        }
        EmptyAllSoundSlots();
        ReleaseSound();
    }
    int32_t first = -1;
    for (size_t i = 0; i < heard[0].size() && first < 0; i++) {
        if (heard[0][i] != heard[1][i]) first = int32_t(i / 2);
    }
    EXPECT_EQ(first, -1) << "the slices part at frame " << first;
}

}  // namespace
