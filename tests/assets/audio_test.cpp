// The generated effects and music: well-formed, audible, unclipped, of the right length, and
// the effects as loud as the music they play over.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "support/workdir.h"

namespace {

// Render loads this by its fixed path, so the playback cases of MusicTest fail where it is
// missing; the GameMixer music tests ask SynthReady instead and skip.
const char* const SOUNDFONT = "/usr/share/sounds/sf2/default-GM.sf2";

// A file that cannot be opened gives an empty vector, not an error. ParseWav and ParseSmf turn
// that into a failure by their size checks; a caller that only compares bytes has to test for
// empty itself.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string GamePath(const std::string& name) { return std::string(ZEBUN_GAME_DIR) + "/" + name; }

// --- effects ---------------------------------------------------------------------------

struct Wav {
    int channels = 0, rate = 0, bits = 0, format = 0;
    // ParseWav splits the data into 16-bit words whatever bits says, so the samples mean something
    // only for a file that also passes the format checks.
    std::vector<int16_t> samples;
};

// Little-endian: the last byte is taken first and ends up highest, so 44 AC 00 00 reads as 0xAC44,
// 44100. The caller makes sure that at + n lies inside b.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
    return v;
}

// Walks the RIFF chunks until it has a data chunk that follows a fmt chunk; other chunks, and a
// data chunk before any fmt, are stepped over. Returns false for a wrong header, a chunk that
// claims more than the file holds, or a file that ends without data.
bool ParseWav(const std::vector<uint8_t>& b, Wav* wav) {
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return false;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        size_t size = Le(b, at + 4, 4);
        size_t body = at + 8;
        if (body + size > b.size()) return false;
        if (id == "fmt " && size >= 16) {
            wav->format = int(Le(b, body, 2));
            wav->channels = int(Le(b, body + 2, 2));
            wav->rate = int(Le(b, body + 4, 4));
            wav->bits = int(Le(b, body + 14, 2));
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            for (size_t i = 0; i + 1 < size; i += 2)
                wav->samples.push_back(int16_t(uint16_t(Le(b, body + i, 2))));
            return true;
        }
        // Chunks start on even offsets: a body of 5 bytes is followed by one of padding, so the
        // next header is 6 bytes on.
        at = body + size + (size & 1);
    }
    return false;
}

// The RMS of the loudest 100 ms (all of it when shorter), in dBFS: how loud a short sound
// strikes the ear against music of the same RMS.
double LoudestTenthDb(const std::vector<int16_t>& s) {
    // 4410 samples are 100 ms at 44100 Hz, the rate EffectTest requires of the files. The window
    // slides by 441, which is 10 ms, so it comes within 10 ms of the loudest stretch.
    size_t window = std::min(s.size(), size_t(4410));
    if (window == 0) return -200;
    double best = 0;
    for (size_t start = 0; start + window <= s.size(); start += 441) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += double(s[i]) * s[i];
        best = std::max(best, energy);
    }
    // Full scale is 32768, so a constant 3277 comes out near -20 dB. The 1e-30 keeps silence from
    // giving the logarithm of zero; it yields -300 instead.
    return 10 * std::log10(best / double(window) / (32768.0 * 32768.0) + 1e-30);
}

struct EffectCase {
    const char* file;
    double minSeconds, maxSeconds;
    const char* scene;  // where it plays: "title" or "game"
};

// The one list of effects: each entry gets its own EffectTest, is played through the mixer, is
// measured against the music of its scene and is compared byte for byte with a fresh generator
// run.
const EffectCase EFFECTS[] = {
    {"oto/koke.wav", 0.05, 1.5, "title"},    {"oto/cursor.wav", 0.03, 1.5, "title"},
    {"oto/tururu_d.wav", 0.1, 1.5, "title"}, {"oto/tururu_u.wav", 0.1, 1.5, "title"},
    {"oto/ju.wav", 0.05, 1.5, "game"},       {"oto/zashu.wav", 0.05, 1.5, "game"},
    {"oto/piyo.wav", 0.1, 1.5, "game"},      {"oto/beem.wav", 0.2, 1.5, "game"},
    {"oto/bo.wav", 0.05, 1.5, "game"},       {"oto/kaminari.wav", 1.0, 3.0, "game"},
    {"oto/poyoyo.wav", 0.2, 1.5, "game"},    {"oto/shibou.wav", 0.4, 1.5, "game"},
    {"oto/poko.wav", 0.05, 1.5, "game"},
};

class EffectTest : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectTest, IsMonoPcmAudibleUnclippedAndFaded) {
    const EffectCase& c = GetParam();
    Wav wav;
    ASSERT_TRUE(ParseWav(ReadFile(GamePath(c.file)), &wav)) << c.file;
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    double seconds = double(wav.samples.size()) / 44100.0;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);

    int peak = 0;
    double energy = 0, sum = 0;
    for (int16_t s : wav.samples) {
        peak = std::max(peak, std::abs(int(s)));
        energy += double(s) * s;
        sum += s;
    }
    // The mean has to stay under a hundredth of the peak: with a peak of 10000 it must be below
    // 100. A silent file fails here, since 0 is not below 0.
    EXPECT_LT(std::fabs(sum / double(wav.samples.size())), peak / 100.0) << "offset from zero";
    double peakDb = 20 * std::log10(peak / 32768.0);
    double rmsDb = 10 * std::log10(energy / double(wav.samples.size()) / (32768.0 * 32768.0));
    EXPECT_LE(peakDb, -6.0) << "leaves too little room for the sounds it overlaps";
    EXPECT_GT(rmsDb, -35.0) << "nearly silent";
    // No click: the first and last samples are at rest.
    EXPECT_LT(std::abs(int(wav.samples.front())), peak / 50);
    EXPECT_LT(std::abs(int(wav.samples.back())), peak / 50);
}

