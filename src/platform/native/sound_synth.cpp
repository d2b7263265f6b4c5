// MIDI music through FluidSynth: one synth for the whole run (the soundfont is loaded from
// the first MIDI file on, in the background, as a view of what the songs in the slots play;
// of its samples only those of the instruments and keys they play) and our own sequencer for
// the song playing, rendered
// inside MixAudio. The sequencer keeps the clock of FluidSynth's own
// player, so that every event sounds at the block it did through that player; unlike the
// player it reads no file, and allocates nothing, on the audio thread.
#include <fluidsynth.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/native/soundfont_trim.h"
#include "platform/sound_internal.h"

std::atomic<void (*)()> g_soundfontLoadHook{nullptr};

namespace {

const char* s_defaultSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// The soundfont (over 100 MB) loads on a thread of its own, so that no frame waits for it,
// nor for a file that never answers. The thread works on a synth nobody else sees and
// hands it over through the job; the frame thread and the mixer only look at `done`. Until
// the synth is adopted the mixer renders no music and counts the frames it skipped: the
// synth renders that much silence when it is adopted (up to ten seconds' worth; more than a
// second of it is made up 48 frames for each frame mixed, so that one callback's work stays
// well under its period, and the song asked for meanwhile starts once it is all made up),
// which keeps the music's clock where it would have been.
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
constexpr int64_t CATCH_UP_AT_ONCE = 44096;      // a second: about a millisecond's work
constexpr int64_t CATCH_UP_RATE = 48;
constexpr int32_t SHUTDOWN_WAIT_MS = 300;
constexpr int32_t READY_WAIT_MS = 60000;

fluid_settings_t* s_settings;    // of the adopted synth
fluid_synth_t* s_synth;          // lock held
const Segment* s_pending;        // lock held: asked for while the soundfont loads
std::shared_ptr<LoadJob> s_job;  // lock held
bool s_tried;                    // looked for a soundfont already (say "none" only once)
bool s_gaveUpWaiting;            // a wait for the soundfont ran out: no more waits
int64_t s_skippedFrames;         // lock held
int64_t s_catchUp;               // lock held: silence the adopted synth still owes
float s_scratch[2][512];

// FluidSynth renders in blocks of 64 frames and hands a block out over as many calls as it
// takes. Every frame of the synth goes through SynthRender, which knows how much of the
// block rendered last is still to hand out, so that the sequencer acts between blocks.
constexpr int32_t BLOCK = 64;
int32_t s_blockLeft;        // lock held
uint64_t s_framesRendered;  // lock held: by SynthRender, made-up silence among them

// FluidSynth's player, step for step. Its clock counts the whole milliseconds of the blocks
// rendered since the song started and turns them into ticks through the tempo, a float,
// from the tick where the tempo last changed (the tick reached at that block, not the
// event's own). While a block renders it sends every event due, track after track; the
// synth applies them from the next block. When every track has ended it starts the song
// over at once, resetting nothing (held notes and controllers carry on), or stops.
// Ours sends a block's events once that block is rendered: the same block, the same order.
// One thing differs: when all 64 voices sound, the player's new note takes the place of one
// chosen by how the voices stood before the blocks rendered in the same call (up to eight
// in the mixer's slices); ours sees them as rendered, whatever the size of the calls.
struct Sequencer {
    const Segment* segment;  // null: no song
    int32_t loopsLeft;       // the player's count: -1 for ever
    bool started;            // the first pass has begun (at the first block)
    bool playing;
    uint64_t frames;  // rendered since the song started, up to the block being stepped
    uint64_t startMsec, curMsec;
    int32_t startTicks, curTicks;
    float msPerTick;
    int32_t tracks;
    uint32_t next[MIDI_MAX_TRACKS];  // each track's next event
};
Sequencer s_seq;  // lock held

// The song check: a synth without a soundfont, whose player loads each song once.
fluid_settings_t* s_probeSettings;
fluid_synth_t* s_probe;

// The soundfont's samples are read when an instrument is first selected (over 100 MB of
// samples, of which the songs play a tenth), and FluidSynth would read them on the audio
// thread, from the song's program change. So every instrument a song in a slot can select is
// pinned in memory when the song is loaded, and let go with the last such song. Pinning reads
// files: the loader's thread does it for the songs loaded before the soundfont is in, the
// frame thread from then on; the mixer never does.
struct Preset {
    int32_t bank, program;
};
struct SongWants {
    const Segment* segment;
    std::vector<MidiInstrument> instruments;
    std::vector<MidiInstrumentKeys> keys;
};
struct Retired {
    int font;
    uint64_t at;  // frames the mixer had rendered when it was replaced
};
struct Pinned {
    int font = -1;  // the soundfont they are pinned in
    std::vector<Preset> presets;
    std::vector<Retired> retired;  // views replaced, still loaded
};
std::mutex s_pinMutex;
std::vector<SongWants> s_songs;  // pin mutex: the MIDI segments in slots
uint64_t s_songsChanged;         // pin mutex: counts the changes to s_songs
const LoadJob* s_pinningJob;     // pin mutex: the loader that pins, or null
fluid_synth_t* s_pinSynth;       // pin mutex: where the frame thread pins, or null
Pinned s_pinned;                 // the pinning thread's: pinned in s_pinSynth

// The soundfont is given to FluidSynth trimmed to what the songs in the slots play (see
// soundfont_trim.h), through the file access below: whoever opens its path, FluidSynth's loader
// or its sample reads, sees the view. A song that needs more than the view holds has the font
// loaded again, trimmed for the songs in the slots then: a scene's songs replace the last
// scene's, and the font holds only what the scene plays.
std::mutex s_viewMutex;
std::string s_viewPath;                       // view mutex
std::shared_ptr<const SoundfontTrim> s_view;  // view mutex: null: the file as it is

void SetView(const std::string& path, std::shared_ptr<const SoundfontTrim> view) {
    std::lock_guard<std::mutex> guard(s_viewMutex);
    s_viewPath = path;
    s_view = std::move(view);
}

std::shared_ptr<const SoundfontTrim> ViewOf(const char* path) {
    std::lock_guard<std::mutex> guard(s_viewMutex);
    return s_view != nullptr && s_viewPath == path ? s_view : nullptr;
}

// The soundfont's files are opened as every file of the game is (never waiting, regular
// files only); FluidSynth reads them through these, the trimmed view where there is one.
struct FontFile {
    std::FILE* file;
    std::shared_ptr<const SoundfontTrim> view;  // null: the file as it is
    uint64_t at;                                // in the view
};

bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, size_t count) {
    return fseeko(file, off_t(offset), SEEK_SET) == 0 &&
           (count == 0 || std::fread(buffer, count, 1, file) == 1);
}

