/*
 * Turns a level into its name, a name into its level, and an enemy file's path into that level's
 * copy, all through one table indexed by DIFFICULTY_*, so the accepted names are also the folder
 * names.
 */
#include "world/difficulty.h"

#include <cstdio>
#include <cstring>

int8_t g_difficulty = DIFFICULTY_NORMAL;

namespace {

const char* const NAMES[DIFFICULTY_COUNT] = {"easy", "normal", "hard"};

}  // namespace

const char* DifficultyName(int32_t level) {
    return level >= 0 && level < DIFFICULTY_COUNT ? NAMES[level] : NAMES[DIFFICULTY_NORMAL];
}

int32_t ParseDifficulty(const char* text, int8_t* out) {
    for (int32_t i = 0; i < DIFFICULTY_COUNT; ++i) {
        if (std::strcmp(text, NAMES[i]) == 0) {
            *out = static_cast<int8_t>(i);
            return 1;
        }
    }
    return 0;
}

void LevelEnemyPath(int32_t level, const char* normalPath, char* out, size_t size) {
    const char* slash = std::strchr(normalPath, '/');
    if (level == DIFFICULTY_NORMAL || level < 0 || level >= DIFFICULTY_COUNT || !slash) {
        std::snprintf(out, size, "%s", normalPath);
        return;
    }
    // Easy with "enemy/a" gives "enemy/easy/a": slash still points at "/a", so it brings its own
    // separator.
    std::snprintf(out, size, "%.*s/%s%s", static_cast<int>(slash - normalPath), normalPath,
                  NAMES[level], slash);
}
