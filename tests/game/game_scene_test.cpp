// The game scene on the headless backend with a small working folder: from the title's
// start choice through the opening, play and pause to giving up and back; and the player
// walking, firing every weapon and dying, on the composed frames and the trace.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ending/ending.h"
#include "game/game.h"
#include "game/game_folder.h"
#include "game/game_support.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "shell/shell.h"
#include "stage/fade.h"
#include "stage/timeline.h"
#include "support/scene_loop.h"
#include "title/scores.h"
#include "title/title.h"
#include "title/title_state.h"
#include "world/world.h"

using game_test::GameFolder;

namespace {

class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Create();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(scene_loop::StartSystems("game test"));
        g_closingFade = PaletteFade{};
        g_openingFade = PaletteFade{};
        g_pauseKeyLatch = 0;
        g_menuUpLatch = 0;
        g_menuDownLatch = 0;
        ResetPlayerSide(0, 0);
        HeadlessClearTrace();
    }
    void TearDown() override {
        scene_loop::StopSystems();
        folder_.Remove();
    }
    static int32_t Step(std::initializer_list<uint8_t> held = {}) { return scene_loop::Step(held); }
    static int32_t StartGame() {
        g_scene = SCENE_GAME;
        return GameInit();
    }
    static uint8_t Shown(int32_t x, int32_t y) { return scene_loop::Shown(x, y); }
    static int32_t Count(const std::string& text) {
        int32_t n = 0;
        for (const std::string& line : HeadlessTraceLines()) {
            const size_t space = line.find(' ');
            n += line.substr(space + 1) == text ? 1 : 0;
        }
        return n;
    }

    GameFolder folder_;
};

TEST_F(GameSceneTest, StartPlayPauseGiveUpAndBackToTheTitle) {
    const int32_t scores[5] = {900, 500, 0, 0, 0};
    for (int32_t i = 0; i < 5; i++) {
        g_hiScores[i] = scores[i];
    }
    g_musicVolumeSetting = -176;
    g_scene = SCENE_TITLE;
    ASSERT_EQ(TitleInit(), 1);
    for (int32_t i = 0; i < 31; i++) {
        Step();
    }
    ASSERT_EQ(g_titleState, TITLE_ACTIVE);
    Step({DIK_RETURN});  // "start" is the first item
    for (int32_t i = 0; i < 500 && g_scene == SCENE_TITLE; i++) {
        ASSERT_EQ(Step(), 1);
    }
    ASSERT_EQ(g_scene, SCENE_GAME);
    ASSERT_NE(g_surfChara1, nullptr);
    EXPECT_EQ(g_gamePhase, PHASE_OPENING);
    EXPECT_EQ(g_player.x, -60);
    EXPECT_EQ(g_scoreDigits[0], '0');
    HeadlessClearTrace();

    // The opening: the music starts at once, the palette rises, the player walks in.
    Step();
    EXPECT_EQ(Count("music play 0"), 1);
    EXPECT_EQ(g_musicVolume, -176);
    EXPECT_EQ(g_palette->entries[200].red, 2);  // 200 * (1/90) truncated
    for (int32_t i = 1; i < 181; i++) {
        Step();
    }
    EXPECT_EQ(g_gamePhase, PHASE_PLAYING);
    EXPECT_EQ(g_player.x, 121);
    EXPECT_EQ(g_stageClock, 181);
    EXPECT_EQ(g_palette->entries[200].red, 200);

    // Play: the map scrolls one pixel per frame.
    for (int32_t i = 0; i < 20; i++) {
        Step();
    }
    EXPECT_EQ(g_stageClock, 201);
    EXPECT_EQ(Shown(639 - 201, 100), game_test::MAP_INDEX);
    EXPECT_EQ(Shown(10, 100), game_test::FAR_INDEX);

    // Pause: the world stands still under the overlay.
    Step({DIK_RETURN});
    ASSERT_EQ(g_paused, 1);
    for (int32_t i = 0; i < 10; i++) {
        Step();
    }
    EXPECT_EQ(g_stageClock, 201);
    EXPECT_EQ(Shown(225, 60), title_test::ObjectPixel(441, 154));
    Step({DIK_DOWN});
    EXPECT_EQ(g_pauseChoice, PAUSE_GIVE_UP);
    Step({DIK_RETURN});
    EXPECT_EQ(g_gamePhase, PHASE_FINISHED);
    EXPECT_EQ(g_outcome, OUTCOME_LOST);

    // Giving up fades to black over 181 frames, the first being the frame of the choice,
    // and hands over to the title.
    int32_t frames = 1;
    while (g_scene == SCENE_GAME && frames < 400) {
        ASSERT_EQ(Step(), 1);
        frames++;
    }
    EXPECT_EQ(frames, 181);
    EXPECT_EQ(g_scene, SCENE_TITLE);
    EXPECT_EQ(g_surfChara1, nullptr);
    EXPECT_EQ(g_bgmSlot[3], nullptr);
    EXPECT_EQ(g_titleState, TITLE_FADING_IN);
    // The title starts with the music path back at the setting.
    const std::vector<std::string>& lines = HeadlessTraceLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("volume music -176"), std::string::npos);
    EXPECT_NE(lines.back().find("scene 0"), std::string::npos);
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(g_hiScores[i], scores[i]);
    }
    EXPECT_EQ(Shown(320, 240), 0);  // the buffers were blacked out before the title began
}