void* SafeOpen(const char* path) {
    const int fd = OpenFileForReading(path, nullptr);
    if (fd < 0) return nullptr;
    std::shared_ptr<const SoundfontTrim> view = ViewOf(path);
    struct stat st;
    // A view only fits the file it was made of.
    if (view != nullptr && (fstat(fd, &st) != 0 || uint64_t(st.st_size) != view->fileSize)) {
        std::fprintf(stderr, "zebun: soundfont %s changed while the game ran\n", path);
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    return new FontFile{file, std::move(view), 0};
}
int SafeRead(void* buffer, fluid_long_long_t count, void* handle) {
    FontFile* f = static_cast<FontFile*>(handle);
    if (count < 0) return FLUID_FAILED;
    const size_t n = static_cast<size_t>(count);
    if (f->view == nullptr) {
        return n == 0 || std::fread(buffer, n, 1, f->file) == 1 ? FLUID_OK : FLUID_FAILED;
    }
    auto read = [f](uint64_t offset, void* out, size_t size) {
        return ReadAt(f->file, offset, out, size);
    };
    if (!ReadTrimmed(*f->view, read, f->at, buffer, n)) return FLUID_FAILED;
    f->at += n;
    return FLUID_OK;
}
int SafeSeek(void* handle, fluid_long_long_t offset, int origin) {
    FontFile* f = static_cast<FontFile*>(handle);
    if (f->view == nullptr) {
        return fseeko(f->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
    }
    const int64_t base = origin == SEEK_SET   ? 0
                         : origin == SEEK_CUR ? int64_t(f->at)
                         : origin == SEEK_END ? int64_t(f->view->Size())
                                              : -1;
    if (base < 0 || offset < -base || offset > int64_t(f->view->Size()) - base) {
        return FLUID_FAILED;
    }
    f->at = uint64_t(base + offset);
    return FLUID_OK;
}
fluid_long_long_t SafeTell(void* handle) {
    FontFile* f = static_cast<FontFile*>(handle);
    return f->view == nullptr ? ftello(f->file) : fluid_long_long_t(f->at);
}
int SafeClose(void* handle) {
    FontFile* f = static_cast<FontFile*>(handle);
    const int closed = std::fclose(f->file);
    delete f;
    return closed == 0 ? FLUID_OK : FLUID_FAILED;
}

bool Openable(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const int fd = OpenFileForReading(path, nullptr);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Every need once, with the keys of all.
void AddNeeds(const std::vector<MidiInstrumentKeys>& more, std::vector<MidiInstrumentKeys>* all) {
    for (const MidiInstrumentKeys& m : more) {
        bool merged = false;
        for (MidiInstrumentKeys& a : *all) {
            if (a.instrument.bank == m.instrument.bank &&
                a.instrument.program == m.instrument.program &&
                a.instrument.drum == m.instrument.drum) {
                a.keys |= m.keys;
                merged = true;
                break;
            }
        }
        if (!merged) all->push_back(m);
    }
}

// Loads the soundfont trimmed to `needs`: 1 when it is in, 0 when it is no file to trim (it
// is loaded whole then, as FluidSynth takes it), -1 when FluidSynth refused the view.
int32_t LoadTrimmed(fluid_synth_t* synth, const char* path,
                    const std::vector<MidiInstrumentKeys>& needs, int reset) {
    const int fd = OpenFileForReading(path, nullptr);
    if (fd < 0) return 0;
    struct stat st;
    std::shared_ptr<SoundfontTrim> view = std::make_shared<SoundfontTrim>();
    bool made = false;
    std::FILE* file = fstat(fd, &st) == 0 ? fdopen(fd, "rb") : nullptr;
    if (file != nullptr) {
        auto read = [file](uint64_t offset, void* out, size_t size) {
            return ReadAt(file, offset, out, size);
        };
        const char* reason = nullptr;
        made = TrimSoundfont(read, uint64_t(st.st_size), needs, view.get(), &reason) == 1;
        std::fclose(file);
    } else {
        close(fd);
    }
    if (!made) {
        SetView(path, nullptr);
        return 0;
    }
    SetView(path, view);
    if (fluid_synth_sfload(synth, path, reset) != FLUID_FAILED) return 1;
    SetView(path, nullptr);
    return -1;
}

bool LoadSoundfont(fluid_synth_t* synth, const char* path,
                   const std::vector<MidiInstrumentKeys>& needs) {
    if (!Openable(path)) return false;
    const int32_t trimmed = LoadTrimmed(synth, path, needs, 1);
    if (trimmed == 1) return true;
    if (fluid_synth_sfload(synth, path, 1) == FLUID_FAILED) return false;
    if (trimmed < 0) {
        std::fprintf(stderr,
                     "zebun: soundfont %s: FluidSynth refused the part the songs play; all of "
                     "it is loaded\n",
                     path);
    }
    return true;
}

void SayNoSoundfont() {
    std::fprintf(stderr,
                 "zebun: no General MIDI soundfont (set ZEBUN_SOUNDFONT or install "
                 "fluid-soundfont-gm): music is silent\n");
}

// FluidSynth's own choice for a program change, fallbacks included.
bool ChosenPreset(fluid_sfont_t* sfont, const MidiInstrument& wanted, Preset* chosen) {
    const int32_t tries[3][2] = {
        {wanted.bank, wanted.program},
        {wanted.drum ? 128 : 0, wanted.drum ? 0 : wanted.program},
        {wanted.drum ? 128 : 0, 0},
    };
    for (const auto& t : tries) {
        if (fluid_sfont_get_preset(sfont, t[0], t[1]) != nullptr) {
            *chosen = Preset{t[0], t[1]};
            return true;
        }
    }
    return false;
}

bool Holds(const std::vector<Preset>& presets, const Preset& p) {
    for (const Preset& q : presets) {
        if (q.bank == p.bank && q.program == p.program) return true;
    }
    return false;
}

std::vector<MidiInstrument> WantedLocked() {
    std::vector<MidiInstrument> wanted;
    for (const SongWants& song : s_songs) {
        wanted.insert(wanted.end(), song.instruments.begin(), song.instruments.end());
    }
    return wanted;
}

std::vector<MidiInstrumentKeys> NeedsLocked() {
    std::vector<MidiInstrumentKeys> needs;
    for (const SongWants& song : s_songs) AddNeeds(song.keys, &needs);
    return needs;
}

// Pins what is wanted and not yet pinned, then lets go of what is no longer wanted (in that
// order, so that samples two instruments share stay in memory). True when it let go of any.
bool Pin(fluid_synth_t* synth, const std::vector<MidiInstrument>& wanted, Pinned* pinned) {
    fluid_sfont_t* sfont = fluid_synth_get_sfont(synth, 0);
    if (sfont == nullptr) return false;
    const int id = fluid_sfont_get_id(sfont);
    const bool sameFont = pinned->font == id;
    // Whatever a reset selects, also when no song is loaded.
    std::vector<MidiInstrument> all = {{0, 0, 0}, {128, 0, 1}};
    all.insert(all.end(), wanted.begin(), wanted.end());
    std::vector<Preset> now;
    for (const MidiInstrument& w : all) {
        Preset p;
        if (ChosenPreset(sfont, w, &p) && !Holds(now, p)) now.push_back(p);
    }
    for (const Preset& p : now) {
        if (!sameFont || !Holds(pinned->presets, p)) {
            fluid_synth_pin_preset(synth, id, p.bank, p.program);
        }
    }
    bool wentAway = false;
    for (const Preset& p : pinned->presets) {
        if (sameFont && Holds(now, p)) continue;
        fluid_synth_unpin_preset(synth, pinned->font, p.bank, p.program);
        wentAway = true;
    }
    pinned->font = id;
    pinned->presets = std::move(now);
    return wentAway;
}

// When a song needs more of the soundfont than its view holds, loads the font again with a
// view for the songs in the slots, moves the pins over and lets the old one go. Before any
// note of the song sounds: on the loader's thread, or the frame thread while the song is put
// in a slot (about 7 ms a song with the General MIDI font, its pins included).
//
// The view replaced stays loaded until the mixer has rendered a few blocks since (see
// ReleaseRetired): the voices of the music stopped before leave FluidSynth only as it renders,
// and a soundfont unloaded while a voice holds one of its samples is deleted later by a
// thread of FluidSynth's own. A channel holding one of its presets meanwhile plays what both
// views hold alike: the songs in the slots then. `rendered` is null for a synth that does not
// render yet (the loader's): its old view goes at once.
void CoverSongs(fluid_synth_t* synth, const std::vector<MidiInstrumentKeys>& songs,
                const std::vector<MidiInstrument>& wanted, Pinned* pinned,
                const uint64_t* rendered) {
    fluid_sfont_t* sfont = synth != nullptr ? fluid_synth_get_sfont(synth, 0) : nullptr;
    if (sfont == nullptr) return;
    const char* name = fluid_sfont_get_name(sfont);
    if (name == nullptr) return;
    const std::string path = name;
    std::shared_ptr<const SoundfontTrim> view = ViewOf(path.c_str());
    if (view == nullptr || TrimCovers(*view, songs)) return;
    const int old = fluid_sfont_get_id(sfont);
    // Nothing is reset: a song playing goes on with what it has.
    if (LoadTrimmed(synth, path.c_str(), songs, 0) != 1 &&
        fluid_synth_sfload(synth, path.c_str(), 0) == FLUID_FAILED) {
        std::fprintf(stderr,
                     "zebun: soundfont %s could not be loaded again: some notes are "
                     "silent\n",
                     path.c_str());
        return;
    }
    Pin(synth, wanted, pinned);
    if (rendered == nullptr) {
        fluid_synth_sfunload(synth, old, 0);
    } else {
        pinned->retired.push_back({old, *rendered});
    }
}

void ReleaseRetired(fluid_synth_t* synth, Pinned* pinned, uint64_t rendered) {
    size_t kept = 0;
    for (const Retired& r : pinned->retired) {
        if (rendered >= r.at + 4 * BLOCK) {
            fluid_synth_sfunload(synth, r.font, 0);
        } else {
            pinned->retired[kept++] = r;
        }
    }
    pinned->retired.resize(kept);
}

// The loader's thread, its soundfont in: pins for the songs loaded so far, and for any loaded
// meanwhile, then hands the pinning over to the frame thread.
void PinOnLoader(const LoadJob* job, fluid_synth_t* synth) {
    Pinned pinned;
    for (;;) {
        std::vector<MidiInstrument> wanted;
        std::vector<MidiInstrumentKeys> needs;
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(s_pinMutex);
            if (s_pinningJob != job) return;  // the run ended meanwhile
            wanted = WantedLocked();
            needs = NeedsLocked();
            seen = s_songsChanged;
        }
        if (synth != nullptr) {
            CoverSongs(synth, needs, wanted, &pinned, nullptr);
            Pin(synth, wanted, &pinned);
        }
        std::lock_guard<std::mutex> guard(s_pinMutex);
        if (s_pinningJob != job) return;
        if (seen == s_songsChanged) {
            s_pinningJob = nullptr;
            s_pinSynth = synth;
            s_pinned = std::move(pinned);
            return;
        }
    }
}

// The frame thread, after a song came or went. True when it let go of anything.
bool PinOnFrameThread() {
    std::vector<MidiInstrument> wanted;
    std::vector<MidiInstrumentKeys> needs;
    fluid_synth_t* synth;
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        if (s_pinningJob != nullptr || s_pinSynth == nullptr) return false;
        wanted = WantedLocked();
        needs = NeedsLocked();
        synth = s_pinSynth;
    }
    BackendAudioLock();
    const uint64_t rendered = s_framesRendered;
    BackendAudioUnlock();
    ReleaseRetired(synth, &s_pinned, rendered);
    CoverSongs(synth, needs, wanted, &s_pinned, &rendered);
    return Pin(synth, wanted, &s_pinned);
}

void LoadInBackground(std::shared_ptr<LoadJob> job) {
    if (void (*hook)() = g_soundfontLoadHook.load(); hook != nullptr) hook();
    // The view holds what the songs already in the slots play (any loaded meanwhile are
    // brought in by PinOnLoader).
    std::vector<MidiInstrumentKeys> needs;
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        needs = NeedsLocked();
    }
    const char* chosen = job->chosen.empty() ? nullptr : job->chosen.c_str();
    bool loaded = chosen != nullptr && LoadSoundfont(job->synth, chosen, needs);
    if (!loaded && chosen != nullptr) {
        std::fprintf(stderr, "zebun: soundfont %s could not be loaded; trying the default\n",
                     chosen);
    }
    for (const char* path : s_defaultSoundfonts) {
        if (loaded) break;
        loaded = LoadSoundfont(job->synth, path, needs);
    }
    if (!loaded) {
        SayNoSoundfont();
        delete_fluid_synth(job->synth);
        delete_fluid_settings(job->settings);
        job->synth = nullptr;
        job->settings = nullptr;
    }
    PinOnLoader(job.get(), job->synth);
    // The whole font's tables, read to pick out the view, went back to the heap in pieces.
    malloc_trim(0);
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

void StartSequencer(const Segment* segment) {
    s_seq = Sequencer{};
    // Only a song read at load has a division and its tracks; anything else stays silent.
    const MidiSong& song = segment->song;
    if (song.division <= 0 || song.trackEnds.size() > size_t(MIDI_MAX_TRACKS)) return;
    s_seq.segment = segment;
    s_seq.loopsLeft = segment->looping ? -1 : 1;
    s_seq.playing = true;
    s_seq.msPerTick = 4.0f;
}

uint64_t MsecAt(uint64_t frames) { return uint64_t(1000.0 * double(frames) / double(MIXER_RATE)); }

int32_t TicksAt(uint64_t msec) {
    const double ticks = double(msec - s_seq.startMsec) / double(s_seq.msPerTick) + 0.5;
    const double most = double(INT32_MAX - s_seq.startTicks);  // past any song's last tick
    return s_seq.startTicks + int32_t(ticks < most ? ticks : most);
}

void SetTempo(uint32_t usPerQuarter) {
    s_seq.msPerTick = float(usPerQuarter) / float(s_seq.segment->song.division) / 1000.0f;
    s_seq.startMsec = s_seq.curMsec;
    s_seq.startTicks = s_seq.curTicks;
}

// The song from its start at this block; false once it has played its last time.
bool Restart(uint64_t msec) {
    if (s_seq.started && s_seq.loopsLeft == 0) return false;
    if (s_seq.loopsLeft > 0) s_seq.loopsLeft--;
    s_seq.started = true;
    SetTempo(500000);  // 120 beats a minute until the song says otherwise
    s_seq.startMsec = s_seq.curMsec = msec;
    s_seq.startTicks = s_seq.curTicks = 0;
    const MidiSong& song = s_seq.segment->song;
    s_seq.tracks = int32_t(song.trackEnds.size());
    for (int32_t t = 0; t < s_seq.tracks; t++) {
        s_seq.next[t] = t == 0 ? 0 : song.trackEnds[size_t(t) - 1];
    }
    return true;
}

void Send(const MidiEvent& e) {
    fluid_synth_t* synth = s_synth;
    switch (e.kind) {
        case MIDI_NOTE_OFF:
            fluid_synth_noteoff(synth, e.channel, e.data1);
            break;
        case MIDI_NOTE_ON:
            fluid_synth_noteon(synth, e.channel, e.data1, e.data2);
            break;
        case MIDI_KEY_PRESSURE:
            fluid_synth_key_pressure(synth, e.channel, e.data1, e.data2);
            break;
        case MIDI_CONTROL:
            fluid_synth_cc(synth, e.channel, e.data1, e.data2);
            break;
        case MIDI_PROGRAM:
            fluid_synth_program_change(synth, e.channel, e.data1);
            break;
        case MIDI_CHANNEL_PRESSURE:
            fluid_synth_channel_pressure(synth, e.channel, e.data1);
            break;
        case MIDI_PITCH_BEND:
            fluid_synth_pitch_bend(synth, e.channel, int(e.value));
            break;
        case MIDI_SYSEX: {
            const char* data = reinterpret_cast<const char*>(s_seq.segment->midi.data()) + e.offset;
            fluid_synth_sysex(synth, data, int(e.value), nullptr, nullptr, nullptr, 0);
            break;
        }
        case MIDI_TEMPO:
            SetTempo(e.value);
            break;
        default:
            break;  // text and the end of a track: nothing to play
    }
}

// The earliest tick any track waits for; INT64_MAX when every track has ended.
int64_t NextTick() {
    const MidiSong& song = s_seq.segment->song;
    int64_t next = INT64_MAX;
    for (int32_t t = 0; t < s_seq.tracks; t++) {
        const uint32_t i = s_seq.next[t];
        if (i < song.trackEnds[size_t(t)] && song.events[i].tick < next) next = song.events[i].tick;
    }
    return next;
}

// How many of the next `most` steps would do nothing at all, so that the blocks before
// them may be rendered in one call.
int32_t QuietSteps(int32_t most) {
    if (s_seq.segment == nullptr || !s_seq.playing) return most;
    if (!s_seq.started) return 0;
    const int64_t next = NextTick();
    if (next == INT64_MAX) return 0;  // the end of the song: it starts over or stops
    for (int32_t k = 0; k < most; k++) {
        if (TicksAt(MsecAt(s_seq.frames + uint64_t(k) * BLOCK)) >= next) return k;
    }
    return most;
}

// The player's step for the block just rendered.
void Step() {
    if (s_seq.segment == nullptr || !s_seq.playing) return;
    const uint64_t msec = MsecAt(s_seq.frames);
    s_seq.frames += BLOCK;
    const MidiSong& song = s_seq.segment->song;
    // Songs that last no time are refused at load; even so, one restart a block at most.
    bool restart = !s_seq.started;
    for (int32_t pass = 0; pass < 2; pass++) {
        if (restart && !Restart(msec)) {
            s_seq.playing = false;
            return;
        }
        s_seq.curMsec = msec;
        s_seq.curTicks = TicksAt(msec);
        const int64_t now = s_seq.curTicks;  // a tempo change moves the clock from the next block
        bool playing = false;
        for (int32_t t = 0; t < s_seq.tracks; t++) {
            uint32_t& i = s_seq.next[t];
            const uint32_t end = song.trackEnds[size_t(t)];
            for (; i < end && song.events[i].tick <= now; i++) Send(song.events[i]);
            playing = playing || i < end;
        }
        if (playing) return;
        restart = true;
    }
}

// Takes a finished load into use, with the silence it missed, and starts the song asked for
// meanwhile. Lock held (or no device): runs in the mixer, so nothing here waits.
bool CatchUpLocked(int32_t more, int64_t most);

void AdoptLocked() {
    if (g_synthHoldLoad || s_synth != nullptr || !Loading() ||
        !s_job->done.load(std::memory_order_acquire)) {
        return;
    }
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
    s_synth = synth;
    s_skippedFrames = 0;
    s_catchUp = frames;
    if (frames <= CATCH_UP_AT_ONCE) CatchUpLocked(0, frames);
}

// Makes up at most `most` frames of the silence owed, `more` frames of this mix among it;
// once all is made up, starts the song asked for meanwhile. True when nothing is owed.
bool CatchUpLocked(int32_t more, int64_t most) {
    if (s_catchUp == 0) return true;
    s_catchUp += more;
    int64_t frames = s_catchUp < most ? s_catchUp : most;
    s_catchUp -= frames;
    while (frames > 0) {
        const int32_t n = frames < 512 ? static_cast<int32_t>(frames) : 512;
        SynthRender(s_scratch[0], s_scratch[1], n);
        frames -= n;
    }
    if (s_catchUp > 0) return false;
    if (s_pending != nullptr) {
        ResetSynth(s_synth);  // as a song started on a synth already there finds it
        StartSequencer(s_pending);
        s_pending = nullptr;
    }
    return true;
}

int NoEvent(void*, fluid_midi_event_t*) { return FLUID_OK; }

}  // namespace

