// MIDI music through FluidSynth: one synth for the whole run (the soundfont is loaded once,
// from the first MIDI file on, in the background) and one player for the song playing,
// rendered inside MixAudio.
#include <fluidsynth.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/backend.h"
#include "platform/sound_internal.h"

namespace {

const char* s_defaultSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

fluid_settings_t* s_settings;
fluid_synth_t* s_synth;    // published under the audio lock
fluid_player_t* s_player;  // the song playing, if any
bool s_tried;              // looked for a soundfont already (say "none" only once)

// The soundfont (over 100 MB) loads on a thread of its own, so the first frame does not
// wait for it. Until it is adopted the mixer renders no music, and counts the frames it
// skipped: the synth renders that much silence when it is adopted, so its clock, and with
// it every note of the music, is exactly where it would have been.

// A program that ends while the load runs waits for it rather than abort.
struct LoaderThread {
    std::thread thread;
    ~LoaderThread() {
        if (thread.joinable()) thread.join();
    }
    bool joinable() const { return thread.joinable(); }
    void join() { thread.join(); }
};
LoaderThread s_loader;
std::atomic<bool> s_loadDone{false};
fluid_synth_t* s_loadedSynth;  // the loader's result, read only once s_loadDone is set
const char* s_chosen;          // ZEBUN_SOUNDFONT, if readable
int64_t s_skippedFrames;       // lock held
float s_scratch[2][512];

bool LoadSoundfont(fluid_synth_t* synth, const char* path) {
    if (path == nullptr || path[0] == '\0' || access(path, R_OK) != 0) return false;
    return fluid_synth_sfload(synth, path, 1) != FLUID_FAILED;
}

bool Readable(const char* path) {
    return path != nullptr && path[0] != '\0' && access(path, R_OK) == 0;
}

void SayNoSoundfont() {
    std::fprintf(stderr,
                 "zebun: no General MIDI soundfont (set ZEBUN_SOUNDFONT or install "
                 "fluid-soundfont-gm): music is silent\n");
}

void LoadInBackground(fluid_synth_t* synth) {
    bool loaded = s_chosen != nullptr && LoadSoundfont(synth, s_chosen);
    if (!loaded && s_chosen != nullptr) {
        std::fprintf(stderr, "zebun: soundfont %s could not be loaded; trying the default\n",
                     s_chosen);
    }
    for (const char* path : s_defaultSoundfonts) {
        if (loaded) break;
        loaded = LoadSoundfont(synth, path);
    }
    if (!loaded) SayNoSoundfont();
    s_loadedSynth = loaded ? synth : nullptr;
    if (!loaded) delete_fluid_synth(synth);
    s_loadDone.store(true, std::memory_order_release);
}

// Takes the loaded synth into use, with the silence it missed. Lock held, or no device.
void AdoptLocked() {
    if (s_synth != nullptr || !s_loadDone.load(std::memory_order_acquire)) return;
    fluid_synth_t* synth = s_loadedSynth;
    s_loadedSynth = nullptr;
    s_loadDone.store(false, std::memory_order_relaxed);
    if (synth == nullptr) {
        delete_fluid_settings(s_settings);
        s_settings = nullptr;
        return;
    }
    while (s_skippedFrames > 0) {
        const int32_t n = s_skippedFrames < 512 ? static_cast<int32_t>(s_skippedFrames) : 512;
        fluid_synth_write_float(synth, n, s_scratch[0], 0, 1, s_scratch[1], 0, 1);
        s_skippedFrames -= n;
    }
    s_synth = synth;
}

// Linear, for every channel (see the settings in SynthStartLoad).
void SetInterpolation(fluid_synth_t* synth) {
    fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_LINEAR);
}

void WaitForLoader() {
    if (s_loader.joinable()) s_loader.join();
}

}  // namespace

