// The sound effects: every design in content/sounds/ (*.sfx) synthesised to a WAV under oto/.
// The guide is content/sounds/README.md; in short:
//
// A design is plain text, one setting per line, `#` starting a comment:
//
//   output  oto/koke.wav     file written, relative to the working folder
//   length  0.14             seconds
//   loudness -24             RMS of the loudest 100 ms, dBFS: sets the level
//   peak    -6               the loudest sample, dBFS: with a loudness, the most it may reach
//   fade    0.001 0.01       fade-in and fade-out, seconds
//   loop                     the effect repeats: no fades, the voices start and end at rest
//
//   voice NAME               a sound source; the settings below belong to it:
//     wave     sine | triangle | square | saw | noise
//     duty     0.25                 square: fraction of the cycle high
//     start    0.05                 seconds from the start of the effect
//     length   0.2                  seconds (default: to the end)
//     pitch    FROM [TO [lin|exp]]  Hz or note names (a4, c#6): a glide over the voice
//     notes    STEP N1 N2 ...       a sequence of notes STEP seconds apart, each enveloped
//     notelength 0.05               seconds each note of the sequence sounds (default STEP)
//     bend     3                    semitones each note of the sequence glides
//     vibrato  RATE FROM [TO]       Hz, depth in semitones (glides from FROM to TO)
//     tremolo  RATE DEPTH           Hz, 0..1
//     flutter  RATE DEPTH           random level wobble: Hz, 0..1
//     noiserate HZ                  noise: smooth random steps at this rate
//     attack / hold / decay / release   seconds; decay falls 60 dB, release ends the voice
//     filter   lowpass|highpass|bandpass FROM [TO [Q]]   cutoff glide in Hz
//     drive    2                    soft saturation
//     gain     0.5
//     seed     7                    noise seed
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assetgen.h"
#include "synth.h"

namespace {

struct Parser {
    std::string source;
    int32_t line = 0;
    std::string error;

    int Fail(const std::string& what) {
        if (error.empty()) error = source + ":" + std::to_string(line) + ": " + what;
        return 0;
    }
};

int ToNumber(const std::string& text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > -1e6 && v < 1e6)) return 0;
    *out = v;
    return 1;
}

// The numbers after a setting's name, when there are low to high of them.
int Numbers(Parser& p, const std::vector<std::string>& w, size_t low, size_t high,
            std::vector<double>* num) {
    const size_t n = w.size() - 1;
    if (n < low || n > high)
        return p.Fail("'" + w[0] + "' takes " + std::to_string(low) +
                      (low == high ? "" : " to " + std::to_string(high)) + " values");
    for (size_t i = 1; i <= n; ++i) {
        double x = 0;
        if (!ToNumber(w[i], &x)) return p.Fail("'" + w[i] + "' is not a number");
        num->push_back(x);
    }
    return 1;
}

int ParseWave(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    static const char* NAMES[] = {"sine", "triangle", "square", "saw", "noise"};
    for (int i = 0; i < 5; ++i)
        if (w.size() == 2 && w[1] == NAMES[i]) {
            v.wave = SynthWave(i);
            return 1;
        }
    return p.Fail("wave is sine, triangle, square, saw or noise");
}

int ParsePitch(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    const size_t n = w.size() - 1;
    if (n < 1 || n > 3) return p.Fail("pitch FROM [TO [lin|exp]]");
    v.pitchFrom = SynthPitch(w[1]);
    v.pitchTo = n >= 2 ? SynthPitch(w[2]) : v.pitchFrom;
    if (v.pitchFrom <= 0 || v.pitchTo <= 0) return p.Fail("bad pitch");
    if (n == 3) {
        if (w[3] != "lin" && w[3] != "exp") return p.Fail("glide is lin or exp");
        v.pitchExp = w[3] == "exp";
    }
    return 1;
}

int ParseNotes(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    const size_t n = w.size() - 1;
    if (n < 2 || !ToNumber(w[1], &v.noteStep) || v.noteStep <= 0)
        return p.Fail("notes STEP N1 N2 ...");
    v.notes.clear();
    for (size_t i = 2; i <= n; ++i) {
        double hz = SynthPitch(w[i]);
        if (hz <= 0) return p.Fail("bad note '" + w[i] + "'");
        if (v.notes.size() >= 256) return p.Fail("more than 256 notes");
        v.notes.push_back(hz);
    }
    return 1;
}

