// The instruments a song can ask FluidSynth for, and the keys it can play on each, read from
// its events: what the soundfont must hold in memory before the song plays.
#include <algorithm>
#include <bitset>
#include <cstdint>

#include "platform/midi.h"

namespace {

constexpr int32_t CHANNELS = 16;
constexpr int32_t DRUM_CHANNEL = 9;
constexpr uint16_t DRUM_BANK = 128;

bool SameInstrument(const MidiInstrument& a, const MidiInstrument& b) {
    return a.bank == b.bank && a.program == b.program && a.drum == b.drum;
}

bool Before(const MidiInstrument& a, const MidiInstrument& b) {
    if (a.drum != b.drum) return a.drum < b.drum;
    if (a.bank != b.bank) return a.bank < b.bank;
    return a.program < b.program;
}

}  // namespace

void SongInstrumentKeys(const MidiSong& song, std::vector<MidiInstrumentKeys>* out) {
    out->clear();
    std::bitset<128> programs[CHANNELS];
    std::bitset<128> banks[CHANNELS];
    std::bitset<128> keys[CHANNELS];
    uint32_t firstProgram[CHANNELS];
    for (int32_t c = 0; c < CHANNELS; c++) {
        banks[c].set(0);
        firstProgram[c] = UINT32_MAX;
    }
    bool sysex = false;
    uint32_t fastest = 500000;  // microseconds a quarter: the default tempo
    for (const MidiEvent& e : song.events) {
        if (e.kind == MIDI_SYSEX) sysex = true;
        if (e.kind == MIDI_TEMPO && e.value > 0 && e.value < fastest) fastest = e.value;
        if (e.channel >= CHANNELS) continue;
        if (e.kind == MIDI_PROGRAM) {
            programs[e.channel].set(e.data1 & 0x7F);
            firstProgram[e.channel] = std::min(firstProgram[e.channel], e.tick);
        }
        // FluidSynth's default style reads the bank from controller 0 alone; XG, which a sysex
        // can switch on, from controller 32.
        if (e.kind == MIDI_CONTROL && (e.data1 == 0 || e.data1 == 32)) {
            banks[e.channel].set(e.data2 & 0x7F);
        }
        // A note-on at velocity 0 is a note-off to FluidSynth.
        if (e.kind == MIDI_NOTE_ON && e.data2 != 0) keys[e.channel].set(e.data1 & 0x7F);
    }
    // Every song starts on a reset synth: program 0 of bank 0 on every channel (the drum bank
    // on channel 10) until the channel's first program change. That change comes before the
    // notes after it on its own track; the sequencer sends a block's events track after track,
    // so a note of another track comes after it only from a later block: 5 ms later is sure.
    // (On a loop the channel keeps the program it ended with, which is among its changes.)
    const uint64_t margin = 1 + 5000ull * uint64_t(song.division > 0 ? song.division : 0) / fastest;
    std::bitset<128> early[CHANNELS];
    uint32_t begin = 0;
    for (uint32_t end : song.trackEnds) {
        bool changed[CHANNELS] = {};
        for (uint32_t i = begin; i < end && i < song.events.size(); i++) {
            const MidiEvent& e = song.events[i];
            if (e.channel >= CHANNELS) continue;
            if (e.kind == MIDI_PROGRAM) changed[e.channel] = true;
            if (e.kind != MIDI_NOTE_ON || e.data2 == 0 || changed[e.channel]) continue;
            if (uint64_t(firstProgram[e.channel]) + margin >= uint64_t(e.tick)) {
                early[e.channel].set(e.data1 & 0x7F);
            }
        }
        begin = end;
    }
    for (int32_t c = 0; c < CHANNELS; c++) {
        // A sysex can also retune a channel, and FluidSynth picks the samples of a retuned
        // key by its pitch: any key may then sound. It can reset the synth, too: then every
        // key is the reset's instrument's as well.
        if (sysex) {
            keys[c].set();
            early[c].set();
        }
        // It can also make any channel a drum channel, or channel 10 a melodic one.
        const bool melodic = c != DRUM_CHANNEL || sysex;
        const bool drums = c == DRUM_CHANNEL || sysex;
        if (drums) out->push_back({{DRUM_BANK, 0, 1}, early[c]});
        for (int32_t b = 0; b < 128 && melodic; b++) {
            if (banks[c].test(size_t(b))) out->push_back({{uint16_t(b), 0, 0}, early[c]});
        }
        for (int32_t p = 0; p < 128; p++) {
            if (!programs[c].test(size_t(p))) continue;
            if (drums) out->push_back({{DRUM_BANK, uint8_t(p), 1}, keys[c]});
            if (!melodic) continue;
            for (int32_t b = 0; b < 128; b++) {
                if (banks[c].test(size_t(b))) {
                    out->push_back({{uint16_t(b), uint8_t(p), 0}, keys[c]});
                }
            }
        }
    }
    std::sort(out->begin(), out->end(),
              [](const MidiInstrumentKeys& a, const MidiInstrumentKeys& b) {
                  return Before(a.instrument, b.instrument);
              });
    // One entry an instrument, with the keys of every channel that can select it.
    size_t kept = 0;
    for (size_t i = 0; i < out->size(); i++) {
        if (kept > 0 && SameInstrument((*out)[kept - 1].instrument, (*out)[i].instrument)) {
            (*out)[kept - 1].keys |= (*out)[i].keys;
        } else {
            (*out)[kept++] = (*out)[i];
        }
    }
    out->resize(kept);
}

void SongInstruments(const MidiSong& song, std::vector<MidiInstrument>* out) {
    std::vector<MidiInstrumentKeys> withKeys;
    SongInstrumentKeys(song, &withKeys);
    out->clear();
    for (const MidiInstrumentKeys& k : withKeys) out->push_back(k.instrument);
}
