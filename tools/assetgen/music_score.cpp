/*
 * Compiles the text of a score into the bytes of a Standard MIDI File, or stops with one message
 * that names the source and line. The text is first cut into tokens and sorted into header values,
 * patterns and tracks; nothing is played until all lines are read, so a track may use a pattern
 * written below it. Then the tracks are played one after another through a shared compiler state,
 * which walks the tokens recursively and collects notes, while controllers go straight to the
 * track and tempos to a common conductor track. The collected notes become on and off events once
 * their track is finished, because a tie can still lengthen them. Last come the checks across
 * tracks, which need the length of all of them.
 */
#include "music_score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include "smf.h"

namespace {

// Ticks per quarter note. The shortest values still come out whole: a 32nd is 1920 / 32 = 60 ticks
// and its triplet 40.
constexpr int32_t DIVISION = 480;
constexpr int32_t WHOLE = DIVISION * 4;
// Repeats and patterns share this limit, so a pattern that calls itself ends here with a message
// instead of exhausting the stack.
constexpr int32_t MAX_DEPTH = 16;
// Bounds that keep a mistyped repeat from running away: some hours of music at most.
constexpr int64_t MAX_STEPS = 4000000;
// 1920 * 4000 = 7,680,000 ticks, far below the 32-bit limit. It is compared before a token is
// played, so the last one may overshoot it by its own length.
constexpr uint32_t MAX_TICKS = uint32_t(WHOLE) * 4000;
// Counted from 1, as in the score text; the status bytes carry the channel less one.
constexpr int32_t DRUM_CHANNEL = 10;

struct DrumName {
    const char* name;
    int32_t key;
};

// General MIDI percussion keys by short name.
const DrumName DRUMS[] = {
    {"bd", 36},  {"bd2", 35}, {"sd", 38},  {"sd2", 40}, {"rs", 37},  {"cp", 39},   {"hh", 42},
    {"ph", 44},  {"oh", 46},  {"cr", 49},  {"cr2", 57}, {"rd", 51},  {"rb", 53},   {"sp", 55},
    {"cn", 52},  {"t1", 50},  {"t2", 48},  {"t3", 47},  {"t4", 45},  {"t5", 43},   {"t6", 41},
    {"tb", 54},  {"cow", 56}, {"shk", 70}, {"cl", 75},  {"tri", 81}, {"otri", 80}, {"wb", 76},
    {"wb2", 77}, {"cga", 63}, {"cgl", 64}, {"bgo", 60}, {"bgl", 61},
};

// The line travels with the text, so a fault inside a pattern is reported where the pattern was
// written, not where it was called.
struct Token {
    std::string text;
    int32_t line;
};

// A note as written, in ticks from the start of the piece. It stays open to change until its track
// has been played to the end.
struct Note {
    int32_t channel;
    int32_t pitch;
    uint32_t start;
    uint32_t end;      // end of the written value (ties extend it)
    uint32_t lastLen;  // value of the last tied segment, the one the gate shortens
    // Percentage of lastLen that sounds, 1 to 100.
    int32_t gate;
    int32_t velocity;
    // Set while the latest segment carries a tie mark; StartNote then looks for a continuation.
    bool tieOpen;
};

// `chorus off`: not even the chorus an instrument brings with it. Some soundfonts give their
// synth leads a chorus louder than the dry sound, which all but cancels in mono.
constexpr int32_t CHORUS_OFF = -1;

// A track as read, before it is played. The initial values stand when the score has no line for a
// setting.
struct TrackDef {
    std::string name;
    int32_t line = 0;
    int32_t channel = 1;
    int32_t program = 1;
    int32_t volume = 100;
    int32_t pan = 64;
    int32_t reverb = 40;
    int32_t chorus = 0;  // CHORUS_OFF: none at all
    // The music of all the track's lines run together, so a chord or a repeat may go on over a
    // line end.
    std::vector<Token> tokens;
};

// The state that one token leaves for the next. A pattern call copies it and puts it back
// afterwards, all but the tick.
struct Voice {
    uint32_t tick = 0;
    int32_t octave = 4;
    int32_t length = DIVISION;
    int32_t velocity = 96;
    int32_t gate = 90;
    int32_t transpose = 0;
    int32_t groove = 0;  // velocity lift on the strong parts of the bar
};

// State shared by the reading and the playing. Patterns, the step count and the conductor serve
// the whole piece; channel, voice, notes, track and the two scales are set anew for each track.
// The track pointers point into the SmfFile's vector, which must not be resized while they are in
// use.
struct Compiler {
    std::string source;
    std::map<std::string, std::vector<Token>> patterns;
    int32_t barTicks = WHOLE;
    std::string error;
    // Tokens played so far, over all tracks. It also stops repeats that contain no notes, where
    // the tick never moves.
    int64_t steps = 0;
    double volumeScale = 1;    // the piece's gain on every track volume
    double velocityScale = 1;  // the part of it a full track volume cannot take

    // Per track while compiling.
    int32_t channel = 1;
    Voice voice;
    std::vector<Note> notes;
    SmfTrack* track = nullptr;
    SmfTrack* conductor = nullptr;