TEST_F(GameSceneTest, ClearedGameRunsItsResultsTheEndingAndReturnsToTheTitle) {
    const int32_t before[5] = {900, 500, 300, 200, 100};
    for (int32_t i = 0; i < 5; i++) {
        g_hiScores[i] = before[i];
    }
    ASSERT_EQ(StartGame(), 1);
    for (int32_t i = 0; i < 181; i++) {
        Step();
    }
    g_gamePhase = PHASE_FINISHED;  // as the last boss's blasts leave it
    g_outcome = OUTCOME_TALLYING;
    g_score = 300;
    g_scoreShown = 300;
    int32_t frames = 0;
    while (g_outcome == OUTCOME_TALLYING && frames < 1000) {
        Step();
        frames++;
    }
    EXPECT_EQ(frames, 215 + 120 + 1);
    const int32_t after[5] = {900, 500, 300, 300, 200};  // an equal score goes below
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(g_hiScores[i], after[i]);
    }
    frames = 0;
    while (g_scene == SCENE_GAME && frames < 1000) {
        ASSERT_EQ(Step(), 1);
        frames++;
    }
    EXPECT_EQ(frames, 181);
    EXPECT_EQ(g_scene, SCENE_ENDING);
    EXPECT_EQ(g_surfChara1, nullptr);
    EXPECT_EQ(Count("music play 0"), 1);  // the stage music, nothing of the ending yet
    for (int32_t i = 0; i < 10; i++) {
        ASSERT_EQ(Step(), 1);
    }
    EXPECT_EQ(Count("music play 0"), 2);  // the ending's piece, started once
    EXPECT_EQ(Shown(500, 240), game_test::ENDING_BG);
    EXPECT_EQ(Shown(100, 240), game_test::ENDING_PANEL);  // the credits start below the screen
    // RETURN for one frame starts the fade; the title follows 181 frames later.
    ASSERT_EQ(Step({DIK_RETURN}), 1);
    frames = 1;
    while (g_scene == SCENE_ENDING && frames < 400) {
        ASSERT_EQ(Step(), 1);
        frames++;
    }
    EXPECT_EQ(frames, 181);
    EXPECT_EQ(g_scene, SCENE_TITLE);
    EXPECT_EQ(g_titleState, TITLE_FADING_IN);
    EXPECT_NE(HeadlessTraceLines().back().find("scene 0"), std::string::npos);
}

