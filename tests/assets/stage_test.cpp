// The default stage: the compiled enemy data as the game's loader reads it, and the
// compiler's refusal of a stage that breaks the rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "enemies/data.h"
#include "stage/stage_data.h"
#include "stage/timeline.h"

namespace {

// Checks the stage from two sides. The fixture loads the compiled tables into globals, and its
// tests then compare file sizes, run the loader's own validation, walk the motion scripts and
// check the spawn table against the stage clock. The parameterised test needs none of those
// globals: it copies the stage sources into a temporary directory, spoils one piece of text, runs
// the asset generator on the copy and expects both a failure and a fitting message. File sizes are
// read as -1 when a file cannot be examined, so an absent file fails the size comparison.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class DefaultStage : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test reads the global tables
    // after a failed load.
    void SetUp() override { ASSERT_EQ(stage_test::LoadDefaultStage(), 1); }
};

TEST_F(DefaultStage, FilesHaveTheirExactSizes) {
    EXPECT_EQ(FileSize(std::string(ZEBUN_GAME_DIR) + "/enemy/enemy.dat"),
              SPAWN_RECORDS * SPAWN_RECORD_BYTES);
    for (const MotionFileInfo& file : MOTION_FILES) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(FileSize(std::string(ZEBUN_GAME_DIR) + "/" + file.path),
                  file.count * MOTION_RECORD_BYTES);
    }
}

TEST_F(DefaultStage, ScriptsPassTheLoadersValidation) {
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        SCOPED_TRACE(MOTION_FILES[i].path);
        char why[160] = "";
        // The buffer starts empty so that the failure message below stays printable even if the
        // validator writes no reason.
        EXPECT_EQ(ValidateMotionTable(g_motionTables[i], MOTION_FILES[i].count, why, sizeof why), 1)
            << why;
    }
}

// Follows a script from record 0 as the interpreter does; the frames until its end, or -1
// when it comes back to a record it has run (a loop, since nothing else decides).
int32_t ScriptFrames(const MotionRecord* table, int32_t count) {
    std::string started(static_cast<size_t>(count), '\0');
    int32_t step = 0, frames = 0;
    for (;;) {
        const MotionRecord& r = table[step];
        // A record of zero duration is followed purely as a jump: it adds no frames and is not
        // marked as run. The walk therefore stops only if every cycle holds at least one record
        // with a duration.
        if (r.duration == 0) {
            step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
            continue;
        }
        // Tested before the record is marked or counted. With record 0 lasting 10 frames and
        // record 1 lasting 20 and leading back to 0, the second arrival at 0 returns -1; if record
        // 1 ended the script instead, the result would be 30.
        if (started[static_cast<size_t>(step)]) return -1;
        started[static_cast<size_t>(step)] = 1;
        frames += r.duration;
        // Comes after the addition, so the last record's own frames are part of the total.
        if (r.next == NEXT_END) return frames;
        step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
    }
}

TEST_F(DefaultStage, OnlyTheBossesLoopAndBallsNeverFire) {
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        const MotionFileInfo& file = MOTION_FILES[i];
        SCOPED_TRACE(file.path);
        const int32_t frames = ScriptFrames(g_motionTables[i], file.count);
        if (file.kind == KIND_SURA || file.kind == KIND_BOSS) {
            EXPECT_EQ(frames, -1);
        } else {
            // Also refuses a looping script, since a loop yields -1.
            EXPECT_GT(frames, 0);
        }
        if (file.kind == KIND_BALL) {
            // Looks at every record of the table, including those that no path through the script
            // reaches.
            for (int32_t k = 0; k < file.count; ++k) EXPECT_EQ(g_motionTables[i][k].fire, 0);
        }
    }
}

TEST_F(DefaultStage, LastBossShowsAllElevenFrames) {
    const MotionRecord* boss = GetMotionTable(KIND_BOSS, 0);
    ASSERT_NE(boss, nullptr);
    bool shown[11] = {};
    for (int32_t k = 0; k < 379; ++k) {
        // Records are scanned in table order without following the script, and those of zero
        // duration are passed over because they take up no frames. The range test keeps the frame
        // number inside the array.
        if (boss[k].duration > 0 && boss[k].frame >= 0 && boss[k].frame < 11) {
            shown[boss[k].frame] = true;
        }
    }
    for (int32_t f = 0; f < 11; ++f) EXPECT_TRUE(shown[f]) << "frame " << f;
}

TEST_F(DefaultStage, SpawnTableKeepsToTheTimeline) {
    int32_t suras = 0, bosses = 0;
    for (int32_t i = 0; i < SPAWN_RECORDS; ++i) {
        const SpawnRecord& r = g_spawnTable[i];
        SCOPED_TRACE(i);
        // Any time below 181 counts as padding and must then be exactly 0, so a record at 180
        // fails here instead of passing as a spawn.
        if (r.time < 181) {  // padding: never due, and nothing else in it
            EXPECT_EQ(r.time, 0);
            EXPECT_EQ(r.hp, 0);
            continue;
        }
        EXPECT_LT(r.time, STAGE_CLOCK_MAX);
        EXPECT_NE(r.time, BOSS_HOLD_CLOCK);
        EXPECT_NE(GetMotionTable(r.kind, r.variant), nullptr);
        EXPECT_GT(r.hp, 0);
        if (r.kind == KIND_SURA) {
            ++suras;
            EXPECT_EQ(r.hp, 2500);
            // Integer arithmetic: 2500 * 258 / 2500 is exactly 258, while 2400 hit points would
            // give 247 and a bar that starts short.
            EXPECT_EQ(r.hp * 258 / 2500, 258);  // a full bar
            EXPECT_GT(r.time, CLOCK_MUSIC_BOSS1 + 193);
            EXPECT_LT(r.time, BOSS_HOLD_CLOCK);
        }
        if (r.kind == KIND_BOSS) {
            ++bosses;
            EXPECT_EQ(r.hp, 5000);
            EXPECT_EQ(r.hp * 258 / 5000, 258);
            EXPECT_GT(r.time, CLOCK_MUSIC_LASTBOSS + 193);
        }
        if (r.kind == KIND_BALL) {
            EXPECT_LE(r.hp, 10);  // one shot each, for the chains
        }
    }
    // Counted over the whole table, so a missing boss fails just as a duplicate does.
    EXPECT_EQ(suras, 1);
    EXPECT_EQ(bosses, 1);
}

