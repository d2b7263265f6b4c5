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
#include "world/effect.h"
#include "world/world.h"

namespace {

// Frames of play: few unless the input asks for more, so that a run stays cheap; the long
// runs (whole scripts, shots crossing the screen) remain one byte away.
constexpr int32_t SHORT_FRAMES = 24;
constexpr int32_t LONG_FRAMES = 300;

int32_t FramesAskedFor(const uint8_t* data, size_t size) {
    if (size == 0) return SHORT_FRAMES;
    const uint8_t b = data[0];
    return b >= 0xE0 ? LONG_FRAMES : SHORT_FRAMES + (b % 8) * 8;
}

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

template <typename T, size_t N, typename Busy>
bool AnyBusy(const T (&pool)[N], Busy busy) {
    for (const T& item : pool) {
        if (busy(item)) return true;
    }
    return false;
}

// Nothing on the stage moves: no enemy, no enemy shot, no effect. Until the next spawn such
// frames repeat one another, so they are skipped.
bool StageIsIdle() {
    const auto effect = [](const Effect& e) { return e.state != 0; };
    return !AnyBusy(g_enemies, [](const Enemy& e) { return e.active != 0; }) &&
           !AnyBusy(g_enemyShots, [](const EnemyShot& s) { return s.type != 0; }) &&
           !AnyBusy(g_sparks, effect) && !AnyBusy(g_popups, effect) &&
           !AnyBusy(g_gaugeChips, effect) && !AnyBusy(g_bursts, effect) &&
           !AnyBusy(g_debris, effect) && !AnyBusy(g_bossBlasts, effect) &&
           !AnyBusy(g_shotBlasts, effect) && !AnyBusy(g_deathBurst, effect);
}

// The first frame from `frame` on at which a record spawns, else `end`.
int32_t NextSpawnFrame(int32_t startClock, int32_t frame, int32_t end) {
    int32_t next = end;
    for (const SpawnRecord& r : g_spawnTable) {
        const int64_t at = static_cast<int64_t>(r.time) - startClock;
        if (at >= frame && at < next) next = static_cast<int32_t>(at);
    }
    return next;
}

}  // namespace

// Input: the stage clock to start at (16 bits), then enemy/enemy.dat and the motion files in
// loading order, each as a 16-bit length and its bytes, then a byte for the length of play
// (FramesAskedFor; without it the shortest).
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
    const int32_t frames = FramesAskedFor(data, size);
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
    for (int32_t frame = 0; frame < frames; frame++) {
        if (StageIsIdle()) {
            frame = NextSpawnFrame(startClock, frame, frames);
            if (frame == frames) break;
        }
        g_stageClock = startClock + frame;
        GameUpdate();
    }
    return 0;
}
