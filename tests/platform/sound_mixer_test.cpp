// The mixer and the slot calls: overlap, primary replacement, stopping, looping, volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"

namespace {

// Drives the mixer through the slot calls and checks the exact samples that come out. Tests fill
// slots with segments of constant value, start them, and read the first mixed sample as a sum that
// tells which voices are sounding and at what gain. Each mix moves the playing voices on, so the
// order of play, stop and mix calls matters. The fixture opens both audio paths before a test and
// empties the slots before releasing sound. Trace lines gather in a list that the tests share.
std::vector<std::string> g_lines;

void CollectLine(const char* line) { g_lines.push_back(line); }

// A segment of `frames` frames, every sample `value` (or 1, 2, 3 ... when value is 0).
Segment* MakeSegment(int32_t frames, int16_t value) {
    std::vector<int16_t> pcm;
    for (int32_t i = 0; i < frames; i++) {
        // Zero selects the ramp, so this helper cannot make a silent segment. The ramp shows the
        // play position: frame 0 is 1, frame 4 is 5.
        int16_t v = value != 0 ? value : int16_t(i + 1);
        pcm.push_back(v);
        pcm.push_back(v);
    }
    return CreatePcmSegment(pcm.data(), frames);
}

// Returns interleaved stereo, so frame i has its left sample at 2 * i. The voices advance by the
// same number of frames.
std::vector<int16_t> Mix(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    MixAudio(out.data(), frames);
    return out;
}

class SoundMixer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
        // The list outlives a single test, so lines from an earlier one are dropped.
        g_lines.clear();
    }
    void TearDown() override {
        // Detached first, so stopping voices during the cleanup adds no lines.
        SetTraceSink(nullptr);
        EmptyAllSoundSlots();
        ReleaseSound();
    }
};

TEST_F(SoundMixer, EffectInstancesOverlapAndSum) {
    g_seSlot[0] = MakeSegment(1000, 1000);
    g_seSlot[1] = MakeSegment(1000, 10);
    PlaySe(0);
    PlaySe(1);
    EXPECT_EQ(Mix(4)[0], 1010);
    PlaySe(0);  // the same slot again while it sounds: a second instance
    std::vector<int16_t> out = Mix(4);
    // Two instances of slot 0 and one of slot 1: 1000 + 1000 + 10. A restart in place of a second
    // instance would give 1010 again.
    EXPECT_EQ(out[0], 2010);
    EXPECT_EQ(out[1], 2010);
    EXPECT_EQ(MixerActiveEffects(), 3);
}

TEST_F(SoundMixer, PrimarySegmentReplacesTheMusicPlaying) {
    g_bgmSlot[0] = MakeSegment(1000, 100);
    g_bgmSlot[1] = MakeSegment(1000, 300);
    PlayBgm(0);
    EXPECT_EQ(Mix(4)[0], 100);
    PlayBgm(1);
    EXPECT_EQ(Mix(4)[0], 300);
    EXPECT_EQ(MixerCurrentMusic(), g_bgmSlot[1]);
}

TEST_F(SoundMixer, StopEndsEveryInstanceOfThatSegmentOnly) {
    g_seSlot[0] = MakeSegment(1000, 1000);
    g_seSlot[1] = MakeSegment(1000, 7);
    g_bgmSlot[0] = MakeSegment(1000, 50);
    for (int i = 0; i < 3; i++) PlaySe(0);
    PlaySe(1);
    PlayBgm(0);
    StopSegment(g_seSlot[0]);
    // All three instances of 1000 are gone; the other effect and the music remain, 7 + 50.
    EXPECT_EQ(Mix(4)[0], 57);
    StopSegment(g_bgmSlot[0]);
    EXPECT_EQ(Mix(4)[0], 7);
    EXPECT_EQ(MixerCurrentMusic(), nullptr);
}