// Starts the load and returns at once; what it finds is adopted at the next mix, the next
// song, or the first question about it.
void SynthStartLoad() {
    // A synth only comes of a load tried; the mixer may be adopting it now, so it is not read
    // here without the lock.
    if (s_tried) return;
    s_tried = true;

    // Information and debug chatter stays quiet; warnings and errors still reach stderr.
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);

    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr) return;
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    // Pinning the soundfont in memory fails for most users (a warning at every start).
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // The music at well under half the cost, chosen by ear and by renders compared side by
    // side: at most 64 voices (the busiest pieces reach 130 to 200, most of them notes dying
    // away, which the cap cuts short first) and linear interpolation (the top octaves about
    // 0.1 to 0.3 dB quieter). Every band of every piece stays within 0.3 dB; reverb and chorus,
    // which the scores use, stay. One thread: the synth renders inside the audio callback.
    fluid_settings_setint(settings, "synth.polyphony", 64);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // Samples are read as instruments are chosen (see Pin): the same samples, a fifth of the
    // memory.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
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
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        s_pinningJob = job.get();  // before the thread looks
        s_pinSynth = nullptr;
        s_pinned = Pinned{};
    }
    try {
        std::thread(LoadInBackground, job).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> guard(s_pinMutex);
            s_pinningJob = nullptr;
        }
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
    if (s_synth != nullptr) {
        // While the silence is made up, this mix's frames are among it.
        if (s_catchUp == 0) return 1;
        CatchUpLocked(frames, frames * CATCH_UP_RATE);
        return 0;
    }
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
    if (s_synth != nullptr && s_catchUp == 0) {
        StartSequencer(segment);
    } else if (s_synth != nullptr || Loading()) {
        s_pending = segment;
    }
}

