// Standard MIDI file checks, stricter than FluidSynth's parser on purpose, with a reason for
// each refusal. FluidSynth's own load of the song (LoadSegment) is the last word.
#include "platform/midi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MIDI_MAX_TICKS = 0x7FFFFFFFu;  // FluidSynth keeps ticks in an int
constexpr uint32_t DEFAULT_TEMPO_US = 500000;     // 120 beats a minute until told otherwise

struct TempoChange {
    uint32_t tick;
    uint32_t usPerQuarter;
};

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t ReadBe16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// Variable-length quantity of at most four bytes inside [*p, end).
bool ReadVarLen(const uint8_t** p, const uint8_t* end, uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        if (*p >= end) return false;
        uint8_t c = *(*p)++;
        value = (value << 7) | (c & 0x7F);
        if ((c & 0x80) == 0) {
            *out = value;
            return true;
        }
    }
    return false;
}

// Walks one track's events. *lastTick is the tick of its last event that FluidSynth keeps:
// its player plays a track until that event, and meta events such as the time signature or
// a track name are dropped when it reads the file, so they do not make a song last.
// With `events`, also appends every event the player keeps; `file` is where the file starts.
bool CheckTrack(const uint8_t* file, const uint8_t* p, const uint8_t* end,
                std::vector<TempoChange>* tempos, std::vector<MidiEvent>* events,
                uint32_t* lastTick, const char** reason) {
    uint64_t tick = 0;
    uint8_t running = 0;  // cleared by meta and sysex events, as the standard says
    *lastTick = 0;
    while (p < end) {
        uint32_t delta;
        if (!ReadVarLen(&p, end, &delta)) {
            *reason = "bad delta time";
            return false;
        }
        tick += delta;
        if (tick > MIDI_MAX_TICKS) {
            *reason = "track too long in ticks";
            return false;
        }
        if (p >= end) {
            *reason = "event runs past the end of its track";
            return false;
        }
        uint8_t status = *p;
        if (status < 0x80) {
            if (running == 0) {
                *reason = "data byte without a running status";
                return false;
            }
            status = running;
        } else {
            p++;
        }
        if (status < 0xF0) {
            running = status;
            uint8_t kind = status & 0xF0;
            int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (end - p < dataBytes) {
                *reason = "event runs past the end of its track";
                return false;
            }
            for (int i = 0; i < dataBytes; i++) {
                if (p[i] & 0x80) {
                    *reason = "status byte inside a channel message";
                    return false;
                }
            }
            if (events != nullptr) {
                MidiEvent e{};
                e.tick = uint32_t(tick);
                e.kind = uint8_t(MIDI_NOTE_OFF + ((kind >> 4) - 8));
                e.channel = status & 0x0F;
                e.data1 = p[0];
                e.data2 = dataBytes == 2 ? p[1] : 0;
                if (kind == 0xE0) e.value = (uint32_t(p[1]) << 7) | p[0];
                events->push_back(e);
            }
            p += dataBytes;
        } else if (status == 0xF0) {
            running = 0;
            uint32_t length;
            if (!ReadVarLen(&p, end, &length) || length > uint32_t(end - p)) {
                *reason = "sysex runs past the end of its track";
                return false;
            }
            if (length > 0) {
                *lastTick = uint32_t(tick);
                if (events != nullptr) {
                    MidiEvent e{};
                    e.tick = uint32_t(tick);
                    e.kind = MIDI_SYSEX;
                    e.offset = uint32_t(p - file);
                    e.value = p[length - 1] == 0xF7 ? length - 1 : length;
                    events->push_back(e);
                }
            }
            p += length;
            continue;
        } else if (status == 0xFF) {
            running = 0;
            if (p >= end) {
                *reason = "meta event runs past the end of its track";
                return false;
            }
            uint8_t type = *p++;
            uint32_t length;
            if (!ReadVarLen(&p, end, &length) || length > uint32_t(end - p)) {
                *reason = "meta event runs past the end of its track";
                return false;
            }
            // Lengths FluidSynth insists on; a mismatch makes it reject the file.
            int32_t required = -1;
            if (type == 0x2F) required = 0;
            if (type == 0x51) required = 3;
            if (type == 0x54) required = 5;
            if (type == 0x58) required = 4;
            if (type == 0x59) required = 2;
            if (required >= 0 && length != uint32_t(required)) {
                *reason = "meta event of the wrong length";
                return false;
            }
            if (type == 0x51) {
                uint32_t tempo = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                if (tempo == 0) {
                    *reason = "tempo of zero";
                    return false;
                }
                tempos->push_back({uint32_t(tick), tempo});
            }
            if (type == 0x01 || type == 0x05 || type == 0x2F || type == 0x51) {
                *lastTick = uint32_t(tick);
                if (events != nullptr) {
                    MidiEvent e{};
                    e.tick = uint32_t(tick);
                    e.kind = type == 0x2F   ? MIDI_END_OF_TRACK
                             : type == 0x51 ? MIDI_TEMPO
                                            : MIDI_TEXT;
                    if (type == 0x51)
                        e.value = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                    events->push_back(e);
                }
            }
            p += length;
            if (type == 0x2F) return true;  // what follows the end of track is ignored
            continue;
        } else {
            // 0xF7 escapes and system messages have no place in a file; FluidSynth fails
            // on them.
            *reason = "system message in a track";
            return false;
        }
        *lastTick = uint32_t(tick);
    }
    return true;
}

}  // namespace

