// The high-score tables and their files, "score.dat" and the other levels' beside it: five
// little-endian int32, best first.
#include "title/scores.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "world/difficulty.h"

int32_t g_hiScores[HISCORE_COUNT];
int32_t g_enteredPlace = -1;

static_assert(DIFFICULTY_COUNT == 3, "a table of scores for each level");

namespace {

const char* const SCORE_FILES[DIFFICULTY_COUNT] = {"score-easy.dat", "score.dat", "score-hard.dat"};
// Each level's table; the selected level's lives in g_hiScores meanwhile.
int32_t s_tables[DIFFICULTY_COUNT][HISCORE_COUNT];
// As last read or written: a level other than Normal is written only when its table changed,
// so that no file appears for a level nobody played.
int32_t s_stored[DIFFICULTY_COUNT][HISCORE_COUNT];
int32_t s_selected = DIFFICULTY_NORMAL;

int32_t ValidLevel(int32_t level) {
    return level >= 0 && level < DIFFICULTY_COUNT ? level : int32_t{DIFFICULTY_NORMAL};
}

void ReadScoreFile(const char* path, int32_t scores[HISCORE_COUNT]) {
    // Only a regular file is read: a FIFO or a device in its place counts as no file rather
    // than holding the start.
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!ReadFileHead(path, HISCORE_COUNT * 4, &bytes, &error)) {
        for (int32_t i = 0; i < HISCORE_COUNT; i++) {
            scores[i] = 0;
        }
        return;
    }
    // A short file fills only the entries it covers whole; the others keep their values.
    for (int32_t i = 0; i < HISCORE_COUNT && static_cast<size_t>(i) * 4 + 4 <= bytes.size(); i++) {
        const uint8_t* p = bytes.data() + i * 4;
        uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        scores[i] = static_cast<int32_t>(v);
    }
}

}  // namespace

const char* ScoreFileName(int32_t level) { return SCORE_FILES[ValidLevel(level)]; }

int32_t SelectedScoreLevel() { return s_selected; }

void SelectScoreTable(int32_t level) {
    level = ValidLevel(level);
    if (level == s_selected) return;
    std::memcpy(s_tables[s_selected], g_hiScores, sizeof g_hiScores);
    std::memcpy(g_hiScores, s_tables[level], sizeof g_hiScores);
    s_selected = level;
}

void TakeScoreTables(ScoreTables* out) {
    std::memcpy(s_tables[s_selected], g_hiScores, sizeof g_hiScores);
    std::memcpy(out->scores, s_tables, sizeof s_tables);
    out->selected = s_selected;
}

void PutScoreTables(const ScoreTables& tables) {
    std::memcpy(s_tables, tables.scores, sizeof s_tables);
    s_selected = ValidLevel(tables.selected);
    std::memcpy(g_hiScores, s_tables[s_selected], sizeof g_hiScores);
}

void LoadScores() {
    std::memcpy(s_tables[s_selected], g_hiScores, sizeof g_hiScores);
    for (int32_t level = 0; level < DIFFICULTY_COUNT; level++) {
        ReadScoreFile(SCORE_FILES[level], s_tables[level]);
    }
    std::memcpy(s_stored, s_tables, sizeof s_tables);
    std::memcpy(g_hiScores, s_tables[s_selected], sizeof g_hiScores);
    SelectScoreTable(g_difficulty);
}

int32_t SaveScoreFile(const char* path, const int32_t scores[HISCORE_COUNT]) {
    uint8_t bytes[HISCORE_COUNT * 4];
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        uint32_t v = static_cast<uint32_t>(scores[i]);
        bytes[i * 4 + 0] = static_cast<uint8_t>(v);
        bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
        bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    // Through a temporary file and a rename, so a crash or a full disk mid-write never
    // destroys the scores already stored.
    int error = 0;
    if (TryWriteFileAtomic(path, bytes, sizeof bytes, &error)) return 1;
    // One line says what was lost and why; the table is saved at every change and at
    // shutdown, so the same trouble is said once.
    static int s_saidError = 0;
    if (error != s_saidError) {
        s_saidError = error;
        std::fprintf(stderr, "zebun: %s could not be written (%s); this run's scores are lost\n",
                     path, std::strerror(error));
    }
    return 0;
}

void SaveScores() {
    std::memcpy(s_tables[s_selected], g_hiScores, sizeof g_hiScores);
    for (int32_t level = 0; level < DIFFICULTY_COUNT; level++) {
        const bool changed =
            std::memcmp(s_tables[level], s_stored[level], sizeof s_stored[level]) != 0;
        if (level != DIFFICULTY_NORMAL && !changed) continue;
        if (SaveScoreFile(SCORE_FILES[level], s_tables[level])) {
            std::memcpy(s_stored[level], s_tables[level], sizeof s_stored[level]);
        }
    }
}