// --- the compiler ------------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which the callers' searches then report as text not found.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
    // The stream is flushed and closed when the function returns, so the text is in the file
    // before the compiler is started.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct BrokenStage {
    // Serves as both the test's name suffix and part of its directory name, so it must be unique
    // and hold only letters, digits and underscores.
    const char* name;
    const char* file;     // in content/stage/
    // Must match the stage file character for character, spacing included; only the first
    // occurrence is replaced.
    const char* find;     // text replaced...
    const char* replace;  // ...by this
    const char* message;  // part of what the compiler says
};

const BrokenStage BROKEN[] = {
    {"BallFires", "ball_a.txt", "  -4  0  4  .   -    0", "  -4  0  4  .   I    0",
     "a ball cannot fire"},
    {"ScriptTooShort", "ball_a.txt", "\npad\n", "\n", "the file holds exactly 70"},
    {"ScriptRunsIntoPadding", "ball_a.txt", "  -4  0  4  end -    3", "  -4  0  4  .   -    3",
     "runs into the padding"},
    {"OrdinaryScriptLoops", "ball_a.txt", "  -4  0  4  end -    3",
     "spin:\n  -4  0  4  spin -    3", "never reaches its end"},
    {"BossScriptEnds", "sura_a.txt", "   0  0 30  round -   0", "   0  0 30  end -   0",
     "must loop"},
    {"UnknownLabel", "komori_b.txt", "  -2  -6    4  end -    2", "  -2  -6    4  nowhere -  2",
     "no label 'nowhere'"},
    {"FrameTheKindLacks", "komori_a.txt", "  -3   0      10 end -    0",
     "  -3   0      10 end -    3", "komori has no frame 3"},
    {"FireOutOfRange", "yajiro_b.txt", "   0    0   0  .   33   5", "   0    0   0  .   80   5",
     "fire '80'"},
    {"RecordAtTheHoldClock", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "3900  650  80  81 67  60 yajiro 0", "3900"},
    {"RecordInTheOpening", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "180  650  80  81 67  60 yajiro 0", "outside the stage"},
    {"TooManyRecords", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "1100  650  80  81 67  60 yajiro 0\n1101  650  80  81 67  60 yajiro 0",
     "the table holds exactly 186"},
    {"BossDriftsAway", "boss_a.txt", "  -5   0  40  .     -    9", "  -6   0  40  .     -    9",
     "leaves the playfield"},
    {"MidBossHitPoints", "enemy.txt", "2500 sura 0", "2400 sura 0", "2500 hit points"},
    {"LastBossBeforeItsMusic", "enemy.txt", "7200  660 110", "7000  660 110", "after its music"},
    {"EnemyEndsInView", "enemy.txt", "1600  650 160  81 67  80 yajiro 1",
     "1600  250 160  81 67  80 yajiro 1", "in view at"},
    {"EnemyNeverInView", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "1100  650 500  81 67  60 yajiro 0", "never comes into view"},
    {"NoScriptForThePair", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "1100  650  80  81 67  60 yajiro 7", "no variant 7"},
};

class BrokenStageRefused : public ::testing::TestWithParam<BrokenStage> {};

TEST_P(BrokenStageRefused, CompilerFailsAndSaysWhy) {
    const BrokenStage& c = GetParam();
    const std::string root = ::testing::TempDir() + "zebun_stage_" + c.name;
    const std::string source = std::string(ZEBUN_SOURCE_DIR) + "/content/stage";
    // Leftovers of an earlier run go first. The content directory has to exist before the copy, so
    // that the stage folder lands inside it under its own name.
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/content' && cp -r '" +
                           source + "' '" + root + "/content/'")
                              .c_str()),
              0);
    const std::string path = root + "/content/stage/" + c.file;
    std::string text = ReadText(path);
    size_t at = text.find(c.find);
    // Stops the test when the stage text no longer contains the expected line; otherwise there
    // would be nothing to replace and no broken stage to compile.
    ASSERT_NE(at, std::string::npos) << c.find;
    text.replace(at, std::strlen(c.find), c.replace);
    WriteText(path, text);

    const std::string log = root + "/log.txt";
    const std::string command = std::string(ZEBUN_ASSETGEN_BIN) + " --content '" + root +
                                "/content' --out '" + root + "/out' --only stage 2>'" + log + "'";
    // A non-zero status alone proves little, as the shell also returns one when the program cannot
    // be started. The searches in the log below tie the failure to the intended rule and file.
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string said = ReadText(log);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_NE(said.find(c.file), std::string::npos) << said;
    // Still reached when the expectations above fail, since they are not fatal. A failed assertion
    // leaves the directory behind, and the next run clears it.
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Stage, BrokenStageRefused, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<BrokenStage>& info) {
                             // Names each case after its row, for example
                             // Stage/BrokenStageRefused.CompilerFailsAndSaysWhy/BallFires, in
                             // place of a bare index.
                             return std::string(info.param.name);
                         });

}  // namespace