// "oto/tururu_d.wav" -> "tururu_d_wav", a name gtest accepts.
std::string CaseName(const char* file) {
    // Drops the four characters of "oto/", with which every entry of EFFECTS and MUSIC begins. The
    // extension stays in the name.
    std::string name = std::string(file).substr(4);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectTest, ::testing::ValuesIn(EFFECTS),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST(EffectLoopTest, PiyoRunsIntoItsOwnStartWithoutASeam) {
    Wav wav;
    ASSERT_TRUE(ParseWav(ReadFile(GamePath("oto/piyo.wav")), &wav));
    const std::vector<int16_t>& s = wav.samples;
    ASSERT_GT(s.size(), 100u);
    // Across the seam the waveform steps no more than it does inside the sound.
    int largestStep = 0;
    for (size_t i = 1; i < s.size(); ++i)
        largestStep = std::max(largestStep, std::abs(int(s[i]) - int(s[i - 1])));
    int seamStep = std::abs(int(s.front()) - int(s.back()));
    EXPECT_LE(seamStep, largestStep / 20);
    // And the slope matches: the sample after the seam continues the last two.
    int predicted = 2 * int(s.back()) - int(s[s.size() - 2]);
    // Straight on from 100 and 110 the next sample would be 120; the first sample of the file has
    // to be near that.
    EXPECT_LE(std::abs(predicted - int(s.front())), largestStep / 20);
}

// --- music -----------------------------------------------------------------------------

struct Smf {
    int format = -1, division = 0;
    struct Span {
        uint32_t start, end;
        int key, channel, velocity;
    };
    struct Track {
        // events leaves out the end-of-track mark, so a track with nothing else counts 0;
        // unmatched is the number of notes still open at its end.
        int events = 0, notes = 0, unmatched = 0;
        std::vector<Span> spans;      // in the order they end
        std::map<int, int> channels;  // channel -> notes
    };
    std::vector<Track> tracks;
    std::vector<std::pair<uint32_t, uint32_t>> tempos;  // tick, microseconds per quarter
    uint32_t endTick = 0;
    int beatsPerBar = 4, beatUnit = 4;
    // The latest tick at which a note starts in any track, and how many start there, drums
    // included. A later onset restarts the count; tracks are read one after another, so notes of
    // several tracks at that tick add up.
    uint32_t lastOnsetTick = 0;
    int lastOnsetPitches = 0;
};

// Big-endian, as MIDI files store numbers: 07 A1 20 reads as 500000, the microseconds per quarter
// note of 120 beats a minute.
uint32_t Be(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + size_t(i)];
    return v;
}

