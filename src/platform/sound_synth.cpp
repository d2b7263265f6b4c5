// MIDI music through FluidSynth: one synth for the whole run (the soundfont is loaded once,
// from the first MIDI file on, in the background) and one player for the song playing,
// rendered inside MixAudio.
#include <fluidsynth.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/sound_internal.h"

void (*g_soundfontLoadHook)() = nullptr;

namespace {

const char* s_defaultSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// The soundfont (over 100 MB) loads on a thread of its own, so that no frame waits for it,
// nor for a file that never answers. The thread works on a synth nobody else sees and
// hands it over through the job; the frame thread and the mixer only look at `done`. Until
// the synth is adopted the mixer renders no music and counts the frames it skipped: the
// synth renders that much silence when it is adopted (up to ten seconds' worth, so that the
// callback's work stays bounded), which keeps the music's clock where it would have been.
struct LoadJob {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;  // the thread's until done, then the adopter's
    std::string chosen;              // ZEBUN_SOUNDFONT
    bool loaded = false;             // written before done
    std::atomic<bool> done{false};
    bool taken = false;  // lock held: adopted, or known to have failed
    std::mutex mutex;    // for waits with a deadline, and for abandoning
    std::condition_variable finished;
    bool abandoned = false;  // mutex: the run ended first; the thread frees what it made
};

constexpr int64_t MAX_CATCH_UP_FRAMES = 441024;  // ten seconds, a whole number of blocks
constexpr int32_t SHUTDOWN_WAIT_MS = 300;
constexpr int32_t READY_WAIT_MS = 60000;

fluid_settings_t* s_settings;    // of the adopted synth
fluid_synth_t* s_synth;          // lock held
fluid_player_t* s_player;        // lock held: the song playing, if any
const Segment* s_pending;        // lock held: asked for while the soundfont loads
std::shared_ptr<LoadJob> s_job;  // lock held
bool s_tried;                    // looked for a soundfont already (say "none" only once)
bool s_gaveUpWaiting;            // a wait for the soundfont ran out: no more waits
int64_t s_skippedFrames;         // lock held
float s_scratch[2][512];

// The song check: a synth without a soundfont, whose player loads each song once.
fluid_settings_t* s_probeSettings;
fluid_synth_t* s_probe;

// The soundfont's files are opened as every file of the game is (never waiting, regular
// files only); FluidSynth reads them through these.
void* SafeOpen(const char* path) {
    const int fd = OpenFileForReading(path, nullptr);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}
int SafeRead(void* buffer, fluid_long_long_t count, void* handle) {
    if (count < 0) return FLUID_FAILED;
    const size_t n = static_cast<size_t>(count);
    return n == 0 || std::fread(buffer, n, 1, static_cast<std::FILE*>(handle)) == 1 ? FLUID_OK
                                                                                    : FLUID_FAILED;
}
int SafeSeek(void* handle, fluid_long_long_t offset, int origin) {
    return fseeko(static_cast<std::FILE*>(handle), static_cast<off_t>(offset), origin) == 0
               ? FLUID_OK
               : FLUID_FAILED;
}
fluid_long_long_t SafeTell(void* handle) { return ftello(static_cast<std::FILE*>(handle)); }
int SafeClose(void* handle) {
    return std::fclose(static_cast<std::FILE*>(handle)) == 0 ? FLUID_OK : FLUID_FAILED;
}

bool Openable(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const int fd = OpenFileForReading(path, nullptr);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool LoadSoundfont(fluid_synth_t* synth, const char* path) {
    return Openable(path) && fluid_synth_sfload(synth, path, 1) != FLUID_FAILED;
}

void SayNoSoundfont() {
    std::fprintf(stderr,
                 "zebun: no General MIDI soundfont (set ZEBUN_SOUNDFONT or install "
                 "fluid-soundfont-gm): music is silent\n");
}

void LoadInBackground(std::shared_ptr<LoadJob> job) {
    if (g_soundfontLoadHook != nullptr) g_soundfontLoadHook();
    const char* chosen = job->chosen.empty() ? nullptr : job->chosen.c_str();
    bool loaded = chosen != nullptr && LoadSoundfont(job->synth, chosen);
    if (!loaded && chosen != nullptr) {
        std::fprintf(stderr, "zebun: soundfont %s could not be loaded; trying the default\n",
                     chosen);
    }
    for (const char* path : s_defaultSoundfonts) {
        if (loaded) break;
        loaded = LoadSoundfont(job->synth, path);
    }
    if (!loaded) {
        SayNoSoundfont();
        delete_fluid_synth(job->synth);
        delete_fluid_settings(job->settings);
        job->synth = nullptr;
        job->settings = nullptr;
    }
    bool abandoned;
    {
        std::lock_guard<std::mutex> guard(job->mutex);
        job->loaded = loaded;
        job->done.store(true, std::memory_order_release);
        abandoned = job->abandoned;
        job->finished.notify_all();
    }
    if (abandoned && loaded) {
        delete_fluid_synth(job->synth);
        delete_fluid_settings(job->settings);
    }
}

bool Loading() { return s_job != nullptr && !s_job->taken; }

bool WaitForJob(int32_t ms) {
    std::shared_ptr<LoadJob> job = s_job;
    if (job == nullptr) return true;
    std::unique_lock<std::mutex> lock(job->mutex);
    return job->finished.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return job->done.load(std::memory_order_acquire); });
}

