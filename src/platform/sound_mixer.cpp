// The mixer: a fixed pool of effect voices, one music voice, and FluidSynth for MIDI music.
// MixAudio reads only this state and allocates nothing; it runs under the audio lock.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound_internal.h"

namespace {

constexpr int32_t MIX_CHUNK = 512;

struct Voice {
    Segment* segment;   // null: free
    uint32_t position;  // next frame to play
    uint32_t serial;    // start order; the smallest is the oldest
    uint8_t looping;
};

Voice s_voices[MIXER_VOICES];
Voice s_music;  // a PCM segment played as the primary segment
Segment* s_currentMusic;
uint32_t s_nextSerial;

int32_t s_effectMix[MIX_CHUNK * 2];
int32_t s_musicPcmMix[MIX_CHUNK * 2];
float s_synthLeft[MIX_CHUNK];
float s_synthRight[MIX_CHUNK];

uint32_t SegmentFrames(const Segment* segment) { return uint32_t(segment->pcm.size() / 2); }

// Adds `frames` frames of the voice into mix, wrapping a looping voice without a gap.
void MixVoice(Voice* voice, int32_t* mix, int32_t frames) {
    const int16_t* pcm = voice->segment->pcm.data();
    uint32_t length = SegmentFrames(voice->segment);
    int32_t done = 0;
    while (done < frames) {
        uint32_t left = length - voice->position;
        int32_t run = int32_t(left < uint32_t(frames - done) ? left : uint32_t(frames - done));
        const int16_t* src = pcm + size_t(voice->position) * 2;
        int32_t* dst = mix + done * 2;
        for (int32_t i = 0; i < run * 2; i++) dst[i] += src[i];
        done += run;
        voice->position += uint32_t(run);
        if (voice->position >= length) {
            if (!voice->looping) {
                voice->segment = nullptr;
                return;
            }
            voice->position = 0;
        }
    }
}

float PathGain(const AudioPath* path) { return path != nullptr ? path->gain : 1.0f; }

// MENDED: the limiter (docs/FAITHFUL.md)
// The output stage: a peak limiter that keeps the mix below full scale, so that overlapping
// sounds never clip. Below its ceiling it leaves every sample as it is. A peak above it pulls
// the gain down on that very sample; the gain holds for a bass cycle, so that it does not
// ripple with the wave, and then glides back up.
constexpr float LIMIT_CEILING = 29204.0f;                                 // -1 dBFS
constexpr int32_t LIMIT_HOLD = MIXER_RATE / 50;                           // 20 ms
const float LIMIT_RELEASE = float(std::exp(-1.0 / (0.12 * MIXER_RATE)));  // 120 ms

// How far the peak envelope lies above the ceiling (kept apart from the ceiling itself, so
// that the release does not stall on the rounding of a large number).
float s_limitOver;
int32_t s_limitHold;

void ResetLimiter() {
    s_limitOver = 0.0f;
    s_limitHold = 0;
}

void LimitFrame(float* left, float* right) {
    float over = std::max(std::fabs(*left), std::fabs(*right)) - LIMIT_CEILING;
    if (over >= s_limitOver) {
        s_limitOver = over;
        s_limitHold = LIMIT_HOLD;
    } else if (s_limitHold > 0) {
        s_limitHold--;
    } else {
        // The rest below 0.001 dB is let go at once.
        s_limitOver = std::max(over, s_limitOver * LIMIT_RELEASE);
        if (s_limitOver < LIMIT_CEILING * 1e-4f) s_limitOver = 0.0f;
    }
    if (s_limitOver > 0.0f) {
        float gain = LIMIT_CEILING / (LIMIT_CEILING + s_limitOver);
        *left *= gain;
        *right *= gain;
    }
}

int16_t Clamp16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(std::lrintf(v));
}

}  // namespace

float DecibelToGain(int32_t hundredthsDb) {
    if (hundredthsDb <= VOLUME_SILENT) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;  // 0 is full volume; nothing louder
    return float(std::pow(10.0, hundredthsDb / 2000.0));
}