// Reads a MIDI variable-length number, seven bits a byte with the top bit set on all but the last:
// 83 60 is 3 * 128 + 96 = 480. Moves *at past the bytes it takes, even when it fails; *out is set
// only on success. Fails at end, or when a fourth byte still announces another.
bool ReadVarLen(const std::vector<uint8_t>& b, size_t end, size_t* at, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) return false;
        uint8_t c = b[(*at)++];
        v = (v << 7) | (c & 0x7F);
        if (!(c & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

// An independent reader: checks the structure while it counts.
bool ParseSmf(const std::vector<uint8_t>& b, Smf* smf, std::string* why) {
    // Each failure is a comma expression: it stores the reason in *why and returns false, with
    // *smf filled as far as the reader got.
    if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd")
        return *why = "no MThd", false;
    smf->format = int(Be(b, 8, 2));
    int count = int(Be(b, 10, 2));
    smf->division = int(Be(b, 12, 2));
    size_t at = 8 + Be(b, 4, 4);
    for (int t = 0; t < count; ++t) {
        if (at + 8 > b.size() ||
            std::string(b.begin() + long(at), b.begin() + long(at) + 4) != "MTrk")
            return *why = "missing MTrk", false;
        size_t end = at + 8 + Be(b, at + 4, 4);
        if (end > b.size()) return *why = "track runs past the file", false;
        at += 8;
        Smf::Track track;
        // Notes now sounding, by channel and key. Each has a list, because the same key can be
        // struck again before it is released.
        std::map<int, std::vector<std::pair<uint32_t, int>>> sounding;  // id -> start, velocity
        uint32_t tick = 0;
        // The running status: an event that begins with a data byte takes over the last status. 0
        // means there is none to take, and such an event is refused.
        uint8_t status = 0;
        bool ended = false;
        while (at < end && !ended) {
            uint32_t delta = 0;
            if (!ReadVarLen(b, end, &at, &delta)) return *why = "bad delta", false;
            tick += delta;
            if (at >= end) return *why = "event past track end", false;
            if (b[at] & 0x80) status = b[at++];
            if (status == 0xFF) {
                if (at + 1 > end) return *why = "short meta", false;
                uint8_t type = b[at++];
                uint32_t len = 0;
                if (!ReadVarLen(b, end, &at, &len) || at + len > end)
                    return *why = "bad meta", false;
                if (type == 0x2F) {
                    ended = true;
                    smf->endTick = std::max(smf->endTick, tick);
                } else {
                    ++track.events;
                }
                if (type == 0x51 && len == 3) smf->tempos.push_back({tick, Be(b, at, 3)});
                if (type == 0x58 && len == 4) {
                    smf->beatsPerBar = b[at];
                    // The time signature stores the note value as a power of two: 6/8 comes as 6
                    // and 3, and 1 << 3 is 8.
                    smf->beatUnit = 1 << b[at + 1];
                }
                at += len;
                status = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t len = 0;
                if (!ReadVarLen(b, end, &at, &len) || at + len > end)
                    return *why = "bad sysex", false;
                at += len;
                ++track.events;
            } else if (status >= 0x80) {
                int kind = status & 0xF0, channel = status & 0x0F;
                int size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (at + size_t(size) > end) return *why = "short event", false;
                uint8_t d1 = b[at], d2 = size == 2 ? b[at + 1] : 0;
                at += size_t(size);
                ++track.events;
                int id = channel * 128 + d1;
                // A note-on with velocity 0 is a note-off, and falls to the next branch.
                if (kind == 0x90 && d2 > 0) {
                    sounding[id].push_back({tick, d2});
                    ++track.notes;
                    ++track.channels[channel];
                    if (tick > smf->lastOnsetTick) {
                        smf->lastOnsetTick = tick;
                        smf->lastOnsetPitches = 0;
                    }
                    if (tick == smf->lastOnsetTick) ++smf->lastOnsetPitches;
                } else if (kind == 0x80 || kind == 0x90) {
                    // The oldest open note of that key ends first. A note-off for a key that is
                    // not sounding is ignored, and counted nowhere but in events.
                    std::vector<std::pair<uint32_t, int>>& open = sounding[id];
                    if (!open.empty()) {
                        track.spans.push_back(
                            {open.front().first, tick, d1, channel, open.front().second});
                        open.erase(open.begin());
                    }
                }
            } else {
                return *why = "data byte without status", false;
            }
        }
        if (!ended) return *why = "track without end-of-track", false;
        for (const auto& open : sounding) track.unmatched += int(open.second.size());
        smf->tracks.push_back(track);
        at = end;
    }
    return true;
}

double SmfSeconds(const Smf& smf) {
    // A copy to sort, since the tempos were collected track by track. The sort is stable so that
    // of two tempos on one tick the one read later stays behind and wins: the earlier then covers
    // no ticks.
    std::vector<std::pair<uint32_t, uint32_t>> tempos = smf.tempos;
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // MIDI's default of 120 beats a minute holds until the first tempo event.
    if (tempos.empty() || tempos[0].first != 0) tempos.insert(tempos.begin(), {0, 500000});
    double seconds = 0;
    for (size_t i = 0; i < tempos.size(); ++i) {
        // Each tempo runs to the next one, or to the end: 1920 ticks at 500000 with division 480
        // are 1920 * 0.5 / 480 = 2 s. Tempos after endTick add nothing.
        uint32_t to = i + 1 < tempos.size() ? tempos[i + 1].first : smf.endTick;
        to = std::min(to, smf.endTick);
        if (to > tempos[i].first)
            seconds += double(to - tempos[i].first) * tempos[i].second / 1e6 / smf.division;
    }
    return seconds;
}

struct Rendering {
    bool loaded = false;
    double seconds = 0;  // until the player reported the end
    double peak = 0, rmsDb = -200;
};

// Plays the file through FluidSynth's own MIDI player, driven by the samples it renders.
Rendering Render(const std::string& path) {
    Rendering r;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    // The player's clock advances with the samples rendered, not with real time, so the piece
    // plays as fast as the loop below can ask for blocks.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = nullptr;
    if (fluid_synth_sfload(synth, SOUNDFONT, 1) != FLUID_FAILED) {
        player = new_fluid_player(synth);
        r.loaded = fluid_player_add(player, path.c_str()) == FLUID_OK &&
                   fluid_player_play(player) == FLUID_OK;
    }
    if (r.loaded) {
        const int block = 512;
        std::vector<float> left(block), right(block);
        double energy = 0;
        long frames = 0;
        // Five minutes at most, so a player that never reports its end cannot hang the test.
        long limit = 44100L * 300;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frames < limit) {
            fluid_synth_write_float(synth, block, left.data(), 0, 1, right.data(), 0, 1);
            for (int i = 0; i < block; ++i) {
                r.peak =
                    std::max(r.peak, double(std::max(std::fabs(left[i]), std::fabs(right[i]))));
                energy += double(left[i]) * left[i] + double(right[i]) * right[i];
            }
            frames += block;
        }
        r.seconds = double(frames) / 44100.0;
        if (frames > 0) r.rmsDb = 10 * std::log10(energy / (2.0 * double(frames)) + 1e-30);
    }
    // Player before synth, synth before settings: each uses the one freed after it.
    if (player) delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return r;
}

struct MusicCase {
    const char* file;
    bool loops;
    const char* scene;  // the effects of this scene play over it
};

// No effect has the scene "ending", so that piece is left out of the loudness comparison.
const MusicCase MUSIC[] = {
    {"oto/title.MID", true, "title"},   {"oto/stage1.mid", true, "game"},
    {"oto/boss1.mid", true, "game"},    {"oto/stage2.mid", true, "game"},
    {"oto/lastboss.mid", true, "game"}, {"oto/ending.mid", false, "ending"},
};

class MusicTest : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicTest, IsAWellFormedGeneralMidiPieceOfTheRightLength) {
    const MusicCase& c = GetParam();
    Smf smf;
    std::string why;
    ASSERT_TRUE(ParseSmf(ReadFile(GamePath(c.file)), &smf, &why)) << c.file << ": " << why;
    EXPECT_EQ(smf.format, 1);
    ASSERT_GE(smf.tracks.size(), 4u) << "tempo map, tune, harmony, bass at least";
    bool drums = false;
    for (size_t t = 0; t < smf.tracks.size(); ++t) {
        const Smf::Track& track = smf.tracks[t];
        EXPECT_GT(track.events, 0) << "track " << t << " is empty";
        // Track 0 is the tempo map and may be without notes; each later track is a part and needs
        // some.
        if (t > 0) {
            EXPECT_GT(track.notes, 0) << "track " << t << " has no notes";
        }
        EXPECT_EQ(track.unmatched, 0) << "track " << t << ": note-on without note-off";
        // Channels are counted from 0 here, so 9 is the drum channel that musicians call 10.
        if (track.channels.count(9)) drums = true;
    }
    EXPECT_TRUE(drums) << "no drums on channel 10";

