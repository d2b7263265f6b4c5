// A view of a SoundFont 2 file that holds only what the game's songs can play: the presets
// their program changes can select, and in those only the zones of the keys they play (every
// velocity layer kept), with the samples those zones use. The view is the original's bytes up
// to its preset tables, so every sample is read from where it always was; only the tables
// are new, and they are small. FluidSynth builds its tables, and reads its samples, for what
// the view holds: a fraction of a General MIDI font.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/midi.h"

struct SoundfontTrim {
    uint64_t fileSize = 0;          // the original's
    uint64_t pdtaAt = 0;            // where its preset tables start; the bytes before are its own
    uint32_t riffSize = 0;          // the view's RIFF chunk size
    std::vector<uint8_t> pdta;      // the view's preset tables, list header included
    std::vector<uint32_t> presets;  // every preset of the original, bank << 16 | program
    // The presets kept (as program changes find them), with the keys kept for each.
    std::vector<std::pair<uint32_t, std::bitset<128>>> kept;
    uint32_t zones[2] = {0, 0};        // instrument zones with a sample: the original's, the view's
    uint32_t samples[2] = {0, 0};      // samples: the original's, the view's
    uint64_t sampleBytes[2] = {0, 0};  // their data, as FluidSynth reads it
    uint64_t Size() const { return pdtaAt + pdta.size(); }
};

// Reads `count` bytes of the original at `offset`; false when it cannot.
using SoundfontReader = std::function<bool(uint64_t offset, void* buffer, size_t count)>;

// 1 when the file is a SoundFont 2 laid out as FluidSynth reads it (RIFF sfbk: INFO, sdta,
// pdta) whose tables add up, and *trim is its view for these needs; else 0 with *reason set
// (load the file whole then). Nothing in the file is trusted: every count and index is
// checked against what was read.
int32_t TrimSoundfont(const SoundfontReader& read, uint64_t fileSize,
                      const std::vector<MidiInstrumentKeys>& needs, SoundfontTrim* trim,
                      const char** reason);

// True when the view keeps every note these needs can play.
bool TrimCovers(const SoundfontTrim& trim, const std::vector<MidiInstrumentKeys>& needs);

// The view's bytes: `count` of them from `offset`, the original's read through `read`.
bool ReadTrimmed(const SoundfontTrim& trim, const SoundfontReader& read, uint64_t offset,
                 void* buffer, size_t count);