TEST_F(GameSceneTest, MusicChangesTrackOnTheTimeline) {
    g_musicVolumeSetting = 0;
    ASSERT_EQ(StartGame(), 1);
    for (int32_t i = 0; i < 181; i++) {
        Step();
    }
    g_stageClock = CLOCK_MUSIC_BOSS1;  // seen by the music in the next frame
    HeadlessClearTrace();
    int32_t stopAt = -1;
    int32_t playAt = -1;
    for (int32_t frame = 1; frame <= 400 && playAt < 0; frame++) {
        Step();
        if (stopAt < 0 && Count("music stop 0") == 1) {
            stopAt = frame;
        }
        if (Count("music play 1") == 1) {
            playAt = frame;
        }
    }
    EXPECT_EQ(stopAt, 193);
    EXPECT_EQ(playAt, 194);
    EXPECT_EQ(Count("volume music -9600"), 2);  // the last step down and the floor
    EXPECT_EQ(Count("volume music -9550"), 2);  // once going down, once coming up
    EXPECT_EQ(g_musicTrack, TRACK_BOSS1);
}

TEST_F(GameSceneTest, SecondGameStartsFromTheSameWorldValues) {
    ASSERT_EQ(StartGame(), 1);
    for (int32_t i = 0; i < 300; i++) {
        Step({DIK_RIGHT, DIK_Z});
    }
    g_score = 1234;
    g_comboGauge = 50;
    g_bossHold = 1;
    GameRelease();
    ASSERT_EQ(StartGame(), 1);
    EXPECT_EQ(g_stageClock, 0);
    EXPECT_EQ(g_score, 0);
    EXPECT_EQ(g_comboGauge, 0);
    EXPECT_EQ(g_bossHold, 0);
    EXPECT_EQ(g_gamePhase, PHASE_OPENING);
    EXPECT_EQ(g_player.x, -60);
    EXPECT_EQ(g_player.y, 200);
    EXPECT_EQ(g_player.life, 100);
    EXPECT_EQ(g_player.energy, 0);
    EXPECT_EQ(g_player.weapon, WEAPON_SHOT);
    for (const PlayerShot& s : g_shots) {
        EXPECT_EQ(s.active, 0);
    }
}

TEST_F(GameSceneTest, WalkFireEveryWeaponAndDie) {
    ASSERT_EQ(StartGame(), 1);
    for (int32_t i = 0; i < 181; i++) {
        Step();
    }
    ASSERT_EQ(g_gamePhase, PHASE_PLAYING);
    HeadlessClearTrace();

    // Walk: 4 px a frame, drawn in the walking pose.
    for (int32_t i = 0; i < 10; i++) {
        Step({DIK_RIGHT, DIK_UP});
    }
    EXPECT_EQ(g_player.x, 161);
    EXPECT_EQ(g_player.y, 160);
    EXPECT_EQ(g_player.pose, POSE_RIGHT);
    EXPECT_EQ(Shown(g_player.x + 30, g_player.y + 30), game_test::CHARA_INDEX);

    // Weapon 0: a shot flies 15 px a frame.
    Step({DIK_Z});
    for (int32_t i = 0; i < 10; i++) {
        Step();
    }
    ASSERT_EQ(g_shots[0].active, 1);
    const int32_t sx = static_cast<int32_t>(g_shots[0].x);
    const int32_t sy = static_cast<int32_t>(g_shots[0].y);
    EXPECT_EQ(sx, 161 + 27 + 15 * 11);
    EXPECT_EQ(Shown(sx + 20, sy + 9), game_test::CHARA_INDEX);

    // Weapon 1: the stance sounds once, then the beam shines additively.
    g_player.energy = 100;
    Step({DIK_C});
    EXPECT_EQ(g_player.weapon, WEAPON_BEAM);
    for (int32_t i = 0; i < 14; i++) {
        Step({DIK_Z});
    }
    EXPECT_EQ(g_player.pose, POSE_AIMING);
    EXPECT_EQ(Count("se play 3"), 1);
    ASSERT_EQ(g_beam[40].active, 1);
    const int32_t bx = static_cast<int32_t>(g_beam[40].x);
    const int32_t by = static_cast<int32_t>(g_beam[40].y);
    // Segments lie 4 px apart and are 13 px wide: three of them add up on this pixel.
    uint8_t want = game_test::FAR_INDEX;
    for (int32_t layer = 0; layer < 3; layer++) {
        want = g_alphaAdd[game_test::CHARA_INDEX * 256 + want];
    }
    EXPECT_EQ(Shown(bx + 6, by + 6), want);
    EXPECT_LT(g_player.energy, 100);

    // Weapon 2: the stance again, then a missile after the arm is up.
    Step({DIK_Z, DIK_C});
    EXPECT_EQ(g_player.weapon, WEAPON_HOMERS);
    EXPECT_EQ(g_beam[0].active, 0);
    const int32_t energy = g_player.energy;
    for (int32_t i = 0; i < 13; i++) {
        Step({DIK_Z});
    }
    EXPECT_EQ(Count("se play 3"), 2);
    EXPECT_EQ(g_homers[0].state, HOMER_LAUNCH);
    EXPECT_EQ(g_player.energy, energy - 10);
    Step({DIK_C});
    EXPECT_EQ(g_player.weapon, WEAPON_SHOT);

    // Death: the burst sounds, and the game is lost 24 updates later.
    g_player.life = 0;
    Step();
    EXPECT_EQ(g_player.alive, 0);
    EXPECT_EQ(Count("se play 7"), 1);
    for (int32_t i = 0; i < 23; i++) {
        Step();
        ASSERT_EQ(g_gamePhase, PHASE_PLAYING);
    }
    Step();
    EXPECT_EQ(g_gamePhase, PHASE_FINISHED);
    EXPECT_EQ(g_outcome, OUTCOME_LOST);
}