    // Keeps the first fault and ignores later ones, so the message names the cause. The result is
    // 0 in every case, which lets callers fail with a plain return.
    int Fail(int32_t line, const std::string& what) {
        if (error.empty()) {
            std::ostringstream s;
            s << source << ":" << line << ": " << what;
            error = s.str();
        }
        return 0;
    }
};

// Accepts a decimal number only if it fills the text to its end: "12" passes, "12x" and "" do not.
// The bounds keep the value well inside 32 bits, and *out is left alone on failure.
int ParseInt(const std::string& text, int32_t* out) {
    if (text.empty()) return 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < -100000 || v > 100000) return 0;
    *out = int32_t(v);
    return 1;
}

// "4", "8.", "8t", "2+8" -> ticks.
int ParseLength(const std::string& text, int32_t* out) {
    // Sums the parts between plus signs: "2+8" gives 960 + 240 = 1200 ticks, "8." gives 240 + 120
    // = 360.
    int32_t total = 0;
    size_t i = 0;
    // The comparison includes the end of the text, so an empty text or a trailing plus, as in
    // "4+", yields one empty part, which is refused for having no digits.
    while (i <= text.size()) {
        size_t plus = text.find('+', i);
        std::string part = text.substr(i, plus == std::string::npos ? std::string::npos : plus - i);
        size_t digits = 0;
        while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits])))
            ++digits;
        int32_t n = 0;
        if (digits == 0 || !ParseInt(part.substr(0, digits), &n)) return 0;
        // These values all divide 1920 without remainder.
        if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16 && n != 32) return 0;
        int32_t ticks = WHOLE / n;
        int32_t add = ticks;
        bool triplet = false;
        for (size_t k = digits; k < part.size(); ++k) {
            if (part[k] == '.') {
                // Each dot adds half of what the one before added: "4.." is 480 + 240 + 120 = 840.
                add /= 2;
                ticks += add;
            } else if (part[k] == 't') {
                triplet = true;
            } else {
                return 0;
            }
        }
        // Applied after all dots, wherever the t stood: "8t" is 240 * 2 / 3 = 160, and "8.t" and
        // "8t." are both 240.
        if (triplet) ticks = ticks * 2 / 3;
        total += ticks;
        if (plus == std::string::npos) break;
        i = plus + 1;
    }
    if (total <= 0) return 0;
    *out = total;
    return 1;
}

// Compares the whole name, case included; -1 means that it is no drum.
int DrumKey(const std::string& name) {
    for (const DrumName& d : DRUMS)
        if (name == d.name) return d.key;
    return -1;
}

// Pitch part of a note token ("c#5", "eb", "bd") -> MIDI key; updates the octave.
int ParsePitch(const std::string& text, Voice& voice, int32_t* key, bool* isDrum) {
    // Drum names are tried first, on any channel, and leave the voice's octave as it was.
    int drum = DrumKey(text);
    if (drum >= 0) {
        *key = drum;
        *isDrum = true;
        return 1;
    }
    *isDrum = false;
    if (text.empty()) return 0;
    // Semitones above the c of the same octave, so a and b lie at the top of an octave, not at its
    // start.
    static const int32_t BASE[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    char letter = text[0];
    if (letter < 'a' || letter > 'g') return 0;
    int32_t pitch = BASE[letter - 'a'];
    size_t i = 1;
    // Past the first letter a b is a flat: "bb" gives 11 - 1 = 10. Signs may be stacked.
    while (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        pitch += text[i] == '#' ? 1 : -1;
        ++i;
    }
    // A written octave stays in force for the notes that follow. "c#5" gives (5 + 1) * 12 + 1 =
    // 73; a plain "d" after it gives 74.
    if (i < text.size()) {
        int32_t octave = 0;
        if (!ParseInt(text.substr(i), &octave) || octave < -1 || octave > 9) return 0;
        voice.octave = octave;
    }
    *key = (voice.octave + 1) * 12 + pitch;
    // The key may still lie outside 0 to 127, for example "cb-1" gives -1. PlayNoteToken checks
    // the range once the transposition is added.
    return 1;
}

// The parts of a note token as text; whether pitch and length make sense is for ParsePitch and
// ParseLength to decide.
struct NoteToken {
    std::string pitch;
    std::string length;
    bool hasLength = false;
    bool tie = false;
    bool accent = false;
    bool ghost = false;
};

// Takes the marks off the end in any order, then cuts at the colon: "c#5:8.~!" becomes pitch
// "c#5", length "8.", tie and accent. The flags are set but not cleared, so *out must be fresh.
int SplitNote(const std::string& text, NoteToken* out) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '~' || text[end - 1] == '!' || text[end - 1] == '?')) {
        char c = text[end - 1];
        if (c == '~') out->tie = true;
        if (c == '!') out->accent = true;
        if (c == '?') out->ghost = true;
        --end;
    }
    std::string body = text.substr(0, end);
    size_t colon = body.find(':');
    out->pitch = body.substr(0, colon);
    if (colon != std::string::npos) {
        out->hasLength = true;
        out->length = body.substr(colon + 1);
    }
    return 1;
}

// Channel 10 gives the status byte 0xB9, since MIDI counts channels from 0.
void AddControl(Compiler& c, uint32_t tick, int32_t controller, int32_t value) {
    SmfAddEvent(*c.track, tick, SMF_RANK_CONTROL,
                {uint8_t(0xB0 | (c.channel - 1)), uint8_t(controller), uint8_t(value)});
}

