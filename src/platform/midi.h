// Our own reader for Standard MIDI files: every file is checked here before FluidSynth
// sees it, because FluidSynth's looping player never returns from a file it rejects or
// from a song that lasts no time at all (LoadSegment then has FluidSynth itself load it).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MIDI_MAX_FILE_SIZE = 4u << 20;
// FluidSynth reads the low byte of the track count as a signed char: from 128 tracks on it
// loads no song at all.
constexpr int32_t MIDI_MAX_TRACKS = 127;
constexpr uint64_t MIDI_MAX_LENGTH_US = 30ull * 60 * 1000000;  // 30 minutes
constexpr uint64_t MIDI_MIN_LENGTH_US = 1000;  // the player's clock counts whole milliseconds

struct MidiInfo {
    int32_t format;     // 0 or 1
    int32_t tracks;     // MTrk chunks read
    int32_t division;   // ticks per quarter note
    uint32_t ticks;     // tick of the last event of the longest track
    uint64_t lengthUs;  // playing time through the tempo map
};

// 1 when the file is a well-formed format 0/1 file that plays for a positive time of at
// most 30 minutes; else 0 with *reason set to a short English explanation.
int32_t ValidateMidi(const uint8_t* data, size_t size, MidiInfo* info, const char** reason);
