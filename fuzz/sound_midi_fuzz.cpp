// Whatever the game accepts as music must play through FluidSynth's endlessly looping player
// without spinning or crashing: a hang here is the audio thread freezing in the game. The
// synth is set up as the game sets it up (the player's clock is the samples rendered), with
// the General MIDI soundfont when one is installed, so notes really sound.
//
// An input that starts with 'M' is a MIDI file as it stands. Any other input describes one,
// so that the shapes a byte-level mutation rarely reaches come often: many tracks (past 127,
// 255, 256), empty ones, and long ones made of a repeated stretch of events.
#include <fluidsynth.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/midi.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"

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

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Description: format, track count (16 bits), division (16 bits); then per track a flags
// byte (bit 0: end with an end-of-track event, bit 1: a length field off by the next byte),
// a repeat count, a length and that many bytes of events, repeated. Tracks the input does
// not cover are empty.
std::vector<uint8_t> BuildMidi(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    size_t at = 0;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint32_t format = next() % 3;
    uint32_t tracks = next();
    tracks = (tracks << 8 | next()) % 600;
    const uint32_t division = static_cast<uint32_t>(next()) << 8 | next();
    file.insert(file.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    Put16(file, format);
    Put16(file, tracks);
    Put16(file, division);
    for (uint32_t t = 0; t < tracks; t++) {
        std::vector<uint8_t> events;
        uint8_t flags = 0;
        if (at < size) {
            flags = next();
            const uint32_t repeats = 1 + next() % 64;
            const size_t length = next();
            const size_t start = at < size ? at : size;
            const size_t end = start + length < size ? start + length : size;
            at = end;
            for (uint32_t r = 0; r < repeats; r++)
                events.insert(events.end(), data + start, data + end);
            if (flags & 1) events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
        }
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        int32_t skew = (flags & 2) ? static_cast<int8_t>(next()) : 0;
        Put32(file, static_cast<uint32_t>(static_cast<int64_t>(events.size()) + skew));
        file.insert(file.end(), events.begin(), events.end());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> built;
    if (size == 0) return 0;
    if (data[0] != 'M') {
        built = BuildMidi(data, size);
        data = built.data();
        size = built.size();
    }
    MidiInfo info;
    const char* reason;
    if (!ValidateMidi(data, size, &info, &reason)) return 0;
    // The game's last test before a song may loop: FluidSynth's own load.
    if (!SynthSongLoads(data, size)) return 0;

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
