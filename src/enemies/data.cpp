/*
 * Loads the enemy data of the chosen difficulty and checks it before play. LoadEnemyData reads the
 * spawn table, then the motion files into fixed arrays, and last frees the live enemies, shots,
 * debris and blasts and hides the boss bar. Bytes go from ReadFileHead through the decoders into
 * the records. An unreadable file stops the load, while a short file or a faulty script is only
 * reported on stderr. MOTION_FILES and g_motionTables run in parallel, and GetMotionTable uses
 * both to find the script of a kind and variant.
 */
#include "enemies/data.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "enemies/bossbar.h"
#include "enemies/spawn.h"
#include "platform/files.h"
#include "platform/message.h"
#include "world/difficulty.h"
#include "world/effect.h"

namespace {

// Each size has to match the count in MOTION_FILES, because LoadMotionFile fills that many records
// with no other bound.
MotionRecord s_komoriA[80];
MotionRecord s_komoriB[109];
MotionRecord s_yajiroA[42];
MotionRecord s_yajiroB[55];
MotionRecord s_yajiroC[69];
MotionRecord s_yajiroD[101];
MotionRecord s_zebunA[180];
MotionRecord s_suraA[529];
MotionRecord s_ballA[70];
MotionRecord s_ballB[107];
MotionRecord s_ballC[112];
MotionRecord s_ballD[73];
MotionRecord s_ballE[55];
MotionRecord s_bossA[379];

// Of each disk record of a motion file the first 20 bytes are kept, the last 4 skipped.
constexpr size_t MOTION_KEPT_BYTES = 20;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: B5 00 00 00
// gives 181. The bytes are widened to unsigned first, as shifting a set top bit into an int's sign
// is to be avoided.
int32_t ReadLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

float ReadLeFloat(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(ReadLe32(p));
    float value;
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Only reports and changes no record. The range test comes first, so a record gets at most one
// message.
void ReportBadSpawnPairs(const char* path) {
    for (int32_t i = 0; i < SPAWN_RECORDS; ++i) {
        const SpawnRecord& r = g_spawnTable[i];
        if (r.time < 181 || r.time > 8360) continue;  // never due
        if (!SpawnRecordInRange(r)) {
            std::fprintf(stderr,
                         "%s: record %d has a position, size or hit points out of range; it "
                         "will not spawn\n",
                         path, i);
        } else if (GetMotionFileIndex(r.kind, r.variant) < 0) {
            std::fprintf(stderr,
                         "%s: record %d (kind %d, variant %d) has no motion script; it will not "
                         "spawn\n",
                         path, i, r.kind, r.variant);
        }
    }
}

}  // namespace

// The order must stay that of g_motionTables, since one index serves both.
const MotionFileInfo MOTION_FILES[MOTION_FILE_COUNT] = {
    {"enemy/komori_a.dat", 80, KIND_KOMORI, 0}, {"enemy/komori_b.dat", 109, KIND_KOMORI, 1},
    {"enemy/yajiro_a.dat", 42, KIND_YAJIRO, 0}, {"enemy/yajiro_b.dat", 55, KIND_YAJIRO, 1},
    {"enemy/yajiro_c.dat", 69, KIND_YAJIRO, 2}, {"enemy/yajiro_d.dat", 101, KIND_YAJIRO, 3},
    {"enemy/zebun_a.dat", 180, KIND_ZEBUN, 0},  {"enemy/sura_a.dat", 529, KIND_SURA, -1},
    {"enemy/ball_a.dat", 70, KIND_BALL, 0},     {"enemy/ball_b.dat", 107, KIND_BALL, 1},
    {"enemy/ball_c.dat", 112, KIND_BALL, 2},    {"enemy/ball_d.dat", 73, KIND_BALL, 3},
    {"enemy/ball_e.dat", 55, KIND_BALL, 4},     {"enemy/boss_a.dat", 379, KIND_BOSS, -1},
};

MotionRecord* const g_motionTables[MOTION_FILE_COUNT] = {
    s_komoriA, s_komoriB, s_yajiroA, s_yajiroB, s_yajiroC, s_yajiroD, s_zebunA,
    s_suraA,   s_ballA,   s_ballB,   s_ballC,   s_ballD,   s_ballE,   s_bossA,
};

// Six 32-bit fields at offsets 0 .. 20, then four single bytes, 28 in all.
void DecodeSpawnRecord(const uint8_t* b, SpawnRecord* out) {
    out->time = ReadLe32(b);
    out->x = ReadLe32(b + 4);
    out->y = ReadLe32(b + 8);
    out->w = ReadLe32(b + 12);
    out->h = ReadLe32(b + 16);
    out->hp = ReadLe32(b + 20);
    out->kind = static_cast<int8_t>(b[24]);
    out->variant = static_cast<int8_t>(b[25]);
    out->unused[0] = b[26];
    out->unused[1] = b[27];
}

// Reads bytes 0 .. 19 only, so the caller need not supply the last four of the disk record.
void DecodeMotionRecord(const uint8_t* b, MotionRecord* out) {
    out->dx = ReadLeFloat(b);
    out->dy = ReadLeFloat(b + 4);
    out->duration = ReadLe32(b + 8);
    out->next = ReadLe32(b + 12);
    out->fire = static_cast<int8_t>(b[16]);
    out->frame = static_cast<int8_t>(b[17]);
    out->unused[0] = b[18];
    out->unused[1] = b[19];
}

int32_t GetMotionFileIndex(int32_t kind, int32_t variant) {
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        if (MOTION_FILES[i].kind != kind) continue;
        // A negative variant in the table matches whatever is asked for: KIND_SURA with variant 7
        // finds its script, while KIND_ZEBUN with variant 1 gets -1.
        if (MOTION_FILES[i].variant < 0 || MOTION_FILES[i].variant == variant) return i;
    }
    return -1;
}

