// Our own reader for Standard MIDI files: every file is checked here, and the events of a
// good one read, once, when it is loaded; our sequencer plays them. The checks are those of
// FluidSynth's own reader and stricter (LoadSegment still has FluidSynth load each file), so
// that a file plays as it did through FluidSynth's player, and a song that would last no time
// never reaches the music.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t MIDI_MAX_FILE_SIZE = 4u << 20;
// FluidSynth reads the low byte of the track count as a signed char: from 128 tracks on it
// loads no song at all.
// MENDED: songs FluidSynth cannot play (docs/FAITHFUL.md)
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

// The events FluidSynth's player keeps from a file, in its order: tracks one after another,
// each in file order. Meta events other than these and empty sysex are dropped.
enum MidiEventKind : uint8_t {
    MIDI_NOTE_OFF,
    MIDI_NOTE_ON,
    MIDI_KEY_PRESSURE,
    MIDI_CONTROL,
    MIDI_PROGRAM,
    MIDI_CHANNEL_PRESSURE,
    MIDI_PITCH_BEND,
    MIDI_SYSEX,  // offset and length of the data in the file, without F0 or a final F7
    MIDI_TEMPO,  // value: microseconds a quarter note
    MIDI_TEXT,   // text and lyrics: nothing to play, but the track lasts until them
    MIDI_END_OF_TRACK,
};

struct MidiEvent {
    uint32_t tick;    // from the start of its track
    uint32_t value;   // tempo, 14-bit pitch bend, or sysex length
    uint32_t offset;  // sysex: where its data starts in the file
    uint8_t kind;
    uint8_t channel;
    uint8_t data1;  // key, controller, program or pressure
    uint8_t data2;  // velocity, value or pressure
};

struct MidiSong {
    int32_t division = 0;
    std::vector<MidiEvent> events;
    std::vector<uint32_t> trackEnds;  // track t holds events [trackEnds[t-1], trackEnds[t])
};

// 1 when the file is a well-formed format 0/1 file that plays for a positive time of at
// most 30 minutes; else 0 with *reason set to a short English explanation. With a song,
// also fills it with the file's events (left empty on a refusal).
int32_t ValidateMidi(const uint8_t* data, size_t size, MidiInfo* info, const char** reason,
                     MidiSong* song = nullptr);

// An instrument a song may select: a bank and program as FluidSynth looks them up, melodic or
// drums (which FluidSynth takes from bank 128 whatever the bank select said).
struct MidiInstrument {
    uint16_t bank;
    uint8_t program;
    uint8_t drum;
};

// Every instrument the song can select through FluidSynth (with its default bank style, and
// whatever a sysex could switch to), each once.
void SongInstruments(const MidiSong& song, std::vector<MidiInstrument>* out);

// The same instruments, each with every key a note of the song can start on it (on any channel
// that can select it): the samples a soundfont must keep for the song to sound whole.
struct MidiInstrumentKeys {
    MidiInstrument instrument;
    std::bitset<128> keys;
};
void SongInstrumentKeys(const MidiSong& song, std::vector<MidiInstrumentKeys>* out);