    double seconds = SmfSeconds(smf);
    // Ticks in one bar: with division 480, 4/4 gives 480 * 4 * 4 / 4 = 1920 and 6/8 gives 480 * 4
    // * 6 / 8 = 1440. The last time signature read counts for the whole piece.
    uint32_t bar = uint32_t(smf.division) * 4 * uint32_t(smf.beatsPerBar) / uint32_t(smf.beatUnit);
    if (c.loops) {
        EXPECT_GE(seconds, 40.0);
        EXPECT_LE(seconds, 120.0);
        EXPECT_EQ(smf.endTick % bar, 0u) << "a looping piece ends on a bar line";
    } else {
        EXPECT_GE(seconds, 70.0) << "outlasts the 64 s of credits";
        EXPECT_GE(smf.lastOnsetPitches, 3) << "ends with a chord";
    }
}

TEST_P(MusicTest, PlaysThroughFluidSynthAudiblyWithoutClipping) {
    const MusicCase& c = GetParam();
    Smf smf;
    std::string why;
    ASSERT_TRUE(ParseSmf(ReadFile(GamePath(c.file)), &smf, &why)) << why;
    Rendering r = Render(GamePath(c.file));
    ASSERT_TRUE(r.loaded) << "FluidSynth did not accept " << c.file;
    // The player plays the whole file, then lets the last notes ring out.
    EXPECT_GE(r.seconds, SmfSeconds(smf) - 0.1);
    EXPECT_LE(r.seconds, SmfSeconds(smf) + 10.0);
    EXPECT_GT(r.rmsDb, -40.0) << "nearly silent";
    EXPECT_LT(r.peak, 1.0) << "clips";
}

INSTANTIATE_TEST_SUITE_P(Music, MusicTest, ::testing::ValuesIn(MUSIC),
                         [](const auto& info) { return CaseName(info.param.file); });

// --- the generator itself ------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs assetgen on a content folder of its own; returns the exit status and what it printed.
struct RunResult {
    // Stays -1 unless the tool was started, so a run that never happened does not pass for a
    // success.
    int status = -1;
    std::string output;
};

// Runs the generator through the shell, with its error output folded into the same pipe so that
// tests can look for messages in it. The argument only names the part to build, "music" or
// "sounds" in these tests. The pipe is read to its end before pclose, so the tool can finish
// writing.
RunResult RunAssetgen(const std::string& content, const std::string& out, const char* only) {
    std::string cmd = std::string(ZEBUN_ASSETGEN_BIN) + " --content " + content + " --out " + out +
                      " --only " + only + " 2>&1";
    RunResult run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // pclose gives a wait status, so an exit code of 1 arrives as 256; the tests only ask whether
    // it is 0.
    run.status = pclose(pipe);
    return run;
}

class ScratchFolder {
public:
    // path_ is built from folder_, which works because folder_ is declared first and so
    // constructed first. Creates content/music for Compile; a test of sounds adds its own folder.
    ScratchFolder() : folder_("zebun-audio"), path_(folder_.path()) {
        mkdir((path_ + "/content").c_str(), 0755);
        mkdir((path_ + "/content/music").c_str(), 0755);
    }
    const std::string& Path() const { return path_; }

    // Compiles one score; the tracks of the result, or empty when it failed.
    RunResult Compile(const std::string& body, Smf* smf) {
        std::ofstream(path_ + "/content/music/x.score") << "output oto/x.mid\ntempo 120\ntime 4/4\n"
                                                        << body << "\n";
        RunResult run = RunAssetgen(path_ + "/content", path_ + "/out", "music");
        std::string why;
        if (run.status == 0 && !ParseSmf(ReadFile(path_ + "/out/oto/x.mid"), smf, &why))
            run.output += "unreadable output: " + why;
        return run;
    }

private:
    TempFolder folder_;
    std::string path_;
};

struct NotationCase {
    const char* name;
    const char* body;
    std::vector<Smf::Span> spans;  // of the first part, in order of their start
};

