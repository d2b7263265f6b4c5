// MIDI music through FluidSynth: one synth for the whole run (the soundfont is loaded once,
// at the first MIDI file) and one player for the song playing, rendered inside MixAudio.
#include <fluidsynth.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool LoadSoundfont(fluid_synth_t* synth, const char* path) {
    if (path == nullptr || path[0] == '\0' || access(path, R_OK) != 0) return false;
    return fluid_synth_sfload(synth, path, 1) != FLUID_FAILED;
}

}  // namespace

int32_t SynthEnsure() {
    if (s_synth != nullptr) return 1;
    if (s_tried) return 0;
    s_tried = true;

    // Information and debug chatter stays quiet; warnings and errors still reach stderr.
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);

    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr) return 0;
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    // The player's clock is the number of frames rendered, so it follows MixAudio exactly.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    // Pinning the soundfont in memory fails for most users (a warning at every start).
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        delete_fluid_settings(settings);
        std::fprintf(stderr, "zebun: the MIDI synthesizer could not start: music is silent\n");
        return 0;
    }

    const char* chosen = std::getenv("ZEBUN_SOUNDFONT");
    bool loaded = LoadSoundfont(synth, chosen);
    if (!loaded && chosen != nullptr && chosen[0] != '\0') {
        std::fprintf(stderr, "zebun: soundfont %s could not be loaded; trying the default\n",
                     chosen);
    }
    for (const char* path : s_defaultSoundfonts) {
        if (loaded) break;
        loaded = LoadSoundfont(synth, path);
    }
    if (!loaded) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        std::fprintf(stderr,
                     "zebun: no General MIDI soundfont (set ZEBUN_SOUNDFONT or install "
                     "fluid-soundfont-gm): music is silent\n");
        return 0;
    }

    BackendAudioLock();
    s_settings = settings;
    s_synth = synth;
    BackendAudioUnlock();
    return 1;
}

void SynthSetDefaultSoundfonts(const char* first, const char* second) {
    s_defaultSoundfonts[0] = first;
    s_defaultSoundfonts[1] = second;
}

int32_t SynthReady() { return s_synth != nullptr; }

void SynthStartSong(const Segment* segment) {
    SynthStopSong();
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
    if (s_player != nullptr) {
        delete_fluid_player(s_player);
        s_player = nullptr;
    }
    if (s_synth != nullptr) {
        // Leave no program, controller or reverb tail behind for the next song, then cut
        // every voice now (in the other order the reset lets the notes ring out).
        fluid_synth_system_reset(s_synth);
        fluid_synth_all_sounds_off(s_synth, -1);
    }
}

void SynthRender(float* left, float* right, int32_t frames) {
    fluid_synth_write_float(s_synth, frames, left, 0, 1, right, 0, 1);
}

void SynthShutdown() {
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
