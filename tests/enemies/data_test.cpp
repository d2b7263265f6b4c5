/*
 * Checks how the enemy files on disk become the global spawn and motion tables, and what happens
 * when files are missing, short, too long or unreadable. Each loading test makes a scoped working
 * folder, writes a full valid set with WriteEnemyData, replaces or removes single files and calls
 * LoadEnemyData, which returns 1 or 0. The tables are global and outlive a test, so several tests
 * plant marker values in them to tell a record that was read from one left alone. Script lookup
 * and script validation are tested without loading.
 */
#include "enemies/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "enemies/bossbar.h"
#include "enemy_fixture.h"
#include "support/trace_capture.h"
#include "support/workdir.h"
#include "world/effect.h"

namespace {

TEST(EnemyData, DecodesRecordsByteForByte) {
    ScopedWorkdir dir;
    SpawnRecord first{400, -30, 120, 68, 68, 50, KIND_BALL, 3, {0, 0}};
    // The values catch wrong widths and signs: 5000 does not fit in one byte, and y of -5 and
    // variant of -1 must come back negative.
    SpawnRecord last{8000, 700, -5, 1, 2, 5000, KIND_BOSS, -1, {0, 0}};
    std::vector<SpawnRecord> records(SPAWN_RECORDS);
    records[0] = first;
    // Filling the first and the last slot shows up a wrong record size, which would shift the last
    // record even if the first decodes well.
    records[SPAWN_RECORDS - 1] = last;
    WriteEnemyData(dir, records);
    std::vector<unsigned char> komori;
    for (MotionRecord r : {MotionRecord{1.5f, -0.25f, 0, 7, FIRE_AIMED, 2, {0, 0}},
                           MotionRecord{0.0f, 3.0f, 12, NEXT_FOLLOWING, -3, 1, {0, 0}}}) {
        std::vector<unsigned char> bytes = MotionBytes(r);
        komori.insert(komori.end(), bytes.begin(), bytes.end());
    }
    // The two handmade records plus 78 simple ones make a file of 80 records.
    std::vector<unsigned char> rest = SimpleMotionFile(78);
    komori.insert(komori.end(), rest.begin(), rest.end());
    // This must follow WriteEnemyData, which writes a plain file under the same path.
    dir.Write("enemy/komori_a.dat", komori);

    ASSERT_EQ(LoadEnemyData(), 1);
    EXPECT_EQ(g_spawnTable[0].time, 400);
    EXPECT_EQ(g_spawnTable[0].x, -30);
    EXPECT_EQ(g_spawnTable[0].kind, KIND_BALL);
    EXPECT_EQ(g_spawnTable[0].variant, 3);
    EXPECT_EQ(g_spawnTable[SPAWN_RECORDS - 1].hp, 5000);
    EXPECT_EQ(g_spawnTable[SPAWN_RECORDS - 1].variant, -1);
    const MotionRecord* table = GetMotionTable(KIND_KOMORI, 0);
    EXPECT_FLOAT_EQ(table[0].dx, 1.5f);
    EXPECT_FLOAT_EQ(table[0].dy, -0.25f);
    EXPECT_EQ(table[0].next, 7);
    EXPECT_EQ(table[0].fire, FIRE_AIMED);
    EXPECT_EQ(table[0].frame, 2);
    // The fire byte is signed: -3 is stored as 0xfd and must not come back as 253.
    EXPECT_EQ(table[1].fire, -3);
    EXPECT_EQ(table[1].next, NEXT_FOLLOWING);
}

TEST(EnemyData, ScriptLookupByKindAndVariant) {
    struct Case {
        int32_t kind, variant;
        const char* file;  // null: no script
    };
    // Komori, yajiro, zebun and ball pick a file by variant, and a variant without a file gives
    // none. Sura and boss give their one file whatever the variant, even 9 or -7. Kind 6 has no
    // script at all.
    const Case cases[] = {
        {KIND_KOMORI, 1, "enemy/komori_b.dat"}, {KIND_KOMORI, 2, nullptr},
        {KIND_YAJIRO, 3, "enemy/yajiro_d.dat"}, {KIND_ZEBUN, 1, nullptr},
        {KIND_SURA, 9, "enemy/sura_a.dat"},     {KIND_BALL, 4, "enemy/ball_e.dat"},
        {KIND_BOSS, -7, "enemy/boss_a.dat"},    {6, 0, nullptr},
    };
    for (const Case& c : cases) {
        const int32_t index = GetMotionFileIndex(c.kind, c.variant);
        if (!c.file) {
            EXPECT_EQ(index, -1) << c.kind << "/" << c.variant;
            EXPECT_EQ(GetMotionTable(c.kind, c.variant), nullptr);
        } else {
            // An assert and not an expect, because a negative index must not reach MOTION_FILES on
            // the next line.
            ASSERT_GE(index, 0) << c.kind << "/" << c.variant;
            EXPECT_STREQ(MOTION_FILES[index].path, c.file);
        }
    }
}

TEST(EnemyData, MissingFilesShowTheirMessages) {
    {
        // Nothing is written to this folder, so the load already stops at the spawn table.
        ScopedWorkdir dir;
        TraceCapture trace;
        EXPECT_EQ(LoadEnemyData(), 0);
        EXPECT_TRUE(trace.Contains("msgbox \"ももも読み込みエラー\" \"enemy.dat\""));
    }
    {
        ScopedWorkdir dir;
        WriteEnemyData(dir, {});
        std::filesystem::remove(dir.path() + "/enemy/sura_a.dat");
        // The ball files come after the sura's: a marker shows they were not read.
        MotionRecord* ball = g_motionTables[GetMotionFileIndex(KIND_BALL, 0)];
        // No file written here holds a duration of 4242, so the value survives only if the ball
        // file is not read.
        ball[0].duration = 4242;
        TraceCapture trace;
        EXPECT_EQ(LoadEnemyData(), 0);
        EXPECT_TRUE(trace.Contains("msgbox \"ふふふ読み込みエラー\" \"enemy/sura_a.dat\""));
        EXPECT_EQ(ball[0].duration, 4242);
        // A failed load does not undo the tables it has already filled: the zebun script holds the
        // 10 that SimpleMotionFile writes.
        EXPECT_EQ(GetMotionTable(KIND_ZEBUN, 0)[0].duration, 10);  // read before the failure
    }
}

TEST(EnemyData, ShortFilesKeepTheRecordsTheyDoNotCover) {
    ScopedWorkdir dir;
    WriteEnemyData(dir, {SpawnRecord{500, 1, 2, 3, 4, 5, KIND_KOMORI, 0, {0, 0}}});
    ASSERT_EQ(LoadEnemyData(), 1);
    // The markers go in after the first full load, at the first records that the shorter files
    // below no longer reach.
    g_spawnTable[1].time = 777;
    MotionRecord* yajiro = g_motionTables[GetMotionFileIndex(KIND_YAJIRO, 0)];
    yajiro[5].duration = 999;

    SpawnRecord changed{600, 1, 2, 3, 4, 5, KIND_KOMORI, 0, {0, 0}};
    dir.Write("enemy/enemy.dat", SpawnBytes(changed));  // one record only
    std::vector<unsigned char> shortScript = SimpleMotionFile(5);
    // Five records of 24 bytes and 10 more give 130 bytes. The incomplete sixth record must be
    // dropped whole and not half decoded.
    shortScript.resize(shortScript.size() + 10, 0);  // and a partial sixth
    dir.Write("enemy/yajiro_a.dat", shortScript);
    // A short file is no failure: the load still returns 1.
    ASSERT_EQ(LoadEnemyData(), 1);
    EXPECT_EQ(g_spawnTable[0].time, 600);  // an edited file counts at the next start
    EXPECT_EQ(g_spawnTable[1].time, 777);
    EXPECT_EQ(yajiro[4].duration, 10);
    EXPECT_EQ(yajiro[5].duration, 999);
}

// Of a motion record only the first 20 bytes are read: a file cut inside the last record's
// skipped tail still fills every record, and bytes after the last record are never read, so
// a file of any length beyond them is fine.
TEST(EnemyData, OnlyTheBytesTheRecordsNeedAreRead) {
    ScopedWorkdir dir;
    WriteEnemyData(dir, {SpawnRecord{500, 1, 2, 3, 4, 5, KIND_KOMORI, 0, {0, 0}}});
    const int32_t count = MOTION_FILES[GetMotionFileIndex(KIND_YAJIRO, 0)].count;
    std::vector<unsigned char> cut = SimpleMotionFile(count);
    // Its duration of 33 and frame of 1 differ from the simple records, so the checks can tell
    // that this very record was decoded.
    MotionRecord last{-2.0f, 0.0f, 33, NEXT_END, 0, 1, {0, 0}};
    std::vector<unsigned char> lastBytes = MotionBytes(last);
    std::copy(lastBytes.begin(), lastBytes.end(), cut.end() - MOTION_RECORD_BYTES);
    // The last record keeps 21 of its 24 bytes, one more than the 20 that are read.
    cut.resize(cut.size() - 3);  // inside the skipped four bytes
    dir.Write("enemy/yajiro_a.dat", cut);
    std::vector<unsigned char> spawn =
        SpawnBytes(SpawnRecord{600, 1, 2, 3, 4, 5, KIND_KOMORI, 0, {0, 0}});
    spawn.resize(size_t(SPAWN_RECORDS) * SPAWN_RECORD_BYTES, 0);
    // The filler is not zero, so reading past the table would leave visible values.
    spawn.resize(spawn.size() + (3u << 20), 0xee);  // 3 MiB after the table
    dir.Write("enemy/enemy.dat", spawn);

    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadEnemyData(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // A file that fills all its records must not be reported, even though its length is not a
    // whole number of records.
    EXPECT_EQ(err.find("yajiro_a.dat"), std::string::npos) << err;
    EXPECT_EQ(GetMotionTable(KIND_YAJIRO, 0)[count - 1].duration, 33);
    EXPECT_EQ(GetMotionTable(KIND_YAJIRO, 0)[count - 1].frame, 1);
    EXPECT_EQ(g_spawnTable[0].time, 600);

    // One byte fewer reaches into the kept bytes: that record is not read, and stderr says so.
    cut.resize(cut.size() - 2);
    // Three and two bytes are now gone, so the last record has 19 bytes left and misses the 20 it
    // needs.
    dir.Write("enemy/yajiro_a.dat", cut);
    // The load before left 33 here, the same value the cut file holds; only a new marker can show
    // that the record was skipped.
    GetMotionTable(KIND_YAJIRO, 0)[count - 1].duration = 4242;
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadEnemyData(), 1);
    const std::string shortErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(shortErr.find("enemy/yajiro_a.dat: "), std::string::npos) << shortErr;
    EXPECT_EQ(GetMotionTable(KIND_YAJIRO, 0)[count - 1].duration, 4242);
}

// A file that cannot be read is named on stderr with the reason, beside the game's message.
TEST(EnemyData, RefusedFilesSayWhichAndWhy) {
    struct Case {
        const char* file;
        const char* caption;
    } cases[] = {{"enemy/enemy.dat", "ももも読み込みエラー"},
                 {"enemy/ball_c.dat", "ふふふ読み込みエラー"}};
    for (const Case& c : cases) {
        ScopedWorkdir dir;
        WriteEnemyData(dir, {});
        std::filesystem::remove(dir.path() + "/" + c.file);
        // A directory under the file's name exists but cannot be read as a file, whatever rights
        // the user running the test has. That sets this case apart from a missing file.
        std::filesystem::create_directory(dir.path() + "/" + c.file);
        TraceCapture trace;
        // Each capture has to be ended by GetCapturedStderr before the next one starts, so the
        // pair sits inside the loop.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadEnemyData(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(c.file) + ": cannot be read (Is a directory)"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(trace.Contains(c.caption)) << c.file;
    }
}

TEST(EnemyData, LoadingFreesThePoolsButKeepsTheirFields) {
    ScopedWorkdir dir;
    WriteEnemyData(dir, {});
    // One entry in use is planted in each of several pools, mostly away from slot 0, so that
    // clearing only the start of a pool would be noticed.
    g_enemies[4] = Enemy{1, 2, 3, 4, 250, 0, KIND_SURA, 1, 0};
    g_enemyShots[9].type = 5;
    g_debris[2].state = 3;
    g_bossBlasts[0].state = 1;
    g_shotBlasts[19].state = 6;
    g_bossBarState = BOSSBAR_SHOWN;
    ASSERT_EQ(LoadEnemyData(), 1);
    EXPECT_EQ(g_enemies[4].active, 0);
    // Freeing an enemy only clears its active flag; kind and hit points stay readable in the free
    // slot.
    EXPECT_EQ(g_enemies[4].kind, KIND_SURA);
    EXPECT_EQ(g_enemies[4].hp, 250);
    EXPECT_EQ(g_enemyShots[9].type, 0);
    EXPECT_EQ(g_debris[2].state, 0);
    EXPECT_EQ(g_bossBlasts[0].state, 0);
    EXPECT_EQ(g_shotBlasts[19].state, 0);
    EXPECT_EQ(g_bossBarState, BOSSBAR_NONE);
}

TEST(EnemyData, ValidationFindsScriptsThatCannotFinish) {
    struct Case {
        const char* name;
        std::vector<MotionRecord> records;
        int32_t valid;
    };
    const MotionRecord endTimed{0, 0, 5, NEXT_END, 0, 0, {0, 0}};
    // A script is valid if every jump lands inside the table and time passes before it ends or
    // repeats. A loop with timed records is fine, but the last case goes 0, 1, 0 with no duration
    // and would never use up a frame. With two records, a jump to 2 is already outside.
    const Case cases[] = {
        {"timed end", {endTimed}, 1},
        {"zero-duration pass to a timed record",
         {{0, 0, 0, NEXT_FOLLOWING, 1, 0, {0, 0}}, endTimed},
         1},
        {"loop back to a timed start",
         {{0, 0, 3, NEXT_FOLLOWING, 0, 0, {0, 0}}, {0, 0, 3, 0, 0, 0, {0, 0}}},
         1},
        {"jump past the table", {{0, 0, 3, 2, 0, 0, {0, 0}}, endTimed}, 0},
        {"negative jump", {{0, 0, 3, -5, 0, 0, {0, 0}}}, 0},
        {"following off the end", {{0, 0, 3, NEXT_FOLLOWING, 0, 0, {0, 0}}}, 0},
        {"zero-duration end", {{0, 0, 0, NEXT_END, 0, 0, {0, 0}}}, 0},
        {"zero-duration cycle", {{0, 0, 0, 1, 0, 0, {0, 0}}, {0, 0, 0, 0, 0, 0, {0, 0}}}, 0},
    };
    for (const Case& c : cases) {
        // Starts empty so that the failure message below can print it even when the validator has
        // written no reason.
        char why[160] = "";
        EXPECT_EQ(ValidateMotionTable(c.records.data(), static_cast<int32_t>(c.records.size()), why,
                                      sizeof why),
                  c.valid)
            << c.name << ": " << why;
    }
}

}  // namespace