MotionRecord* GetMotionTable(int32_t kind, int32_t variant) {
    int32_t index = GetMotionFileIndex(kind, variant);
    return index < 0 ? nullptr : g_motionTables[index];
}

// Works in two passes. The first checks every `next` on its own, which is what lets the second
// follow them without leaving the table. `why` is written only on failure.
int32_t ValidateMotionTable(const MotionRecord* table, int32_t count, char* why, size_t whySize) {
    for (int32_t i = 0; i < count; ++i) {
        const MotionRecord& r = table[i];
        // `next` is -2 for the following record, -1 for the end, or an index from 0; anything
        // below -2 has no meaning.
        if (r.next < NEXT_FOLLOWING) {
            std::snprintf(why, whySize, "record %d: next %d is not a record", i, r.next);
            return 0;
        }
        // The last record has no follower: in a table of 42, record 41 with -2 would lead to 42.
        if (r.next >= count || (r.next == NEXT_FOLLOWING && i + 1 >= count)) {
            std::snprintf(why, whySize, "record %d: next leads outside the %d records", i, count);
            return 0;
        }
        // The second pass steps on from every zero-duration record, so a -1 here would make it
        // read table[-1].
        if (r.duration == 0 && r.next == NEXT_END) {
            std::snprintf(why, whySize, "record %d: a zero-duration record cannot end the script",
                          i);
            return 0;
        }
    }
    // Every zero-duration chain must reach a timed record within `count` steps.
    for (int32_t i = 0; i < count; ++i) {
        int32_t step = i;
        int32_t passes = 0;
        while (table[step].duration == 0) {
            step = table[step].next == NEXT_FOLLOWING ? step + 1 : table[step].next;
            // There are only `count` records, so more steps than that mean a loop, such as records
            // 3 and 5 with zero duration pointing at each other.
            if (++passes > count) {
                std::snprintf(why, whySize,
                              "record %d: a chain of zero-duration records never reaches a "
                              "timed record",
                              i);
                return 0;
            }
        }
    }
    return 1;
}