// Spans are start, end, key, channel and velocity. A quarter note is 480 ticks, a 4/4 bar 1920, c4
// is key 60, and the velocity is 96 unless the score sets one. Without gate=100 a note sounds for
// 90 percent of its length: 480 * 0.9 = 432. A triplet eighth takes 160, a third of a quarter.
// @p^2 raises c4 and e4 to 62 and 66. With v=80 and groove=10 the first beat comes out at 90, f on
// the fourth beat at 85 and g after it at 80.
const NotationCase NOTATION[] = {
    {"NotesKeepTheirOctaveAndLengthAndThe90PercentGate",
     "track T\n c4:4 d e f |",
     {{0, 432, 60, 0, 96}, {480, 912, 62, 0, 96}, {960, 1392, 64, 0, 96}, {1440, 1872, 65, 0, 96}}},
    {"ATieMakesOneNote", "track T\n gate=100 c4:2~ c4:2 |", {{0, 1920, 60, 0, 96}}},
    {"DotsAndTriplets",
     "track T\n gate=100 c4:4. d:8 e:8t e e f:4 |",
     {{0, 720, 60, 0, 96},
      {720, 960, 62, 0, 96},
      {960, 1120, 64, 0, 96},
      {1120, 1280, 64, 0, 96},
      {1280, 1440, 64, 0, 96},
      {1440, 1920, 65, 0, 96}}},
    {"ARepeatPlaysATransposedPatternTwice",
     "pattern p\n c4:4 e4\nend\ntrack T\n gate=100 |: @p^2 :| |",
     {{0, 480, 62, 0, 96}, {480, 960, 66, 0, 96}, {960, 1440, 62, 0, 96}, {1440, 1920, 66, 0, 96}}},
    {"AChordSoundsTogetherAndLeavesTheOctaveOfItsFirstNote",
     "track T\n gate=100 [c4 e g]:2 c:2 |",
     {{0, 960, 60, 0, 96}, {0, 960, 64, 0, 96}, {0, 960, 67, 0, 96}, {960, 1920, 60, 0, 96}}},
    {"DrumNamesOnChannel10",
     "track D\n channel 10\n gate=100 bd:4 sd hh oh |",
     {{0, 480, 36, 9, 96}, {480, 960, 38, 9, 96}, {960, 1440, 42, 9, 96}, {1440, 1920, 46, 9, 96}}},
    {"DrumsAreNeverTransposed",
     "pattern k\n c2:4 bd sd sd\nend\ntrack D\n channel 10\n gate=100 @k^5 |",
     {{0, 480, 36, 9, 96}, {480, 960, 36, 9, 96}, {960, 1440, 38, 9, 96}, {1440, 1920, 38, 9, 96}}},
    {"AccentsGhostsAndGroove",
     "track T\n gate=100 v=80 groove=10 c4:4 d! e? f:8 g |",
     {{0, 480, 60, 0, 90},
      {480, 960, 62, 0, 103},
      {960, 1440, 64, 0, 49},
      {1440, 1680, 65, 0, 85},
      {1680, 1920, 67, 0, 80}}},
};

class NotationTest : public ::testing::TestWithParam<NotationCase> {};

TEST_P(NotationTest, CompilesToTheseNotes) {
    const NotationCase& c = GetParam();
    ScratchFolder folder;
    Smf smf;
    RunResult run = folder.Compile(c.body, &smf);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(smf.tracks.size(), 2u);
    std::vector<Smf::Span> spans = smf.tracks[1].spans;
    // ParseSmf lists notes as they end, the table as they start. The stable sort leaves the notes
    // of a chord, which share a start, in the order of their note-offs.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Smf::Span& a, const Smf::Span& b) { return a.start < b.start; });
    ASSERT_EQ(spans.size(), c.spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].start, c.spans[i].start) << "note " << i;
        EXPECT_EQ(spans[i].end, c.spans[i].end) << "note " << i;
        EXPECT_EQ(spans[i].key, c.spans[i].key) << "note " << i;
        EXPECT_EQ(spans[i].channel, c.spans[i].channel) << "note " << i;
        EXPECT_EQ(spans[i].velocity, c.spans[i].velocity) << "note " << i;
    }
    // Every case fills exactly one bar, and the track lasts the whole bar even where the gate ends
    // the last note early, at 1872 in the first case.
    EXPECT_EQ(smf.endTick, 1920u);
}