TEST_F(SoundMixer, LoopingEffectWrapsWithoutAGapAcrossMixCalls) {
    g_seSlot[2] = MakeSegment(5, 0);  // 1 2 3 4 5
    g_seSlot[3] = MakeSegment(5, 0);
    SetSegmentLooping(g_seSlot[2]);
    PlaySe(2);
    PlaySe(3);
    std::vector<int16_t> first = Mix(3);
    std::vector<int16_t> rest = Mix(9);
    first.insert(first.end(), rest.begin(), rest.end());
    // For five frames the looping and the one-shot copy add up, giving doubled values; then the
    // looping one goes on alone from 1. The wrap falls inside the second mix, which starts at
    // frame 3, so the position has to carry over between calls.
    const int16_t expected[12] = {2, 4, 6, 8, 10, 1, 2, 3, 4, 5, 1, 2};
    for (int i = 0; i < 12; i++) EXPECT_EQ(first[size_t(i) * 2], expected[i]) << "frame " << i;
    EXPECT_EQ(MixerActiveEffects(), 1);  // the one-shot ended, the looping one goes on
    EmptySoundSlot(&g_seSlot[2]);        // emptying the slot stops it too
    EXPECT_EQ(g_seSlot[2], nullptr);
    EXPECT_EQ(Mix(2)[0], 0);
}

TEST_F(SoundMixer, SilentEffectPathLeavesTheMusic) {
    g_seSlot[0] = MakeSegment(1000, 1000);
    g_bgmSlot[0] = MakeSegment(1000, 2000);
    PlaySe(0);
    PlayBgm(0);
    SetPathVolume(g_sePath, VOLUME_SILENT);
    EXPECT_EQ(Mix(4)[0], 2000);
    SetPathVolume(g_sePath, -2000);     // a tenth
    SetPathVolume(g_musicPath, -4000);  // a hundredth
    // The paths scale separately: 1000 * 0.1 + 2000 * 0.01 = 100 + 20.
    EXPECT_EQ(Mix(4)[0], 120);
    SetPathVolume(g_musicPath, VOLUME_SILENT);
    EXPECT_EQ(Mix(4)[0], 100);
}

// Volumes are hundredths of a decibel, so the gain is 10 to the power of volume / 2000: -600 gives
// about 0.501. Positive values are held at 1, and -9600 or lower gives exactly 0, while -9599 is
// still just audible to the arithmetic.
TEST(SoundGain, DecibelsToLinearGain) {
    struct Case {
        int32_t hundredthsDb;
        float gain;
    } cases[] = {{0, 1.0f},      {-600, 0.501187f},    {-2000, 0.1f},
                 {-4000, 0.01f}, {-9599, 1.58672e-5f}, {-9600, 0.0f},
                 {-20000, 0.0f}, {500, 1.0f}};
    for (const Case& c : cases) {
        // The tolerance is relative, because the gains span five orders of magnitude; the small
        // constant keeps it above zero where the expected gain is 0.
        EXPECT_NEAR(DecibelToGain(c.hundredthsDb), c.gain, c.gain * 1e-3f + 1e-7f)
            << c.hundredthsDb;
    }
    EXPECT_EQ(DecibelToGain(VOLUME_SILENT), 0.0f);  // exactly silence, not merely quiet
}

TEST_F(SoundMixer, FullPoolMakesTheOldestOneShotVoiceYield) {
    g_seSlot[0] = MakeSegment(1000, 1000);
    g_seSlot[1] = MakeSegment(1000, 1);
    PlaySe(0);
    // One play more than the pool has room for. Had the loud first voice stayed, the sum would be
    // 1000 + MIXER_VOICES - 1.
    for (int i = 0; i < MIXER_VOICES; i++) PlaySe(1);
    EXPECT_EQ(MixerActiveEffects(), MIXER_VOICES);
    EXPECT_EQ(Mix(1)[0], MIXER_VOICES);  // the first, oldest instance made room
}