namespace {

int32_t Validate(const uint8_t* data, size_t size, MidiInfo* info, const char** reason,
                 MidiSong* song) {
    if (size > MIDI_MAX_FILE_SIZE) {
        *reason = "file too large";
        return 0;
    }
    if (size < 14 || data[0] != 'M' || data[1] != 'T' || data[2] != 'h' || data[3] != 'd') {
        *reason = "not a Standard MIDI file";
        return 0;
    }
    if (ReadBe32(data + 4) != 6) {
        *reason = "header length is not 6";
        return 0;
    }
    uint32_t format = ReadBe16(data + 8);
    uint32_t trackCount = ReadBe16(data + 10);
    uint32_t division = ReadBe16(data + 12);
    if (format > 1) {
        *reason = "format is neither 0 nor 1";
        return 0;
    }
    if (trackCount == 0 || (format == 0 && trackCount != 1) ||
        trackCount > uint32_t(MIDI_MAX_TRACKS)) {
        *reason = "bad track count";
        return 0;
    }
    if (division & 0x8000) {
        *reason = "SMPTE time division";
        return 0;
    }
    if (division == 0) {
        *reason = "time division of zero";
        return 0;
    }

    std::vector<TempoChange> tempos;
    uint32_t songTicks = 0;
    size_t pos = 14;
    for (uint32_t t = 0; t < trackCount; t++) {
        // The standard says to skip unknown chunks, but FluidSynth fails on them (it never
        // reads the next chunk's name), so only track chunks may come before the last track.
        if (size - pos < 8) {
            *reason = "fewer tracks than the header says";
            return 0;
        }
        const uint8_t* chunk = data + pos;
        uint32_t length = ReadBe32(chunk + 4);
        if (std::memcmp(chunk, "MTrk", 4) != 0) {
            *reason = "a chunk other than a track among the tracks";
            return 0;
        }
        if (length > size - pos - 8) {
            *reason = "track runs past the end of the file";
            return 0;
        }
        pos += 8 + size_t(length);
        uint32_t lastTick;
        if (!CheckTrack(data, chunk + 8, chunk + 8 + length, &tempos,
                        song != nullptr ? &song->events : nullptr, &lastTick, reason)) {
            return 0;
        }
        if (song != nullptr) song->trackEnds.push_back(uint32_t(song->events.size()));
        songTicks = std::max(songTicks, lastTick);
    }

    // Playing time: tempo changes from every track apply to the whole song.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    long double us = 0;
    uint32_t tick = 0;
    uint32_t tempo = DEFAULT_TEMPO_US;
    for (const TempoChange& change : tempos) {
        if (change.tick >= songTicks) break;
        us += (long double)(change.tick - tick) * tempo / division;
        tick = change.tick;
        tempo = change.usPerQuarter;
    }
    us += (long double)(songTicks - tick) * tempo / division;

    info->format = int32_t(format);
    info->tracks = int32_t(trackCount);
    info->division = int32_t(division);
    info->ticks = songTicks;
    info->lengthUs = us > (long double)MIDI_MAX_LENGTH_US ? MIDI_MAX_LENGTH_US + 1 : uint64_t(us);
    if (songTicks == 0 || info->lengthUs < MIDI_MIN_LENGTH_US) {
        *reason = "song plays for no time";
        return 0;
    }
    if (info->lengthUs > MIDI_MAX_LENGTH_US) {
        *reason = "song longer than 30 minutes";
        return 0;
    }
    if (song != nullptr) song->division = int32_t(division);
    return 1;
}

}  // namespace

int32_t ValidateMidi(const uint8_t* data, size_t size, MidiInfo* info, const char** reason,
                     MidiSong* song) {
    const char* unused;
    if (reason == nullptr) reason = &unused;
    *info = MidiInfo{};
    if (song != nullptr) *song = MidiSong{};
    const int32_t ok = Validate(data, size, info, reason, song);
    if (!ok && song != nullptr) *song = MidiSong{};
    return ok;
}
