// The three levels of the one stage: the same rules, a different spawn table and motion files.
#pragma once

#include <cstddef>
#include <cstdint>

// In the order a level's alternatives are written in the stage's sources (easy|normal|hard).
enum Difficulty : int8_t { DIFFICULTY_EASY = 0, DIFFICULTY_NORMAL = 1, DIFFICULTY_HARD = 2 };
constexpr int32_t DIFFICULTY_COUNT = 3;

// The level the next game plays, chosen on the title; Normal unless the player picks another.
extern int8_t g_difficulty;

// "easy", "normal", "hard"; "normal" for a value out of range.
const char* DifficultyName(int32_t level);
// 1 and the level for one of the three names, else 0 and `*out` untouched.
int32_t ParseDifficulty(const char* text, int8_t* out);
// The level's copy of a file under "enemy/": Normal's files are where they always were, the
// others' in "enemy/easy/" and "enemy/hard/". `normalPath` is "enemy/NAME".
void LevelEnemyPath(int32_t level, const char* normalPath, char* out, size_t size);
