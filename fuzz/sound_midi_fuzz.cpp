// Whatever ValidateMidi accepts must play through FluidSynth's endlessly looping player
// without spinning or crashing: a hang here is the audio thread freezing in the game. The
// synth is set up as the game sets it up (the player's clock is the samples rendered), with
// the General MIDI soundfont when one is installed, so notes really sound.
#include <fluidsynth.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/midi.h"
#include "platform/sound.h"

namespace {

fluid_synth_t* MakeSynth() {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; level++) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", MIXER_RATE);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const char* chosen = std::getenv("ZEBUN_SOUNDFONT");
    const char* font =
        chosen != nullptr && chosen[0] != '\0' ? chosen : "/usr/share/sounds/sf2/default-GM.sf2";
    if (access(font, R_OK) == 0) fluid_synth_sfload(synth, font, 1);
    return synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiInfo info;
    const char* reason;
    if (!ValidateMidi(data, size, &info, &reason)) return 0;

    static fluid_synth_t* synth = MakeSynth();
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, data, size);
    fluid_player_set_loop(player, -1);
    fluid_player_play(player);
    // About a second of sound in the game's block size: short songs loop in it.
    static float left[1024], right[1024];
    for (int block = 0; block < 48; block++) {
        fluid_synth_write_float(synth, 1024, left, 0, 1, right, 0, 1);
    }
    if (fluid_player_get_total_ticks(player) <= 0) __builtin_trap();  // it saw no song
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
    fluid_synth_all_sounds_off(synth, -1);
    return 0;
}
