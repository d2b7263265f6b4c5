// The score file: what a load makes of missing, short and odd files, and the save.
#include "title/scores.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fifo_watch.h"
#include "support/workdir.h"
#include "world/difficulty.h"

namespace {

class ScoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        ASSERT_TRUE(folder_.ok());
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldDir_), 0); }
    static void WriteFile(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen("score.dat", "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fclose(f);
    }
    static std::vector<uint8_t> ReadFile() {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen("score.dat", "rb");
        if (f == nullptr) {
            return bytes;
        }
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
        return bytes;
    }
    static void SetTable(const int32_t (&v)[HISCORE_COUNT]) {
        for (int32_t i = 0; i < HISCORE_COUNT; i++) {
            g_hiScores[i] = v[i];
        }
    }
    static void ExpectTable(const int32_t (&v)[HISCORE_COUNT]) {
        for (int32_t i = 0; i < HISCORE_COUNT; i++) {
            EXPECT_EQ(g_hiScores[i], v[i]) << "entry " << i;
        }
    }

    char oldDir_[PATH_MAX];
    TempFolder folder_{"zebun-scores"};
};

std::vector<uint8_t> Le(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    return bytes;
}

TEST_F(ScoreFileTest, MissingFileGivesZeros) {
    SetTable({7, 7, 7, 7, 7});
    LoadScores();
    ExpectTable({0, 0, 0, 0, 0});
}

struct LoadCase {
    const char* name;
    std::vector<uint8_t> file;
    int32_t expected[HISCORE_COUNT];  // loaded over a table of 11, 22, 33, 44, 55
};

