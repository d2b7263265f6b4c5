// The MIDI reader: what it accepts, what it refuses (everything FluidSynth's looping player
// would spin on), the playing time it computes, and the events it reads for the sequencer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/midi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Numbers go out high byte first, as MIDI files store them: a division of 480 becomes 0x01, 0xE0.
// The length is only what the header claims; six bytes always follow it, so a caller that claims 7
// adds the seventh itself.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6) {
    return {'M',
            'T',
            'h',
            'd',
            uint8_t(length >> 24),
            uint8_t(length >> 16),
            uint8_t(length >> 8),
            uint8_t(length),
            uint8_t(format >> 8),
            uint8_t(format),
            uint8_t(tracks >> 8),
            uint8_t(tracks),
            uint8_t(division >> 8),
            uint8_t(division)};
}

// A negative `claimed` writes the true size of the body. Any other value is written as it stands,
// so a chunk can promise more than it holds: NOTE has 13 bytes, and a claim of 100 runs past the
// end of the file.
Bytes Chunk(const char* id, const Bytes& body, int32_t claimed = -1) {
    uint32_t n = claimed >= 0 ? uint32_t(claimed) : uint32_t(body.size());
    Bytes b;
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(id[i]));
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(n >> shift));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Joins the parts in order with nothing between them, so a file can be put together from sound and
// faulty pieces alike.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A quarter note at 480 ticks a quarter, then the end of the track.
const Bytes NOTE = {0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
const Bytes EOT = {0x00, 0xFF, 0x2F, 0x00};

// With 480 ticks a quarter and no tempo event, a quarter lasts MIDI's default 500000 us. NOTE
// therefore gives 480 ticks and half a second.
Bytes Song(const Bytes& track) { return Cat({Header(0, 1, 480), Chunk("MTrk", track)}); }

TEST(SoundMidi, AcceptsWellFormedFilesAndTimesThem) {
    // The delta 0x87 0x40 is 7 * 128 + 64 = 960 ticks. Paired with NOTE, which ends at 480, this
    // track is the longer one and decides the playing time: two quarters, 1000000 us.
    const Bytes tempoTrack = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // 500000 us
                              0x87, 0x40, 0xFF, 0x2F, 0x00};                // end at 960
    const Bytes runningStatus = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x40, 0x40,  // two notes on
                                 0x83, 0x60, 0x3C, 0x00, 0x00, 0x40, 0x00,  // off as velocity 0
                                 0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00};
    // The first 480 ticks run at the default 500000 us a quarter and the next 480 at 250000, so
    // the total is 750000 us. Using either tempo for the whole song would give 1000000 or 500000.
    const Bytes faster = {0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x51, 0x03,
                          0x03, 0xD0, 0x90,  // 250000 us from tick 480
                          0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    // The sysex length of 5 includes the closing F7. A reader that took it for 4 would meet F7
    // where the next delta belongs.
    const Bytes withSysex = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x83,
                             0x60, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    // The track simply stops after the note off at tick 480, and that last event sets the length.
    const Bytes noEndOfTrack = {0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00};

    struct Case {
        const char* name;
        Bytes file;
        uint32_t ticks;
        uint64_t lengthUs;
    } cases[] = {
        {"format 0", Song(NOTE), 480, 500000},
        {"format 1, tempo track",
         Cat({Header(1, 2, 480), Chunk("MTrk", tempoTrack), Chunk("MTrk", NOTE)}), 960, 1000000},
        {"running status", Song(runningStatus), 480, 500000},
        {"tempo change", Song(faster), 960, 750000},
        {"sysex", Song(withSysex), 480, 500000},
        {"chunks after the last track", Cat({Song(NOTE), Chunk("XFIH", {1, 2, 3})}), 480, 500000},
        {"no end-of-track event", Song(noEndOfTrack), 480, 500000},
        {"bytes after the end of track", Song(Cat({NOTE, {0x42, 0x42}})), 480, 500000},
        {"a trailing marker does not count",  // FluidSynth drops it when reading
         Song({0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x83, 0x60, 0xFF, 0x06, 0x00}),
         480, 500000},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no length or reason carries over from the one before.
        MidiInfo info;
        const char* reason = nullptr;
        ASSERT_EQ(ValidateMidi(c.file.data(), c.file.size(), &info, &reason), 1)
            << c.name << ": " << reason;
        EXPECT_EQ(info.ticks, c.ticks) << c.name;
        EXPECT_EQ(info.lengthUs, c.lengthUs) << c.name;
    }
}

