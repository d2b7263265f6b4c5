// Whatever ValidateMidi accepts must play through FluidSynth's endlessly looping player
// without spinning: a hang here is the audio thread freezing in the game.
#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>

#include "platform/midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiInfo info;
    const char* reason;
    if (!ValidateMidi(data, size, &info, &reason)) return 0;

    // No soundfont is needed: the player's sequencing is what can hang.
    static fluid_synth_t* synth = [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; level++) {
            fluid_set_log_function(level, nullptr, nullptr);
        }
        return new_fluid_synth(new_fluid_settings());
    }();
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, data, size);
    fluid_player_set_loop(player, -1);
    fluid_player_play(player);
    static float left[64], right[64];
    for (int block = 0; block < 64; block++) {
        fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
    }
    if (fluid_player_get_total_ticks(player) <= 0) __builtin_trap();  // it saw no song
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
    return 0;
}
