/*
 * Collects timed MIDI events per track in the order callers add them, then turns them into the
 * bytes of a complete file in one pass. Text is passed on as a meta event, and a meta event goes
 * through SmfAddEvent, which numbers it. SmfSerialise sorts a copy of each track by tick, rank and
 * serial, so events may be added in any time order and the tracks stay unchanged.
 */
#include "smf.h"

#include <algorithm>

namespace {

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Seven bits per byte, high group first, the top bit set on all but the last byte. The groups are
// found low first, hence the buffer and the backward copy: 480 gives 0x60, then 0x83, and is
// written 83 60.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = uint8_t(v & 0x7F);
    while (v >>= 7) buffer[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(buffer[--n]);
}

}  // namespace

void SmfAddEvent(SmfTrack& track, uint32_t tick, int32_t rank, std::vector<uint8_t> bytes) {
    int32_t serial = int32_t(track.events.size());
    track.events.push_back({tick, rank, serial, std::move(bytes)});
}

void SmfAddMeta(SmfTrack& track, uint32_t tick, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {0xFF, type};
    PutVarLen(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    SmfAddEvent(track, tick, SMF_RANK_CONTROL, std::move(bytes));
}

void SmfAddText(SmfTrack& track, uint32_t tick, uint8_t type, const std::string& text) {
    SmfAddMeta(track, tick, type, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> SmfSerialise(const SmfFile& file, uint32_t endTick) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    PutBig32(out, 6);
    out.push_back(0);
    out.push_back(1);  // format 1: simultaneous tracks, the first holds the tempo map
    out.push_back(uint8_t(file.tracks.size() >> 8));
    out.push_back(uint8_t(file.tracks.size()));
    out.push_back(uint8_t(file.division >> 8));
    out.push_back(uint8_t(file.division));
    for (const SmfTrack& track : file.tracks) {
        std::vector<SmfEvent> events = track.events;
        std::sort(events.begin(), events.end(), [](const SmfEvent& a, const SmfEvent& b) {
            if (a.tick != b.tick) return a.tick < b.tick;
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.serial < b.serial;
        });
        std::vector<uint8_t> body;
        uint32_t now = 0;
        for (const SmfEvent& event : events) {
            // Events past endTick are pulled back to it, not dropped, so a late note-off is still
            // written. With the sort this keeps tick - now from wrapping below zero.
            uint32_t tick = std::min(event.tick, endTick);
            PutVarLen(body, tick - now);
            now = tick;
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
        }
        PutVarLen(body, endTick - now);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The length precedes the data, so the body is built apart first.
        PutBig32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}
