// Mixer speed: a full effect pool, and FluidSynth rendering a busy General MIDI song, for
// one game frame's worth of audio (882 frames at 44100 Hz). And ten seconds of the busiest
// piece played by our sequencer beside FluidSynth's own player, on the same settings, with
// a memcpy as the yardstick of the run.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"

namespace {

// Times how fast the mixer turns out sound, one 20 ms slice per iteration: 44100 / 50 = 882
// frames. Each mixing benchmark starts the sound service, fills the global effect or music slots,
// starts playback and then times MixAudio alone, so setup stays out of the figure. Segments are
// set looping so that there is still sound to mix however many iterations the library chooses. The
// service and its slots are global, so each run tears them down before the next builds them again.
// The last benchmark times the synth's loading instead.
constexpr int32_t FRAME_AUDIO = MIXER_RATE / 50;

void SetUpService() {
    InitMusic(&g_performance, &g_defaultPath, &g_loader);
    CreateStandardAudioPath(g_performance, &g_musicPath);
    CreateStandardAudioPath(g_performance, &g_sePath);
    SetPathVolume(g_sePath, -600);
    SetPathVolume(g_musicPath, -300);
}

void TearDownService() {
    // The slots are emptied while the service still exists, then the service itself goes.
    EmptyAllSoundSlots();
    ReleaseSound();
}

// The service set up and the song at path playing, looped; false (with the benchmark told
// why, and the service down again) when it cannot play.
bool StartLoopingSong(benchmark::State& state, const std::string& path, const char* why) {
    SetUpService();
    if (!LoadSegment(g_performance, g_loader, &g_bgmSlot[0], path.c_str(), 1) || !SynthReady()) {
        state.SkipWithError(why);
        TearDownService();
        return false;
    }
    SetSegmentLooping(g_bgmSlot[0]);
    PlayBgm(0);
    return true;
}

// Sixteen channels of chords, a note every eighth at 480 ticks a quarter, looping.
std::vector<uint8_t> BusySong() {
    std::vector<uint8_t> track;
    for (int ch = 0; ch < 16; ch++) {
        if (ch == 9) continue;
        // Programs 0, 8, 16 up to 120 spread the channels over the General MIDI instruments;
        // channel 9 is percussion and is left out.
        track.insert(track.end(), {0x00, uint8_t(0xC0 | ch), uint8_t(ch * 8)});
    }
    for (int step = 0; step < 64; step++) {
        for (int ch = 0; ch < 16; ch++) {
            // Drum keys run 35 to 46 and the others 48 to 71: step 1 on channel 2 gives 48 + 13 =
            // 61.
            uint8_t key = uint8_t(ch == 9 ? 35 + step % 12 : 48 + (step * 7 + ch * 3) % 24);
            track.insert(track.end(), {0x00, uint8_t(0x90 | ch), key, 0x50});
        }
        for (int ch = 0; ch < 16; ch++) {
            // Must match the key formula of the note-on loop, or the notes would never be
            // released.
            uint8_t key = uint8_t(ch == 9 ? 35 + step % 12 : 48 + (step * 7 + ch * 3) % 24);
            if (ch == 0) {
                // A variable-length delta: 1 * 128 + 112 = 240 ticks, half of a 480-tick quarter.
                // Only channel 0 carries it; the other note-offs follow at delta 0, so the whole
                // chord ends together.
                track.insert(track.end(), {0x81, 0x70});  // an eighth later
            } else {
                track.push_back(0x00);
            }
            track.insert(track.end(), {uint8_t(0x80 | ch), key, 0x00});
        }
    }
    // The end-of-track event counts towards the track length taken below.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Header of 6 bytes: format 0, one track, 0x01E0 = 480 ticks a quarter.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                 0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    uint32_t n = uint32_t(track.size());
    // MIDI lengths are big-endian, so the high byte goes first.
    file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void BM_MixFullEffectPool(benchmark::State& state) {
    SetUpService();
    std::vector<int16_t> tone(size_t(MIXER_RATE) * 2);
    // The subtraction wraps in size_t, and narrowing to 16 bits brings back the signed value: i =
    // 0 gives -1000. Samples stay within -1000 to 999.
    for (size_t i = 0; i < tone.size(); i++) tone[i] = int16_t((i * 37) % 2000 - 1000);
    for (Segment*& slot : g_seSlot) {
        slot = CreatePcmSegment(tone.data(), MIXER_RATE);
        SetSegmentLooping(slot);
    }
    // Starts one sound per voice, going round the slots again when there are more voices than
    // slots.
    for (int i = 0; i < MIXER_VOICES; i++) PlaySe(i % SE_SLOT_COUNT);
    std::vector<int16_t> out(size_t(FRAME_AUDIO) * 2);
    for (auto _ : state) {
        MixAudio(out.data(), FRAME_AUDIO);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAME_AUDIO);
    TearDownService();
}
BENCHMARK(BM_MixFullEffectPool);

// The same pool at full scale: 32 voices far over the limits, the output limiter at work on
// every frame. Beside the quiet pool above, what the limiter costs when it has work to do.
void BM_MixFullEffectPoolLimited(benchmark::State& state) {
    SetUpService();
    // Overrides the -600 that SetUpService gave the effect path.
    SetPathVolume(g_sePath, 0);
    std::vector<int16_t> tone(size_t(MIXER_RATE) * 2);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = int16_t((i * 37) % 60000 - 30000);
    for (Segment*& slot : g_seSlot) {
        slot = CreatePcmSegment(tone.data(), MIXER_RATE);
        SetSegmentLooping(slot);
    }
    for (int i = 0; i < MIXER_VOICES; i++) PlaySe(i % SE_SLOT_COUNT);
    std::vector<int16_t> out(size_t(FRAME_AUDIO) * 2);
    for (auto _ : state) {
        MixAudio(out.data(), FRAME_AUDIO);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAME_AUDIO);
    TearDownService();
}
BENCHMARK(BM_MixFullEffectPoolLimited);

void BM_MixMidiMusic(benchmark::State& state) {
    std::string path = "/tmp/zebun-bench-busy.mid";
    std::vector<uint8_t> song = BusySong();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(song.data(), 1, song.size(), f);
    std::fclose(f);
    if (!StartLoopingSong(state, path, "no soundfont")) return;
    std::vector<int16_t> out(size_t(FRAME_AUDIO) * 2);
    for (auto _ : state) {
        MixAudio(out.data(), FRAME_AUDIO);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAME_AUDIO);
    TearDownService();
    std::remove(path.c_str());
}
BENCHMARK(BM_MixMidiMusic);

// The default game's busiest pieces, as the game plays them.
void BM_MixGameMusic(benchmark::State& state, const char* file) {
    std::string path = std::string(ZEBUN_GAME_DIR) + "/" + file;
    if (!StartLoopingSong(state, path, "no game data or no soundfont")) return;
    std::vector<int16_t> out(size_t(FRAME_AUDIO) * 2);
    for (auto _ : state) {
        MixAudio(out.data(), FRAME_AUDIO);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * FRAME_AUDIO);
    TearDownService();
}
BENCHMARK_CAPTURE(BM_MixGameMusic, stage1, "oto/stage1.mid");
BENCHMARK_CAPTURE(BM_MixGameMusic, lastboss, "oto/lastboss.mid");

constexpr int32_t PIECE_FRAMES = 10 * MIXER_RATE;
constexpr int32_t CHUNK = 512;  // the mixer's slice

// The yardstick: ten seconds of the mixer's output copied once.
void BM_SoundMemcpyTenSeconds(benchmark::State& state) {
    std::vector<int16_t> from(size_t(PIECE_FRAMES) * 2, 3), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundMemcpyTenSeconds);

const char* Soundfont() {
    for (const char* p :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        if (access(p, R_OK) == 0) return p;
    }
    return nullptr;
}

// FluidSynth's player, as the music was played before our sequencer: the game's settings,
// the song looping, the synth rendered in the mixer's slices.
void BM_BusiestPiecePlayer(benchmark::State& state) {
    const char* soundfont = Soundfont();
    if (soundfont == nullptr) {
        state.SkipWithError("no soundfont");
        return;
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.polyphony", 64);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = nullptr;
    const std::string song = std::string(ZEBUN_GAME_DIR) + "/oto/lastboss.mid";
    if (fluid_synth_sfload(synth, soundfont, 1) == FLUID_FAILED) {
        state.SkipWithError("soundfont not loaded");
    } else {
        fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_LINEAR);
        player = new_fluid_player(synth);
        fluid_player_add(player, song.c_str());
        fluid_player_set_loop(player, -1);
        fluid_player_play(player);
        std::vector<float> left(CHUNK), right(CHUNK);
        for (auto _ : state) {
            for (int32_t done = 0; done < PIECE_FRAMES; done += CHUNK) {
                fluid_synth_write_float(synth, CHUNK, left.data(), 0, 1, right.data(), 0, 1);
            }
            benchmark::DoNotOptimize(left.data());
        }
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_BusiestPiecePlayer)->Unit(benchmark::kMillisecond)->Iterations(6);

// The same through the game's synth and sequencer.
void BM_BusiestPieceSequencer(benchmark::State& state) {
    const std::string path = std::string(ZEBUN_GAME_DIR) + "/oto/lastboss.mid";
    if (!StartLoopingSong(state, path, "no game data or no soundfont")) return;
    std::vector<float> left(CHUNK), right(CHUNK);
    for (auto _ : state) {
        for (int32_t done = 0; done < PIECE_FRAMES; done += CHUNK) {
            SynthRender(left.data(), right.data(), CHUNK);
        }
        benchmark::DoNotOptimize(left.data());
    }
    TearDownService();
}
BENCHMARK(BM_BusiestPieceSequencer)->Unit(benchmark::kMillisecond)->Iterations(6);

// What the first piece of music costs a scene init: the soundfont, loaded once.
void BM_LoadSoundfont(benchmark::State& state) {
    for (auto _ : state) {
        // Shutting down first makes every pass load afresh; its own cost is inside the timed
        // figure.
        SynthShutdown();
        benchmark::DoNotOptimize(SynthEnsure());
    }
    SynthShutdown();
}
BENCHMARK(BM_LoadSoundfont)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