void SynthStopSong() {
    s_pending = nullptr;
    AdoptLocked();
    s_seq = Sequencer{};
    if (s_synth != nullptr) ResetSynth(s_synth);
}

uint32_t SynthViewSamples() {
    std::lock_guard<std::mutex> guard(s_viewMutex);
    return s_view != nullptr ? s_view->samples[1] : 0;
}

bool g_synthHoldLoad = false;
uint64_t SynthFramesRendered() { return s_framesRendered; }

void SynthRender(float* left, float* right, int32_t frames) {
    s_framesRendered += static_cast<uint64_t>(frames);
    while (frames > 0) {
        int32_t n = frames < s_blockLeft ? frames : s_blockLeft;
        int32_t blocks = 0;
        if (n == 0) {
            // As many new blocks as are wanted, up to the first one the sequencer acts after:
            // rendering them in one call sounds the same as one at a time.
            const int32_t wanted = (frames + BLOCK - 1) / BLOCK;
            blocks = 1 + QuietSteps(wanted - 1);
            n = blocks * BLOCK < frames ? blocks * BLOCK : frames;
            s_blockLeft = blocks * BLOCK;
        }
        fluid_synth_write_float(s_synth, n, left, 0, 1, right, 0, 1);
        s_blockLeft -= n;
        if (blocks > 0) {
            if (s_seq.segment != nullptr && s_seq.playing)
                s_seq.frames += uint64_t(blocks - 1) * BLOCK;
            Step();
        }
        left += n;
        right += n;
        frames -= n;
    }
}

