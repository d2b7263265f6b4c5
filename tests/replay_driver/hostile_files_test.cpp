// Every file a scene loads, missing or spoilt (cut short, garbage, another kind of file), under
// zebun-replay: the scene is reached, the game says exactly what it says for that file (a
// message box, or for the enemy scripts it mends one line on stderr), the program ends with 0
// and "score.dat" still holds the scores it held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "game_copy.h"

namespace fs = std::filesystem;
using replay_test::LeScores;
using replay_test::ReadBytes;
using replay_test::WriteBytes;

namespace {

enum Scene { TITLE, GAME, ENDING };
enum Spoil { MISSING, TRUNCATED, GARBAGE, WRONG_KIND };

const char* const SPOIL_NAMES[] = {"Missing", "Truncated", "Garbage", "WrongKind"};
const char* const SCENE_NAMES[] = {"Title", "Game", "Ending"};

const char READ_ERROR[] = "読み込みエラー";
const char SEGMENT_CAPTION[] = "セグメント初期化エラー";
const char SEGMENT_TEXT[] = "ファイルからのセグメントのロードに失敗";

struct FileCase {
    Scene scene;
    const char* path;
    const char* caption;  // null: the game mends the file and says so on stderr
    const char* text;
};

// What each scene loads, and what it says when it cannot.
const FileCase FILES[] = {
    {TITLE, "image/title.bmp", READ_ERROR, "title.bmpが読み込めませんでした"},
    {TITLE, "image/titleObject.bmp", READ_ERROR, "titleObject.bmpが読み込めませんでした"},
    {TITLE, "image/kuro.bmp", READ_ERROR, "kuro.bmpが読み込めませんでした"},
    {TITLE, "oto/koke.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {TITLE, "oto/cursor.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {TITLE, "oto/tururu_d.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {TITLE, "oto/tururu_u.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {TITLE, "oto/title.MID", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "image/object_1.bmp", READ_ERROR, "object_1.bmpが読み込めませんでした"},
    {GAME, "image/object_2.bmp", READ_ERROR, "object_2.bmpが読み込めませんでした"},
    {GAME, "image/chara_1.bmp", READ_ERROR, "chara_1.bmpが読み込めませんでした"},
    {GAME, "image/chara_2.bmp", READ_ERROR, "chara_2.bmpが読み込めませんでした"},
    {GAME, "image/boss_1.bmp", READ_ERROR, "boss_1.bmpが読み込めませんでした"},
    {GAME, "image/GameMap.bmp", READ_ERROR, "GameMap.bmpが読み込めませんでした"},
    {GAME, "image/kuro.bmp", READ_ERROR, "kuro.bmpが読み込めませんでした"},
    {GAME, "oto/ju.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/zashu.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/piyo.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/beem.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/bo.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/kaminari.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/poyoyo.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/shibou.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/poko.wav", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/stage1.mid", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/boss1.mid", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/stage2.mid", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "oto/lastboss.mid", SEGMENT_CAPTION, SEGMENT_TEXT},
    {GAME, "enemy/enemy.dat", "ももも読み込みエラー", "enemy.dat"},
    {GAME, "enemy/komori_a.dat", "ふふふ読み込みエラー", "enemy/komori_a.dat"},
    {GAME, "enemy/komori_b.dat", "ふふふ読み込みエラー", "enemy/komori_b.dat"},
    {GAME, "enemy/yajiro_a.dat", "ふふふ読み込みエラー", "enemy/yajiro_a.dat"},
    {GAME, "enemy/yajiro_b.dat", "ふふふ読み込みエラー", "enemy/yajiro_b.dat"},
    {GAME, "enemy/yajiro_c.dat", "ふふふ読み込みエラー", "enemy/yajiro_c.dat"},
    {GAME, "enemy/yajiro_d.dat", "ふふふ読み込みエラー", "enemy/yajiro_d.dat"},
    {GAME, "enemy/zebun_a.dat", "ふふふ読み込みエラー", "enemy/zebun_a.dat"},
    {GAME, "enemy/sura_a.dat", "ふふふ読み込みエラー", "enemy/sura_a.dat"},
    {GAME, "enemy/ball_a.dat", "ふふふ読み込みエラー", "enemy/ball_a.dat"},
    {GAME, "enemy/ball_b.dat", "ふふふ読み込みエラー", "enemy/ball_b.dat"},
    {GAME, "enemy/ball_c.dat", "ふふふ読み込みエラー", "enemy/ball_c.dat"},
    {GAME, "enemy/ball_d.dat", "ふふふ読み込みエラー", "enemy/ball_d.dat"},
    {GAME, "enemy/ball_e.dat", "ふふふ読み込みエラー", "enemy/ball_e.dat"},
    {GAME, "enemy/boss_a.dat", "ふふふ読み込みエラー", "enemy/boss_a.dat"},
    {ENDING, "image/End.bmp", READ_ERROR, "End.bmpが読み込めませんでした"},
    {ENDING, "image/Endobject.bmp", READ_ERROR, "End.objectbmpが読み込めませんでした"},
    {ENDING, "image/kuro.bmp", READ_ERROR, "kuro.bmpが読み込めませんでした"},
    {ENDING, "oto/ending.mid", SEGMENT_CAPTION, SEGMENT_TEXT},
};

struct Case {
    FileCase file;
    Spoil spoil;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file.path << " " << SPOIL_NAMES[c.spoil]; }

bool IsEnemyFile(const std::string& path) { return path.rfind("enemy/", 0) == 0; }

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const FileCase& file : FILES) {
        for (Spoil spoil : {MISSING, TRUNCATED, GARBAGE, WRONG_KIND})
            cases.push_back({file, spoil});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(SCENE_NAMES[info.param.file.scene]) + "_" +
                       info.param.file.path + "_" + SPOIL_NAMES[info.param.spoil];
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class HostileFiles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        dir_ = copy_.dir();
        game_ = copy_.game();
        scores_ = LeScores({98765, 54321, 12345, 2000, 10});
        WriteBytes(game_ + "/score.dat", scores_);
    }

    // The spoilt copy of `path`, written beside the game folder.
    std::string SpoiltFile(const std::string& path, Spoil spoil) {
        std::vector<uint8_t> bytes = ReadBytes(game_ + "/" + path);
        switch (spoil) {
            case TRUNCATED:
                bytes.resize(bytes.size() / 2);
                break;
            case GARBAGE: {
                uint32_t x = 12345;
                bytes.assign(4096, 0);
                for (uint8_t& b : bytes) {
                    x = x * 1103515245u + 12345u;
                    b = static_cast<uint8_t>(x >> 24);
                }
                break;
            }
            case WRONG_KIND: {
                // A picture where a sound or data is due, a sound where a picture is.
                const bool picture = fs::path(path).extension() == ".bmp";
                bytes = ReadBytes(game_ + (picture ? "/oto/cursor.wav" : "/image/kuro.bmp"));
                break;
            }
            case MISSING:
                break;
        }
        const std::string out = dir_ + "/spoilt.bin";
        WriteBytes(out, bytes);
        return out;
    }

    int Run(const std::string& options) {
        const int code = copy_.Run(options);
        err_ = copy_.err();
        return code;
    }

    replay_test::GameCopy copy_;
    std::string dir_, game_, err_;
    std::vector<uint8_t> scores_;
};

TEST_P(HostileFiles, SceneSaysWhatItSaysAndScoresSurvive) {
    const Case& c = GetParam();
    const std::string path = c.file.path;
    const std::string target = game_ + "/" + path;
    // The title's files are spoilt before the start; later scenes' files once the title has
    // loaded, so that only the scene under test meets them.
    std::string spoil;
    if (c.spoil == MISSING) {
        spoil = path;
    } else {
        spoil = path + "=" + SpoiltFile(path, c.spoil);
    }
    std::string options;
    if (c.file.scene == TITLE) {
        if (c.spoil == MISSING) {
            fs::remove(target);
        } else {
            fs::copy_file(SpoiltFile(path, c.spoil), target, fs::copy_options::overwrite_existing);
        }
        options = "--frames 5";
    } else {
        options = "--replace-at 0:" + spoil;
        if (c.file.scene == GAME) {
            std::ofstream(dir_ + "/start.txt") << "40\n2 RETURN\n160\n";
            options += " --script " + dir_ + "/start.txt";
        } else {
            options += " --ending-at 1 --frames 40";
        }
    }
    ASSERT_EQ(Run(options), 0) << err_;

    const std::vector<std::string> texts = copy_.TraceTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "exit 0");
    std::vector<std::string> boxes;
    for (const std::string& t : texts) {
        if (t.rfind("msgbox ", 0) == 0) boxes.push_back(t);
    }
    const std::string sceneLine = c.file.scene == GAME ? "scene 1" : "scene 2";
    const bool sceneReached =
        c.file.scene == TITLE || std::find(texts.begin(), texts.end(), sceneLine) != texts.end();
    EXPECT_TRUE(sceneReached) << err_;

    const bool mended = IsEnemyFile(path) && c.spoil != MISSING;
    if (!mended) {
        ASSERT_EQ(boxes.size(), 1u) << err_;
        EXPECT_EQ(boxes[0],
                  std::string("msgbox \"") + c.file.caption + "\" \"" + c.file.text + "\"");
        // The box ends the program at once: nothing is drawn or played after it.
        const size_t at = std::find(texts.begin(), texts.end(), boxes[0]) - texts.begin();
        for (size_t i = at + 1; i < texts.size(); i++) {
            EXPECT_TRUE(texts[i] == "exit 0" || texts[i] == sceneLine ||
                        texts[i] == "write score.dat")
                << texts[i];
        }
    } else {
        // Mended: play goes on, and one line on stderr names the file.
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_NE(("\n" + err_).find("\n" + path + ": "), std::string::npos) << err_;
    }
    EXPECT_EQ(ReadBytes(game_ + "/score.dat"), scores_);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFiles, ::testing::ValuesIn(AllCases()), CaseName);

// A FIFO (or a device) where the title expects a file: each reader refuses it at once with
// its scene's message, where a plain open would wait for a writer for ever. The run is
// bounded by `timeout`, so a reader that blocks fails the test instead of hanging it.
struct FifoCase {
    const char* path;
    const char* box;  // the message box, or null for none
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.path; }

class FifoInPlace : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInPlace, IsRefusedAtOnce) {
    const FifoCase& c = GetParam();
    replay_test::GameCopy copy;
    const std::string target = copy.game() + "/" + c.path;
    fs::remove(target);
    ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    ASSERT_EQ(copy.Run("--frames 5", "timeout -k 5 60 "), 0) << copy.err();
    const std::vector<std::string> texts = copy.TraceTexts();
    std::vector<std::string> boxes;
    for (const std::string& t : texts) {
        if (t.rfind("msgbox ", 0) == 0) boxes.push_back(t);
    }
    if (c.box != nullptr) {
        ASSERT_EQ(boxes.size(), 1u) << copy.err();
        EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        // A cache or score file is rebuilt: a real file takes the FIFO's place.
        EXPECT_TRUE(fs::is_regular_file(target)) << c.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FifoInPlace,
    ::testing::Values(FifoCase{"image/title.bmp", "title.bmpが読み込めませんでした"},
                      FifoCase{"oto/koke.wav", SEGMENT_TEXT},
                      FifoCase{"oto/title.MID", SEGMENT_TEXT}, FifoCase{"score.dat", nullptr},
                      FifoCase{"AlphaT25.tbl", nullptr}),
    [](const ::testing::TestParamInfo<FifoCase>& info) {
        std::string name = info.param.path;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
