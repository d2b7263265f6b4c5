// The default stage of each level: the compiled enemy data as the game's loader reads it,
// the levels' variants written in the one source, and the compiler's refusal of a stage
// that breaks the rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "enemies/data.h"
#include "stage/stage_data.h"
#include "stage/timeline.h"
#include "world/difficulty.h"

namespace {

// Returns -1 when stat fails, so a missing file cannot match an expected size and shows up in the
// failure message as -1 rather than as an empty file.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Callers name a file by its Normal path whatever the level; LevelEnemyPath turns that into the
// level's own relative path in the 64-byte buffer, and the result is joined to the game folder.
std::string LevelFile(int32_t level, const char* normalPath) {
    char path[64];
    LevelEnemyPath(level, normalPath, path, sizeof path);
    return std::string(ZEBUN_GAME_DIR) + "/" + path;
}

// Every level's stage keeps the same rules.
class DefaultStage : public ::testing::TestWithParam<int32_t> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here reads
    // g_spawnTable or g_motionTables after a load that failed.
    void SetUp() override { ASSERT_EQ(stage_test::LoadDefaultStage(GetParam()), 1); }
};

INSTANTIATE_TEST_SUITE_P(Level, DefaultStage,
                         ::testing::Values(DIFFICULTY_EASY, DIFFICULTY_NORMAL, DIFFICULTY_HARD),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes and wants them unique, so DifficultyName has to return
                             // such a word for each level.
                             return std::string(DifficultyName(info.param));
                         });

// The expected size is the record count times the record size with nothing added, so a header, a
// trailing byte or a missing padding record fails the test.
TEST_P(DefaultStage, FilesHaveTheirExactSizes) {
    EXPECT_EQ(FileSize(LevelFile(GetParam(), "enemy/enemy.dat")),
              SPAWN_RECORDS * SPAWN_RECORD_BYTES);
    for (const MotionFileInfo& file : MOTION_FILES) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(FileSize(LevelFile(GetParam(), file.path)), file.count * MOTION_RECORD_BYTES);
    }
}

TEST_P(DefaultStage, ScriptsPassTheLoadersValidation) {
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        SCOPED_TRACE(MOTION_FILES[i].path);
        // Starts as an empty string so that streaming it after a failed check is well defined even
        // if the validator wrote no reason.
        char why[160] = "";
        EXPECT_EQ(ValidateMotionTable(g_motionTables[i], MOTION_FILES[i].count, why, sizeof why), 1)
            << why;
    }
}

// Follows a script from record 0 as the interpreter does; the frames until its end, or -1
// when it comes back to a record it has run (a loop, since nothing else decides).
int32_t ScriptFrames(const MotionRecord* table, int32_t count) {
    // One flag per record, set when a timed record is run. The table must keep its jumps inside
    // count, and its zero-duration records must lead on to a timed one, because the walk itself
    // checks neither.
    std::string started(static_cast<size_t>(count), '\0');
    int32_t step = 0, frames = 0;
    for (;;) {
        const MotionRecord& r = table[step];
        // A record of no duration takes no frame: its link is followed at once, and it is neither
        // counted nor marked as run.
        if (r.duration == 0) {
            step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
            continue;
        }
        // Example: record 0 lasts 4 frames, record 1 lasts 3. If record 1 ends the script the
        // result is 7; if it jumps back to 0, the flag of record 0 is already set and the result
        // is -1.
        if (started[static_cast<size_t>(step)]) return -1;
        started[static_cast<size_t>(step)] = 1;
        // Added before the end test, so the last record's own frames belong to the total.
        frames += r.duration;
        if (r.next == NEXT_END) return frames;
        step = r.next == NEXT_FOLLOWING ? step + 1 : r.next;
    }
}