INSTANTIATE_TEST_SUITE_P(Scores, NotationTest, ::testing::ValuesIn(NOTATION),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadScore {
    const char* name;
    const char* body;
    const char* message;
};

const BadScore BAD_SCORES[] = {
    {"ShortBar", "track T\n c4:4 d e |", "x.score:5: bar check"},
    {"OddLength", "track T\n c4:3 |", "bad length"},
    {"OpenRepeat", "track T\n |: c4:1 |", "without ':|'"},
    {"UnknownPattern", "track T\n @nothing", "no pattern 'nothing'"},
    {"PartsOfDifferentLengths", "track A\n c4:1 |\ntrack B\n c4:1 | c4:1 |",
     "track 'A' lasts 1920 ticks"},
    {"RunawayRepeat", "track T\n |: |: |: |: |: c4:16 :|x64 :|x64 :|x64 :|x64 :|x64",
     "expands too far"},
    {"OutputOutsideTheSoundFolder", "output ../x.mid\ntrack T\n c4:1 |", "under oto/"},
};

class BadScoreTest : public ::testing::TestWithParam<BadScore> {};

TEST_P(BadScoreTest, FailsWithItsLineAndReason) {
    const BadScore& c = GetParam();
    ScratchFolder folder;
    Smf smf;
    RunResult run = folder.Compile(c.body, &smf);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scores, BadScoreTest, ::testing::ValuesIn(BAD_SCORES),
                         [](const auto& info) { return std::string(info.param.name); });

// A design sets its level by loudness; its peak is a ceiling the build holds it to.
TEST(AudioGeneratorTest, AnEffectComesOutAtItsLoudnessOrTheBuildSaysWhyNot) {
    // The click has only a few milliseconds of sound in the 100 that loudness is measured over, so
    // reaching -12 would take a peak above -6, and the build has to refuse it.
    struct Case {
        const char* what;
        const char* design;
        double loudness;    // asked for, dBFS
        const char* error;  // or null: it is written
    } cases[] = {
        {"a steady tone", "voice v\n  wave sine\n  pitch 440\n", -20, nullptr},
        {"a tone that swells and dies", "voice v\n  wave saw\n  pitch 220\n  decay 0.3\n", -26,
         nullptr},
        {"a click too sharp to be that loud under -6 dBFS",
         "voice v\n  wave noise\n  attack 0\n  decay 0.005\n", -12, "above its peak -6.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        mkdir((folder.Path() + "/content/sounds").c_str(), 0755);
        std::ofstream(folder.Path() + "/content/sounds/x.sfx")
            << "output oto/x.wav\nlength 0.4\nloudness " << c.loudness << "\npeak -6\n"
            << c.design;
        RunResult run = RunAssetgen(folder.Path() + "/content", folder.Path() + "/out", "sounds");
        if (c.error != nullptr) {
            EXPECT_NE(run.status, 0);
            EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.output;
        Wav wav;
        ASSERT_TRUE(ParseWav(ReadFile(folder.Path() + "/out/oto/x.wav"), &wav));
        EXPECT_NEAR(LoudestTenthDb(wav.samples), c.loudness, 0.2);
        int peak = 0;
        for (int16_t v : wav.samples) peak = std::max(peak, std::abs(int(v)));
        EXPECT_LE(20 * std::log10(peak / 32768.0), -6.0);
    }
}

TEST(AudioGeneratorTest, WritesTheSameBytesOnEveryRun) {
    ScratchFolder folder;
    std::string out = folder.Path() + "/out";
    for (const char* only : {"sounds", "music"}) {
        RunResult run = RunAssetgen(std::string(ZEBUN_SOURCE_DIR) + "/content", out, only);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    std::vector<std::string> files;
    for (const EffectCase& e : EFFECTS) files.push_back(e.file);
    for (const MusicCase& m : MUSIC) files.push_back(m.file);
    for (const std::string& file : files) {
        std::string fresh = ReadText(out + "/" + file);
        // ReadText gives an empty string for a missing file, and two missing files would compare
        // as equal.
        EXPECT_FALSE(fresh.empty()) << file;
        EXPECT_TRUE(fresh == ReadText(GamePath(file))) << file << " differs between two runs";
    }
}

// --- through the game's own mixer ----------------------------------------------------------

// Sets up the game's sound service on the generated working folder, as the shell does.
class GameMixer : public ::testing::Test {
protected:
    void SetUp() override {
        char saved[4096];
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir(ZEBUN_GAME_DIR), 0);
        int32_t ready = InitMusic(&g_performance, &g_defaultPath, &g_loader);
        // Back in the old folder before ready is checked, as a failed ASSERT leaves SetUp at once
        // and would keep the whole process in the game folder for later tests.
        ASSERT_EQ(chdir(saved), 0);
        ASSERT_EQ(ready, 1);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_sePath), 0);
    }
    // gtest calls this even when SetUp failed part of the way. The slots are emptied first, while
    // the sound service still exists.
    void TearDown() override {
        EmptyAllSoundSlots();
        ReleaseSound();
    }

    struct Level {
        int32_t peak = 0;
        long clipped = 0;
        double rmsDb = -200;
    };
    // Mixes `seconds` of whatever plays.
    static Level Mix(double seconds) {
        Level level;
        // A tenth of a second of interleaved stereo. MixAudio takes up where the last call
        // stopped, so successive Mix calls hear successive stretches of the music.
        std::vector<int16_t> block(size_t(MIXER_RATE) / 10 * 2);
        long frames = long(seconds * MIXER_RATE);
        double energy = 0;
        for (long done = 0; done < frames; done += long(block.size() / 2)) {
            MixAudio(block.data(), int32_t(block.size() / 2));
            for (int16_t s : block) {
                int32_t a = std::abs(int32_t(s));
                level.peak = std::max(level.peak, a);
                if (a >= 32767) ++level.clipped;
                energy += double(s) * s;
            }
        }
        if (frames > 0)
            level.rmsDb =
                10 * std::log10(energy / (2.0 * double(frames)) / (32768.0 * 32768.0) + 1e-30);
        return level;
    }
};

TEST_F(GameMixer, EveryEffectSoundsUnclipped) {
    for (const EffectCase& c : EFFECTS) {
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_seSlot[0], c.file, 0), 1) << c.file;
        PlaySe(0);
        // maxSeconds is the upper bound EffectTest puts on the file's length, so the loudest
        // sample is in the mix.
        Level level = Mix(c.maxSeconds);
        // Alone, it comes through as it is in its file: the output stage leaves it alone.
        Wav wav;
        ASSERT_TRUE(ParseWav(ReadFile(GamePath(c.file)), &wav)) << c.file;
        int32_t filePeak = 0;
        for (int16_t v : wav.samples) filePeak = std::max(filePeak, std::abs(int32_t(v)));
        EXPECT_EQ(level.peak, filePeak) << c.file;
        EXPECT_EQ(level.clipped, 0) << c.file;
        EmptySoundSlot(&g_seSlot[0]);
    }
}