// Linear, for every channel (see the settings in SynthStartLoad).
void SetInterpolation(fluid_synth_t* synth) {
    fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_LINEAR);
}

// Leaves no program, controller or reverb tail behind for the next song, then cuts every
// voice now (in the other order the reset lets the notes ring out).
void ResetSynth(fluid_synth_t* synth) {
    fluid_synth_system_reset(synth);
    SetInterpolation(synth);  // the reset brings back FluidSynth's default
    fluid_synth_all_sounds_off(synth, -1);
}

void StartPlayer(const Segment* segment) {
    fluid_player_t* player = new_fluid_player(s_synth);
    if (player == nullptr) return;
    if (fluid_player_add_mem(player, segment->midi.data(), segment->midi.size()) != FLUID_OK) {
        delete_fluid_player(player);
        return;
    }
    // Infinite looping is safe only because LoadSegment had FluidSynth load the song and
    // found it lasting: its player reloads a song that fails or lasts no time for ever,
    // inside one render call.
    if (segment->looping) fluid_player_set_loop(player, -1);
    fluid_player_play(player);
    s_player = player;
}

// Takes a finished load into use, with the silence it missed, and starts the song asked for
// meanwhile. Lock held (or no device): runs in the mixer, so nothing here waits.
void AdoptLocked() {
    if (s_synth != nullptr || !Loading() || !s_job->done.load(std::memory_order_acquire)) return;
    s_job->taken = true;
    if (!s_job->loaded) {
        s_skippedFrames = 0;
        s_pending = nullptr;
        return;
    }
    fluid_synth_t* synth = s_job->synth;
    s_settings = s_job->settings;
    int64_t frames = s_skippedFrames;
    if (frames > MAX_CATCH_UP_FRAMES) frames = MAX_CATCH_UP_FRAMES + frames % 64;
    while (frames > 0) {
        const int32_t n = frames < 512 ? static_cast<int32_t>(frames) : 512;
        fluid_synth_write_float(synth, n, s_scratch[0], 0, 1, s_scratch[1], 0, 1);
        frames -= n;
    }
    s_skippedFrames = 0;
    s_synth = synth;
    if (s_pending != nullptr) {
        ResetSynth(s_synth);  // as a song started on a synth already there finds it
        StartPlayer(s_pending);
        s_pending = nullptr;
    }
}

int NoEvent(void*, fluid_midi_event_t*) { return FLUID_OK; }

}  // namespace

// Starts the load and returns at once; what it finds is adopted at the next mix, the next
// song, or the first question about it.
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

    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader != nullptr) {
        fluid_sfloader_set_callbacks(loader, SafeOpen, SafeRead, SafeSeek, SafeTell, SafeClose);
        fluid_synth_add_sfloader(synth, loader);  // tried first; the synth owns it
    }

    std::shared_ptr<LoadJob> job = std::make_shared<LoadJob>();
    job->settings = settings;
    job->synth = synth;
    // Only the name is taken here: whatever it names is opened on the loader's thread.
    const char* chosen = std::getenv("ZEBUN_SOUNDFONT");
    if (chosen != nullptr) job->chosen = chosen;
    try {
        std::thread(LoadInBackground, job).detach();
    } catch (const std::system_error&) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        std::fprintf(stderr, "zebun: the soundfont could not be loaded: music is silent\n");
        return;
    }
    BackendAudioLock();
    s_job = job;
    s_skippedFrames = 0;
    BackendAudioUnlock();
}

