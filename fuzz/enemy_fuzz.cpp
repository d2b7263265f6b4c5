// The enemy data files from hostile bytes, then a few hundred frames of the stage on them:
// spawning, the motion scripts, enemy shots and hit boxes must neither crash nor run away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/pools.h"
#include "enemies/data.h"
#include "enemies/enemy_types.h"
#include "fuzz_workdir.h"
#include "game/game.h"
#include "world/world.h"

namespace {

constexpr int32_t FRAMES = 300;

// Takes a 16-bit little-endian length and that many bytes (fewer when the input ends).
void NextChunk(const uint8_t** data, size_t* size, const uint8_t** chunk, size_t* chunkSize) {
    size_t length = 0;
    if (*size >= 2) {
        length = (*data)[0] | (*data)[1] << 8;
        *data += 2;
        *size -= 2;
    } else {
        *size = 0;
    }
    if (length > *size) length = *size;
    *chunk = *data;
    *chunkSize = length;
    *data += length;
    *size -= length;
}

}  // namespace

// Input: the stage clock to start at (16 bits), then enemy/enemy.dat and the motion files in
// loading order, each as a 16-bit length and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    EnterFuzzWorkdir();
    const int32_t startClock = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    const uint8_t* chunk;
    size_t chunkSize;
    NextChunk(&data, &size, &chunk, &chunkSize);
    WriteFuzzFile("enemy/enemy.dat", chunk, chunkSize);
    for (int32_t i = 0; i < MOTION_FILE_COUNT; i++) {
        NextChunk(&data, &size, &chunk, &chunkSize);
        WriteFuzzFile(MOTION_FILES[i].path, chunk, chunkSize);
    }
    // Records a file does not cover keep what they held: start from zero every time so a run
    // depends on its own input only.
    for (SpawnRecord& r : g_spawnTable) r = SpawnRecord{};
    for (int32_t i = 0; i < MOTION_FILE_COUNT; i++) {
        for (int32_t j = 0; j < MOTION_FILES[i].count; j++) g_motionTables[i][j] = MotionRecord{};
    }
    // As GameInit does: start values, the data, clear pools.
    SetGameStartValues();
    if (!LoadEnemyData()) std::abort();  // every file is there
    ResetEffectPools();

    // The game's own update on the fuzzed data: spawning, scripts, shots, collisions.
    for (int32_t frame = 0; frame < FRAMES; frame++) {
        g_stageClock = startClock + frame;
        GameUpdate();
    }
    return 0;
}