// Takes the parameter through WithParamInterface, since TestWithParam is itself a Test and
// GameMixer already is one.
class GameMixerMusic : public GameMixer, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(GameMixerMusic, PlaysUnclippedToItsEndThenLoopsOrStops) {
    const MusicCase& c = GetParam();
    Smf smf;
    std::string why;
    ASSERT_TRUE(ParseSmf(ReadFile(GamePath(c.file)), &smf, &why)) << why;
    double seconds = SmfSeconds(smf);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], c.file, 1), 1);
    if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont";
    if (c.loops) SetSegmentLooping(g_bgmSlot[0]);
    PlayBgm(0);
    // For a piece of 60 s the calls here and below hear 0 to 59, 59 to 60, then 60 to 61
    // unmeasured, and 61 to 63.
    Level piece = Mix(seconds - 1.0);
    EXPECT_EQ(piece.clipped, 0);
    EXPECT_GT(piece.rmsDb, -40.0);
    // At equal volume settings the scene's effects strike as loud as this music, within 3 dB:
    // heard over it, never drowning it.
    for (const EffectCase& e : EFFECTS) {
        if (std::string(e.scene) != c.scene) continue;
        Wav wav;
        ASSERT_TRUE(ParseWav(ReadFile(GamePath(e.file)), &wav)) << e.file;
        EXPECT_NEAR(LoudestTenthDb(wav.samples), piece.rmsDb, 3.0)
            << e.file << " against the music's RMS of " << piece.rmsDb << " dBFS";
    }
    // The last second still sounds (the ending's closing chord rings to its end)...
    Level last = Mix(1.0);
    EXPECT_GT(last.rmsDb, -45.0);
    EXPECT_EQ(last.clipped, 0);
    // ...and a second later a loop has begun again, while the ending has died away.
    Mix(1.0);
    Level after = Mix(2.0);
    if (c.loops) {
        EXPECT_GT(after.rmsDb, -40.0) << "the loop did not come round";
    } else {
        EXPECT_LT(after.rmsDb, -60.0) << "the ending should stop";
    }
}

// Laptop speakers, phones and many TVs sum left and right: every piece, as the game plays it,
// loses at most 2 dB summed to mono, and no part of it has left and right working against
// each other (a correlation below 0), alone as in the piece.
struct Stereo {
    double ll = 0, rr = 0, lr = 0;
    // 1 for equal channels, 0 for unrelated ones, -1 for opposite ones. The 1e-30 makes silence 0
    // instead of 0 / 0.
    double Correlation() const { return lr / std::sqrt(ll * rr + 1e-30); }
    // The level of (L + R) / 2 below that of the stereo pair.
    double MonoLossDb() const {
        // Equal channels lose 0 dB: 2 * 2 / (2 + 2) is 1. Unrelated ones of equal level lose 3 dB:
        // 2 * 2 / 2 is 2. The 2 dB allowed to a piece thus asks for a correlation of about 0.26 or
        // more when both sides are equally strong.
        return 10 * std::log10(2 * (ll + rr) / (ll + rr + 2 * lr + 1e-30));
    }
};

Stereo MixStereo(double seconds) {
    Stereo st;
    std::vector<int16_t> block(size_t(MIXER_RATE) / 10 * 2);
    for (long done = 0; done < long(seconds * MIXER_RATE); done += long(block.size() / 2)) {
        MixAudio(block.data(), int32_t(block.size() / 2));
        for (size_t i = 0; i < block.size(); i += 2) {
            const double l = block[i], r = block[i + 1];
            st.ll += l * l;
            st.rr += r * r;
            st.lr += l * r;
        }
    }
    return st;
}

// The file with only its tempo track and track `keep`: one part alone.
std::vector<uint8_t> OnePart(const std::vector<uint8_t>& smf, size_t keep) {
    std::vector<uint8_t> out(smf.begin(), smf.begin() + 14);
    // The track count, big-endian at bytes 10 and 11, becomes 2; so keep has to be a part of the
    // piece, not track 0.
    out[10] = 0;
    out[11] = 2;
    size_t at = 8 + Be(smf, 4, 4);
    for (size_t t = 0; at + 8 <= smf.size(); ++t) {
        const size_t end = at + 8 + Be(smf, at + 4, 4);
        if (t == 0 || t == keep)
            out.insert(out.end(), smf.begin() + long(at), smf.begin() + long(end));
        at = end;
    }
    return out;
}

