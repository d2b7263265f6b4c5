// The stage: content/stage/enemy.txt and the fourteen motion scripts compiled into
// enemy/enemy.dat and enemy/<script>.dat. The guide is content/stage/README.md.
//
// A motion script has one record per line, `#` starting a comment:
//
//   dx dy duration next fire frame
//
//   next   .  the following record;  end  the enemy leaves;  NAME  the record labelled NAME:
//   fire   -  none;  1..72  a fixed direction, (fire - 1) * 5 degrees;  I aimed;  J random;
//          K homing
//   NAME:          labels the record on the next line
//   repeat N       the records up to `done` are written N times; a number written A~B
//   done           is A + B * i in the i-th pass (i from 0), so `1~6` gives 1, 7, 13, ...
//   pad            fills the file to its record count with records nothing reaches
//
// The spawn table has one enemy per line:
//
//   time x y w h hp kind variant        kind by name (komori yajiro zebun sura ball boss)
//   at T                                sets the base of times written +N
//   wave N DT DX DY : <a record line>   N enemies, each DT later and DX, DY further on
//   pad                                 fills the table with records timed 0, never due
//
// Each level (easy, normal, hard) has its own stage, compiled from the same sources into
// enemy/ (normal), enemy/easy/ and enemy/hard/. A level's variant is written where the wave is:
//
//   @LEVEL[,LEVEL] <line>   the line is there on those levels only: @hard, @easy,normal
//   A|B|C                   a word that is A on easy, B on normal, C on hard: 30|60|90
//
// Every rule the game's loader checks is checked here too, with the stage's own: scripts
// of ordinary enemies end and leave the screen, the bosses' never end, balls never fire,
// spawn times avoid the repeating clock values, the bosses come after their music.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assetgen.h"
#include "enemies/data.h"
#include "enemies/spawn.h"
#include "stage/timeline.h"
#include "world/difficulty.h"

namespace {

constexpr int32_t FIRST_SPAWN_CLOCK = 181;  // the opening ends here
// The longest fade-out of a music change, at the full volume setting.
constexpr int32_t MUSIC_FADE_FRAMES = 193;
constexpr int32_t SURA_HP = 2500;
constexpr int32_t BOSS_HP = 5000;
constexpr int32_t PLAYFIELD_W = 640;
constexpr int32_t PLAYFIELD_H = 400;
// An ordinary enemy that has not left by then is taken as a script that never ends.
constexpr int32_t SCRIPT_FRAME_LIMIT = 20000;

// Indexed by the kind number, as is LAST_FRAME: ParseKind returns the position of the name, so
// both tables must keep the order of the KIND_ constants.
const char* const KIND_NAMES[6] = {"komori", "yajiro", "zebun", "sura", "ball", "boss"};
// Highest animation frame the size table lists, by kind.
const int32_t LAST_FRAME[6] = {2, 8, 1, 2, 3, 10};

struct Fault {
    std::string where;
    std::string level;
    int32_t line = 0;
    std::string what;

    int Fail(const std::string& message) {
        if (what.empty()) what = message;
        return 0;
    }
    std::string Text() const {
        return where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
               (level.empty() ? std::string() : "[" + level + "] ") + what;
    }
};

// Only a file that cannot be opened gives 0. An empty one yields an empty text, which the record
// counts then judge.
int ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return 1;
}

// A '#' cuts the line even in the middle of a word. A carriage return counts as white space here,
// so files read in binary mode may have either kind of line ending. A blank or comment line gives
// an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::string body = line.substr(0, line.find('#'));
    std::istringstream in(body);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