int32_t SynthEnsure() {
    SynthStartLoad();
    WaitForJob(READY_WAIT_MS);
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
    if (Loading()) return SynthEnsure();
    return s_synth != nullptr;
}

int32_t SynthReadyToRender(int32_t frames) {
    AdoptLocked();
    if (s_synth != nullptr) return 1;
    if (Loading()) s_skippedFrames += frames;
    return 0;
}

int32_t SynthSongLoads(const uint8_t* data, size_t size) {
    if (s_probe == nullptr) {
        s_probeSettings = new_fluid_settings();
        if (s_probeSettings == nullptr) return 1;  // nothing could play it either way
        fluid_settings_setnum(s_probeSettings, "synth.sample-rate", MIXER_RATE);
        fluid_settings_setstr(s_probeSettings, "player.timing-source", "sample");
        fluid_settings_setint(s_probeSettings, "synth.lock-memory", 0);
        fluid_settings_setint(s_probeSettings, "synth.reverb.active", 0);
        fluid_settings_setint(s_probeSettings, "synth.chorus.active", 0);
        s_probe = new_fluid_synth(s_probeSettings);
        if (s_probe == nullptr) {
            delete_fluid_settings(s_probeSettings);
            s_probeSettings = nullptr;
            return 1;
        }
    }
    fluid_player_t* player = new_fluid_player(s_probe);
    if (player == nullptr) return 1;
    // The events go nowhere: only the loading counts. The player loads the song in its
    // first tick, at the first block rendered; once, as no loop is set.
    fluid_player_set_playback_callback(player, NoEvent, nullptr);
    int32_t ok = 0;
    if (fluid_player_add_mem(player, data, size) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        fluid_synth_write_float(s_probe, 64, s_scratch[0], 0, 1, s_scratch[1], 0, 1);
        ok = fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
             fluid_player_get_total_ticks(player) > 0;
    }
    delete_fluid_player(player);
    return ok;
}

void SynthStartSong(const Segment* segment) {
    if (segment != nullptr && !segment->midi.empty() && s_synth == nullptr && Loading() &&
        !s_gaveUpWaiting) {
        const int32_t wait = BackendMusicWaitMs();
        if (wait > 0 && !WaitForJob(wait)) {
            s_gaveUpWaiting = true;
            std::fprintf(stderr,
                         "zebun: the soundfont is still loading; the music starts when it "
                         "is ready\n");
        }
    }
    SynthStopSong();
    if (segment == nullptr || segment->midi.empty()) return;
    if (s_synth != nullptr) {
        StartPlayer(segment);
    } else if (Loading()) {
        s_pending = segment;
    }
}

void SynthStopSong() {
    s_pending = nullptr;
    AdoptLocked();
    if (s_player != nullptr) {
        delete_fluid_player(s_player);
        s_player = nullptr;
    }
    if (s_synth != nullptr) ResetSynth(s_synth);
}

void SynthRender(float* left, float* right, int32_t frames) {
    fluid_synth_write_float(s_synth, frames, left, 0, 1, right, 0, 1);
}

void SynthShutdown() {
    // A load still under way has a moment to finish; one that hangs (a file that never
    // answers) is left to itself, and frees what it made should it ever end.
    if (Loading() && !WaitForJob(SHUTDOWN_WAIT_MS)) {
        std::lock_guard<std::mutex> guard(s_job->mutex);
        if (!s_job->done.load(std::memory_order_acquire)) {
            s_job->abandoned = true;
            s_job->taken = true;
        }
    }
    if (Loading()) {  // finished but never adopted
        s_job->taken = true;
        if (s_job->loaded) {
            delete_fluid_synth(s_job->synth);
            delete_fluid_settings(s_job->settings);
        }
    }
    if (s_player != nullptr) {
        delete_fluid_player(s_player);
        s_player = nullptr;
    }
    if (s_synth != nullptr) delete_fluid_synth(s_synth);
    if (s_settings != nullptr) delete_fluid_settings(s_settings);
    if (s_probe != nullptr) delete_fluid_synth(s_probe);
    if (s_probeSettings != nullptr) delete_fluid_settings(s_probeSettings);
    s_synth = nullptr;
    s_settings = nullptr;
    s_probe = nullptr;
    s_probeSettings = nullptr;
    s_job.reset();
    s_pending = nullptr;
    s_skippedFrames = 0;
    s_tried = false;
    s_gaveUpWaiting = false;
}