void MixerStartEffect(Segment* segment) {
    if (segment == nullptr || segment->isMidi || segment->pcm.empty()) return;
    Voice* chosen = nullptr;
    for (Voice& voice : s_voices) {
        if (voice.segment == nullptr) {
            chosen = &voice;
            break;
        }
    }
    if (chosen == nullptr) {
        // Full: the one-shot voice that has sounded longest makes room. A looping effect
        // sounds until it is stopped, so it yields only to another looping one; a one-shot
        // effect that finds every voice looping is not heard.
        for (int32_t pass = 0; pass < 2 && chosen == nullptr; pass++) {
            if (pass == 1 && !segment->looping) return;
            for (Voice& voice : s_voices) {
                if (pass == 0 && voice.looping) continue;
                if (chosen == nullptr || voice.serial - chosen->serial > 0x80000000u) {
                    chosen = &voice;
                }
            }
        }
    }
    chosen->segment = segment;
    chosen->position = 0;
    chosen->serial = s_nextSerial++;
    chosen->looping = segment->looping;
}

void MixerStartMusic(Segment* segment) {
    SynthStopSong();
    s_music.segment = nullptr;
    s_currentMusic = segment;
    if (segment == nullptr) return;
    if (segment->isMidi) {
        SynthStartSong(segment);
    } else if (!segment->pcm.empty()) {
        s_music.segment = segment;
        s_music.position = 0;
        s_music.looping = segment->looping;
    }
}

void MixerStopSegment(Segment* segment) {
    if (segment == nullptr) return;
    for (Voice& voice : s_voices) {
        if (voice.segment == segment) voice.segment = nullptr;
    }
    if (s_currentMusic == segment) MixerStartMusic(nullptr);
}

void MixerStopAll() {
    for (Voice& voice : s_voices) voice.segment = nullptr;
    MixerStartMusic(nullptr);
    ResetLimiter();
}

int32_t MixerActiveEffects() {
    int32_t count = 0;
    for (const Voice& voice : s_voices) count += voice.segment != nullptr;
    return count;
}

Segment* MixerCurrentMusic() { return s_currentMusic; }

void MixAudio(int16_t* out, int32_t frames) {
    while (frames > 0) {
        int32_t n = frames < MIX_CHUNK ? frames : MIX_CHUNK;
        std::memset(s_effectMix, 0, sizeof(int32_t) * size_t(n) * 2);
        std::memset(s_musicPcmMix, 0, sizeof(int32_t) * size_t(n) * 2);
        for (Voice& voice : s_voices) {
            if (voice.segment != nullptr) MixVoice(&voice, s_effectMix, n);
        }
        if (s_music.segment != nullptr) MixVoice(&s_music, s_musicPcmMix, n);
        bool synth = SynthReadyToRender(n) != 0;
        if (synth) SynthRender(s_synthLeft, s_synthRight, n);

        float seGain = PathGain(g_sePath);
        float musicGain = PathGain(g_musicPath);
        for (int32_t i = 0; i < n; i++) {
            float left = float(s_musicPcmMix[i * 2]);
            float right = float(s_musicPcmMix[i * 2 + 1]);
            if (synth) {
                left += s_synthLeft[i] * 32768.0f;
                right += s_synthRight[i] * 32768.0f;
            }
            left = left * musicGain + float(s_effectMix[i * 2]) * seGain;
            right = right * musicGain + float(s_effectMix[i * 2 + 1]) * seGain;
            LimitFrame(&left, &right);
            out[i * 2] = Clamp16(left);
            out[i * 2 + 1] = Clamp16(right);
        }
        out += n * 2;
        frames -= n;
    }
}

Segment* CreatePcmSegment(const int16_t* stereo, int32_t frames) {
    Segment* segment = new Segment();
    segment->pcm.assign(stereo, stereo + size_t(frames > 0 ? frames : 0) * 2);
    return segment;
}