TEST(SoundMidi, RefusesWhatCouldHangOrMisreadThePlayer) {
    Bytes notMidi = Song(NOTE);
    Bytes shortHeader = Header(0, 1, 480);
    // Ten bytes keep the id, the length and the format; the track count and the division are gone.
    shortHeader.resize(10);
    notMidi[0] = 'R';
    // The delta 0x81 0x00 is 128 ticks. With a division of 1 each tick is a whole quarter of
    // 16777215 us, so the song lasts about 2147 s, nearly 36 minutes.
    const Bytes longSong = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,  // 16.7 s a tick
                            0x81, 0x00, 0xFF, 0x2F, 0x00};             // 128 ticks
    // The names say what is wrong with each file. Some faults sit in a single byte: the division
    // 0xE728 has its top bit set, which marks SMPTE time instead of ticks a quarter, and the cut
    // meta event claims 0x10 bytes where one follows. The five-byte delta goes one past the four
    // that MIDI allows.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"not MThd", notMidi},
        {"short header", shortHeader},
        {"header length 7", Cat({Header(0, 1, 480, 7), Bytes{0}, Chunk("MTrk", NOTE)})},
        {"format 2", Cat({Header(2, 1, 480), Chunk("MTrk", NOTE)})},
        {"format 0 with two tracks",
         Cat({Header(0, 2, 480), Chunk("MTrk", NOTE), Chunk("MTrk", NOTE)})},
        {"no tracks", Header(1, 0, 480)},
        {"fewer tracks than declared", Cat({Header(1, 2, 480), Chunk("MTrk", NOTE)})},
        {"SMPTE division", Cat({Header(0, 1, 0xE728), Chunk("MTrk", NOTE)})},
        {"division zero", Cat({Header(0, 1, 0), Chunk("MTrk", NOTE)})},
        {"track past the end of the file", Cat({Header(0, 1, 480), Chunk("MTrk", NOTE, 100)})},
        {"unknown chunk among the tracks",  // FluidSynth fails on it
         Cat({Header(0, 1, 480), Chunk("XFIH", {1, 2, 3}), Chunk("MTrk", NOTE)})},
        {"garbage chunk id",
         Cat({Header(0, 1, 480), Chunk("\x01\x02\x03\x04", {}), Chunk("MTrk", NOTE)})},
        {"note cut by the track end", Song({0x00, 0x90, 0x3C})},
        {"meta longer than its track", Song({0x00, 0xFF, 0x01, 0x10, 0x41})},
        {"sysex longer than its track", Song({0x00, 0xF0, 0x10, 0x41, 0xF7})},
        {"data byte without status", Song({0x00, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"running status after a meta event",
         Song({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x83, 0x60, 0x3C, 0x00})},
        {"status byte as data", Song({0x00, 0x90, 0x3C, 0x90, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"tempo zero",
         Song({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"tempo of two bytes",
         Song({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"end of track with data", Song({0x83, 0x60, 0xFF, 0x2F, 0x01, 0x00})},
        {"five-byte delta", Song({0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00})},
        {"F7 escape", Song({0x00, 0xF7, 0x01, 0x7F, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"system message", Song({0x00, 0xF1, 0x01, 0x83, 0x60, 0xFF, 0x2F, 0x00})},
        {"zero length", Song({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"empty track only", Song({})},
        {"only events FluidSynth drops",
         Song({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x83, 0x60, 0xFF, 0x03, 0x00})},
        {"longer than 30 minutes", Cat({Header(0, 1, 1), Chunk("MTrk", longSong)})},
    };
    for (const Case& c : cases) {
        MidiInfo info;
        // Cleared for every case, so a reason left by an earlier refusal cannot pass for this
        // one's. Only its presence is checked, not its wording.
        const char* reason = nullptr;
        EXPECT_EQ(ValidateMidi(c.file.data(), c.file.size(), &info, &reason), 0) << c.name;
        EXPECT_NE(reason, nullptr) << c.name;
    }
}

// The events the sequencer plays: those FluidSynth's reader keeps, in its order, each
// track's apart, at its own tick; dropped meta events still move the ticks on.
TEST(SoundMidi, ReadsTheEventsThePlayerKeeps) {
    // Two meta events of the text family sit here on purpose: the name (type 3) is dropped, while
    // the plain text (type 1) is kept.
    const Bytes conductor = {0x00, 0xFF, 0x03, 0x02, 'T',  'n',         // name: dropped
                             0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us
                             0x83, 0x60, 0xFF, 0x01, 0x01, 'x',         // text at 480
                             0x00, 0xFF, 0x2F, 0x00};
    // The dropped time signature stands at tick 24, and the volume comes 8 ticks later. It lands
    // on 32 only if the dropped event's delta is still added; otherwise it would come out at 24.
    const Bytes voices = {0x00, 0xC3, 0x05,        // program 5, channel 3
                          0x10, 0x93, 0x3C, 0x40,  // note on at 16
                          0x00, 0x3E, 0x00,        // running status, velocity 0
                          0x08, 0xFF, 0x58, 0x04, 1,    2,    3,    4,  // time signature: dropped
                          0x08, 0xB3, 0x07, 0x64,                       // volume at 32
                          0x00, 0xE3, 0x01, 0x40,                       // bend 0x2001
                          0x00, 0xD3, 0x22, 0x00, 0xA3, 0x3C, 0x11, 0x00,
                          0xF0, 0x03, 0x7E, 0x01, 0xF7,  // sysex: the F7 is left off
                          0x00, 0xF0, 0x00,              // empty sysex: dropped
                          0x01, 0x83, 0x3C, 0x00};       // no end of track
    // The empty track in the middle checks that a track without events still gets its entry in
    // trackEnds.
    const Bytes file =
        Cat({Header(1, 3, 96), Chunk("MTrk", conductor), Chunk("MTrk", {}), Chunk("MTrk", voices)});
    // `value` depends on the kind: the tempo in microseconds, the length of a sysex, or the 14-bit
    // bend, which is 0x40 << 7 | 0x01 = 0x2001. The list follows the file track by track and is
    // not merged by time, so the tick falls from 480 back to 0 where the third track begins.
    struct Want {
        uint32_t tick;
        uint8_t kind, channel, data1, data2;
        uint32_t value;
    } want[] = {
        {0, MIDI_TEMPO, 0, 0, 0, 500000},
        {480, MIDI_TEXT, 0, 0, 0, 0},
        {480, MIDI_END_OF_TRACK, 0, 0, 0, 0},
        {0, MIDI_PROGRAM, 3, 5, 0, 0},
        {16, MIDI_NOTE_ON, 3, 0x3C, 0x40, 0},
        {16, MIDI_NOTE_ON, 3, 0x3E, 0, 0},
        {32, MIDI_CONTROL, 3, 7, 0x64, 0},
        {32, MIDI_PITCH_BEND, 3, 1, 0x40, 0x2001},
        {32, MIDI_CHANNEL_PRESSURE, 3, 0x22, 0, 0},
        {32, MIDI_KEY_PRESSURE, 3, 0x3C, 0x11, 0},
        {32, MIDI_SYSEX, 0, 0, 0, 2},
        {33, MIDI_NOTE_OFF, 3, 0x3C, 0, 0},
    };
    MidiInfo info;
    MidiSong song;
    const char* reason = nullptr;
    ASSERT_EQ(ValidateMidi(file.data(), file.size(), &info, &reason, &song), 1) << reason;
    EXPECT_EQ(song.division, 96);
    // Each entry is the index just past its track's last event. The first track holds events 0 to
    // 2, the second none, the third 3 to 11.
    EXPECT_EQ(song.trackEnds, (std::vector<uint32_t>{3, 3, 12}));
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same count.
    ASSERT_EQ(song.events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        const MidiEvent& e = song.events[i];
        const Want& w = want[i];
        EXPECT_TRUE(e.tick == w.tick && e.kind == w.kind && e.channel == w.channel &&
                    e.data1 == w.data1 && e.data2 == w.data2 && e.value == w.value)
            << "event " << i << ": tick " << e.tick << " kind " << int(e.kind) << " channel "
            << int(e.channel) << " data " << int(e.data1) << " " << int(e.data2) << " value "
            << e.value;
    }
    // The offset counts from the start of the file and points past the F0 and the length byte, at
    // the first byte of the message.
    const MidiEvent& sysex = song.events[10];
    EXPECT_EQ(file[sysex.offset], 0x7E);
    EXPECT_EQ(file[sysex.offset + 1], 0x01);

    // A refusal leaves nothing behind, not even what was read before the fault.
    Bytes cut = file;
    // The last track's chunk now claims two bytes more than the file has. The song still holds the
    // events of the successful call, so the refusal has to clear them as well as anything it read
    // itself.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(ValidateMidi(cut.data(), cut.size(), &info, &reason, &song), 0);
    EXPECT_TRUE(song.events.empty() && song.trackEnds.empty());
}

// The instruments kept in memory for a song: whatever FluidSynth can select while it plays,
// or a program change would read the soundfont on the audio thread.
TEST(SoundMidi, NamesEveryInstrumentASongCanSelect) {
    auto Program = [](uint8_t channel, uint8_t program) {
        return MidiEvent{0, 0, 0, MIDI_PROGRAM, channel, program, 0};
    };
    auto Control = [](uint8_t channel, uint8_t controller, uint8_t value) {
        return MidiEvent{0, 0, 0, MIDI_CONTROL, channel, controller, value};
    };
    // The song carries no message bytes here, so SongInstruments has to allow for whatever a sysex
    // might do.
    const MidiEvent sysex{0, 6, 0, MIDI_SYSEX, 0, 0, 0};
    // The expected lists are every bank paired with every program. A bank select of 8 and program
    // 48 give banks 0 and 8 with programs 0 and 48, four melodic entries, plus the drum kit. With
    // the sysex, programs 0, 16 and 40 appear both as melodic instruments and as kits, six in all.
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        std::vector<MidiInstrument> expected;  // drums last, each by bank and program
    } cases[] = {
        {"no program change: the reset's piano and drum kit", {}, {{0, 0, 0}, {128, 0, 1}}},
        {"a lead, and a kit on the drum channel",
         {Program(0, 80), Program(9, 25)},
         {{0, 0, 0}, {0, 80, 0}, {128, 0, 1}, {128, 25, 1}}},
        {"a bank select, with the fallback to bank 0 still possible",
         {Control(2, 0, 8), Program(2, 48)},
         {{0, 0, 0}, {0, 48, 0}, {8, 0, 0}, {8, 48, 0}, {128, 0, 1}}},
        {"controller 32 counts too (XG reads it)",
         {Control(1, 32, 3), Program(1, 5)},
         {{0, 0, 0}, {0, 5, 0}, {3, 0, 0}, {3, 5, 0}, {128, 0, 1}}},
        {"a sysex can make any channel drums and the drum channel melodic",
         {Program(3, 40), Program(9, 16), sysex},
         {{0, 0, 0}, {0, 16, 0}, {0, 40, 0}, {128, 0, 1}, {128, 16, 1}, {128, 40, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiSong song;
        song.division = 96;
        song.events = c.events;
        // All events form one track, so its end is the event count, which is 0 for the case
        // without events.
        song.trackEnds = {uint32_t(c.events.size())};
        std::vector<MidiInstrument> got;
        SongInstruments(song, &got);
        // Compares the sizes first, because the loop reads `expected` at each index of `got`. The
        // order counts too.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].bank, c.expected[i].bank) << i;
            EXPECT_EQ(got[i].program, c.expected[i].program) << i;
            EXPECT_EQ(got[i].drum, c.expected[i].drum) << i;
        }
    }
}

// The keys kept for each instrument: those of its channel's notes, and for the reset's piano
// and drum kit only the notes that can come before the channel's first program change.
TEST(SoundMidi, KeepsTheKeysEachInstrumentCanPlay) {
    // The velocity defaults to an audible one. A note on with velocity 0 is a note off in MIDI,
    // and one case uses it to show that key 41 is not kept.
    auto Note = [](uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity = 100) {
        return MidiEvent{tick, 0, 0, MIDI_NOTE_ON, channel, key, velocity};
    };
    auto Program = [](uint32_t tick, uint8_t channel, uint8_t program) {
        return MidiEvent{tick, 0, 0, MIDI_PROGRAM, channel, program, 0};
    };
    using Keys = std::vector<int>;
    Keys every;
    for (int key = 0; key < 128; key++) every.push_back(key);
    const MidiEvent sysex{0, 6, 0, MIDI_SYSEX, 0, 0, 0};
    // The strings get all the keys of their channel's notes, even one that comes before the
    // change: in the second case 55 is listed for both piano and strings. Across tracks the time
    // decides. Two events at tick 0 may be played in either order, so 57 stays with the piano; at
    // tick 960, ten quarters later at this division, it does not.
    struct Case {
        const char* what;
        std::vector<std::vector<MidiEvent>> tracks;
        Keys piano, strings, drums;  // of (0, 0), (0, 48), (128, 0)
    } cases[] = {
        {"a change before the notes of its track: none for the piano",
         {{Program(0, 0, 48), Note(0, 0, 60), Note(96, 0, 62)}},
         {},
         {60, 62},
         {}},
        {"a note before the change sounds on the piano",
         {{Note(0, 0, 55), Program(0, 0, 48), Note(10, 0, 60)}},
         {55},
         {55, 60},
         {}},
        {"another track's note of the same block may come first",
         {{Note(0, 0, 57)}, {Program(0, 0, 48), Note(0, 0, 60)}},
         {57},
         {57, 60},
         {}},
        {"another track's note well after the change does not",
         {{Note(960, 0, 57)}, {Program(0, 0, 48), Note(0, 0, 60)}},
         {},
         {57, 60},
         {}},
        {"a channel that never changes program plays the piano, the drums their kit",
         {{Note(0, 1, 40), Note(5, 9, 36), Note(6, 1, 41, 0)}},
         {40},
         {},
         {36}},
        {"a sysex may retune or reset: every key, everywhere",
         {{Program(0, 0, 48), Note(0, 0, 60), sysex}},
         every,
         every,
         every},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiSong song;
        song.division = 96;
        // The tracks are laid end to end, and the running size after each one is its end index,
        // the same layout ValidateMidi produces.
        for (const auto& track : c.tracks) {
            song.events.insert(song.events.end(), track.begin(), track.end());
            song.trackEnds.push_back(uint32_t(song.events.size()));
        }
        std::vector<MidiInstrumentKeys> got;
        SongInstrumentKeys(song, &got);
        // Gathers the keys in rising order, so they compare directly with the expected lists. An
        // instrument that is missing and one that has no keys both give an empty list, and the
        // test treats them alike. An instrument listed twice would repeat its keys and fail the
        // comparison.
        auto KeysOf = [&](uint16_t bank, uint8_t program) {
            Keys keys;
            for (const MidiInstrumentKeys& k : got) {
                if (k.instrument.bank != bank || k.instrument.program != program) continue;
                for (int key = 0; key < 128; key++) {
                    if (k.keys.test(size_t(key))) keys.push_back(key);
                }
            }
            return keys;
        };
        EXPECT_EQ(KeysOf(0, 0), c.piano);
        EXPECT_EQ(KeysOf(0, 48), c.strings);
        EXPECT_EQ(KeysOf(128, 0), c.drums);
    }
}

}  // namespace