TEST_F(ScoreFileTest, LoadTakesWholeEntriesAndKeepsTheRest) {
    std::vector<uint8_t> sixBytes = Le({900});
    sixBytes.push_back(0x01);
    sixBytes.push_back(0x02);  // half an entry: not taken
    std::vector<uint8_t> longer = Le({5, 4, 3, 2, 1, 99});
    const LoadCase cases[] = {
        {"empty", {}, {11, 22, 33, 44, 55}},
        {"six bytes", sixBytes, {900, 22, 33, 44, 55}},
        {"twelve bytes", Le({1, 2, 3}), {1, 2, 3, 44, 55}},
        {"exactly twenty", Le({900, 500, 0, 0, 0}), {900, 500, 0, 0, 0}},
        {"negative and unsorted shown as read",
         Le({static_cast<uint32_t>(-5), 10, 0x80000000u, 3, 0x7FFFFFFFu}),
         {-5, 10, INT32_MIN, 3, INT32_MAX}},
        {"longer: only the first twenty bytes", longer, {5, 4, 3, 2, 1}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        SetTable({11, 22, 33, 44, 55});
        LoadScores();
        ExpectTable(c.expected);
    }
}

TEST_F(ScoreFileTest, SaveWritesTwentyLittleEndianBytesAndLoadsBack) {
    WriteFile(Le({1, 1, 1, 1, 1, 1, 1, 1}));  // an older, longer file is replaced whole
    SetTable({900, 500, -1, 0x01020304, 0});
    SaveScores();
    EXPECT_EQ(ReadFile(), Le({900, 500, 0xFFFFFFFFu, 0x01020304, 0}));

    SetTable({0, 0, 0, 0, 0});
    LoadScores();
    ExpectTable({900, 500, -1, 0x01020304, 0});

    // Nothing but the score file is left in the folder (no temporary file).
    std::string cmd = "test \"$(ls -A | tr '\\n' ' ')\" = 'score.dat '";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ScoreFileTest, SaveWithoutAFileCreatesZeros) {
    LoadScores();
    SaveScores();
    SaveScores();  // the shutdown may write twice
    EXPECT_EQ(ReadFile(), std::vector<uint8_t>(20, 0));
}

// A FIFO in place of the file is no file: zeros, at once. The save then puts a real file in
// its place.
TEST_F(ScoreFileTest, FifoIsReadAsNoFileWithoutWaiting) {
    SetTable({1, 2, 3, 4, 5});
    {
        FifoWatch watch("score.dat");
        ASSERT_TRUE(watch.made());
        LoadScores();
        EXPECT_TRUE(watch.Done()) << "the load waited for a writer of the FIFO";
        ExpectTable({0, 0, 0, 0, 0});
    }
}

// A "score.dat" that links elsewhere (a packager's or a player's choice) keeps linking
// there, and the file it names gets the scores.
TEST_F(ScoreFileTest, SaveWritesThroughALink) {
    ASSERT_EQ(mkdir("kept", 0755), 0);
    FILE* f = std::fopen("kept/scores", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(symlink("kept/scores", "score.dat"), 0);
    SetTable({900, 500, 0, 0, -1});
    SaveScores();
    struct stat st;
    ASSERT_EQ(lstat("score.dat", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(), Le({900, 500, 0, 0, 0xFFFFFFFFu}));
    SetTable({0, 0, 0, 0, 0});
    LoadScores();
    ExpectTable({900, 500, 0, 0, -1});
}

std::vector<uint8_t> ReadNamed(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

void WriteNamed(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// Each level has its table in its own file; the chosen one is the table shown and entered,
// and a level's file is written only when its table changed.
TEST_F(ScoreFileTest, EachLevelKeepsItsOwnTable) {
    EXPECT_STREQ(ScoreFileName(DIFFICULTY_NORMAL), "score.dat");
    EXPECT_STREQ(ScoreFileName(DIFFICULTY_EASY), "score-easy.dat");
    EXPECT_STREQ(ScoreFileName(DIFFICULTY_HARD), "score-hard.dat");
    const std::vector<uint8_t> normal = Le({900, 500, 0, 0, 0});
    WriteFile(normal);
    WriteNamed("score-hard.dat", Le({7000, 6000, 5000, 4000, 3000}));
    ASSERT_EQ(g_difficulty, DIFFICULTY_NORMAL);
    LoadScores();
    const struct {
        int8_t level;
        int32_t table[HISCORE_COUNT];
    } shown[] = {
        {DIFFICULTY_HARD, {7000, 6000, 5000, 4000, 3000}},
        {DIFFICULTY_EASY, {0, 0, 0, 0, 0}},  // no file
        {DIFFICULTY_NORMAL, {900, 500, 0, 0, 0}},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(DifficultyName(c.level));
        SelectScoreTable(c.level);
        EXPECT_EQ(SelectedScoreLevel(), c.level);
        ExpectTable(c.table);
    }
    // Nothing played on Easy or Hard: only score.dat is written, byte for byte as it was.
    std::remove("score-hard.dat");
    SaveScores();
    EXPECT_EQ(ReadFile(), normal);
    EXPECT_FALSE(Exists("score-hard.dat"));
    EXPECT_FALSE(Exists("score-easy.dat"));

    // A score entered on Easy goes to Easy's file alone.
    SelectScoreTable(DIFFICULTY_EASY);
    g_hiScores[0] = 42;
    SelectScoreTable(DIFFICULTY_NORMAL);  // chosen away before the save: still saved
    SaveScores();
    EXPECT_EQ(ReadNamed("score-easy.dat"), Le({42, 0, 0, 0, 0}));
    EXPECT_EQ(ReadFile(), normal);
    EXPECT_FALSE(Exists("score-hard.dat"));
    ExpectTable({900, 500, 0, 0, 0});

    // The level in force when the scores are read picks the table shown.
    g_difficulty = DIFFICULTY_EASY;
    LoadScores();
    g_difficulty = DIFFICULTY_NORMAL;
    EXPECT_EQ(SelectedScoreLevel(), DIFFICULTY_EASY);
    ExpectTable({42, 0, 0, 0, 0});

    // What a recording shown does to the tables is undone whole.
    ScoreTables before;
    TakeScoreTables(&before);
    g_hiScores[1] = 41;
    SelectScoreTable(DIFFICULTY_HARD);
    g_hiScores[0] = 99;
    PutScoreTables(before);
    EXPECT_EQ(SelectedScoreLevel(), DIFFICULTY_EASY);
    ExpectTable({42, 0, 0, 0, 0});
    SelectScoreTable(DIFFICULTY_HARD);
    ExpectTable({0, 0, 0, 0, 0});

    // Leave the tables as at program start for the tests after this one.
    std::remove("score.dat");
    std::remove("score-easy.dat");
    SelectScoreTable(DIFFICULTY_NORMAL);
    LoadScores();
}

}  // namespace
