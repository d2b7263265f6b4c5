// The default stage as the game loads it: the enemy data of the generated working folder,
// read with the game's own loader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "enemies/data.h"

namespace stage_test {

// Loads enemy/ of the working folder into the game's tables; 1 on success.
inline int32_t LoadDefaultStage() {
    char saved[PATH_MAX];
    if (!getcwd(saved, sizeof saved)) return 0;
    if (chdir(ZEBUN_GAME_DIR) != 0) return 0;
    int32_t loaded = LoadEnemyData();
    if (chdir(saved) != 0) return 0;
    return loaded;
}

}  // namespace stage_test
