// The trimmed soundfont: every note the songs play sounds through it exactly as through the
// whole file, what they do not play is left out, and a file whose tables do not add up is
// refused (then loaded whole).
#include "platform/native/soundfont_trim.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/native/sf2_builder.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "support/workdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sf2::Instrument;
using sf2::KeyRange;
using sf2::Looping;
using sf2::Pan;
using sf2::Sample;

// Piano with a global zone over two instruments; program 5 whose first zone goes and whose
// second has no instrument (FluidSynth drops it: it must not become the global zone); a drum
// kit of three keys; program 7, which no song selects.
sf2::Font TestFont() {
    sf2::Font font;
    font.presets = {
        {0,
         0,
         {{{Pan(-300)}}, {{KeyRange(0, 59), Instrument(0)}}, {{KeyRange(60, 127), Instrument(1)}}}},
        {5,
         0,
         {{{KeyRange(0, 50), Instrument(4)}}, {{Pan(400)}}, {{KeyRange(51, 127), Instrument(2)}}}},
        {0, 128, {{{Instrument(3)}}}},
        {7, 0, {{{Instrument(4)}}}},
    };
    font.instruments = {
        {0,
         0,
         {{{Pan(100)}},
          {{KeyRange(0, 40), Sample(0), Looping()}},
          {{KeyRange(41, 59), Sample(1)}}}},
        {0, 0, {{{KeyRange(60, 127), Sample(2)}}}},
        {0, 0, {{{Sample(3), Looping()}}}},
        {0,
         0,
         {{{KeyRange(36, 36), Sample(4)}},
          {{KeyRange(38, 38), Sample(5)}},
          {{KeyRange(42, 42), Sample(6)}}}},
        {0, 0, {{{Sample(7)}}}},
    };
    font.samples = 8;
    return font;
}

MidiInstrumentKeys Need(uint16_t bank, uint8_t program, bool drum,
                        std::initializer_list<int> keys) {
    MidiInstrumentKeys need{{bank, program, uint8_t(drum)}, {}};
    for (int k : keys) need.keys.set(size_t(k));
    return need;
}

// What the songs play: some by way of FluidSynth's fallbacks (bank 3 to bank 0, a missing
// program to the piano, a missing kit to the standard one).
std::vector<MidiInstrumentKeys> TestNeeds() {
    return {Need(0, 0, false, {30, 100}), Need(0, 5, false, {70}),  Need(3, 5, false, {71}),
            Need(0, 9, false, {45}),      Need(128, 0, true, {38}), Need(128, 4, true, {42})};
}

SoundfontReader ReaderOf(const Bytes& bytes) {
    return [&bytes](uint64_t offset, void* out, size_t count) {
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    };
}

// The view's bytes, as FluidSynth would read them.
Bytes ViewBytes(const SoundfontTrim& trim, const Bytes& original) {
    Bytes view(trim.Size());
    EXPECT_TRUE(ReadTrimmed(trim, ReaderOf(original), 0, view.data(), view.size()));
    return view;
}

// FluidSynth reading a file held in memory.
std::map<std::string, const Bytes*> g_files;
struct MemFile {
    const Bytes* bytes;
    long long at;
};
void* MemOpen(const char* name) {
    auto it = g_files.find(name);
    return it == g_files.end() ? nullptr : new MemFile{it->second, 0};
}
int MemRead(void* buffer, fluid_long_long_t count, void* handle) {
    MemFile* f = static_cast<MemFile*>(handle);
    if (count < 0 || f->at + count > (long long)f->bytes->size()) return FLUID_FAILED;
    std::memcpy(buffer, f->bytes->data() + f->at, size_t(count));
    f->at += count;
    return FLUID_OK;
}
int MemSeek(void* handle, fluid_long_long_t offset, int origin) {
    MemFile* f = static_cast<MemFile*>(handle);
    const long long base = origin == SEEK_SET   ? 0
                           : origin == SEEK_CUR ? f->at
                                                : (long long)f->bytes->size();
    f->at = base + offset;
    return FLUID_OK;
}
fluid_long_long_t MemTell(void* handle) { return static_cast<MemFile*>(handle)->at; }
int MemClose(void* handle) {
    delete static_cast<MemFile*>(handle);
    return FLUID_OK;
}