void SynthKeepInstruments(const Segment* segment) {
    if (segment == nullptr || !segment->isMidi) return;
    SongWants song{segment, {}, {}};
    SongInstrumentKeys(segment->song, &song.keys);
    for (const MidiInstrumentKeys& k : song.keys) song.instruments.push_back(k.instrument);
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        s_songs.push_back(std::move(song));
        s_songsChanged++;
    }
    PinOnFrameThread();
}

void SynthDropInstruments(const Segment* segment) {
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        for (size_t i = 0; i < s_songs.size(); i++) {
            if (s_songs[i].segment != segment) continue;
            s_songs.erase(s_songs.begin() + long(i));
            s_songsChanged++;
            found = true;
            break;
        }
    }
    // The samples go back to the heap in pieces, most of which would stay resident (25 MB
    // after a game): trimming hands their pages back.
    if (found && PinOnFrameThread()) malloc_trim(0);
}

void SynthShutdown() {
    {
        std::lock_guard<std::mutex> guard(s_pinMutex);
        s_pinningJob = nullptr;
        s_pinSynth = nullptr;
        s_pinned = Pinned{};
    }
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
    s_seq = Sequencer{};
    s_blockLeft = 0;
    if (s_synth != nullptr) delete_fluid_synth(s_synth);
    SetView("", nullptr);
    if (s_settings != nullptr) delete_fluid_settings(s_settings);
    if (s_probe != nullptr) delete_fluid_synth(s_probe);
    if (s_probeSettings != nullptr) delete_fluid_settings(s_probeSettings);
    s_synth = nullptr;
    s_catchUp = 0;
    s_settings = nullptr;
    s_probe = nullptr;
    s_probeSettings = nullptr;
    s_job.reset();
    s_pending = nullptr;
    s_skippedFrames = 0;
    s_tried = false;
    s_gaveUpWaiting = false;
}