// MIDI states the tempo as microseconds per quarter note in three bytes, high byte first: 120 bpm
// is 500000, or 07 A1 20. The slowest tempo accepted, 20 bpm, gives 3,000,000, which still fits in
// 24 bits.
void AddTempo(Compiler& c, uint32_t tick, double bpm) {
    uint32_t micros = uint32_t(60000000.0 / bpm + 0.5);
    SmfAddMeta(*c.conductor, tick, 0x51,
               {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
}

// With a gain of 12 dB the scale is about 1.995, so volume 100 would be 200 and is held at 127;
// velocityScale carries what is cut off here.
int32_t ScaledVolume(const Compiler& c, int32_t volume) {
    return std::min(127, int32_t(volume * c.volumeScale + 0.5));
}

// Adds a note at the current tick or lengthens a tied one. It doesn't move the tick, so the notes
// of a chord start together and the caller advances once.
void StartNote(Compiler& c, int32_t key, uint32_t length, const NoteToken& nt) {
    int32_t velocity = c.voice.velocity;
    if (nt.accent) velocity += 18;
    if (nt.ghost) velocity -= 36;
    if (c.voice.groove) {
        // Strong beats a little louder, the notes between beats a little softer.
        uint32_t inBar = c.voice.tick % uint32_t(c.barTicks);
        // With groove 10 in 4/4, the bar's first tick gets +10, the other quarters +5, the eighths
        // between them nothing, and all other positions -5.
        if (inBar == 0) {
            velocity += c.voice.groove;
        } else if (inBar % DIVISION == 0) {
            velocity += c.voice.groove / 2;
        } else if (inBar % (DIVISION / 2) != 0) {
            velocity -= c.voice.groove / 2;
        }
    }
    // The lower bound is 1 because MIDI reads a note-on with velocity 0 as a note-off. A quiet
    // ghost note, say 20 - 36 = -16, therefore still sounds.
    velocity = int32_t(velocity * c.velocityScale + 0.5);
    velocity = std::max(1, std::min(127, velocity));
    // A tie continues the open note of the same key that ends right here.
    for (Note& n : c.notes) {
        // The earlier note must end exactly at this tick, so a rest or another pitch in between
        // breaks the tie and a new note starts. A continued note keeps its first velocity.
        if (n.tieOpen && n.pitch == key && n.end == c.voice.tick) {
            n.end += length;
            n.lastLen = length;
            n.gate = c.voice.gate;
            n.tieOpen = nt.tie;
            return;
        }
    }
    c.notes.push_back({c.channel, key, c.voice.tick, c.voice.tick + length, length, c.voice.gate,
                       velocity, nt.tie});
}

// A "key=value" setting; returns 0 on a bad one.
int ApplySetting(Compiler& c, const Token& t) {
    // The caller passes only tokens that contain an equals sign, so eq is a valid position.
    size_t eq = t.text.find('=');
    std::string name = t.text.substr(0, eq);
    std::string value = t.text.substr(eq + 1);
    int32_t v = 0;
    if (name == "swell" || name == "rit") {
        std::vector<std::string> parts;
        std::stringstream ss(value);
        std::string part;
        while (std::getline(ss, part, ',')) parts.push_back(part);
        int32_t from = 0, to = 0, length = 0;
        // ParseLength succeeds only with a length above 0, so the division by length in the ramp
        // below is sound.
        if (parts.size() != 3 || !ParseInt(parts[0], &from) || !ParseInt(parts[1], &to) ||
            !ParseLength(parts[2], &length))
            return c.Fail(t.line, "bad " + name + " '" + value + "' (FROM,TO,LENGTH)");
        int32_t low = name == "swell" ? 0 : 20, high = name == "swell" ? 127 : 400;
        if (from < low || from > high || to < low || to > high)
            return c.Fail(t.line, "'" + t.text + "' is out of range");
        // A swell moves in 60-tick steps, a tempo ramp in 240-tick steps. "rit=120,60,1" writes
        // nine tempos over 1920 ticks, with 90 bpm at tick 960.
        int32_t step = name == "swell" ? DIVISION / 8 : DIVISION / 2;
        // The end is included, so that a length which is a multiple of the step arrives at TO
        // itself. The voice's tick stays put: the ramp lies under the notes that follow.
        for (int32_t at = 0; at <= length; at += step) {
            double value = from + double(to - from) * at / length;
            uint32_t tick = c.voice.tick + uint32_t(at);
            if (name == "swell") {
                AddControl(c, tick, 11, std::max(0, std::min(127, int32_t(value + 0.5))));
            } else {
                AddTempo(c, tick, value);
            }
        }
        return 1;
    }
    if (!ParseInt(value, &v)) return c.Fail(t.line, "bad value in '" + t.text + "'");
    struct Range {
        const char* name;
        int32_t low, high;
    };
    // The table is also the list of known names. A new setting needs a row here and a line below;
    // with a row alone it would be accepted and do nothing.
    static const Range RANGES[] = {{"v", 1, 127},      {"o", -1, 9},       {"gate", 1, 100},
                                   {"tr", -48, 48},    {"groove", 0, 40},  {"program", 1, 128},
                                   {"volume", 0, 127}, {"pan", 0, 127},    {"expr", 0, 127},
                                   {"tempo", 20, 400}, {"reverb", 0, 127}, {"chorus", 0, 127}};
    if (name == "len") {
        if (!ParseLength(value, &v)) return c.Fail(t.line, "bad length '" + value + "'");
        c.voice.length = v;
        return 1;
    }
    const Range* range = nullptr;
    for (const Range& r : RANGES)
        if (name == r.name) range = &r;
    if (!range) return c.Fail(t.line, "unknown setting '" + name + "'");
    if (v < range->low || v > range->high)
        return c.Fail(t.line, "'" + t.text + "' is out of range");
    uint32_t tick = c.voice.tick;
    // These five change the voice, so a pattern's changes to them end with the pattern. The
    // settings written as MIDI events below are not undone when it returns.
    if (name == "v") c.voice.velocity = v;
    if (name == "o") c.voice.octave = v;
    if (name == "gate") c.voice.gate = v;
    if (name == "tr") c.voice.transpose = v;
    if (name == "groove") c.voice.groove = v;
    if (name == "program")
        SmfAddEvent(*c.track, tick, SMF_RANK_CONTROL,
                    {uint8_t(0xC0 | (c.channel - 1)), uint8_t(v - 1)});
    // Passes through the gain like the volume in the track's header.
    if (name == "volume") AddControl(c, tick, 7, ScaledVolume(c, v));
    if (name == "pan") AddControl(c, tick, 10, v);
    if (name == "expr") AddControl(c, tick, 11, v);
    if (name == "reverb") AddControl(c, tick, 91, v);
    if (name == "chorus") AddControl(c, tick, 93, v);
    // Goes to the conductor, so a tempo set in one track holds for all of them.
    if (name == "tempo") AddTempo(c, tick, v);
    return 1;
}

int Play(Compiler& c, const std::vector<Token>& tokens, size_t begin, size_t end, int depth);

// Index of the ":|" closing the "|:" at `open`, or `end` when there is none.
size_t MatchRepeat(const std::vector<Token>& tokens, size_t open, size_t end) {
    // Counts nesting, so in "|: a |: b :| c :|" the first opener finds the last closer.
    // tokens[open] must itself be an opener. Comparing two characters also catches closers with a
    // count, such as ":|x3".
    int32_t level = 0;
    for (size_t i = open; i < end; ++i) {
        const std::string& s = tokens[i].text;
        if (s == "|:") ++level;
        if (s.compare(0, 2, ":|") == 0 && --level == 0) return i;
    }
    return end;
}

// Plays one note or rest. Inside a chord it only collects the key, since the length and marks that
// apply are known after the closing bracket.
int PlayNoteToken(Compiler& c, const Token& t, bool inChord, std::vector<int32_t>* chordKeys,
                  NoteToken* parsed) {
    NoteToken nt;
    SplitNote(t.text, &nt);
    if (nt.hasLength) {
        int32_t length = 0;
        if (!ParseLength(nt.length, &length))
            return c.Fail(t.line, "bad length in '" + t.text + "'");
        // The length stays in force for later notes, and within a chord too it changes the voice.
        c.voice.length = length;
    }
    if (nt.pitch == "r") {
        if (inChord) return c.Fail(t.line, "a rest inside a chord");
        c.voice.tick += uint32_t(c.voice.length);
        return 1;
    }
    int32_t key = 0;
    bool drum = false;
    if (!ParsePitch(nt.pitch, c.voice, &key, &drum))
        return c.Fail(t.line, "not a note: '" + t.text + "'");
    // The shift goes into the key and not into the voice's octave, so later notes are still read
    // as written.
    if (!drum && c.channel != DRUM_CHANNEL) key += c.voice.transpose;  // drums keep their keys
    // Tested after transposing: "g9" is 127 and just fits, but fails with a shift of 1.
    if (key < 0 || key > 127) return c.Fail(t.line, "note out of range: '" + t.text + "'");
    if (inChord) {
        chordKeys->push_back(key);
        if (parsed) *parsed = nt;
        return 1;
    }
    StartNote(c, key, uint32_t(c.voice.length), nt);
    c.voice.tick += uint32_t(c.voice.length);
    return 1;
}

// Plays tokens begin up to, but not including, end, and calls itself for the body of a repeat or
// pattern. The voice carries on from wherever it stands.
int Play(Compiler& c, const std::vector<Token>& tokens, size_t begin, size_t end, int depth) {
    // tokens[begin] has to exist even for an empty range: a repeat's body is followed by its
    // closer, and an empty pattern isn't played at all.
    if (depth > MAX_DEPTH) return c.Fail(tokens[begin].line, "patterns nest too deeply");
    for (size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        const std::string& s = t.text;
        if (++c.steps > MAX_STEPS || c.voice.tick > MAX_TICKS)
            return c.Fail(t.line, "the music expands too far (a runaway repeat?)");
        if (s == "|") {
            // Counted from the start of the piece, not from the last bar line. Three quarters and
            // then a bar line in 4/4 report bar 1 as 1440 ticks long so far.
            if (c.voice.tick % uint32_t(c.barTicks) != 0) {
                std::ostringstream m;
                m << "bar check: bar " << c.voice.tick / c.barTicks + 1 << " is "
                  << c.voice.tick % c.barTicks << " ticks long so far";
                return c.Fail(t.line, m.str());
            }
        } else if (s == "|:") {
            size_t close = MatchRepeat(tokens, i, end);
            if (close == end) return c.Fail(t.line, "'|:' without ':|'");
            // The count is the total number of passes: a bare ":|" plays the body twice, ":|x3"
            // three times.
            int32_t count = 2;
            const std::string& closer = tokens[close].text;
            if (closer.size() > 2) {
                if (closer[2] != 'x' || !ParseInt(closer.substr(3), &count) || count < 1 ||
                    count > 64)
                    return c.Fail(tokens[close].line, "bad repeat '" + closer + "'");
            }
            // The voice isn't reset between passes, so a body with one unmatched ">" sounds an
            // octave higher on the second pass unless a note in it names its octave.
            for (int32_t k = 0; k < count; ++k)
                if (!Play(c, tokens, i + 1, close, depth + 1)) return 0;
            // Continues after the closer, as the loop's own increment steps over it.
            i = close;
        } else if (s.compare(0, 2, ":|") == 0) {
            return c.Fail(t.line, "':|' without '|:'");
        } else if (s[0] == '@') {
            std::string name = s.substr(1);
            int32_t shift = 0;
            size_t caret = name.find('^');
            if (caret != std::string::npos) {
                if (!ParseInt(name.substr(caret + 1), &shift))
                    return c.Fail(t.line, "bad transposition in '" + s + "'");
                name = name.substr(0, caret);
            }
            auto found = c.patterns.find(name);
            if (found == c.patterns.end()) return c.Fail(t.line, "no pattern '" + name + "'");
            // The pattern starts with the caller's octave, length and other settings. Its shift
            // adds to the one in force: a pattern called with ^5 that calls another with ^7 plays
            // that one 12 semitones up.
            Voice saved = c.voice;
            c.voice.transpose += shift;
            if (!found->second.empty() &&
                !Play(c, found->second, 0, found->second.size(), depth + 1))
                return 0;
            // Time is the one part of the voice that must survive the call, or the next token
            // would play on top of the pattern.
            uint32_t tick = c.voice.tick;
            c.voice = saved;
            c.voice.tick = tick;
        } else if (s == ">") {
            // No limit is checked here; a note that ends up too high or too low is refused by
            // PlayNoteToken.
            ++c.voice.octave;
        } else if (s == "<") {
            --c.voice.octave;
        } else if (s == "[") {
            std::vector<int32_t> keys;
            // After the chord the octave is that of its first note.
            int32_t firstOctave = c.voice.octave;
            size_t k = i + 1;
            for (; k < end && tokens[k].text[0] != ']'; ++k) {
                if (!PlayNoteToken(c, tokens[k], true, &keys, nullptr)) return 0;
                // True just after the first note, as the list grows with each one: after "[c4 e
                // g5]" the octave is 4 again, not 5.
                if (keys.size() == 1) firstOctave = c.voice.octave;
            }
            if (k == end) return c.Fail(t.line, "'[' without ']'");
            if (keys.empty()) return c.Fail(t.line, "an empty chord");
            NoteToken closing;
            // The r stands in for a pitch, so that SplitNote can take apart what follows the
            // bracket: "]:2~" is read as length 2 with a tie. Marks on the notes inside the chord
            // have no effect.
            SplitNote("r" + tokens[k].text.substr(1), &closing);
            if (closing.hasLength) {
                int32_t length = 0;
                if (!ParseLength(closing.length, &length))
                    return c.Fail(tokens[k].line, "bad length in '" + tokens[k].text + "'");
                c.voice.length = length;
            }
            for (int32_t key : keys) StartNote(c, key, uint32_t(c.voice.length), closing);
            c.voice.tick += uint32_t(c.voice.length);
            c.voice.octave = firstOctave;
            i = k;
        } else if (s.find('=') != std::string::npos) {
            if (!ApplySetting(c, t)) return 0;
        } else {
            if (!PlayNoteToken(c, t, false, nullptr, nullptr)) return 0;
        }
    }
    return 1;
}

// Splits a line into tokens; `[` and `]` stand apart, `#` at a token's start opens a comment.
void Tokenise(const std::string& line, int32_t number, std::vector<Token>* out) {
    std::string spaced;
    for (char ch : line) {
        if (ch == '[') {
            spaced += " [ ";
        } else if (ch == ']') {
            // No space follows the bracket, so a length or mark written against it stays in the
            // same token, where Play looks for it.
            spaced += " ]";
        } else {
            spaced += ch;
        }
    }
    std::istringstream in(spaced);
    std::string word;
    while (in >> word) {
        if (word[0] == '#') break;
        out->push_back({word, number});
    }
}

int KeySignature(const std::string& tonic, const std::string& mode, int8_t* sharps,
                 uint8_t* minor) {
    // Sharps (positive) or flats (negative) of the major key on each semitone from c. Names for
    // the same pitch share an entry, so C# major and Db major both give five flats.
    static const int8_t MAJOR[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    // ParsePitch writes to a voice's octave, so it gets a throwaway one; only the key modulo 12 is
    // used.
    Voice scratch;
    scratch.octave = 4;
    int32_t key = 0;
    bool drum = false;
    std::string lower = tonic;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (!ParsePitch(lower, scratch, &key, &drum) || drum) return 0;
    int32_t pc = ((key % 12) + 12) % 12;
    if (mode == "major") {
        *minor = 0;
    } else if (mode == "minor") {
        *minor = 1;
        // A minor key has the signature of the major key three semitones up: E minor is 4 + 3 = 7,
        // G major, one sharp.
        pc = (pc + 3) % 12;
    } else {
        return 0;
    }
    *sharps = MAJOR[pc];
    return 1;
}

// A setting of the track being read (channel, program, volume, pan, reverb, chorus), or more
// of its notes; 0 on a bad value (said through c).
int ReadTrackLine(Compiler& c, TrackDef& tr, const std::vector<Token>& tokens, int32_t number) {
    // Header settings are stored, not placed in time: wherever the line stands in the track, its
    // value applies from tick 0. A change midway is written as name=value among the notes.
    const std::string& head = tokens[0].text;
    struct Field {
        const char* name;
        int32_t* value;
        int32_t low, high;
    };
    // Each row points into tr, so a value that passes the range check is stored without a case per
    // name.
    const Field fields[] = {{"channel", &tr.channel, 1, 16}, {"program", &tr.program, 1, 128},
                            {"volume", &tr.volume, 0, 127},  {"pan", &tr.pan, 0, 127},
                            {"reverb", &tr.reverb, 0, 127},  {"chorus", &tr.chorus, 0, 127}};
    const Field* field = nullptr;
    for (const Field& f : fields)
        if (head == f.name) field = &f;
    if (head == "chorus" && tokens.size() == 2 && tokens[1].text == "off") {
        tr.chorus = CHORUS_OFF;
    } else if (field) {
        int32_t v = 0;
        if (tokens.size() != 2 || !ParseInt(tokens[1].text, &v) || v < field->low ||
            v > field->high)
            return c.Fail(number, "bad " + head), 0;
        *field->value = v;
    } else {
        // Whatever is not a setting counts as music, so a misspelt setting name is reported later,
        // when Play takes it for a note.
        tr.tokens.insert(tr.tokens.end(), tokens.begin(), tokens.end());
    }
    return 1;
}

// What a score's lines say before it is compiled: its header and its tracks.
struct ScoreText {
    std::vector<TrackDef> tracks;
    std::string title, output;
    int32_t tempo = 120, numerator = 4, denominator = 4;
    double gainDb = 0;
    int8_t sharps = 0;
    uint8_t minor = 0;
};

// Reads the lines of a score into *t and the patterns into c; 0 on a fault (said through c).
// *lines: how many lines were read.
int ReadScoreText(Compiler& c, const std::string& text, ScoreText* t, int32_t* lines) {
    std::vector<TrackDef>& tracks = t->tracks;
    std::string& title = t->title;
    std::string& output = t->output;
    int32_t& tempo = t->tempo;
    int32_t& numerator = t->numerator;
    int32_t& denominator = t->denominator;
    double& gainDb = t->gainDb;
    int8_t& sharps = t->sharps;
    uint8_t& minor = t->minor;
    // An alias of the caller's variable: after the loop it holds the last line, which faults of
    // the whole piece are reported against.
    int32_t& number = *lines;
    number = 0;
    std::vector<Token>* pattern = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++number;
        std::vector<Token> tokens;
        Tokenise(line, number, &tokens);
        if (tokens.empty()) continue;
        const std::string& head = tokens[0].text;
        auto rest = [&]() {
            std::string r;
            for (size_t i = 1; i < tokens.size(); ++i) r += (i > 1 ? " " : "") + tokens[i].text;
            return r;
        };
        // Inside a pattern every line is music up to a lone "end", even one that begins with a
        // header word.
        if (pattern) {
            if (head == "end" && tokens.size() == 1) {
                pattern = nullptr;
            } else {
                pattern->insert(pattern->end(), tokens.begin(), tokens.end());
            }
            continue;
        }
        if (head == "title") {
            title = rest();
        } else if (head == "output") {
            output = rest();
        } else if (head == "tempo" && tracks.empty()) {
            // Reached only before the first track. Later a "tempo" line goes to the track as
            // music, where the form is tempo=N.
            if (tokens.size() != 2 || !ParseInt(tokens[1].text, &tempo) || tempo < 20 ||
                tempo > 400)
                return c.Fail(number, "bad tempo"), 0;
        } else if (head == "gain" && tracks.empty()) {
            char* end = nullptr;
            // Without exactly one value, end stays null and the test below refuses the line.
            gainDb = tokens.size() == 2 ? std::strtod(tokens[1].text.c_str(), &end) : 99;
            if (!end || *end != '\0' || gainDb < -24 || gainDb > 12)
                return c.Fail(number, "bad gain (dB, -24 to 12)"), 0;
        } else if (head == "time") {
            std::string sig = rest();
            size_t slash = sig.find('/');
            if (slash == std::string::npos || !ParseInt(sig.substr(0, slash), &numerator) ||
                !ParseInt(sig.substr(slash + 1), &denominator) || numerator < 1 || numerator > 16 ||
                (denominator != 2 && denominator != 4 && denominator != 8))
                return c.Fail(number, "bad time signature"), 0;
        } else if (head == "key") {
            if (tokens.size() != 3 ||
                !KeySignature(tokens[1].text, tokens[2].text, &sharps, &minor))
                return c.Fail(number, "bad key (for example: key G major)"), 0;
        } else if (head == "pattern") {
            if (tokens.size() != 2) return c.Fail(number, "pattern needs a name"), 0;
            // Has to come before the lookup with brackets, which would create the entry. The
            // pointer taken there stays valid as more patterns are added, since a std::map doesn't
            // move its elements.
            if (c.patterns.count(tokens[1].text)) return c.Fail(number, "pattern defined twice"), 0;
            pattern = &c.patterns[tokens[1].text];
        } else if (head == "track") {
            tracks.push_back(TrackDef());
            tracks.back().name = rest();
            tracks.back().line = number;
        } else if (!tracks.empty()) {
            if (!ReadTrackLine(c, tracks.back(), tokens, number)) return 0;
        } else {
            return c.Fail(number, "unknown statement '" + head + "'"), 0;
        }
    }
    if (pattern) return c.Fail(number, "pattern without 'end'"), 0;
    return 1;
}

// The playing time of `length` ticks by the conductor track's tempo map.
double PlayingSeconds(const SmfTrack& conductor, uint32_t length) {
    std::vector<std::pair<uint32_t, uint32_t>> tempos;
    // A tempo event is FF 51 03 and then three data bytes, hence the size of 6 and the indices 3
    // to 5.
    for (const SmfEvent& e : conductor.events)
        if (e.bytes.size() == 6 && e.bytes[1] == 0x51)
            tempos.push_back(
                {e.tick, (uint32_t(e.bytes[3]) << 16) | (uint32_t(e.bytes[4]) << 8) | e.bytes[5]});
    // Stable, so of several tempos at one tick the last written wins: the earlier ones last 0
    // ticks and add nothing.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double seconds = 0;
    for (size_t k = 0; k < tempos.size(); ++k) {
        // Both ends are held to the length, so a tempo change past the end adds nothing. 1920
        // ticks at 500000 microseconds per quarter make 2 seconds.
        uint32_t from = std::min(tempos[k].first, length);
        uint32_t to = k + 1 < tempos.size() ? std::min(tempos[k + 1].first, length) : length;
        seconds += double(to - from) * tempos[k].second / 1e6 / DIVISION;
    }
    return seconds;
}

// The notes in the order they start, and when each stops sounding: a key struck again cuts
// its previous note short.
void SoundingTimes(const std::vector<Note>& notes, std::vector<Note>* sortedOut,
                   std::vector<uint32_t>* offOut) {
    std::vector<Note> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    std::vector<uint32_t> off(sorted.size());
    for (size_t k = 0; k < sorted.size(); ++k) {
        const Note& note = sorted[k];
        // Only the last tied segment is shortened. A quarter at gate 90 loses 48 of its 480 ticks;
        // a half tied to an eighth loses 24, not 120.
        uint32_t cut = note.lastLen * uint32_t(100 - note.gate) / 100;
        off[k] = std::max(note.start + 1, note.end - cut);
        // A note-off names just a channel and a key, so a late one would silence the newer note.
        // As the notes are sorted by start, the first match is the nearest. At least one tick of
        // sound remains.
        for (size_t j = k + 1; j < sorted.size(); ++j) {
            if (sorted[j].pitch == note.pitch && sorted[j].start < off[k]) {
                off[k] = std::max(note.start + 1, sorted[j].start);
                break;
            }
        }
    }
    *sortedOut = std::move(sorted);
    *offOut = std::move(off);
}

}  // namespace

// Returns 1 and fills *out, or returns 0 with the message in *error. *out is written only after
// the last check, so a failed call leaves it as it was.
int CompileScore(const std::string& text, const std::string& sourceName, CompiledScore* out,
                 std::string* error) {
    Compiler c;
    c.source = sourceName;
    ScoreText t;
    int32_t number = 0;
    if (!ReadScoreText(c, text, &t, &number)) return *error = c.error, 0;
    std::vector<TrackDef>& tracks = t.tracks;
    const std::string& title = t.title;
    const std::string& output = t.output;
    const int32_t tempo = t.tempo, numerator = t.numerator, denominator = t.denominator;
    const double gainDb = t.gainDb;
    const int8_t sharps = t.sharps;
    const uint8_t minor = t.minor;
    if (output.empty()) return c.Fail(number, "no 'output' line"), *error = c.error, 0;
    // The path must begin with this folder and contain no "..", so it can't climb out of it.
    if (output.compare(0, 4, "oto/") != 0 || output.find("..") != std::string::npos)
        return c.Fail(number, "output must lie under oto/"), *error = c.error, 0;
    if (tracks.empty()) return c.Fail(number, "no tracks"), *error = c.error, 0;
    // 6/8 gives 1920 * 6 / 8 = 1440. The accepted denominators 2, 4 and 8 divide without
    // remainder.
    c.barTicks = WHOLE * numerator / denominator;

    SmfFile file;
    file.division = DIVISION;
    // Sized once, before any pointer to a track is taken. Track 0 is the conductor, so score track
    // n is file track n + 1.
    file.tracks.resize(tracks.size() + 1);
    c.conductor = &file.tracks[0];
    SmfAddText(*c.conductor, 0, 0x03, title);
    // MIDI stores the denominator as a power of two: 8 is written as 3.
    uint8_t denominatorPower = denominator == 2 ? 1 : denominator == 4 ? 2 : 3;
    SmfAddMeta(*c.conductor, 0, 0x58, {uint8_t(numerator), denominatorPower, 24, 8});
    SmfAddMeta(*c.conductor, 0, 0x59, {uint8_t(sharps), minor});
    // PlayingSeconds relies on a tempo at tick 0, as time before the first one would not be
    // counted.
    AddTempo(c, 0, tempo);

    uint32_t length = 0;
    int32_t totalNotes = 0;
    std::vector<uint32_t> ends;
    for (size_t n = 0; n < tracks.size(); ++n) {
        const TrackDef& def = tracks[n];
        c.track = &file.tracks[n + 1];
        c.channel = def.channel;
        c.voice = Voice();
        c.notes.clear();
        if (def.tokens.empty()) return c.Fail(def.line, "track without music"), *error = c.error, 0;
        SmfAddText(*c.track, 0, 0x03, def.name);
        uint8_t ch = uint8_t(def.channel - 1);
        SmfAddEvent(*c.track, 0, SMF_RANK_CONTROL, {uint8_t(0xC0 | ch), uint8_t(def.program - 1)});
        // Volume and velocity both act as 40 log10(x / 127) dB in General MIDI synths.
        c.volumeScale = std::pow(10.0, gainDb / 40.0);
        // At 6 dB and volume 100 the wanted volume is about 141. The controller stops at 127 and
        // the velocities are multiplied by 141 / 127, about 1.11, so 96 becomes 107. The scale
        // never drops below 1: a lower gain acts through the volume alone.
        c.velocityScale = std::max(1.0, def.volume * c.volumeScale / 127.0);
        AddControl(c, 0, 7, ScaledVolume(c, def.volume));
        AddControl(c, 0, 10, def.pan);
        AddControl(c, 0, 11, 127);
        AddControl(c, 0, 91, def.reverb);
        // CHORUS_OFF is -1 and would not make a valid data byte.
        AddControl(c, 0, 93, std::max(def.chorus, 0));
        if (def.chorus == CHORUS_OFF) {
            // SoundFont NRPN 120/15 offsets the chorus send by -100 %; FluidSynth takes the
            // data entry's low byte first, then acts on the high one.
            const int32_t data = 8192 - 1000;
            // The parameter has to be selected before its data is sent.
            AddControl(c, 0, 99, 120);
            AddControl(c, 0, 98, 15);
            // 7192 splits into 7-bit halves as 56 * 128 + 24: 24 goes out first, then 56.
            AddControl(c, 0, 38, data & 0x7F);
            AddControl(c, 0, 6, data >> 7);
        }
        if (!Play(c, def.tokens, 0, def.tokens.size(), 0)) return *error = c.error, 0;
        if (c.notes.empty()) return c.Fail(def.line, "track without notes"), *error = c.error, 0;
        std::vector<Note> sorted;
        std::vector<uint32_t> off;
        SoundingTimes(c.notes, &sorted, &off);
        // Events are added note by note, not in time order: in a chord, the first note's off is
        // added before the second note's on. Each carries its own tick and rank.
        for (size_t k = 0; k < sorted.size(); ++k) {
            const Note& note = sorted[k];
            SmfAddEvent(*c.track, note.start, SMF_RANK_ON,
                        {uint8_t(0x90 | ch), uint8_t(note.pitch), uint8_t(note.velocity)});
            SmfAddEvent(*c.track, off[k], SMF_RANK_OFF,
                        {uint8_t(0x80 | ch), uint8_t(note.pitch), 0});
        }
        totalNotes += int32_t(sorted.size());
        // Taken from the voice and not from the last note, so rests at the end count towards the
        // length.
        ends.push_back(c.voice.tick);
        length = std::max(length, c.voice.tick);
    }
    // Needs a loop of its own, since the longest track is known only after all have been played.
    for (size_t n = 0; n < tracks.size(); ++n) {
        if (ends[n] != length) {
            std::ostringstream m;
            m << "track '" << tracks[n].name << "' lasts " << ends[n] << " ticks, the longest "
              << length;
            return c.Fail(tracks[n].line, m.str()), *error = c.error, 0;
        }
    }
    // Catches an incomplete last bar even in a score that writes no bar lines.
    if (length % uint32_t(c.barTicks) != 0)
        return c.Fail(number, "the piece does not end on a bar line"), *error = c.error, 0;

    const double seconds = PlayingSeconds(*c.conductor, length);

    out->title = title;
    out->output = output;
    out->smf = SmfSerialise(file, length);
    out->seconds = seconds;
    // Exact, as the check above has ruled out a remainder.
    out->bars = int32_t(length / uint32_t(c.barTicks));
    out->tracks = int32_t(tracks.size());
    out->notes = totalNotes;
    return 1;
}