// Each note of `needs` played alone on a channel that selected its instrument as a song does
// (bank select, program change; the drums on channel 10), held, then let go.
std::vector<float> Render(const Bytes& font, const std::vector<MidiInstrumentKeys>& needs) {
    g_files["font.sf2"] = &font;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    fluid_sfloader_set_callbacks(loader, MemOpen, MemRead, MemSeek, MemTell, MemClose);
    fluid_synth_add_sfloader(synth, loader);
    std::vector<float> out;
    if (fluid_synth_sfload(synth, "font.sf2", 1) != FLUID_FAILED) {
        std::vector<float> left(3000), right(3000);
        for (const MidiInstrumentKeys& need : needs) {
            const int channel = need.instrument.drum ? 9 : 0;
            fluid_synth_cc(synth, channel, 0, need.instrument.drum ? 0 : need.instrument.bank);
            fluid_synth_program_change(synth, channel, need.instrument.program);
            for (int key = 0; key < 128; key++) {
                if (!need.keys.test(size_t(key))) continue;
                fluid_synth_noteon(synth, channel, key, 100);
                for (int on = 0; on < 2; on++) {
                    if (on == 1) fluid_synth_noteoff(synth, channel, key);
                    fluid_synth_write_float(synth, 3000, left.data(), 0, 1, right.data(), 0, 1);
                    out.insert(out.end(), left.begin(), left.end());
                    out.insert(out.end(), right.begin(), right.end());
                }
            }
        }
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST(SoundfontTrim, EveryNoteTheSongsPlaySoundsAsThroughTheWholeFile) {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; level++) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    const Bytes whole = sf2::Build(TestFont());
    SoundfontTrim trim;
    const char* reason = nullptr;
    ASSERT_EQ(TrimSoundfont(ReaderOf(whole), whole.size(), TestNeeds(), &trim, &reason), 1)
        << reason;
    // The zones of keys 30, 45, 100, 70 and 71, 38, 42: not the drum at 36 nor program 7.
    EXPECT_EQ(trim.samples[0], 8u);
    EXPECT_EQ(trim.samples[1], 6u);
    EXPECT_EQ(trim.zones[1], 6u);
    EXPECT_EQ(trim.kept.size(), 3u);
    const Bytes view = ViewBytes(trim, whole);
    const std::vector<float> heard = Render(view, TestNeeds());
    ASSERT_FALSE(heard.empty()) << "FluidSynth refused the view";
    EXPECT_TRUE(heard == Render(whole, TestNeeds()));
    float peak = 0;
    for (float v : heard) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f);

    // What no song plays is gone: the drum at 36 is silent through the view.
    const std::vector<MidiInstrumentKeys> other = {Need(128, 0, true, {36})};
    EXPECT_FALSE(Render(view, other) == Render(whole, other));
    EXPECT_TRUE(TrimCovers(trim, TestNeeds()));
    EXPECT_FALSE(TrimCovers(trim, other));
    EXPECT_FALSE(TrimCovers(trim, {Need(0, 7, false, {60})}));
    EXPECT_TRUE(TrimCovers(trim, {Need(0, 99, true, {})}));  // no such kit: nothing to keep

    // The view of a view for the same songs is the view itself.
    SoundfontTrim again;
    ASSERT_EQ(TrimSoundfont(ReaderOf(view), view.size(), TestNeeds(), &again, &reason), 1);
    EXPECT_TRUE(ViewBytes(again, view) == view);
}

// Writes `value` over the 16-bit field `at` bytes into the first record of chunk `id`.
Bytes Patched(Bytes bytes, const char* id, size_t at, uint16_t value) {
    for (size_t i = 0; i + 8 < bytes.size(); i++) {
        if (std::memcmp(&bytes[i], id, 4) == 0) {
            bytes[i + 8 + at] = uint8_t(value);
            bytes[i + 8 + at + 1] = uint8_t(value >> 8);
            break;
        }
    }
    return bytes;
}

TEST(SoundfontTrim, AFileWhoseTablesDoNotAddUpIsRefused) {
    const Bytes good = sf2::Build(TestFont());
    sf2::Font noInstrument = TestFont(), noSample = TestFont(), twice = TestFont(),
              none = TestFont();
    noInstrument.presets[3].zones[0].gens[0] = Instrument(9);
    noSample.instruments[4].zones[0].gens[0] = Sample(99);
    twice.presets.push_back({5, 0, {{{Instrument(2)}}}});
    none.presets.clear();
    Bytes shorter = good, longer = good, notSfbk = good, order = good;
    shorter.resize(good.size() - 10);
    longer.push_back(0);
    notSfbk[8] = 'x';
    std::memcpy(&order[20], "sdta", 4);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"only a RIFF header", Bytes(good.begin(), good.begin() + 12)},
        {"cut short", shorter},
        {"longer than it says", longer},
        {"not a soundfont", notSfbk},
        {"lists out of order", order},
        {"bags from the middle", Patched(good, "pbag", 0, 3)},
        {"a preset's bags backwards", Patched(good, "phdr", 38 + 24, 0xFFFF)},
        {"an instrument's bags past the end", Patched(good, "inst", 22 + 20, 0x7FFF)},
        {"no such instrument", sf2::Build(noInstrument)},
        {"no such sample", sf2::Build(noSample)},
        {"two presets of one number", sf2::Build(twice)},
        {"no presets", sf2::Build(none)},
    };
    Bytes renamed = good;
    for (size_t i = 0; i + 4 < renamed.size(); i++) {
        if (std::memcmp(&renamed[i], "pmod", 4) == 0) std::memcpy(&renamed[i], "pmox", 4);
    }
    std::vector<std::pair<const char*, Bytes>> all;
    for (const auto& c : cases) all.push_back({c.what, c.bytes});
    all.push_back({"a table renamed", renamed});
    for (const auto& [what, bytes] : all) {
        SoundfontTrim trim;
        const char* reason = nullptr;
        EXPECT_EQ(TrimSoundfont(ReaderOf(bytes), bytes.size(), TestNeeds(), &trim, &reason), 0)
            << what;
        EXPECT_NE(reason, nullptr) << what;
        EXPECT_TRUE(trim.pdta.empty()) << what;
    }
}

}  // namespace