int ParseFilter(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    const size_t n = w.size() - 1;
    if (n < 2 || n > 4) return p.Fail("filter TYPE FROM [TO [Q]]");
    if (w[1] == "lowpass") {
        v.filter = FILTER_LOWPASS;
    } else if (w[1] == "highpass") {
        v.filter = FILTER_HIGHPASS;
    } else if (w[1] == "bandpass") {
        v.filter = FILTER_BANDPASS;
    } else {
        return p.Fail("filter is lowpass, highpass or bandpass");
    }
    std::vector<double> f;
    for (size_t i = 2; i <= n; ++i) {
        double x = 0;
        if (!ToNumber(w[i], &x) || x <= 0) return p.Fail("bad filter value '" + w[i] + "'");
        f.push_back(x);
    }
    v.cutoffFrom = f[0];
    v.cutoffTo = f.size() > 1 ? f[1] : f[0];
    if (f.size() > 2) v.resonance = f[2];
    return 1;
}

// A setting of one number within its range: 1 or 0 as it reads, -1 when the name is none
// of them.
int ParseSingle(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    struct Single {
        const char* name;
        double* value;
        double low, high;
    };
    double seed = v.seed;
    const Single singles[] = {
        {"duty", &v.duty, 0.01, 0.99},    {"start", &v.start, 0, 10},
        {"length", &v.length, 0.001, 10}, {"notelength", &v.noteLength, 0.001, 10},
        {"bend", &v.bend, -48, 48},       {"noiserate", &v.noiseRate, 1, 20000},
        {"attack", &v.attack, 0, 10},     {"hold", &v.hold, 0, 10},
        {"decay", &v.decay, 0, 30},       {"release", &v.release, 0, 10},
        {"drive", &v.drive, 0, 50},       {"gain", &v.gain, 0, 10},
        {"seed", &seed, 0, 1e6}};
    for (const Single& s : singles) {
        if (w[0] != s.name) continue;
        std::vector<double> num;
        if (!Numbers(p, w, 1, 1, &num)) return 0;
        if (num[0] < s.low || num[0] > s.high) return p.Fail("'" + w[0] + "' is out of range");
        *s.value = num[0];
        v.seed = uint32_t(seed);
        return 1;
    }
    return -1;
}

// vibrato, tremolo and flutter: a rate and a depth.
int ParseWobble(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    const std::string& key = w[0];
    std::vector<double> num;
    if (key == "vibrato") {
        if (!Numbers(p, w, 2, 3, &num)) return 0;
        v.vibratoRate = num[0];
        v.vibratoFrom = num[1];
        v.vibratoTo = num.size() == 3 ? num[2] : num[1];
        return 1;
    }
    if (!Numbers(p, w, 2, 2, &num)) return 0;
    if (num[1] < 0 || num[1] > 1) return p.Fail("depth is 0..1");
    (key == "tremolo" ? v.tremoloRate : v.flutterRate) = num[0];
    (key == "tremolo" ? v.tremoloDepth : v.flutterDepth) = num[1];
    return 1;
}

int ParseVoiceSetting(Parser& p, const std::vector<std::string>& w, SynthVoice& v) {
    const std::string& key = w[0];
    if (key == "wave") return ParseWave(p, w, v);
    if (key == "pitch") return ParsePitch(p, w, v);
    if (key == "notes") return ParseNotes(p, w, v);
    if (key == "filter") return ParseFilter(p, w, v);
    const int single = ParseSingle(p, w, v);
    if (single >= 0) return single;
    if (key == "vibrato" || key == "tremolo" || key == "flutter") return ParseWobble(p, w, v);
    return p.Fail("unknown setting '" + key + "'");
}