TEST_F(GameSceneTest, MissingPictureStopsTheStartWithItsMessage) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"image/object_1.bmp", "object_1.bmpが読み込めませんでした"},
        {"image/GameMap.bmp", "GameMap.bmpが読み込めませんでした"},
        {"image/kuro.bmp", "kuro.bmpが読み込めませんでした"},
    };
    for (const auto& c : cases) {
        const std::string saved = std::string(c.file) + ".saved";
        ASSERT_EQ(std::rename(c.file, saved.c_str()), 0);
        EXPECT_EQ(StartGame(), 0);
        ASSERT_FALSE(HeadlessMessages().empty());
        EXPECT_EQ(HeadlessMessages().back().text, c.text);
        EXPECT_EQ(HeadlessMessages().back().caption, "読み込みエラー");
        GameRelease();
        ASSERT_EQ(std::rename(saved.c_str(), c.file), 0);
    }
}

TEST_F(GameSceneTest, ObjectSheetTooSmallForTheWorkSurfaceIsRefused) {
    title_test::WriteBmp("image/object_1.bmp", 320, 240, title_test::ObjectPixel);
    EXPECT_EQ(StartGame(), 0);
    ASSERT_FALSE(HeadlessMessages().empty());
    EXPECT_EQ(HeadlessMessages().back().text, "object_1.bmpが読み込めませんでした");
}

TEST_F(GameSceneTest, MissingAlphaTableIsComputedAndWritten) {
    std::remove("AlphaAdd.tbl");
    ASSERT_EQ(StartGame(), 1);
    FILE* f = std::fopen("AlphaAdd.tbl", "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 65536);
    std::fclose(f);
}

TEST_F(GameSceneTest, RestoreDuringTheOpeningFadeReloadsTheSheetsInTheirOwnColours) {
    ASSERT_EQ(StartGame(), 1);
    Step();  // the palette is nearly black now
    HeadlessRequestLoss();
    Step();  // this flip reports the loss; the shell restores and calls GameRestore
    EXPECT_FALSE(g_surfChara1->lost);
    EXPECT_EQ(g_surfChara1->pixels[10 * g_surfChara1->pitch + 10], game_test::CHARA_INDEX);
    EXPECT_EQ(g_surfObj2->pixels[5 * g_surfObj2->pitch + 5], game_test::FAR_INDEX);
    // The fade goes on where it was.
    EXPECT_EQ(g_palette->entries[200].red, g_openingFade.entries[200].red);
    EXPECT_EQ(g_palette->entries[200].red, 4);
}

}  // namespace
