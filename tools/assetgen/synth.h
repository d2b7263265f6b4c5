// A small deterministic synthesiser for the sound effects: oscillators and noise through an
// envelope and a filter, summed, set to a loudness (or a peak) and written as 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t SYNTH_RATE = 44100;

enum SynthWave { WAVE_SINE, WAVE_TRIANGLE, WAVE_SQUARE, WAVE_SAW, WAVE_NOISE };
enum SynthFilter { FILTER_NONE, FILTER_LOWPASS, FILTER_HIGHPASS, FILTER_BANDPASS };

struct SynthVoice {
    std::string name;
    SynthWave wave = WAVE_SINE;
    double duty = 0.5;          // square: fraction of the cycle high
    double start = 0;           // seconds from the start of the effect
    double length = -1;         // seconds; below 0 runs to the end of the effect
    double pitchFrom = 440;     // Hz at the start of each note
    double pitchTo = 440;       // Hz at the end of each note
    bool pitchExp = true;       // glide evenly in pitch (else in Hz)
    std::vector<double> notes;  // a note sequence: each entry a pitch in Hz
    double noteStep = 0;        // seconds between the notes of the sequence
    double noteLength = 0;      // seconds each note sounds (0: the step)
    double bend = 0;            // semitones each note of a sequence glides
    double vibratoRate = 0, vibratoFrom = 0, vibratoTo = 0;  // Hz, semitones
    double tremoloRate = 0, tremoloDepth = 0;
    double flutterRate = 0, flutterDepth = 0;  // random amplitude wobble
    double noiseRate = 0;  // noise: new value this often (Hz), smoothed; 0 every sample
    double attack = 0.002, hold = 0, decay = 0, release = 0.005;  // seconds
    SynthFilter filter = FILTER_NONE;
    double cutoffFrom = 1000, cutoffTo = 1000, resonance = 0.707;
    double drive = 0;  // soft saturation amount, 0 off
    double gain = 1;
    uint32_t seed = 1;
};

struct SynthEffect {
    std::string output;
    double length = 0.5;  // seconds
    double peakDb = -1;   // normalise the loudest sample to this level; with a loudness, at most
    bool hasLoudness = false;
    double loudnessDb = 0;  // the RMS of the loudest 100 ms (all of it when shorter), dBFS
    double fadeIn = 0.001, fadeOut = 0.01;
    bool loop = false;  // no fades: the voices must start and end at rest
    std::vector<SynthVoice> voices;
};

// Renders the effect as 16-bit samples; empty when it is silent.
std::vector<int16_t> SynthRender(const SynthEffect& effect);
// The loudness measure of `loudness`: the RMS of the loudest window of 100 ms (the whole
// sound when it is shorter), in dB relative to full scale.
double SynthLoudnessDb(const std::vector<double>& samples, double fullScale);
// A RIFF WAVE file: PCM, mono, 16-bit, SYNTH_RATE.
std::vector<uint8_t> SynthWav(const std::vector<int16_t>& samples);
// "a4", "c#6", "440" -> Hz; 0 when it is neither.
double SynthPitch(const std::string& text);