int ParseEffect(const std::string& text, const std::string& source, SynthEffect* effect,
                std::string* error) {
    Parser p;
    p.source = source;
    std::istringstream in(text);
    std::string raw;
    SynthVoice* voice = nullptr;
    while (std::getline(in, raw)) {
        ++p.line;
        std::vector<std::string> w;
        std::istringstream words(raw);
        std::string word;
        while (words >> word) {
            if (word[0] == '#') break;
            w.push_back(word);
        }
        if (w.empty()) continue;
        const std::string& key = w[0];
        double x = 0;
        if (key == "voice") {
            if (effect->voices.size() >= 64) {
                p.Fail("more than 64 voices");
                break;
            }
            effect->voices.push_back(SynthVoice());
            voice = &effect->voices.back();
            voice->name = w.size() > 1 ? w[1] : "";
            voice->seed = uint32_t(effect->voices.size());
        } else if (voice) {
            if (!ParseVoiceSetting(p, w, *voice)) break;
        } else if (key == "output" && w.size() == 2) {
            effect->output = w[1];
        } else if (key == "length" && w.size() == 2 && ToNumber(w[1], &x) && x > 0 && x <= 10) {
            effect->length = x;
        } else if (key == "peak" && w.size() == 2 && ToNumber(w[1], &x) && x <= 0) {
            effect->peakDb = x;
        } else if (key == "loudness" && w.size() == 2 && ToNumber(w[1], &x) && x <= 0 && x >= -60) {
            effect->loudnessDb = x;
            effect->hasLoudness = true;
        } else if (key == "fade" && w.size() == 3 && ToNumber(w[1], &effect->fadeIn) &&
                   ToNumber(w[2], &effect->fadeOut) && effect->fadeIn >= 0 &&
                   effect->fadeOut >= 0) {
        } else if (key == "loop" && w.size() == 1) {
            effect->loop = true;
        } else {
            p.Fail("bad line '" + raw + "'");
            break;
        }
    }
    if (p.error.empty() && effect->output.empty()) p.Fail("no 'output' line");
    if (p.error.empty() && (effect->output.compare(0, 4, "oto/") != 0 ||
                            effect->output.find("..") != std::string::npos))
        p.Fail("output must lie under oto/");
    if (p.error.empty() && effect->voices.empty()) p.Fail("no voices");
    *error = p.error;
    return p.error.empty();
}

int GenerateSounds(const AssetContext& context) {
    namespace fs = std::filesystem;
    std::string folder = context.contentDir + "/sounds";
    std::error_code ec;
    std::vector<std::string> designs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".sfx") designs.push_back(entry.path().string());
    if (ec || designs.empty()) {
        std::fprintf(stderr, "sounds: no designs (*.sfx) in %s\n", folder.c_str());
        return 0;
    }
    std::sort(designs.begin(), designs.end());
    for (const std::string& path : designs) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "sounds: cannot read %s\n", path.c_str());
            return 0;
        }
        SynthEffect effect;
        std::string error;
        if (!ParseEffect(text.str(), fs::path(path).filename().string(), &effect, &error)) {
            std::fprintf(stderr, "sounds: %s\n", error.c_str());
            return 0;
        }
        std::vector<int16_t> samples = SynthRender(effect);
        if (samples.empty()) {
            std::fprintf(stderr, "sounds: %s is silent\n", path.c_str());
            return 0;
        }
        if (effect.hasLoudness) {
            int peak = 0;
            for (int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
            double peakDb = 20.0 * std::log10(peak / 32768.0);
            if (peakDb > effect.peakDb + 0.01) {
                std::fprintf(stderr,
                             "sounds: %s: at loudness %.1f dBFS its loudest sample reaches %.1f "
                             "dBFS, above its peak %.1f\n",
                             fs::path(path).filename().c_str(), effect.loudnessDb, peakDb,
                             effect.peakDb);
                return 0;
            }
        }
        std::vector<uint8_t> wav = SynthWav(samples);
        std::string target = context.outDir + "/" + effect.output;
        std::FILE* f = std::fopen(target.c_str(), "wb");
        size_t written = f ? std::fwrite(wav.data(), 1, wav.size(), f) : 0;
        if (!f || std::fclose(f) != 0 || written != wav.size()) {
            std::fprintf(stderr, "sounds: cannot write %s\n", target.c_str());
            return 0;
        }
    }
    return 1;
}

AssetGeneratorRegistration g_soundGenerator(20, "sounds", GenerateSounds);

}  // namespace
