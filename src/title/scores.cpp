// The high-score table and its file "score.dat": five little-endian int32, best first.
#include "title/scores.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

int32_t g_hiScores[HISCORE_COUNT];
int32_t g_enteredPlace = -1;

static const char SCORE_FILE[] = "score.dat";

void LoadScores() {
    // Only a regular file is read: a FIFO or a device in its place counts as no file rather
    // than holding the start.
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!ReadFileHead(SCORE_FILE, HISCORE_COUNT * 4, &bytes, &error)) {
        for (int32_t i = 0; i < HISCORE_COUNT; i++) {
            g_hiScores[i] = 0;
        }
        return;
    }
    // A short file fills only the entries it covers whole; the others keep their values.
    for (int32_t i = 0; i < HISCORE_COUNT && static_cast<size_t>(i) * 4 + 4 <= bytes.size(); i++) {
        const uint8_t* p = bytes.data() + i * 4;
        uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        g_hiScores[i] = static_cast<int32_t>(v);
    }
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

void SaveScores() { SaveScoreFile(SCORE_FILE, g_hiScores); }
