// The mixer's output stage: loud overlaps are held below full scale without clipping, without
// ripple and without a lasting dip; quiet mixes pass untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"

namespace {

constexpr int32_t CEILING = 29204;  // -1 dBFS

// A sine of `hz` at `amplitude` for `frames` frames, both channels alike.
Segment* Tone(double hz, double amplitude, int32_t frames) {
    std::vector<int16_t> pcm;
    for (int32_t i = 0; i < frames; i++) {
        int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / MIXER_RATE)));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    return CreatePcmSegment(pcm.data(), frames);
}

// Mixes `frames` frames in blocks of `block`.
std::vector<int16_t> Mix(int32_t frames, int32_t block = 882) {
    std::vector<int16_t> out(size_t(frames) * 2);
    for (int32_t done = 0; done < frames; done += block)
        MixAudio(out.data() + size_t(done) * 2, std::min(block, frames - done));
    return out;
}

// The largest magnitude of each run of `period` frames (left channel).
std::vector<int> CyclePeaks(const std::vector<int16_t>& mix, int32_t from, int32_t to,
                            int32_t period) {
    std::vector<int> peaks;
    for (int32_t start = from; start + period <= to; start += period) {
        int peak = 0;
        for (int32_t i = start; i < start + period; i++)
            peak = std::max(peak, std::abs(int(mix[size_t(i) * 2])));
        peaks.push_back(peak);
    }
    return peaks;
}

class SoundLimiter : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    }
    void TearDown() override {
        EmptyAllSoundSlots();
        ReleaseSound();
    }
};

TEST_F(SoundLimiter, AMixBelowTheCeilingPassesUnchanged) {
    g_seSlot[0] = Tone(441, 20000, 4410);
    g_bgmSlot[0] = Tone(100, 9000, 4410);
    PlaySe(0);
    PlayBgm(0);
    std::vector<int16_t> out = Mix(4410);
    for (int32_t i = 0; i < 4410; i++) {
        int expected = int(std::lround(20000 * std::sin(2 * M_PI * 441 * i / MIXER_RATE))) +
                       int(std::lround(9000 * std::sin(2 * M_PI * 100 * i / MIXER_RATE)));
        ASSERT_EQ(out[size_t(i) * 2], expected) << "frame " << i;
    }
}

TEST_F(SoundLimiter, OverlapsFarAboveFullScaleStayBelowItWithoutRipple) {
    // Four effects at -0.8 dBFS in phase, over music: four times full scale.
    for (int slot = 0; slot < 4; slot++) g_seSlot[slot] = Tone(100, 30000, MIXER_RATE);
    g_bgmSlot[0] = Tone(100, 10000, MIXER_RATE);
    for (int slot = 0; slot < 4; slot++) PlaySe(slot);
    PlayBgm(0);
    std::vector<int16_t> out = Mix(MIXER_RATE / 2);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_LE(peak, CEILING);
    // Held at the ceiling, cycle after cycle: the gain does not pump with the wave.
    std::vector<int> cycles = CyclePeaks(out, 441, MIXER_RATE / 2, 441);
    for (size_t k = 0; k < cycles.size(); k++)
        EXPECT_NEAR(cycles[k], CEILING, 60) << "cycle " << k + 1;
}

TEST_F(SoundLimiter, AfterALoudBurstTheGainGlidesBackToFull) {
    // A burst of 0.2 s that needs 12 dB less, then a tone alone that needs nothing.
    g_seSlot[0] = Tone(200, 28000, MIXER_RATE / 5);
    g_seSlot[1] = Tone(200, 28000, MIXER_RATE / 5);
    g_seSlot[2] = Tone(200, 28000, MIXER_RATE / 5);
    g_seSlot[3] = Tone(200, 28000, MIXER_RATE / 5);
    g_bgmSlot[0] = Tone(200, 16000, 2 * MIXER_RATE);
    for (int slot = 0; slot < 4; slot++) PlaySe(slot);
    PlayBgm(0);
    std::vector<int16_t> out = Mix(2 * MIXER_RATE);
    // The tone's own peak is 16000; after the burst it comes back up in even, small steps.
    std::vector<int> cycles = CyclePeaks(out, MIXER_RATE / 5, 2 * MIXER_RATE, 220);
    ASSERT_GT(cycles.size(), 300u);
    EXPECT_LT(cycles.front(), 16000 * 0.6) << "no gain reduction was held";
    for (size_t k = 1; k < cycles.size(); k++) {
        EXPECT_GE(cycles[k], cycles[k - 1] - 1) << "the gain dipped again at cycle " << k;
        EXPECT_LE(cycles[k], cycles[k - 1] * 1.06) << "a jump of over 0.5 dB at cycle " << k;
    }
    // And the last quarter of a second is the tone itself, to the last bit.
    for (int32_t i = 7 * MIXER_RATE / 4; i < 2 * MIXER_RATE; i++) {
        int expected = int(std::lround(16000 * std::sin(2 * M_PI * 200 * i / MIXER_RATE)));
        ASSERT_EQ(out[size_t(i) * 2], expected) << "frame " << i;
    }
}

TEST_F(SoundLimiter, TheOutputDoesNotDependOnTheBlockSize) {
    std::vector<int16_t> reference;
    for (int32_t block : {882, 1, 7, 512, 4096}) {
        SCOPED_TRACE(block);
        for (int slot = 0; slot < 3; slot++) {
            g_seSlot[slot] = Tone(150.0 + 40 * slot, 26000, MIXER_RATE / 3);
            PlaySe(slot);
        }
        std::vector<int16_t> out = Mix(MIXER_RATE / 2, block);
        if (reference.empty()) reference = out;
        EXPECT_TRUE(out == reference);
        TearDown();
        SetUp();
    }
}

}  // namespace
