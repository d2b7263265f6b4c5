// Builders for enemy data in memory and on disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "enemies/data.h"

// Appends the value low byte first whatever the host's byte order: 400 gives 90 01 00 00 in hex.
// The shift works on the unsigned copy, so negative values keep their two's complement bytes: -30
// gives e2 ff ff ff.
inline void PutLe32(std::vector<unsigned char>* out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void PutFloat(std::vector<unsigned char>* out, float value) {
    int32_t bits;
    // Copies the bit pattern without converting the number: 1.5f is 0x3fc00000 and is written as
    // 00 00 c0 3f.
    std::memcpy(&bits, &value, 4);
    PutLe32(out, bits);
}

// Writes field by field, so the result does not depend on how the struct is laid out in memory.
// Six integers and four single bytes make 28 bytes; the order must stay the one the loader reads.
inline std::vector<unsigned char> SpawnBytes(const SpawnRecord& r) {
    std::vector<unsigned char> out;
    PutLe32(&out, r.time);
    PutLe32(&out, r.x);
    PutLe32(&out, r.y);
    PutLe32(&out, r.w);
    PutLe32(&out, r.h);
    PutLe32(&out, r.hp);
    out.push_back(static_cast<unsigned char>(r.kind));
    out.push_back(static_cast<unsigned char>(r.variant));
    out.push_back(0);
    out.push_back(0);
    return out;
}

inline std::vector<unsigned char> MotionBytes(const MotionRecord& r) {
    std::vector<unsigned char> out;
    PutFloat(&out, r.dx);
    PutFloat(&out, r.dy);
    PutLe32(&out, r.duration);
    PutLe32(&out, r.next);
    out.push_back(static_cast<unsigned char>(r.fire));
    out.push_back(static_cast<unsigned char>(r.frame));
    // Two bytes of padding complete the 20 that are read, and four more form the tail that the
    // loader skips: 24 in all.
    for (int i = 0; i < 6; ++i) out.push_back(0);
    return out;
}

// A whole, valid motion file of `count` records: move left for 10 frames, then end.
inline std::vector<unsigned char> SimpleMotionFile(int32_t count) {
    std::vector<unsigned char> out;
    for (int32_t i = 0; i < count; ++i) {
        MotionRecord r{-1.0f, 0.0f, 10, NEXT_END, 0, 0, {0, 0}};
        std::vector<unsigned char> bytes = MotionBytes(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Every enemy file, valid; the spawn table holds `records` (the rest zero).
template <typename Workdir>
void WriteEnemyData(const Workdir& dir, const std::vector<SpawnRecord>& records) {
    std::vector<unsigned char> spawn;
    for (int32_t i = 0; i < SPAWN_RECORDS; ++i) {
        SpawnRecord r{};
        // Records beyond SPAWN_RECORDS are ignored, as the file always has exactly that many.
        if (i < static_cast<int32_t>(records.size())) r = records[i];
        std::vector<unsigned char> bytes = SpawnBytes(r);
        spawn.insert(spawn.end(), bytes.begin(), bytes.end());
    }
    dir.Write("enemy/enemy.dat", spawn);
    for (const MotionFileInfo& file : MOTION_FILES) {
        dir.Write(file.path, SimpleMotionFile(file.count));
    }
}

// Fills the in-memory script of (kind, variant) with `records`, the rest ending at once.
inline void SetScript(int32_t kind, int32_t variant, const std::vector<MotionRecord>& records) {
    // The pair must have a script, since the index is used unchecked, and records must not be
    // longer than that script's count.
    const int32_t file = GetMotionFileIndex(kind, variant);
    MotionRecord* table = g_motionTables[file];
    for (int32_t i = 0; i < MOTION_FILES[file].count; ++i) {
        table[i] = MotionRecord{0.0f, 0.0f, 1, NEXT_END, 0, 0, {0, 0}};
    }
    for (size_t i = 0; i < records.size(); ++i) table[i] = records[i];
}