// A looping effect sounds until it is stopped: a full pool takes a one-shot voice, however
// young, before the looping one, and a looping voice yields only to another looping effect.
TEST_F(SoundMixer, LoopingVoicesYieldOnlyToLoopingEffects) {
    g_seSlot[0] = MakeSegment(1000, 1000);  // looping, the oldest
    g_seSlot[1] = MakeSegment(1000, 1);
    g_seSlot[2] = MakeSegment(1000, 100);  // looping
    SetSegmentLooping(g_seSlot[0]);
    SetSegmentLooping(g_seSlot[2]);
    PlaySe(0);
    for (int i = 0; i < MIXER_VOICES; i++) PlaySe(1);
    EXPECT_EQ(MixerActiveEffects(), MIXER_VOICES);
    // The looping voice keeps its place though it is the oldest, which leaves MIXER_VOICES - 1
    // places for the one-shots of value 1.
    EXPECT_EQ(Mix(1)[0], 1000 + MIXER_VOICES - 1) << "the looping voice was taken";

    // Every voice looping: a one-shot is not heard, a looping effect takes the oldest.
    EmptyAllSoundSlots();
    g_seSlot[0] = MakeSegment(1000, 1000);
    g_seSlot[1] = MakeSegment(1000, 1);
    g_seSlot[2] = MakeSegment(1000, 100);
    SetSegmentLooping(g_seSlot[0]);
    SetSegmentLooping(g_seSlot[2]);
    PlaySe(0);
    for (int i = 1; i < MIXER_VOICES; i++) PlaySe(2);
    PlaySe(1);
    // A place given to the one-shot would have replaced 1000 or 100 by 1, so the full sum shows
    // that it was turned away.
    EXPECT_EQ(Mix(1)[0], 1000 + 100 * (MIXER_VOICES - 1)) << "a one-shot took a looping voice";
    PlaySe(2);
    // The 1000 voice was started first and gives way, leaving slot 2 in every place.
    EXPECT_EQ(Mix(1)[0], 100 * MIXER_VOICES) << "the oldest looping voice did not yield";
}

TEST_F(SoundMixer, CallsLeaveTraceLines) {
    g_seSlot[2] = MakeSegment(10, 5);
    g_bgmSlot[1] = MakeSegment(10, 5);
    SetTraceSink(CollectLine);
    g_traceFrame = 7;
    PlaySe(2);
    PlayBgm(1);
    StopSegment(g_seSlot[2]);
    SetPathVolume(g_musicPath, -500);
    SetPathVolume(g_sePath, VOLUME_SILENT);
    StopSegment(g_bgmSlot[1]);
    PlaySe(4);  // empty slot: nothing starts, nothing traced
    // A line holds the frame number, the kind of sound, the action and its value. StopSegment gets
    // only a segment, yet the line names its slot and whether it is an effect or music.
    const std::vector<std::string> expected = {"7 se play 2",       "7 music play 1",
                                               "7 se stop 2",       "7 volume music -500",
                                               "7 volume se -9600", "7 music stop 1"};
    EXPECT_EQ(g_lines, expected);
}

TEST_F(SoundMixer, EmptyingAndReleasingAreSafeTwice) {
    // Bound by reference, so the new segment lands in the slot itself and not in a copy.
    for (Segment*& slot : g_seSlot) slot = MakeSegment(100, 1);
    for (Segment*& slot : g_bgmSlot) slot = MakeSegment(100, 1);
    PlaySe(8);
    PlayBgm(3);
    EmptyAllSoundSlots();
    EmptyAllSoundSlots();
    for (Segment* slot : g_seSlot) EXPECT_EQ(slot, nullptr);
    for (Segment* slot : g_bgmSlot) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Mix(4)[0], 0);
    ReleaseSound();
    // The teardown empties and releases once more after this, so these calls must also work when
    // nothing is left.
    ReleaseSound();
    EXPECT_EQ(g_performance, nullptr);
    EXPECT_EQ(g_musicPath, nullptr);
    EXPECT_EQ(g_sePath, nullptr);
    EXPECT_EQ(g_loader, nullptr);
}

}  // namespace
