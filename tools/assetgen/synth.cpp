/*
 * Turns voice descriptions into 16-bit PCM and packs samples as a WAV image in memory. SynthRender
 * adds each note into one shared buffer of doubles through RenderNote, then applies the fades and
 * a single scale, so the voices keep their balance. Each sample runs through pitch glide and
 * vibrato, oscillator or noise, filter, drive, and last the envelope with tremolo and flutter.
 * Oscillator phase, filter memory and noise state are local to one RenderNote call, so no note
 * depends on another.
 */
#include "synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double PI = 3.14159265358979323846;

// xorshift32: the same noise on every run for the same seed.
struct Noise {
    uint32_t state;
    // Xorshift never leaves a state of 0, so seed 0 gets a fixed nonzero start. The product
    // spreads neighbouring seeds such as 1 and 2 far apart.
    explicit Noise(uint32_t seed) : state(seed ? seed * 2654435761u : 0x9E3779B9u) {
        if (state == 0) state = 1;
    }
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

// Smoothly interpolated random values at a given rate.
struct SlowNoise {
    Noise noise;
    double previous, next, phase = 0;
    explicit SlowNoise(uint32_t seed) : noise(seed) {
        previous = noise.Next();
        next = noise.Next();
    }
    double Step(double rate) {
        phase += rate / SYNTH_RATE;
        // A loop, because a rate above SYNTH_RATE can pass several values in one sample.
        while (phase >= 1) {
            phase -= 1;
            previous = next;
            next = noise.Next();
        }
        // The curve is flat at both ends, so successive values join without a corner: a phase of
        // 0.25 gives 0.156.
        double s = phase * phase * (3 - 2 * phase);
        return previous + (next - previous) * s;
    }
};

// State-variable filter in the trapezoidal form: stable under fast cutoff sweeps.
struct Svf {
    double ic1 = 0, ic2 = 0;
    double Step(double x, double cutoff, double q, SynthFilter mode) {
        // tan() runs to infinity at half the sample rate, so the cutoff stops at 19845 Hz.
        cutoff = std::min(std::max(cutoff, 10.0), SYNTH_RATE * 0.45);
        double g = std::tan(PI * cutoff / SYNTH_RATE);
        double k = 1.0 / std::max(q, 0.05);
        double a1 = 1.0 / (1.0 + g * (g + k));
        double a2 = g * a1;
        double a3 = g * a2;
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        // v1 and v2 need the old states, so the states move on last.
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        if (mode == FILTER_LOWPASS) return v2;
        if (mode == FILTER_BANDPASS) return v1 * k;  // unity gain at the centre
        return x - k * v1 - v2;
    }
};

double Glide(double from, double to, double t, bool exponential) {
    // Equal times give equal ratios: 220 to 880 Hz passes 440 halfway, where the linear glide
    // passes 550. A zero or negative end has no such ratio and falls back to linear.
    if (exponential && from > 0 && to > 0) return from * std::pow(to / from, t);
    return from + (to - from) * t;
}

// The step correction that keeps a hard edge from folding back as aliases.
double PolyBlep(double t, double dt) {
    if (dt <= 0) return 0;
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// One sample at `phase` (0..1) of a wave whose phase advances by dt per sample.
double Oscillator(const SynthVoice& v, double phase, double dt, Noise& noise) {
    switch (v.wave) {
        case WAVE_SINE:
            return std::sin(2 * PI * phase);
        case WAVE_TRIANGLE: {
            // Odd harmonics up to the band edge: a triangle that does not alias when high.
            double x = 0, sign = 1;
            // At 1000 Hz dt is about 0.0227, so the sum stops at k = 19.
            for (int k = 1; k <= 127 && k * dt < 0.45; k += 2, sign = -sign)
                x += sign * std::sin(2 * PI * k * phase) / (k * k);
            return x * 8 / (PI * PI);
        }
        case WAVE_SQUARE: {
            double x = phase < v.duty ? 1.0 : -1.0;
            // Phase since the falling edge, wrapped into 0..1 for PolyBlep: phase 0.1 with duty
            // 0.25 gives 0.85.
            double fall = phase - v.duty;
            if (fall < 0) fall += 1;
            // Centred on zero whatever the duty: no offset to thump at the ends.
            return x + PolyBlep(phase, dt) - PolyBlep(fall, dt) - (2 * v.duty - 1);
        }
        case WAVE_SAW:
            return 2 * phase - 1 - PolyBlep(phase, dt);
        case WAVE_NOISE:
            return noise.Next();
    }
    return 0;
}

double Envelope(const SynthVoice& v, double t, double length) {
    double level;
    if (t < v.attack) {
        level = t / v.attack;
    } else if (t < v.attack + v.hold || v.decay <= 0) {
        level = 1;
    } else {
        // Falls by 60 dB over `decay`.
        level = std::exp(-6.907755 * (t - v.attack - v.hold) / v.decay);
    }
    // The release counts back from the end and multiplies the level reached, so it can overlap the
    // attack or decay.
    double left = length - t;
    if (v.release > 0 && left < v.release) level *= std::max(0.0, left / v.release);
    return level;
}

// One sounding instance: a single note of a voice.
void RenderNote(const SynthVoice& v, double start, double length, double pitchFrom, double pitchTo,
                uint32_t seed, std::vector<double>& mix) {
    int64_t first = int64_t(std::llround(start * SYNTH_RATE));
    int64_t count = int64_t(std::llround(length * SYNTH_RATE));
    Noise noise(seed);
    SlowNoise slow(seed + 101);
    SlowNoise flutter(seed + 202);
    Svf filter;
    // Dividing by tanh(drive) lets an input of 1 still come out as 1.
    double phase = 0, drive = v.drive > 0 ? std::tanh(v.drive) : 1;
    for (int64_t i = 0; i < count; ++i) {
        int64_t at = first + i;
        // For a note that starts before 0, glide and envelope have moved on by the first sample
        // kept, but phase and filter start there from rest.
        if (at < 0 || at >= int64_t(mix.size())) continue;
        double t = double(i) / SYNTH_RATE;
        // Reaches exactly 1 on the last sample; a one-sample note would divide by zero.
        double u = count > 1 ? double(i) / double(count - 1) : 0;
        double f = Glide(pitchFrom, pitchTo, u, v.pitchExp);
        if (v.vibratoRate > 0) {
            double depth = v.vibratoFrom + (v.vibratoTo - v.vibratoFrom) * u;
            f *= std::pow(2.0, depth * std::sin(2 * PI * v.vibratoRate * t) / 12.0);
        }
        double dt = f / SYNTH_RATE;
        double x;
        if (v.wave == WAVE_NOISE && v.noiseRate > 0) {
            x = slow.Step(v.noiseRate);
        } else {
            x = Oscillator(v, phase, dt, noise);
        }
        phase += dt;
        phase -= std::floor(phase);
        if (v.filter != FILTER_NONE) {
            double cutoff = Glide(v.cutoffFrom, v.cutoffTo, u, true);
            x = filter.Step(x, cutoff, v.resonance, v.filter);
        }
        if (v.drive > 0) x = std::tanh(v.drive * x) / drive;
        double level = Envelope(v, t, length) * v.gain;
        if (v.tremoloRate > 0)
            level *= 1 - v.tremoloDepth * 0.5 * (1 - std::cos(2 * PI * v.tremoloRate * t));
        if (v.flutterRate > 0)
            level *= 1 - v.flutterDepth * 0.5 * (1 + flutter.Step(v.flutterRate));
        mix[size_t(at)] += x * level;
    }
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<int16_t> SynthRender(const SynthEffect& effect) {
    size_t total = size_t(std::llround(effect.length * SYNTH_RATE));
    std::vector<double> mix(total, 0.0);
    for (const SynthVoice& v : effect.voices) {
        // Used only without notes; a sequence takes its lengths from noteLength or noteStep.
        double length = v.length >= 0 ? v.length : effect.length - v.start;
        if (v.notes.empty()) {
            RenderNote(v, v.start, length, v.pitchFrom, v.pitchTo, v.seed, mix);
            continue;
        }
        double noteLength = v.noteLength > 0 ? v.noteLength : v.noteStep;
        for (size_t n = 0; n < v.notes.size(); ++n) {
            double start = v.start + v.noteStep * double(n);
            double from = v.notes[n];
            double to = from * std::pow(2.0, v.bend / 12.0);
            // A seed per note keeps noise notes from repeating exactly.
            RenderNote(v, start, noteLength, from, to, v.seed + uint32_t(n) * 7919u, mix);
        }
    }
    size_t fadeIn = effect.loop ? 0 : size_t(std::llround(effect.fadeIn * SYNTH_RATE));
    size_t fadeOut = effect.loop ? 0 : size_t(std::llround(effect.fadeOut * SYNTH_RATE));
    double peak = 0;
    for (double x : mix) peak = std::max(peak, std::fabs(x));
    if (peak <= 0) return {};
    // The peak is taken before the fades. A peakDb of -1 puts it at about 29204.
    double scale = std::pow(10.0, effect.peakDb / 20.0) * 32767.0 / peak;
    for (size_t i = 0; i < total; ++i) {
        if (i < fadeIn) mix[i] *= double(i) / double(fadeIn);
        // The last sample gets factor 0. With fadeOut 0 the test always fails, as total - i is at
        // least 1, so nothing divides by zero.
        if (total - i <= fadeOut) mix[i] *= double(total - 1 - i) / double(fadeOut);
    }
    if (effect.hasLoudness) {
        // Measured as heard, fades included; the peak is then whatever the sound makes of it.
        double level = SynthLoudnessDb(mix, 1.0);
        scale = std::pow(10.0, (effect.loudnessDb - level) / 20.0) * 32768.0;
    }
    std::vector<int16_t> out(total);
    for (size_t i = 0; i < total; ++i) {
        long s = std::lround(mix[i] * scale);
        // Clamping keeps loud samples from wrapping round to the opposite sign.
        out[i] = int16_t(std::max(-32767L, std::min(32767L, s)));
    }
    return out;
}

double SynthLoudnessDb(const std::vector<double>& samples, double fullScale) {
    size_t window = std::min(samples.size(), size_t(SYNTH_RATE / 10));
    if (window == 0) return -200.0;
    double sum = 0;
    for (size_t i = 0; i < window; ++i) sum += samples[i] * samples[i];
    double loudest = sum;
    for (size_t i = window; i < samples.size(); ++i) {
        // Slides the window by one sample: the new square enters the sum and the oldest leaves.
        sum += samples[i] * samples[i] - samples[i - window] * samples[i - window];
        loudest = std::max(loudest, sum);
    }
    // The floor keeps the logarithm finite for silence.
    return 10.0 * std::log10(std::max(loudest, 1e-30) / double(window) / (fullScale * fullScale));
}

std::vector<uint8_t> SynthWav(const std::vector<int16_t>& samples) {
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // 36 is the rest of the header after this field: 4 for WAVE, 24 for the format chunk, 8 for
    // the data chunk's head.
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, SYNTH_RATE, 4);
    PutLe(out, SYNTH_RATE * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples) PutLe(out, uint32_t(uint16_t(s)), 2);
    return out;
}

double SynthPitch(const std::string& text) {
    if (text.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        char* end = nullptr;
        double hz = std::strtod(text.c_str(), &end);
        // Trailing text such as "440x" is refused, as is half the sample rate or more.
        return *end == '\0' && hz > 0 && hz < SYNTH_RATE / 2 ? hz : 0;
    }
    static const int BASE[7] = {9, 11, 0, 2, 4, 5, 7};
    char letter = char(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g') return 0;
    int semitone = BASE[letter - 'a'];
    size_t i = 1;
    // The first letter is already taken, so "bb3" is B flat: 11 - 1 = 10.
    while (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        semitone += text[i] == '#' ? 1 : -1;
        ++i;
    }
    if (i >= text.size()) return 0;
    char* end = nullptr;
    long octave = std::strtol(text.c_str() + i, &end, 10);
    if (*end != '\0' || octave < 0 || octave > 9) return 0;
    // "a4" gives (4 + 1) * 12 + 9 = 69, which is 440 Hz; "c#6" gives 85, about 1108.7 Hz.
    int key = int((octave + 1) * 12 + semitone);
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}