TEST_P(DefaultStage, OnlyTheBossesLoopAndBallsNeverFire) {
    for (int32_t i = 0; i < MOTION_FILE_COUNT; ++i) {
        const MotionFileInfo& file = MOTION_FILES[i];
        SCOPED_TRACE(file.path);
        const int32_t frames = ScriptFrames(g_motionTables[i], file.count);
        // The two boss kinds have to come back to a record they have run; a script of another kind
        // has to reach its end after at least one frame.
        if (file.kind == KIND_SURA || file.kind == KIND_BOSS) {
            EXPECT_EQ(frames, -1);
        } else {
            EXPECT_GT(frames, 0);
        }
        if (file.kind == KIND_BALL) {
            // Goes through the whole table instead of following the script, so a firing record
            // that no jump reaches, or one in the padding, fails as well.
            for (int32_t k = 0; k < file.count; ++k) EXPECT_EQ(g_motionTables[i][k].fire, 0);
        }
    }
}

TEST_P(DefaultStage, LastBossShowsAllElevenFrames) {
    const MotionRecord* boss = GetMotionTable(KIND_BOSS, 0);
    ASSERT_NE(boss, nullptr);
    bool shown[11] = {};
    for (int32_t k = 0; k < 379; ++k) {
        // Records of no duration are left out because the walk passes over them without showing a
        // frame. The range test also keeps the index inside shown, whose entries are 0 to 10.
        if (boss[k].duration > 0 && boss[k].frame >= 0 && boss[k].frame < 11) {
            shown[boss[k].frame] = true;
        }
    }
    for (int32_t f = 0; f < 11; ++f) EXPECT_TRUE(shown[f]) << "frame " << f;
}

