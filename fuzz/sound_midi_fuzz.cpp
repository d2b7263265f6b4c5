// Whatever the game accepts as music must play, looping, through the game's own sequencer
// without spinning or crashing (a hang here is the audio thread freezing in the game), and
// the events read from it must lie inside the file and the song. The synth is the game's,
// with the General MIDI soundfont when one is installed, so notes really sound; FluidSynth's
// own player, still the last check at load, must load every such file.
//
// An input that starts with 'M' is a MIDI file as it stands. Any other input describes one,
// so that the shapes a byte-level mutation rarely reaches come often: many tracks (past 127,
// 255, 256), empty ones, and long ones made of a repeated stretch of events.
#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/midi.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"

namespace {

bool StartSynth() {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; level++) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    return SynthEnsure() != 0;
}

// Every event inside the file, every track's events in order and within the song's length.
void CheckSong(size_t size, const MidiInfo& info, const MidiSong& song) {
    if (song.division != info.division || song.trackEnds.size() != size_t(info.tracks)) {
        __builtin_trap();
    }
    uint32_t begin = 0;
    for (const uint32_t end : song.trackEnds) {
        if (end < begin || end > song.events.size()) __builtin_trap();
        for (uint32_t i = begin; i < end; i++) {
            const MidiEvent& e = song.events[i];
            if (e.tick > info.ticks || (i > begin && e.tick < song.events[i - 1].tick)) {
                __builtin_trap();
            }
            if (e.kind == MIDI_SYSEX && (e.offset > size || e.value > size - e.offset)) {
                __builtin_trap();
            }
            if (e.kind > MIDI_END_OF_TRACK || e.channel > 15 || e.data1 > 127 || e.data2 > 127) {
                __builtin_trap();
            }
        }
        begin = end;
    }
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
    static Segment segment;
    MidiInfo info;
    const char* reason;
    if (!ValidateMidi(data, size, &info, &reason, &segment.song)) {
        if (!segment.song.events.empty() || !segment.song.trackEnds.empty()) __builtin_trap();
        return 0;
    }
    CheckSong(size, info, segment.song);
    // What LoadSegment asks of every song too: FluidSynth's own load.
    if (!SynthSongLoads(data, size)) return 0;

    static const bool synth = StartSynth();
    if (!synth) return 0;
    segment.midi.assign(data, data + size);
    segment.isMidi = 1;
    segment.looping = 1;
    SynthStartSong(&segment);
    // About a second of sound in odd slices: short songs loop in it.
    static float left[1024], right[1024];
    for (int32_t slice = 0; slice < 48; slice++) SynthRender(left, right, 600 + slice * 7);
    SynthStopSong();
    return 0;
}
