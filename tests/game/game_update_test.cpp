// The order of the steps of one world update, seen through what each step leaves for the
// next ones.
#include <gtest/gtest.h>

#include "effects/pools.h"
#include "enemies/enemy_types.h"
#include "game/game.h"
#include "game/game_support.h"
#include "platform/input.h"
#include "player/death.h"
#include "player/homers.h"
#include "render/trig.h"
#include "stage/timeline.h"
#include "world/effect.h"
#include "world/world.h"

namespace {

// Pins down the order of the steps inside GameUpdate. Each test arranges the globals so that two
// steps depend on each other, runs one update (two for the death burst) and checks a number that
// would differ if the steps were swapped. No display is needed, as nothing is drawn. Enemies and
// their shots are emptied in SetUp because ResetPlayerSide covers the player's side only.
class GameUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPlayerSide(100, 200);
        SetGameStartValues();
        ResetEffectPools();
        for (Enemy& e : g_enemies) {
            e.active = 0;
        }
        for (EnemyShot& s : g_enemyShots) {
            s.type = 0;
        }
        // Set again after the start values, since the expected numbers below are worked out from x
        // = 100 and y = 200.
        g_player.x = 100;
        g_player.y = 200;
        g_gamePhase = PHASE_PLAYING;
        g_stageClock = 100;  // no spawn record is due
    }
};

TEST_F(GameUpdateTest, ShotFiredInAnUpdateMovesInTheSameUpdate) {
    SetHeldKeys({DIK_Z});
    GameUpdate();
    EXPECT_EQ(g_shots[0].active, 1);
    // The shot leaves 27 px right of the player and flies 15 at once: 127 + 15 = 142. Moving shots
    // before firing would leave it at 127.
    EXPECT_EQ(g_shots[0].x, static_cast<float>(100 + 27) + 15.0f);
}

TEST_F(GameUpdateTest, BannerTriggeredInAnUpdateMovesInTheSameUpdate) {
    g_stageClock = CLOCK_BANNER1;
    GameUpdate();
    EXPECT_EQ(g_stageBanner, 1);
    EXPECT_EQ(g_stageBannerX, 639.0f);
}

TEST_F(GameUpdateTest, BeamFollowsThePlayersMoveOfTheSameUpdate) {
    g_player.weapon = WEAPON_BEAM;
    g_player.energy = 100;
    // Already aiming, so the weapon fires in this update without the stance being played first.
    g_player.aiming = 1;
    g_player.pose = POSE_AIMING;
    g_player.w = 51;
    SetHeldKeys({DIK_Z, DIK_RIGHT});
    GameUpdate();
    EXPECT_EQ(g_player.x, 101);
    // 30 px right of the new x of 101; a beam placed before the move would start at 130.
    EXPECT_EQ(g_beam[0].x, 131.0f);
    EXPECT_EQ(g_player.energy, 99);
}

TEST_F(GameUpdateTest, MissileLaunchedInAnUpdateMovesInTheSameUpdate) {
    g_player.weapon = WEAPON_HOMERS;
    g_player.energy = 100;
    g_player.aiming = 1;
    g_player.pose = POSE_AIMING;
    SetHeldKeys({DIK_Z});
    GameUpdate();
    ASSERT_EQ(g_homers[0].state, HOMER_LAUNCH);
    // Launched at 112, then moved 10 in the same update, which also makes its age 1.
    EXPECT_EQ(g_homers[0].x, 112.0f + 10.0f);
    EXPECT_EQ(g_homers[0].age, 1);
}

TEST_F(GameUpdateTest, DizzyStarsTakeThePositionBeforeTheClamp) {
    g_player.x = -5;
    g_player.y = 390;
    GameUpdate();
    // The stars sit 3 px above the player: 390 - 3 = 387. After the clamp to x = 0 and y = 333
    // they would be at 0 and 330.
    EXPECT_EQ(g_dizzyX, -5.0f);
    EXPECT_EQ(g_dizzyY, 387.0f);
    EXPECT_EQ(g_player.x, 0);
    EXPECT_EQ(g_player.y, 400 - 67);
}

TEST_F(GameUpdateTest, KnockbackCannotPushThePlayerOutOfThePlayfield) {
    g_player.x = 2;
    g_player.hitState = 1;
    g_hitFrom[3] = 1;  // from the right: pushed left
    GameUpdate();
    EXPECT_EQ(g_player.x, 0);
}

TEST_F(GameUpdateTest, DeathStartsAfterTheBurstHasMoved) {
    g_player.life = 0;
    GameUpdate();
    EXPECT_EQ(g_player.alive, 0);
    EXPECT_EQ(g_deathBurst[0].state, 1);
    // Still at its starting place, 92, because the burst's movement ran before the death was
    // noticed; the second update moves it.
    EXPECT_EQ(g_deathBurst[0].x, static_cast<float>(27 + 100 - 35));
    GameUpdate();
    EXPECT_NE(g_deathBurst[0].x, static_cast<float>(27 + 100 - 35));
}

TEST_F(GameUpdateTest, DeathBurstEndingWithTheBossBlastsLosesTheGame) {
    // Both animations are set to run out in this same update. The boss's end alone would lead to
    // the tally, so LOST shows that the player's death prevails.
    g_bossBlasts[0].state = 6;
    g_bossBlastTicks[0] = 3;
    g_deathBurst[0].state = 6;
    g_deathBurstTicks[0] = 3;
    g_player.alive = 0;
    GameUpdate();
    EXPECT_EQ(g_gamePhase, PHASE_FINISHED);
    EXPECT_EQ(g_outcome, OUTCOME_LOST);
}

TEST_F(GameUpdateTest, HitsAreTestedOnlyWhilePlayingAndPushInTheSameUpdate) {
    for (GamePhase phase : {PHASE_PLAYING, PHASE_FINISHED}) {
        // Restores life, position and hit state, which the first pass changes.
        SetUp();
        g_gamePhase = phase;
        g_outcome = phase == PHASE_FINISHED ? OUTCOME_TALLYING : OUTCOME_NONE;
        // A still shot over the player's centre, covering all four probes.
        EnemyShot& s = g_enemyShots[0];
        s = EnemyShot{};
        s.type = FIRE_RANDOM;
        // Centres the 30 px box on the player: 112 + 15 = 127 is also 100 + 54 / 2, and 218 + 15 =
        // 233 is the middle of the 67 px height.
        s.x = 112.0f;
        s.y = 218.0f;
        s.w = 30;
        s.h = 30;
        s.life = 100;
        GameUpdate();
        if (phase == 1) {
            // Four probes are covered, yet life drops by 10 just once. The push is 6 px on each
            // axis.
            EXPECT_EQ(g_player.life, 90);
            EXPECT_EQ(g_player.hitState, 1);
            // Hit from every side: below and right win, and the first push is already made.
            EXPECT_EQ(g_player.x, 94);
            EXPECT_EQ(g_player.y, 194);
        } else {
            EXPECT_EQ(g_player.life, 100);
            EXPECT_EQ(g_player.hitState, 0);
            EXPECT_EQ(g_player.x, 100);
        }
    }
}

TEST_F(GameUpdateTest, DeadPlayerIsNotControlled) {
    g_player.alive = 0;
    SetHeldKeys({DIK_RIGHT, DIK_Z});
    GameUpdate();
    EXPECT_EQ(g_player.x, 100);
    EXPECT_EQ(g_shots[0].active, 0);
}

}  // namespace