TEST_P(DefaultStage, SpawnTableKeepsToTheTimeline) {
    int32_t suras = 0, bosses = 0;
    for (int32_t i = 0; i < SPAWN_RECORDS; ++i) {
        const SpawnRecord& r = g_spawnTable[i];
        SCOPED_TRACE(i);
        // Any time from 1 to 180 also lands in this branch and then fails the check for 0, so a
        // record in the opening cannot pass as padding.
        if (r.time < 181) {  // padding: never due, and nothing else in it
            EXPECT_EQ(r.time, 0);
            EXPECT_EQ(r.hp, 0);
            continue;
        }
        EXPECT_LT(r.time, STAGE_CLOCK_MAX);
        EXPECT_NE(r.time, BOSS_HOLD_CLOCK);
        // The kind and variant together select the script, so a pair without a table would leave
        // the enemy with no motion to run.
        EXPECT_NE(GetMotionTable(r.kind, r.variant), nullptr);
        EXPECT_GT(r.hp, 0);
        if (r.kind == KIND_SURA) {
            ++suras;
            EXPECT_EQ(r.hp, 2500);
            // Integer arithmetic: 2500 * 258 / 2500 is 258, while 2400 hit points would give 247
            // and a bar that starts short.
            EXPECT_EQ(r.hp * 258 / 2500, 258);  // a full bar
            // The mid boss has a window: more than 193 ticks after its music cue and before the
            // clock value at which the stage is held.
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
    // Counted over the whole table, since the checks inside the loop would pass just as well with
    // no boss at all or with two.
    EXPECT_EQ(suras, 1);
    EXPECT_EQ(bosses, 1);
}

// --- the compiler ------------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    // Binary mode leaves the bytes as they are, which matters because compiled tables are read
    // through here as well as text. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The stream is flushed and closed on return, so a compiler started
// afterwards sees the complete text.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct BrokenStage {
    // Serves as the test's name suffix and as part of its temporary folder's name, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    const char* file;     // in content/stage/
    const char* find;     // text replaced...
    const char* replace;  // ...by this
    const char* message;  // part of what the compiler says
};

// Each case makes one edit to an otherwise shipped stage, so the refusal can be traced to that
// edit. The find texts must match the sources space for space. Alternatives read easy|normal|hard:
// in FaultOnHardOnly, "-|-|I" leaves Easy and Normal without a shot and gives Hard one, hence the
// "[hard]" in the expected message.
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
    {"FireOutOfRange", "yajiro_b.txt", "@hard 0  0   0  .   31   5", "   0    0   0  .   80   5",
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
    {"UnknownLevel", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "@easy,medium 1100  650  80  81 67  60 yajiro 0", "no level 'medium'"},
    {"LevelMarkAlone", "enemy.txt", "1100  650  80  81 67  60 yajiro 0", "@hard",
     "needs the rest of its line"},
    {"TwoAlternatives", "ball_a.txt", "  -4  0  4  .   -    0", "  -4  0  4|5  .   -    0",
     "three values, easy|normal|hard"},
    {"EmptyAlternative", "ball_a.txt", "  -4  0  4  .   -    0", "  -4  0  4||4  .   -    0",
     "empty value"},
    // A fault of one level only is reported, and named with its level.
    {"FaultOnHardOnly", "ball_a.txt", "  -4  0  4  .   -    0", "  -4  0  4  .   -|-|I    0",
     "[hard] a ball cannot fire"},
    {"LineOnEasyOnly", "enemy.txt", "1100  650  80  81 67  60 yajiro 0",
     "@easy 1100  650  500  81 67  60 yajiro 0", "[easy] the enemy never comes into view"},
};

// A copy of content/stage/ in a folder of the test's own, compiled by the asset generator.
class StageCopy {
public:
    // The name keeps the folders of different tests apart.
    explicit StageCopy(const std::string& name)
        : root_(::testing::TempDir() + "zebun_stage_" + name) {
        const std::string source = std::string(ZEBUN_SOURCE_DIR) + "/content/stage";
        // Clears what an earlier run may have left, then copies. The commands are joined by &&, so
        // copied_ is true only if each one succeeded; a constructor cannot return that, so tests
        // assert Copied() first.
        copied_ = std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ +
                               "/content' && cp -r '" + source + "' '" + root_ + "/content/'")
                                  .c_str()) == 0;
    }
    // Takes the output and the log away too, so both have to be read while the object is alive.
    ~StageCopy() { std::system(("rm -rf '" + root_ + "'").c_str()); }

    bool Copied() const { return copied_; }
    // Replaces the first `find` in the file by `replace`; false when it is not there.
    bool Edit(const char* file, const char* find, const char* replace) const {
        const std::string path = root_ + "/content/stage/" + file;
        std::string text = ReadText(path);
        size_t at = text.find(find);
        // Without a match the file stays untouched. Tests assert the result, so a stage text that
        // has been reworded stops the test here instead of compiling an unedited copy.
        if (at == std::string::npos) return false;
        text.replace(at, std::strlen(find), replace);
        WriteText(path, text);
        return true;
    }
    // The generator's exit status; what it said is in Said().
    int Compile() const {
        // Only the error stream goes to log.txt, and each run overwrites it, so Said() reports on
        // the latest Compile().
        const std::string command = std::string(ZEBUN_ASSETGEN_BIN) + " --content '" + root_ +
                                    "/content' --out '" + root_ + "/out' --only stage 2>'" + root_ +
                                    "/log.txt'";
        // This is the raw status from std::system, whose encoding depends on the platform; callers
        // compare it with 0 and nothing else.
        return std::system(command.c_str());
    }
    std::string Said() const { return ReadText(root_ + "/log.txt"); }
    // A compiled file of the level, by its Normal path ("enemy/enemy.dat").
    std::string Output(int32_t level, const char* normalPath) const {
        // Same path rule as LevelFile, but under this copy's out folder. A file the generator did
        // not write reads as an empty string.
        char path[64];
        LevelEnemyPath(level, normalPath, path, sizeof path);
        return ReadText(root_ + "/out/" + path);
    }

private:
    std::string root_;
    bool copied_ = false;
};

class BrokenStageRefused : public ::testing::TestWithParam<BrokenStage> {};

TEST_P(BrokenStageRefused, CompilerFailsAndSaysWhy) {
    const BrokenStage& c = GetParam();
    StageCopy stage(c.name);
    ASSERT_TRUE(stage.Copied());
    // The search text is printed on failure, since that is what needs updating when the stage
    // source changes.
    ASSERT_TRUE(stage.Edit(c.file, c.find, c.replace)) << c.find;
    EXPECT_NE(stage.Compile(), 0);
    const std::string said = stage.Said();
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    // The message has to name the source file too, so that an author can find the fault.
    EXPECT_NE(said.find(c.file), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Stage, BrokenStageRefused, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<BrokenStage>& info) {
                             return std::string(info.param.name);
                         });

