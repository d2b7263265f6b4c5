// The five best scores, read from "score.dat" at start-up and written at shutdown.
#pragma once

#include <cstdint>

constexpr int32_t HISCORE_COUNT = 5;

extern int32_t g_hiScores[HISCORE_COUNT];
// The place (0 = best) the last score that entered the table took; -1 until one does. The
// shell keeps that game's recording and sets it back to -1.
extern int32_t g_enteredPlace;

void LoadScores();
void SaveScores();
// Writes a table of five to `path` as "score.dat" is written; 1 on success, else 0 and one
// line on stderr.
int32_t SaveScoreFile(const char* path, const int32_t scores[HISCORE_COUNT]);