// Starts the load and returns at once; what it finds is adopted at the next song, the
// next mix, or the first question about it.
void SynthStartLoad() {
    if (s_synth != nullptr || s_tried) return;
    s_tried = true;

    // Information and debug chatter stays quiet; warnings and errors still reach stderr.
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);

    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr) return;
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    // The player's clock is the number of frames rendered, so it follows MixAudio exactly.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    // Pinning the soundfont in memory fails for most users (a warning at every start).
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // The music at well under half the cost, chosen by ear and by renders compared side by
    // side: at most 64 voices (the busiest pieces reach 130 to 200, most of them notes dying
    // away, which the cap cuts short first) and linear interpolation (the top octaves about
    // 0.1 to 0.3 dB quieter). Every band of every piece stays within 0.3 dB; reverb and chorus,
    // which the scores use, stay. One thread: the synth renders inside the audio callback.
    fluid_settings_setint(settings, "synth.polyphony", 64);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // A looping song starts over without a reset of the synth, which would bring back
    // FluidSynth's own interpolation (and cut the notes and the reverb ringing at the seam).
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        delete_fluid_settings(settings);
        std::fprintf(stderr, "zebun: the MIDI synthesizer could not start: music is silent\n");
        return;
    }
    SetInterpolation(synth);

    // What cannot even be opened is known at once, and said at once.
    const char* chosen = std::getenv("ZEBUN_SOUNDFONT");
    s_chosen = Readable(chosen) ? chosen : nullptr;
    if (s_chosen == nullptr && chosen != nullptr && chosen[0] != '\0') {
        std::fprintf(stderr, "zebun: soundfont %s could not be loaded; trying the default\n",
                     chosen);
    }
    bool any = s_chosen != nullptr;
    for (const char* path : s_defaultSoundfonts) any = any || Readable(path);
    if (!any) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        SayNoSoundfont();
        return;
    }
    BackendAudioLock();
    s_settings = settings;
    s_skippedFrames = 0;
    s_loadDone.store(false, std::memory_order_relaxed);
    BackendAudioUnlock();
    s_loader.thread = std::thread(LoadInBackground, synth);
}

int32_t SynthEnsure() {
    SynthStartLoad();
    WaitForLoader();
    BackendAudioLock();
    AdoptLocked();
    BackendAudioUnlock();
    return s_synth != nullptr ? 1 : 0;
}

void SynthSetDefaultSoundfonts(const char* first, const char* second) {
    s_defaultSoundfonts[0] = first;
    s_defaultSoundfonts[1] = second;
}

int32_t SynthReady() {
    if (s_loader.joinable()) return SynthEnsure();
    return s_synth != nullptr;
}

int32_t SynthReadyToRender(int32_t frames) {
    AdoptLocked();
    if (s_synth != nullptr) return 1;
    if (s_settings != nullptr) s_skippedFrames += frames;  // a load is under way
    return 0;
}

void SynthStartSong(const Segment* segment) {
    SynthStopSong();  // waits for a load still under way
    if (s_synth == nullptr || segment == nullptr || segment->midi.empty()) return;
    fluid_player_t* player = new_fluid_player(s_synth);
    if (player == nullptr) return;
    if (fluid_player_add_mem(player, segment->midi.data(), segment->midi.size()) != FLUID_OK) {
        delete_fluid_player(player);
        return;
    }
    // Infinite looping is safe only because the file passed ValidateMidi: FluidSynth's
    // player would reload a rejected or zero-length song forever inside one render call.
    if (segment->looping) fluid_player_set_loop(player, -1);
    fluid_player_play(player);
    s_player = player;
}

void SynthStopSong() {
    // The loader takes no lock, so it can be waited for with the lock held.
    WaitForLoader();
    AdoptLocked();
    if (s_player != nullptr) {
        delete_fluid_player(s_player);
        s_player = nullptr;
    }
    if (s_synth != nullptr) {
        // Leave no program, controller or reverb tail behind for the next song, then cut
        // every voice now (in the other order the reset lets the notes ring out).
        fluid_synth_system_reset(s_synth);
        SetInterpolation(s_synth);  // the reset brings back FluidSynth's default
        fluid_synth_all_sounds_off(s_synth, -1);
    }
}

void SynthRender(float* left, float* right, int32_t frames) {
    fluid_synth_write_float(s_synth, frames, left, 0, 1, right, 0, 1);
}

void SynthShutdown() {
    WaitForLoader();
    AdoptLocked();
    if (s_player != nullptr) {
        delete_fluid_player(s_player);
        s_player = nullptr;
    }
    if (s_synth != nullptr) delete_fluid_synth(s_synth);
    if (s_settings != nullptr) delete_fluid_settings(s_settings);
    s_synth = nullptr;
    s_settings = nullptr;
    s_tried = false;
}