std::vector<SpawnRecord> SpawnRecords(const std::string& bytes) {
    std::vector<SpawnRecord> records;
    // The bound is tested for a whole record, so nothing is read past the end and a shorter
    // remainder is dropped.
    for (size_t at = 0; at + SPAWN_RECORD_BYTES <= bytes.size(); at += SPAWN_RECORD_BYTES) {
        SpawnRecord r;
        // Decoded field by field through the game's own function, so the struct's padding and
        // alignment play no part.
        DecodeSpawnRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &r);
        records.push_back(r);
    }
    return records;
}

// The records due at `time`, as (y, kind) pairs.
std::vector<std::pair<int32_t, int32_t>> DueAt(const std::vector<SpawnRecord>& table,
                                               int32_t time) {
    // Keeps table order, which counts when the result is compared with ==.
    std::vector<std::pair<int32_t, int32_t>> due;
    for (const SpawnRecord& r : table) {
        if (r.time == time) due.push_back({r.y, r.kind});
    }
    return due;
}

// A level's line and a level's value land in that level's files only, and Normal's files
// are those of the shipped stage byte for byte.
TEST(StageLevels, VariantsReachTheirLevelsOnly) {
    StageCopy stage("Variants");
    ASSERT_TRUE(stage.Copied());
    // The value 80|80|90 moves the enemy on Hard alone, and the added @easy line exists on Easy
    // alone. Normal is left with what it had, which is why its files can be compared with the
    // shipped ones.
    ASSERT_TRUE(stage.Edit("enemy.txt", "1100  650  80  81 67  60 yajiro 0",
                           "1100  650  80|80|90  81 67  60 yajiro 0\n"
                           "@easy  1130  650 300  81 67  60 yajiro 0"));
    // The bat's aimed shot: homing on Hard.
    ASSERT_TRUE(stage.Edit("komori_a.txt", "   0   0      0  .   I    0",
                           "   0   0      0  .   I|I|K    0"));
    ASSERT_EQ(stage.Compile(), 0) << stage.Said();

    const std::string shipped = std::string(ZEBUN_GAME_DIR) + "/";
    EXPECT_EQ(stage.Output(DIFFICULTY_NORMAL, "enemy/enemy.dat"),
              ReadText(shipped + "enemy/enemy.dat"));
    for (const MotionFileInfo& file : MOTION_FILES) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(stage.Output(DIFFICULTY_NORMAL, file.path), ReadText(shipped + file.path));
    }

    using Due = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        int32_t level;
        Due at1100, at1130;
        int8_t batFire;
    } cases[] = {
        {DIFFICULTY_EASY, Due{{80, KIND_YAJIRO}}, Due{{300, KIND_YAJIRO}}, FIRE_AIMED},
        {DIFFICULTY_NORMAL, Due{{80, KIND_YAJIRO}}, Due{}, FIRE_AIMED},
        {DIFFICULTY_HARD, Due{{90, KIND_YAJIRO}}, Due{}, FIRE_HOMING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DifficultyName(c.level));
        const std::vector<SpawnRecord> table =
            SpawnRecords(stage.Output(c.level, "enemy/enemy.dat"));
        // Easy's extra line must use up a padding record, not lengthen the table.
        ASSERT_EQ(table.size(), static_cast<size_t>(SPAWN_RECORDS));
        EXPECT_EQ(DueAt(table, 1100), c.at1100);
        EXPECT_EQ(DueAt(table, 1130), c.at1130);
        const std::string bat = stage.Output(c.level, "enemy/komori_a.dat");
        std::vector<int8_t> fires;
        for (size_t at = 0; at + MOTION_RECORD_BYTES <= bat.size(); at += MOTION_RECORD_BYTES) {
            MotionRecord r;
            DecodeMotionRecord(reinterpret_cast<const uint8_t*>(bat.data()) + at, &r);
            if (r.fire != 0) fires.push_back(r.fire);
        }
        // Comparing the whole list also fails if a second record fires or the one shot is lost.
        EXPECT_EQ(fires, std::vector<int8_t>{c.batFire});
    }
}

}  // namespace
