// The default stage as the game loads it: the enemy data of the generated working folder,
// read with the game's own loader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "enemies/data.h"
#include "world/difficulty.h"

namespace stage_test {

// Loads the level's enemy files of the working folder into the game's tables; 1 on success.
// The level in force afterwards is Normal again.
inline int32_t LoadDefaultStage(int32_t level = DIFFICULTY_NORMAL) {
    char saved[PATH_MAX];
    if (!getcwd(saved, sizeof saved)) return 0;
    if (chdir(ZEBUN_GAME_DIR) != 0) return 0;
    g_difficulty = static_cast<int8_t>(level);
    int32_t loaded = LoadEnemyData();
    g_difficulty = DIFFICULTY_NORMAL;
    if (chdir(saved) != 0) return 0;
    return loaded;
}

}  // namespace stage_test
