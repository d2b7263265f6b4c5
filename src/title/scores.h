// The five best scores of each level, read at start-up and written at shutdown: Normal's in
// "score.dat", Easy's in "score-easy.dat", Hard's in "score-hard.dat", all of one format.
#pragma once

#include <cstdint>

constexpr int32_t HISCORE_COUNT = 5;

// The table of the level chosen (SelectScoreTable): the one the title shows and a finished
// game enters.
extern int32_t g_hiScores[HISCORE_COUNT];
// The place (0 = best) the last score that entered the table took; -1 until one does. The
// shell keeps that game's recording and sets it back to -1.
extern int32_t g_enteredPlace;

// Reads every level's file, then selects the table of g_difficulty.
void LoadScores();
// Writes "score.dat" always, as it always was; the other levels' files when their tables
// changed since they were read or last written.
void SaveScores();
// Writes a table of five to `path` as "score.dat" is written; 1 on success, else 0 and one
// line on stderr.
int32_t SaveScoreFile(const char* path, const int32_t scores[HISCORE_COUNT]);

// The file of a level's table (DIFFICULTY_*).
const char* ScoreFileName(int32_t level);
// Makes g_hiScores the table of `level`, putting the one it held back to its own level.
void SelectScoreTable(int32_t level);
// The level whose table g_hiScores holds.
int32_t SelectedScoreLevel();

// Every level's table, for a recording shown to hand back untouched.
struct ScoreTables {
    int32_t scores[3][HISCORE_COUNT];
    int32_t selected;
};
void TakeScoreTables(ScoreTables* out);
void PutScoreTables(const ScoreTables& tables);