// Returns 0 only when the file cannot be read. A short file or a script that fails validation
// still gives 1.
int32_t LoadMotionFile(const char* path, MotionRecord* table, int32_t count) {
    std::vector<uint8_t> bytes;
    const size_t expected = static_cast<size_t>(count) * MOTION_RECORD_BYTES;
    int error = 0;
    if (!ReadFileHead(path, expected, &bytes, &error)) {
        std::fprintf(stderr, "%s: cannot be read (%s)\n", path, std::strerror(error));
        ShowMessageBox(path, "ふふふ読み込みエラー");
        return 0;
    }
    // A record is read once its kept bytes are there; the skipped tail may be missing.
    size_t records = 0;
    // For 80 records 1916 bytes are enough, 79 * 24 + 20, although the full file has 1920. In that
    // case no warning is printed either.
    while (records < static_cast<size_t>(count) &&
           records * MOTION_RECORD_BYTES + MOTION_KEPT_BYTES <= bytes.size()) {
        records++;
    }
    // A short file fills the records it holds; the rest keep what they held.
    if (records < static_cast<size_t>(count)) {
        std::fprintf(stderr, "%s: %zu bytes, expected %zu; only %zu records read\n", path,
                     bytes.size(), expected, records);
    }
    for (size_t i = 0; i < records; ++i) {
        DecodeMotionRecord(bytes.data() + i * MOTION_RECORD_BYTES, &table[i]);
    }
    char why[160];
    // The whole table is checked, including records a short file did not fill.
    if (!ValidateMotionTable(table, count, why, sizeof why)) {
        std::fprintf(stderr, "%s: %s; enemies reaching it leave the stage\n", path, why);
    }
    return 1;
}

// The live state is cleared only after every file was read; on an early 0 the tables may already
// be partly replaced while enemies and shots are as before.
int32_t LoadEnemyData() {
    std::vector<uint8_t> bytes;
    constexpr size_t expected = static_cast<size_t>(SPAWN_RECORDS) * SPAWN_RECORD_BYTES;
    char path[64];
    LevelEnemyPath(g_difficulty, "enemy/enemy.dat", path, sizeof path);
    int error = 0;
    if (!ReadFileHead(path, expected, &bytes, &error)) {
        std::fprintf(stderr, "%s: cannot be read (%s)\n", path, std::strerror(error));
        ShowMessageBox("enemy.dat", "ももも読み込みエラー");
        return 0;
    }
    // A partial record at the end is dropped: 5200 bytes give 185 records, not the 186 of a full
    // 5208.
    size_t whole = bytes.size() / SPAWN_RECORD_BYTES;
    if (bytes.size() < expected) {
        std::fprintf(stderr, "%s: %zu bytes, expected %zu; only %zu records read\n", path,
                     bytes.size(), expected, whole);
    }
    // Caps the count at the size of g_spawnTable. Records beyond a short file keep their earlier
    // contents.
    size_t records = whole < static_cast<size_t>(SPAWN_RECORDS) ? whole : SPAWN_RECORDS;
    for (size_t i = 0; i < records; ++i) {
        DecodeSpawnRecord(bytes.data() + i * SPAWN_RECORD_BYTES, &g_spawnTable[i]);
    }
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        char motionPath[64];
        LevelEnemyPath(g_difficulty, MOTION_FILES[i].path, motionPath, sizeof motionPath);
        if (!LoadMotionFile(motionPath, g_motionTables[i], MOTION_FILES[i].count)) return 0;
    }
    // Covers the whole spawn table, so it has to wait until the records are decoded.
    ReportBadSpawnPairs(path);

    // Freed entries keep their other fields: the boss bar still reads a freed boss slot.
    for (Enemy& e : g_enemies) e.active = 0;
    for (EnemyShot& s : g_enemyShots) s.type = 0;
    // These are the pools that ResetEffectPools does not clear.
    for (Effect& d : g_debris) d.state = 0;
    for (Effect& b : g_bossBlasts) b.state = 0;
    for (Effect& b : g_shotBlasts) b.state = 0;
    g_bossBarState = 0;
    return 1;
}
