// Standard MIDI file writing: timed events per track, serialised as format 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SmfEvent {
    uint32_t tick;
    int32_t rank;    // order among events of the same tick: offs, then controls, then ons
    int32_t serial;  // insertion order, keeps the sort stable and the output reproducible
    std::vector<uint8_t> bytes;  // status and data, or 0xFF type data for a meta event
};

struct SmfTrack {
    std::vector<SmfEvent> events;
};

struct SmfFile {
    uint16_t division = 480;  // ticks per quarter note
    std::vector<SmfTrack> tracks;
};

constexpr int32_t SMF_RANK_OFF = 0;
constexpr int32_t SMF_RANK_CONTROL = 1;
constexpr int32_t SMF_RANK_ON = 2;

void SmfAddEvent(SmfTrack& track, uint32_t tick, int32_t rank, std::vector<uint8_t> bytes);
void SmfAddMeta(SmfTrack& track, uint32_t tick, uint8_t type, const std::vector<uint8_t>& data);
void SmfAddText(SmfTrack& track, uint32_t tick, uint8_t type, const std::string& text);
// Serialises the file; every track gets its end-of-track at endTick.
std::vector<uint8_t> SmfSerialise(const SmfFile& file, uint32_t endTick);
