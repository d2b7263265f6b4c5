// The five best scores, read from "score.dat" at start-up and written at shutdown.
#pragma once

#include <cstdint>

constexpr int32_t HISCORE_COUNT = 5;

extern int32_t g_hiScores[HISCORE_COUNT];

void LoadScores();
void SaveScores();