TEST_P(GameMixerMusic, SurvivesBeingSummedToMono) {
    const MusicCase& c = GetParam();
    const std::vector<uint8_t> file = ReadFile(GamePath(c.file));
    Smf smf;
    std::string why;
    ASSERT_TRUE(ParseSmf(file, &smf, &why)) << why;
    const double seconds = SmfSeconds(smf);
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], c.file, 1), 1);
    if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont";
    PlayBgm(0);
    const Stereo piece = MixStereo(seconds);
    EXPECT_LE(piece.MonoLossDb(), 2.0) << "correlation " << piece.Correlation();

    const TempFolder dir("zebun-mono");
    ASSERT_TRUE(dir.ok());
    for (size_t t = 1; t < smf.tracks.size(); ++t) {
        const std::string path = dir.path() + "/part.mid";
        const std::vector<uint8_t> part = OnePart(file, t);
        // Written and closed within this statement, so LoadSegment finds the whole file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(part.data()), long(part.size()));
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[1], path.c_str(), 1), 1);
        PlayBgm(1);
        const Stereo alone = MixStereo(seconds);
        EXPECT_GE(alone.Correlation(), 0.0)
            << "track " << t << " loses " << alone.MonoLossDb() << " dB in mono";
        unlink(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Music, GameMixerMusic, ::testing::ValuesIn(MUSIC),
                         [](const auto& info) { return CaseName(info.param.file); });

// --- the effects in the mix ------------------------------------------------------------

// Power in the third-octave bands centred on `centres`, summed over Hann-windowed blocks of
// 4096 frames of the mono sum.
std::vector<double> BandPowers(const std::vector<double>& mono,
                               const std::vector<double>& centres) {
    // A power of two, as the radix-2 FFT requires. Frames after the last whole block are left out.
    constexpr size_t N = 4096;
    std::vector<double> power(centres.size(), 0.0);
    std::vector<std::complex<double>> x(N);
    for (size_t start = 0; start + N <= mono.size(); start += N) {
        for (size_t i = 0; i < N; ++i)
            x[i] = mono[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / N));
        // Radix-2 FFT, in place.
        for (size_t i = 1, j = 0; i < N; ++i) {
            // Counts j up in bit-reversed order: i = 1 gives j = 2048. Swapping only when i < j
            // exchanges each pair once; without this reordering the passes below would not give
            // the spectrum.
            size_t bit = N >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (size_t len = 2; len <= N; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
            for (size_t i = 0; i < N; i += len) {
                std::complex<double> wk = 1;
                for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                    const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                    x[i + k] = a + b;
                    x[i + k + len / 2] = a - b;
                }
            }
        }
        for (size_t b = 0; b < centres.size(); ++b) {
            const double lo = centres[b] / std::pow(2.0, 1.0 / 6),
                         hi = centres[b] * std::pow(2.0, 1.0 / 6);
            // Bin k stands for k * MIXER_RATE / N Hz. Around 8000 Hz the band goes from 7127 to
            // 8980; the + 1 starts above lo, so bands that meet share no bin. The upper edge has
            // to stay under half of MIXER_RATE, where the bins begin to mirror.
            for (size_t k = size_t(lo * N / MIXER_RATE) + 1; k <= size_t(hi * N / MIXER_RATE); ++k)
                power[b] += std::norm(x[k]);
        }
    }
    return power;
}

// Mixes in blocks of seEvery frames and strikes the effect in slot 0 at the start of each;
// MIXER_RATE / 9 gives nine strikes a second. With 0 nothing is struck and blocks are 4410 frames.
// The length is rounded up to whole blocks.
std::vector<double> MixMono(double seconds, int32_t seEvery) {
    std::vector<double> mono;
    std::vector<int16_t> block(size_t(seEvery > 0 ? seEvery : 4410) * 2);
    while (mono.size() < size_t(seconds * MIXER_RATE)) {
        if (seEvery > 0) PlaySe(0);
        MixAudio(block.data(), int32_t(block.size() / 2));
        for (size_t i = 0; i < block.size(); i += 2)
            mono.push_back((block[i] + block[i + 1]) / 2.0);
    }
    return mono;
}

// The shot hit sounds eight or nine times a second through a boss fight: in no third-octave
// band above 4 kHz may it stand more than 6 dB above the boss's music, or it hisses over it.
TEST_F(GameMixer, TheShotHitSitsUnderTheBossMusicAbove4kHz) {
    const std::vector<double> centres = {5000, 6300, 8000, 10000, 12500, 16000};
    constexpr double SECONDS = 30;
    for (const char* music : {"oto/boss1.mid", "oto/lastboss.mid"}) {
        SCOPED_TRACE(music);
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], music, 1), 1);
        if (!SynthReady()) GTEST_SKIP() << "no General MIDI soundfont";
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_seSlot[0], "oto/zashu.wav", 0), 1);
        SetSegmentLooping(g_bgmSlot[0]);
        PlayBgm(0);
        // The music is measured first and alone, then, with it stopped, the hits alone: the ratio
        // compares two separate recordings, not a mix.
        const std::vector<double> bgm = BandPowers(MixMono(SECONDS, 0), centres);
        StopSegment(g_bgmSlot[0]);
        const std::vector<double> hits = BandPowers(MixMono(SECONDS, MIXER_RATE / 9), centres);
        for (size_t b = 0; b < centres.size(); ++b) {
            // 6 dB is about four times the power. The 1e-9 keeps an empty band from dividing by
            // zero or taking the logarithm of zero.
            const double over = 10 * std::log10((hits[b] + 1e-9) / (bgm[b] + 1e-9));
            EXPECT_LE(over, 6.0) << "at " << centres[b] << " Hz the hits stand " << over
                                 << " dB above the music";
        }
    }
}

}  // namespace