int ToInt(const std::string& text, int32_t* out) {
    if (text.empty()) return 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The whole word must be a number, so "12x" is refused. A value too long for strtol comes back
    // as the limit of long, which lies outside this range and is refused too.
    if (*end != '\0' || v < -1000000 || v > 1000000) return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

int ToFloat(const std::string& text, float* out) {
    if (text.empty()) return 0;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // Written as a negated "inside the range", because strtof accepts "nan" and a NaN fails both
    // comparisons.
    if (*end != '\0' || !(v > -1000.0f && v < 1000.0f)) return 0;
    *out = v;
    return 1;
}

// A number that may step with the pass of a repeat: A or A~B.
int SteppedFloat(const std::string& text, int32_t pass, float* out) {
    // The search starts at the second character, so a word beginning with '~' is no step and fails
    // in ToFloat. "1~6" splits into 1 and 6 and gives 13 in pass 2; outside a repeat the pass is 0
    // and it gives 1.
    size_t tilde = text.find('~', 1);
    if (tilde == std::string::npos) return ToFloat(text, out);
    float base = 0, step = 0;
    if (!ToFloat(text.substr(0, tilde), &base) || !ToFloat(text.substr(tilde + 1), &step)) {
        return 0;
    }
    *out = base + step * static_cast<float>(pass);
    return 1;
}

// The integer twin of SteppedFloat. ToInt limits A and B on their own; what the stepped result may
// be is for the caller to check.
int SteppedInt(const std::string& text, int32_t pass, int32_t* out) {
    size_t tilde = text.find('~', 1);
    if (tilde == std::string::npos) return ToInt(text, out);
    int32_t base = 0, step = 0;
    if (!ToInt(text.substr(0, tilde), &base) || !ToInt(text.substr(tilde + 1), &step)) return 0;
    *out = base + step * pass;
    return 1;
}

std::string ScriptName(const MotionFileInfo& info) {
    std::string path = info.path;  // "enemy/NAME.dat"
    size_t slash = path.find('/');
    // The 4 is the length of ".dat". For "enemy/abcd.dat" the slash is at 5 and the size 14, so 14
    // - 5 - 1 - 4 leaves the four characters "abcd".
    return path.substr(slash + 1, path.size() - slash - 1 - 4);
}

// --- levels ----------------------------------------------------------------------------

// The level's view of a source: each line with its level mark and alternatives resolved, or
// blank where the line is not on the level, so that line numbers stay those of the source.
int SelectLevel(Fault& f, const std::string& text, int32_t level, std::string* out) {
    std::istringstream in(text);
    std::string line;
    out->clear();
    f.line = 0;
    while (std::getline(in, line)) {
        ++f.line;
        std::vector<std::string> w = Words(line);
        bool kept = true;
        if (!w.empty() && w[0][0] == '@') {
            kept = false;
            std::istringstream names(w[0].substr(1));
            std::string name;
            int32_t named = 0;
            while (std::getline(names, name, ',')) {
                int8_t which = 0;
                if (!ParseDifficulty(name.c_str(), &which)) {
                    return f.Fail("no level '" + name + "' (easy, normal, hard)");
                }
                if (which == level) kept = true;
                ++named;
            }
            if (named == 0) return f.Fail("'@' names the levels of the line: @hard, @easy,normal");
            if (w.size() == 1) return f.Fail("a level mark needs the rest of its line");
            w.erase(w.begin());
        }
        std::string selected;
        for (const std::string& word : w) {
            std::string chosen = word;
            if (word.find('|') != std::string::npos) {
                std::vector<std::string> parts;
                std::istringstream alternatives(word);
                std::string part;
                while (std::getline(alternatives, part, '|')) parts.push_back(part);
                if (parts.size() != DIFFICULTY_COUNT || word.back() == '|') {
                    return f.Fail("'" + word + "' must give three values, easy|normal|hard");
                }
                for (const std::string& p : parts) {
                    if (p.empty()) return f.Fail("'" + word + "' has an empty value");
                }
                chosen = parts[static_cast<size_t>(level)];
            }
            if (!selected.empty()) selected += ' ';
            selected += chosen;
        }
        if (kept) *out += selected;
        *out += '\n';
    }
    f.line = 0;
    return 1;
}

// --- motion scripts --------------------------------------------------------------------

struct PendingRecord {
    // Its own `next` field stays 0 until CompileMotionScript has resolved the word below.
    MotionRecord record;
    std::string next;  // "." , "end" or a label, resolved once every label is known
    int32_t line;
};

int ParseFire(const std::string& text, int32_t pass, int8_t* out) {
    if (text == "-") {
        *out = 0;
    } else if (text == "I") {
        *out = FIRE_AIMED;
    } else if (text == "J") {
        *out = FIRE_RANDOM;
    } else if (text == "K") {
        *out = FIRE_HOMING;
    } else {
        int32_t v = 0;
        // The range is checked after stepping, so a repeat can run out of directions: "1~6" gives
        // 67 in pass 11 and is refused in pass 12, where it would be 73. The range also keeps the
        // value within int8_t.
        if (!SteppedInt(text, pass, &v) || v < 1 || v > 72) return 0;
        *out = static_cast<int8_t>(v);
    }
    return 1;
}

// Parses one record for one pass of a repeat. The `next` word is only stored, since it may name a
// label further down; the line goes with it so that an unknown label can be reported where it was
// used.
int ParseMotionLine(Fault& f, const std::vector<std::string>& w, int32_t pass, PendingRecord* out) {
    if (w.size() != 6) return f.Fail("a record is: dx dy duration next fire frame");
    MotionRecord r{};
    int32_t frame = 0;
    if (!SteppedFloat(w[0], pass, &r.dx)) return f.Fail("dx '" + w[0] + "' is not a number");
    if (!SteppedFloat(w[1], pass, &r.dy)) return f.Fail("dy '" + w[1] + "' is not a number");
    if (!SteppedInt(w[2], pass, &r.duration) || r.duration < 0) {
        return f.Fail("duration '" + w[2] + "' is not a count of frames");
    }
    if (!ParseFire(w[4], pass, &r.fire)) {
        return f.Fail("fire '" + w[4] + "' is not -, 1..72, I, J or K");
    }
    // Read as 32 bits and checked before the narrowing below, because a value above 127 would not
    // survive the int8_t field.
    if (!SteppedInt(w[5], pass, &frame) || frame < 0 || frame > 127) {
        return f.Fail("frame '" + w[5] + "' is not a frame number");
    }
    r.frame = static_cast<int8_t>(frame);
    out->record = r;
    out->next = w[3];
    out->line = f.line;
    return 1;
}

// Follows the script from record 0 as the interpreter would. Writes the frames it takes
// until the end marker, or -1 when it comes round to a state it has been in.
int32_t ScriptLength(const std::vector<MotionRecord>& t, std::vector<uint8_t>* reached) {
    // Call it only on a table ValidateMotionTable has accepted: the walk uses `next` as an index
    // without a range check of its own. Two records of 10 and 20 frames, the second marked end,
    // give 30; if the second leads back to the first, the result is -1. `reached` also marks the
    // records passed through without spending a frame.
    reached->assign(t.size(), 0);
    int32_t step = 0;
    int32_t frames = 0;
    // A deterministic walk: coming back to a timed record at its start is a loop.
    std::vector<uint8_t> started(t.size(), 0);
    while (frames <= SCRIPT_FRAME_LIMIT) {
        (*reached)[static_cast<size_t>(step)] = 1;
        const MotionRecord& r = t[static_cast<size_t>(step)];
        // A record of duration 0 is a plain jump: it costs no frames and is not marked as started.
        if (r.duration == 0) {
            step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
            continue;
        }
        if (started[static_cast<size_t>(step)]) return -1;
        started[static_cast<size_t>(step)] = 1;
        // Added before the end test, because the last record is played out before the enemy
        // leaves.
        frames += r.duration;
        if (r.next == NEXT_END) return frames;
        step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
    }
    // A walk that exceeds the frame limit is reported in the same way as a loop.
    return -1;
}

// What the reading of a script's lines gathers before the labels can be resolved.
struct MotionDraft {
    std::vector<PendingRecord> records;
    std::map<std::string, int32_t> labels;
    std::vector<std::string> pendingLabels;
    bool padded = false;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The records between "repeat N" at line n and its "done", written N times; *done is set to
// the line of the "done".
int ReadRepeat(Fault& f, const std::vector<std::string>& lines, size_t n,
               const std::vector<std::string>& w, MotionDraft* d, size_t* done) {
    int32_t times = 0;
    if (w.size() != 2 || !ToInt(w[1], &times) || times < 1) {
        return f.Fail("repeat takes a count of passes");
    }
    size_t first = n + 1;
    size_t last = first;
    while (last < lines.size()) {
        std::vector<std::string> inner = Words(lines[last]);
        if (!inner.empty() && inner[0] == "done") break;
        if (!inner.empty() &&
            (inner[0] == "repeat" || inner[0].back() == ':' || inner[0] == "pad")) {
            f.line = static_cast<int32_t>(last + 1);
            return f.Fail("a repeat holds records only");
        }
        ++last;
    }
    if (last == lines.size()) return f.Fail("repeat without done");
    for (int32_t pass = 0; pass < times; ++pass) {
        for (size_t k = first; k < last; ++k) {
            std::vector<std::string> inner = Words(lines[k]);
            if (inner.empty()) continue;
            f.line = static_cast<int32_t>(k + 1);
            PendingRecord r;
            if (!ParseMotionLine(f, inner, pass, &r)) return 0;
            d->records.push_back(r);
        }
    }
    d->pendingLabels.clear();
    *done = last;
    return 1;
}

int ReadMotionLines(Fault& f, const std::string& text, MotionDraft* d) {
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        f.line = static_cast<int32_t>(n + 1);
        std::vector<std::string> w = Words(lines[n]);
        if (w.empty()) continue;
        if (d->padded) return f.Fail("nothing may follow pad");
        if (w.size() == 1 && w[0].size() > 1 && w[0].back() == ':') {
            std::string name = w[0].substr(0, w[0].size() - 1);
            if (name == "end" || d->labels.count(name)) {
                return f.Fail("label '" + name + "' is taken");
            }
            d->labels[name] = static_cast<int32_t>(d->records.size());
            d->pendingLabels.push_back(name);
            continue;
        }
        if (w[0] == "pad") {
            if (w.size() != 1) return f.Fail("pad takes nothing");
            if (!d->pendingLabels.empty()) return f.Fail("a label must precede a record");
            d->padded = true;
            continue;
        }
        if (w[0] == "repeat") {
            if (!ReadRepeat(f, lines, n, w, d, &n)) return 0;
            continue;
        }
        if (w[0] == "done") return f.Fail("done without repeat");
        PendingRecord r;
        if (!ParseMotionLine(f, w, 0, &r)) return 0;
        d->records.push_back(r);
        d->pendingLabels.clear();
    }
    f.line = 0;
    if (!d->pendingLabels.empty()) {
        return f.Fail("label '" + d->pendingLabels[0] + "' labels nothing");
    }
    return 1;
}

// The records with their next steps as indices, padded out to the file's count.
int ResolveMotionDraft(Fault& f, MotionDraft& d, int32_t count, std::vector<MotionRecord>* out) {
    const int32_t written = static_cast<int32_t>(d.records.size());
    if (written > count || (written < count && !d.padded)) {
        return f.Fail(std::to_string(written) + " records, the file holds exactly " +
                      std::to_string(count) + (d.padded ? "" : " (end with pad to fill it)"));
    }
    out->clear();
    for (const PendingRecord& p : d.records) {
        MotionRecord r = p.record;
        if (p.next == ".") {
            r.next = NEXT_FOLLOWING;
        } else if (p.next == "end") {
            r.next = NEXT_END;
        } else if (d.labels.count(p.next)) {
            r.next = d.labels[p.next];
        } else {
            f.line = p.line;
            return f.Fail("no label '" + p.next + "'");
        }
        out->push_back(r);
    }
    while (static_cast<int32_t>(out->size()) < count) {
        MotionRecord r{};
        r.duration = 1;
        r.next = NEXT_END;
        out->push_back(r);
    }
    f.line = 0;
    return 1;
}

// What the game would trip on: a frame the kind lacks, a firing ball, a walk into the
// padding, an ordinary enemy that never leaves or a boss that does.
int CheckMotionScript(Fault& f, const std::vector<PendingRecord>& records,
                      const MotionFileInfo& info, const std::vector<MotionRecord>& t) {
    const int32_t count = info.count;
    const int32_t written = static_cast<int32_t>(records.size());
    char why[160];
    if (!ValidateMotionTable(t.data(), count, why, sizeof why)) return f.Fail(why);
    const int32_t kind = info.kind;
    for (int32_t i = 0; i < written; ++i) {
        const MotionRecord& r = t[static_cast<size_t>(i)];
        f.line = records[static_cast<size_t>(i)].line;
        if (r.frame > LAST_FRAME[kind]) {
            return f.Fail(std::string(KIND_NAMES[kind]) + " has no frame " +
                          std::to_string(r.frame));
        }
        if (kind == KIND_BALL && r.fire != 0) return f.Fail("a ball cannot fire");
    }
    f.line = 0;
    std::vector<uint8_t> reached;
    int32_t frames = ScriptLength(t, &reached);
    for (int32_t i = written; i < count; ++i) {
        if (reached[static_cast<size_t>(i)]) {
            return f.Fail("the script runs into the padding at record " + std::to_string(i));
        }
    }
    const bool boss = kind == KIND_SURA || kind == KIND_BOSS;
    if (boss && frames >= 0) return f.Fail("a boss's script must loop until it dies");
    if (!boss && frames < 0) return f.Fail("the script never reaches its end");
    return 1;
}

int CompileMotionScript(Fault& f, const std::string& text, const MotionFileInfo& info,
                        std::vector<MotionRecord>* out) {
    MotionDraft draft;
    if (!ReadMotionLines(f, text, &draft)) return 0;
    if (!ResolveMotionDraft(f, draft, info.count, out)) return 0;
    return CheckMotionScript(f, draft.records, info, *out);
}

// --- the spawn table -------------------------------------------------------------------

struct SpawnLine {
    SpawnRecord record;
    int32_t line;
    bool padding;
};

int ParseKind(const std::string& text, int8_t* out) {
    for (int8_t k = 0; k < 6; ++k) {
        if (text == KIND_NAMES[k]) {
            *out = k;
            return 1;
        }
    }
    // The bare number 0..5 is accepted as well as the name.
    int32_t v = 0;
    if (!ToInt(text, &v) || v < 0 || v > 5) return 0;
    *out = static_cast<int8_t>(v);
    return 1;
}

// Reads the eight fields starting at word `from`: 0 for a plain line, 6 after the head of a wave.
// `base` is the clock of the last `at` line, or negative if there was none. Times, sizes and hit
// points are only parsed here; CheckSpawnTable judges their values.
int ParseSpawnRecord(Fault& f, const std::vector<std::string>& w, size_t from, int32_t base,
                     SpawnRecord* out) {
    if (w.size() - from != 8) return f.Fail("a record is: time x y w h hp kind variant");
    SpawnRecord r{};
    const std::string& t = w[from];
    // Tested before ToInt, because strtol takes a leading plus sign and would read "+45" as the
    // absolute time 45. After `at 600` it means 645.
    if (t[0] == '+') {
        int32_t offset = 0;
        if (base < 0) return f.Fail("a time +N needs an 'at' line before it");
        if (!ToInt(t.substr(1), &offset)) return f.Fail("time '" + t + "' is not a number");
        r.time = base + offset;
    } else if (!ToInt(t, &r.time)) {
        return f.Fail("time '" + t + "' is not a number");
    }
    // In the order of the columns, so that the loop can fill the fields one after the other.
    int32_t* fields[5] = {&r.x, &r.y, &r.w, &r.h, &r.hp};
    for (size_t i = 0; i < 5; ++i) {
        if (!ToInt(w[from + 1 + i], fields[i])) {
            return f.Fail("'" + w[from + 1 + i] + "' is not a number");
        }
    }
    int32_t variant = 0;
    if (!ParseKind(w[from + 6], &r.kind)) return f.Fail("no enemy kind '" + w[from + 6] + "'");
    if (!ToInt(w[from + 7], &variant) || variant < 0 || variant > 127) {
        return f.Fail("variant '" + w[from + 7] + "' is not a number");
    }
    r.variant = static_cast<int8_t>(variant);
    *out = r;
    return 1;
}

// Expands the text to exactly SPAWN_RECORDS rows in source order. It checks form and count only;
// whether the enemies make sense is left to CheckSpawnTable.
int CompileSpawnTable(Fault& f, const std::string& text, std::vector<SpawnLine>* out) {
    std::istringstream in(text);
    std::string line;
    int32_t base = -1;
    bool padded = false;
    out->clear();
    f.line = 0;
    while (std::getline(in, line)) {
        ++f.line;
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (padded) return f.Fail("nothing may follow pad");
        if (w[0] == "at") {
            // The base holds until the next `at` line. It must not be negative, since a negative
            // base marks that none has been set.
            if (w.size() != 2 || !ToInt(w[1], &base) || base < 0) {
                return f.Fail("at takes a clock value");
            }
        } else if (w[0] == "pad") {
            if (w.size() != 1) return f.Fail("pad takes nothing");
            padded = true;
        } else if (w[0] == "wave") {
            int32_t n = 0, dt = 0, dx = 0, dy = 0;
            // The head is six words including the colon, which therefore needs a space on both
            // sides.
            if (w.size() < 6 || !ToInt(w[1], &n) || n < 1 || !ToInt(w[2], &dt) ||
                !ToInt(w[3], &dx) || !ToInt(w[4], &dy) || w[5] != ":") {
                return f.Fail("a wave is: wave N DT DX DY : time x y w h hp kind variant");
            }
            SpawnRecord r;
            if (!ParseSpawnRecord(f, w, 6, base, &r)) return 0;
            // Enemy 0 is the record as written. `wave 3 20 0 40 :` with time 600 and y 50 gives
            // times 600, 620, 640 and y 50, 90, 130.
            for (int32_t i = 0; i < n; ++i) {
                SpawnRecord e = r;
                e.time += dt * i;
                e.x += dx * i;
                e.y += dy * i;
                out->push_back({e, f.line, false});
            }
        } else {
            SpawnRecord r;
            if (!ParseSpawnRecord(f, w, 0, base, &r)) return 0;
            out->push_back({r, f.line, false});
        }
    }
    f.line = 0;
    const int32_t written = static_cast<int32_t>(out->size());
    if (written > SPAWN_RECORDS || (written < SPAWN_RECORDS && !padded)) {
        return f.Fail(std::to_string(written) + " records, the table holds exactly " +
                      std::to_string(SPAWN_RECORDS) + (padded ? "" : " (end with pad to fill it)"));
    }
    while (static_cast<int32_t>(out->size()) < SPAWN_RECORDS) {
        // All fields are zero; the flag lets CheckSpawnTable pass over the row, whose time 0 would
        // otherwise be refused.
        out->push_back({SpawnRecord{}, 0, true});
    }
    return 1;
}

bool OffScreen(float x, float y, int32_t w, int32_t h) {
    // A box that only touches an edge is out of view. With a width of 32, x = -32 is outside and x
    // = -31 is inside; on the right, 640 is the first x outside.
    return x >= static_cast<float>(PLAYFIELD_W) || y >= static_cast<float>(PLAYFIELD_H) ||
           x + static_cast<float>(w) <= 0.0f || y + static_cast<float>(h) <= 0.0f;
}

// An ordinary enemy must come into view and be out of view when its script ends.
int CheckFlight(Fault& f, const SpawnRecord& s, const std::vector<MotionRecord>& t) {
    // Flies one spawn record through its script, frame by frame, with the sizes of the animation
    // frames. The spawn record's own size is only the starting value handed to SetEnemySize.
    float x = static_cast<float>(s.x), y = static_cast<float>(s.y);
    int32_t w = s.w, h = s.h;
    bool seen = false;
    int32_t step = 0;
    for (int32_t frames = 0; frames < SCRIPT_FRAME_LIMIT;) {
        const MotionRecord& r = t[static_cast<size_t>(step)];
        if (r.duration == 0) {
            step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
            continue;
        }
        for (int32_t i = 0; i < r.duration; ++i) {
            // Moves first and tests afterwards, so the spawn position itself does not count as
            // having been in view.
            x += r.dx;
            y += r.dy;
            SetEnemySize(s.kind, r.frame, &w, &h);
            if (!OffScreen(x, y, w, h)) seen = true;
        }
        frames += r.duration;
        if (r.next == NEXT_END) {
            // Both tests wait for the end of the last record. The second uses the size from that
            // record's frame, since a larger picture may still reach into the playfield.
            if (!seen) return f.Fail("the enemy never comes into view");
            if (!OffScreen(x, y, w, h)) {
                char at[96];
                std::snprintf(at, sizeof at,
                              "the script ends with the enemy in view at (%.1f, %.1f)",
                              static_cast<double>(x), static_cast<double>(y));
                return f.Fail(at);
            }
            return 1;
        }
        step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
    }
    return f.Fail("the script never ends");
}

// A boss must come fully into reach and then stay there, round after round: its hit box
// inside the playfield, so that the player can always hit it.
constexpr int32_t BOSS_CHECK_FRAMES = 50 * 600;

int CheckBossFlight(Fault& f, const SpawnRecord& s, const std::vector<MotionRecord>& t,
                    const char* script) {
    // Only position, size and kind are filled in; the other fields stay zero. The hit box comes
    // from GetEnemyHitBox, so the check need not repeat its measures.
    Enemy e{};
    e.x = static_cast<float>(s.x);
    e.y = static_cast<float>(s.y);
    e.w = s.w;
    e.h = s.h;
    e.kind = s.kind;
    bool arrived = false;
    int32_t step = 0;
    // Runs for a fixed number of frames instead of up to an end: a script for which ScriptLength
    // finds an end has already been refused for a boss. The long run lets a small drift per round
    // add up until it shows.
    for (int32_t frames = 0; frames < BOSS_CHECK_FRAMES;) {
        const MotionRecord& r = t[static_cast<size_t>(step)];
        if (r.duration == 0) {
            step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
            continue;
        }
        for (int32_t i = 0; i < r.duration; ++i) {
            e.x += r.dx;
            e.y += r.dy;
            SetEnemySize(e.kind, r.frame, &e.w, &e.h);
            HitBoxPair box;
            GetEnemyHitBox(&box, &e);
            // Lying flush with an edge counts as inside: a box 100 wide may have its left side at
            // 0 up to 540.
            const bool inside = box.bLeft >= 0 && box.bTop >= 0 &&
                                box.bLeft + box.bWidth <= PLAYFIELD_W &&
                                box.bTop + box.bHeight <= PLAYFIELD_H;
            if (inside) {
                // Once set it stays set. Before that the boss may be partly or wholly outside,
                // which it needs for its entrance; afterwards a single frame outside is a fault.
                arrived = true;
            } else if (arrived) {
                char at[160];
                std::snprintf(at, sizeof at,
                              "following %s, the boss's hit box leaves the playfield at (%d, %d) "
                              "after %d frames",
                              script, box.bLeft, box.bTop, frames + i + 1);
                // `frames` covers the finished records and i + 1 the frames of the current one, so
                // the message gives the frame counted from the spawn.
                return f.Fail(at);
            }
        }
        frames += r.duration;
        step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
    }
    if (!arrived) return f.Fail("the boss never comes fully into reach");
    return 1;
}

// Needs the compiled scripts in the order of MOTION_FILES, because GetMotionFileIndex gives the
// index into both. Each row is flown with its own start position, so one script can pass for one
// enemy and fail for another.
int CheckSpawnTable(Fault& f, const std::vector<SpawnLine>& table,
                    const std::vector<std::vector<MotionRecord>>& scripts) {
    int32_t suras = 0, bosses = 0;
    for (const SpawnLine& s : table) {
        if (s.padding) continue;
        const SpawnRecord& r = s.record;
        f.line = s.line;
        // The first spawn clock is allowed, the maximum is not.
        if (r.time < FIRST_SPAWN_CLOCK || r.time >= STAGE_CLOCK_MAX) {
            return f.Fail("time " + std::to_string(r.time) + " is outside the stage (" +
                          std::to_string(FIRST_SPAWN_CLOCK) + ".." +
                          std::to_string(STAGE_CLOCK_MAX - 1) + ")");
        }
        // The clock stands at this value during the hold, so a record timed to it would come due
        // again on each frame.
        if (r.time == BOSS_HOLD_CLOCK) {
            return f.Fail("time 3900 repeats on every frame of the mid-boss hold");
        }
        // Kind and variant together choose the script. ParseKind has limited the kind to 0..5, so
        // it can index KIND_NAMES in the message.
        int32_t file = GetMotionFileIndex(r.kind, r.variant);
        if (file < 0) {
            return f.Fail(std::string(KIND_NAMES[r.kind]) + " has no variant " +
                          std::to_string(r.variant));
        }
        if (r.hp <= 0) return f.Fail("an enemy needs hit points");
        if (r.w <= 0 || r.h <= 0) return f.Fail("an enemy needs a size");
        if (r.kind == KIND_SURA) {
            ++suras;
            if (r.hp != SURA_HP) return f.Fail("the mid-boss has 2500 hit points");
            // The old music may take the whole fade before the new one starts, so the entry must
            // lie later than the change plus the fade. An entry exactly at that sum is still
            // refused.
            if (r.time <= CLOCK_MUSIC_BOSS1 + MUSIC_FADE_FRAMES || r.time >= BOSS_HOLD_CLOCK) {
                return f.Fail("the mid-boss enters after the boss music starts and before 3900");
            }
            // The temporary string lasts until the whole condition has been evaluated, so the
            // pointer from c_str() holds throughout the call.
            if (!CheckBossFlight(f, r, scripts[static_cast<size_t>(file)],
                                 (ScriptName(MOTION_FILES[file]) + ".txt").c_str())) {
                return 0;
            }
        } else if (r.kind == KIND_BOSS) {
            ++bosses;
            if (r.hp != BOSS_HP) return f.Fail("the last boss has 5000 hit points");
            if (r.time <= CLOCK_MUSIC_LASTBOSS + MUSIC_FADE_FRAMES) {
                return f.Fail("the last boss enters after its music starts");
            }
            if (!CheckBossFlight(f, r, scripts[static_cast<size_t>(file)],
                                 (ScriptName(MOTION_FILES[file]) + ".txt").c_str())) {
                return 0;
            }
        } else if (!CheckFlight(f, r, scripts[static_cast<size_t>(file)])) {
            return 0;
        }
    }
    f.line = 0;
    // Counted over the whole table, since a missing boss has no line to report.
    if (suras != 1 || bosses != 1) return f.Fail("the stage has one mid-boss and one last boss");
    return 1;
}

// --- writing ---------------------------------------------------------------------------

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
    // Shifts instead of copying memory, so the byte order is the same on any host: 600, or 0x258,
    // becomes 58 02 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLeFloat(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    // Copies the bit pattern, not the value; a cast to uint32_t would cut off the fraction.
    std::memcpy(&bits, &v, sizeof bits);
    PutLe32(out, bits);
}

int WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "stage: cannot write %s\n", path.c_str());
        return 0;
    }
    size_t put = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closed before the result is judged, so the handle is released on a short write too. The
    // return value matters because buffered bytes may reach the disk only here, and a full disk
    // then shows up at this point.
    int closed = std::fclose(file);
    if (put != bytes.size() || closed != 0) {
        std::fprintf(stderr, "stage: cannot write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

// The folder of a level's files in the working folder: enemy/, enemy/easy/, enemy/hard/.
std::string LevelFolder(const std::string& outDir, int32_t level) {
    char path[64];
    LevelEnemyPath(level, "enemy/", path, sizeof path);
    return outDir + "/" + path;
}

int CompileLevel(const std::string& dir, const std::string& outDir, int32_t level) {
    std::vector<std::vector<MotionRecord>> scripts(MOTION_FILE_COUNT);
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        const MotionFileInfo& info = MOTION_FILES[i];
        Fault f;
        f.where = dir + ScriptName(info) + ".txt";
        f.level = DifficultyName(level);
        std::string source, text;
        if (!ReadText(f.where, &source)) {
            std::fprintf(stderr, "stage: cannot read %s\n", f.where.c_str());
            return 0;
        }
        if (!SelectLevel(f, source, level, &text) ||
            !CompileMotionScript(f, text, info, &scripts[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "%s\n", f.Text().c_str());
            return 0;
        }
    }
    Fault f;
    f.where = dir + "enemy.txt";
    f.level = DifficultyName(level);
    std::string source, text;
    if (!ReadText(f.where, &source)) {
        std::fprintf(stderr, "stage: cannot read %s\n", f.where.c_str());
        return 0;
    }
    std::vector<SpawnLine> table;
    if (!SelectLevel(f, source, level, &text) || !CompileSpawnTable(f, text, &table) ||
        !CheckSpawnTable(f, table, scripts)) {
        std::fprintf(stderr, "%s\n", f.Text().c_str());
        return 0;
    }

    const std::string folder = LevelFolder(outDir, level);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "stage: cannot create %s: %s\n", folder.c_str(), std::strerror(errno));
        return 0;
    }
    std::vector<uint8_t> bytes;
    for (const SpawnLine& s : table) {
        const SpawnRecord& r = s.record;
        for (int32_t v : {r.time, r.x, r.y, r.w, r.h, r.hp})
            PutLe32(&bytes, static_cast<uint32_t>(v));
        bytes.push_back(static_cast<uint8_t>(r.kind));
        bytes.push_back(static_cast<uint8_t>(r.variant));
        bytes.push_back(0);
        bytes.push_back(0);
    }
    if (!WriteBytes(folder + "enemy.dat", bytes)) return 0;
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        bytes.clear();
        for (const MotionRecord& r : scripts[static_cast<size_t>(i)]) {
            PutLeFloat(&bytes, r.dx);
            PutLeFloat(&bytes, r.dy);
            PutLe32(&bytes, static_cast<uint32_t>(r.duration));
            PutLe32(&bytes, static_cast<uint32_t>(r.next));
            bytes.push_back(static_cast<uint8_t>(r.fire));
            bytes.push_back(static_cast<uint8_t>(r.frame));
            for (int k = 0; k < 6; ++k) bytes.push_back(0);
        }
        if (!WriteBytes(folder + ScriptName(MOTION_FILES[i]) + ".dat", bytes)) return 0;
    }
    return 1;
}

int GenerateStage(const AssetContext& context) {
    const std::string dir = context.contentDir + "/stage/";
    // Normal first: a fault every level shares is reported as Normal's.
    for (int32_t level : {DIFFICULTY_NORMAL, DIFFICULTY_EASY, DIFFICULTY_HARD}) {
        if (!CompileLevel(dir, context.outDir, level)) return 0;
    }
    return 1;
}

const AssetGeneratorRegistration registration(40, "stage", GenerateStage);

}  // namespace
