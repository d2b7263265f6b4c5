// The enemy data files: the spawn table "enemy/enemy.dat" and the fourteen motion files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enemies/enemy_types.h"

constexpr int32_t SPAWN_RECORD_BYTES = 28;
constexpr int32_t MOTION_RECORD_BYTES = 24;

struct MotionFileInfo {
    const char* path;
    int32_t count;
    int32_t kind;
    int32_t variant;  // -1: any variant
};

// In loading order. The paths are Normal's; LoadEnemyData reads the files of g_difficulty
// (LevelEnemyPath).
extern const MotionFileInfo MOTION_FILES[MOTION_FILE_COUNT];
extern MotionRecord* const g_motionTables[MOTION_FILE_COUNT];

int32_t LoadEnemyData();
int32_t LoadMotionFile(const char* path, MotionRecord* table, int32_t count);
MotionRecord* GetMotionTable(int32_t kind, int32_t variant);
// Index into MOTION_FILES of the pair's script, or -1 when the pair has none.
int32_t GetMotionFileIndex(int32_t kind, int32_t variant);

// Decoders of the on-disk records (little-endian, whatever the host).
void DecodeSpawnRecord(const uint8_t* bytes, SpawnRecord* out);
void DecodeMotionRecord(const uint8_t* bytes, MotionRecord* out);

// A script the interpreter can always finish: every jump inside the table, no
// zero-duration record ending the script, every zero-duration chain reaching a timed
// record. Returns 1, or 0 with the first fault written into `why`.
int32_t ValidateMotionTable(const MotionRecord* table, int32_t count, char* why, size_t whySize);
