// A working folder holding every file the title and the game load: small pictures whose
// pixels are known, short sounds, and enemy data that spawns nothing.
#pragma once

#include <string>
#include <vector>

#include "enemies/data.h"
#include "title/title_fixture.h"

namespace game_test {

constexpr uint8_t KEY = title_test::KEY_INDEX;
constexpr uint8_t CHARA_INDEX = 30;  // every sprite of the character sheet
constexpr uint8_t FAR_INDEX = 40;    // the far background
constexpr uint8_t BANNER_INDEX = 41;
constexpr uint8_t MAP_INDEX = 50;  // the right-most column of the first map strip
constexpr uint8_t ENDING_FINAL = 60;
constexpr uint8_t ENDING_BG = 61;
constexpr uint8_t ENDING_CREDITS = 62;
constexpr uint8_t ENDING_PANEL = 63;

class GameFolder : public title_test::TitleFolder {
public:
    void Create() {
        title_test::TitleFolder::Create();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(std::system("mkdir -p enemy"), 0);
        using title_test::WriteBmp;
        WriteBmp("image/object_1.bmp", 640, 480, title_test::ObjectPixel);
        WriteBmp("image/object_2.bmp", 640, 720, [](int32_t x, int32_t y) {
            if (x == 0 && y == 0) {
                return KEY;
            }
            return y <= 300 ? FAR_INDEX : BANNER_INDEX;
        });
        WriteBmp("image/chara_1.bmp", 640, 80,
                 [](int32_t x, int32_t y) { return x == 0 && y == 0 ? KEY : CHARA_INDEX; });
        for (const char* name : {"image/chara_2.bmp", "image/boss_1.bmp"}) {
            WriteBmp(name, 64, 64,
                     [](int32_t x, int32_t y) { return x == 0 && y == 0 ? KEY : uint8_t{31}; });
        }
        WriteBmp("image/GameMap.bmp", 640, 1200, [](int32_t x, int32_t y) {
            return x == 639 && y > 0 && y < 400 ? MAP_INDEX : KEY;
        });
        for (const char* name :
             {"ju", "zashu", "piyo", "beem", "bo", "kaminari", "poyoyo", "shibou", "poko"}) {
            title_test::WriteWav(std::string("oto/") + name + ".wav");
        }
        // The ending's sheets: the final picture over the scrolling background, and the
        // credits strip beside the panel.
        WriteBmp("image/End.bmp", 640, 960,
                 [](int32_t, int32_t y) { return y < 480 ? ENDING_FINAL : ENDING_BG; });
        WriteBmp("image/Endobject.bmp", 640, 1100, [](int32_t x, int32_t y) {
            if (x == 0 && y == 0) {
                return KEY;
            }
            return x < 320 ? ENDING_CREDITS : ENDING_PANEL;
        });
        for (const char* name : {"stage1", "boss1", "stage2", "lastboss", "ending"}) {
            title_test::WriteMidi(std::string("oto/") + name + ".mid");
        }
        // Every spawn record at time 0, which the update never sees.
        title_test::WriteBytes("enemy/enemy.dat",
                               std::vector<uint8_t>(SPAWN_RECORDS * SPAWN_RECORD_BYTES, 0));
        for (const MotionFileInfo& file : MOTION_FILES) {
            std::vector<uint8_t> bytes;
            for (int32_t i = 0; i < file.count; i++) {
                const uint8_t record[MOTION_RECORD_BYTES] = {0, 0, 0, 0, 0,    0,    0,    0,
                                                             1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
                bytes.insert(bytes.end(), record, record + MOTION_RECORD_BYTES);
            }
            title_test::WriteBytes(file.path, bytes);
        }
    }
};

}  // namespace game_test