namespace {

// A song of one note: `key` on `program`, for a quarter at 120 beats a minute.
Bytes OneNote(uint8_t program, uint8_t key) {
    const Bytes track = {0x00, 0xC0, program, 0x00, 0x90, key,  0x64, 0x83,
                         0x60, 0x80, key,     0x00, 0x00, 0xFF, 0x2F, 0x00};
    Bytes file = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                  1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(track.size())};
    for (uint8_t b : track) file.push_back(b);
    return file;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

class SoundfontView : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.ok());
        ASSERT_EQ(mkdir((m_dir.path() + "/oto").c_str(), 0700), 0);
        ASSERT_TRUE(WriteBytes(m_dir.path() + "/oto/a.mid", OneNote(0, 30)));
        SynthSetDefaultSoundfonts("/nonexistent/a.sf2", "/nonexistent/b.sf2");
    }
    void TearDown() override {
        EmptyAllSoundSlots();
        ReleaseSound();
        unsetenv("ZEBUN_SOUNDFONT");
        SynthSetDefaultSoundfonts("/usr/share/sounds/sf2/default-GM.sf2",
                                  "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    }
    // The music starts with `song` in a slot, from a folder laid out as the game's.
    void Start(const sf2::Font& font, const char* song) {
        ASSERT_TRUE(WriteBytes(m_dir.path() + "/font.sf2", sf2::Build(font)));
        setenv("ZEBUN_SOUNDFONT", (m_dir.path() + "/font.sf2").c_str(), 1);
        char saved[4096];
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
        ASSERT_EQ(InitMusic(&g_performance, &g_defaultPath, &g_loader), 1);
        ASSERT_EQ(chdir(saved), 0);
        ASSERT_EQ(CreateStandardAudioPath(g_performance, &g_musicPath), 0);
        ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], song, 1), 1);
        ASSERT_TRUE(SynthReady());
    }
    std::vector<int16_t> Play(int32_t slot) {
        PlayBgm(slot);
        std::vector<int16_t> heard(44100 * 2);
        MixAudio(heard.data(), 44100);
        return heard;
    }
    TempFolder m_dir{"zebun-view"};
};

int32_t Peak(const std::vector<int16_t>& pcm) {
    int32_t peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::abs(int32_t(s)));
    return peak;
}

// A song put in a slot after the view was made sounds as it does when it comes first: the font
// is loaded again for the songs in the slots.
TEST_F(SoundfontView, ASongTheViewLeftOutGetsItsNotes) {
    ASSERT_TRUE(WriteBytes(m_dir.path() + "/oto/b.mid", OneNote(5, 70)));
    Start(TestFont(), "oto/a.mid");
    EXPECT_EQ(SynthViewSamples(), 1u);  // key 30 of the piano
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[1], "oto/b.mid", 1), 1);
    EXPECT_EQ(SynthViewSamples(), 2u);  // and key 70 of program 5
    const std::vector<int16_t> late = Play(1);
    // The next scene's song is not in the view: the view is made for it alone.
    EmptyAllSoundSlots();
    ASSERT_TRUE(WriteBytes(m_dir.path() + "/oto/c.mid", OneNote(0, 100)));
    ASSERT_EQ(LoadSegment(g_performance, g_loader, &g_bgmSlot[0], "oto/c.mid", 1), 1);
    EXPECT_EQ(SynthViewSamples(), 1u);
    EmptyAllSoundSlots();
    ReleaseSound();

    Start(TestFont(), "oto/b.mid");
    EXPECT_EQ(SynthViewSamples(), 1u);
    const std::vector<int16_t> first = Play(0);
    EXPECT_GT(Peak(first), 300);
    EXPECT_TRUE(late == first);
}

// A soundfont FluidSynth takes but the view cannot be made of is loaded whole, and plays.
TEST_F(SoundfontView, AFontThatCannotBeTrimmedIsLoadedWhole) {
    sf2::Font twice = TestFont();
    twice.presets.push_back({0, 0, {{{Instrument(2)}}}});
    Start(twice, "oto/a.mid");
    EXPECT_EQ(SynthViewSamples(), 0u);
    EXPECT_GT(Peak(Play(0)), 300);
}

}  // namespace
