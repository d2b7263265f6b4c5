/*
 * Checks enemy shots from firing to their end: where they start, which way they fly, how homing
 * turns them and what they leave behind. FireEnemyShot takes a type, the shooter and the player,
 * and fills a slot of the global shot pool. SteerShot changes an angle in place, and AgeEnemyShots
 * counts lives down, frees spent shots and may start a blast. A type of 0 marks a free slot.
 */
#include "enemies/shots.h"

#include <gtest/gtest.h>

#include <cstring>

#include "world/effect.h"
#include "world/random.h"
#include "world/world.h"

namespace {

class EnemyShots : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_enemyShots, 0, sizeof g_enemyShots);
        std::memset(g_shotBlasts, 0, sizeof g_shotBlasts);
    }
    // Fires one shot and returns the highest slot in use, or -1 if the pool is empty. In a pool
    // that fills from slot 0 this is the newest shot, but a failed shot would go unnoticed if
    // older ones were still there.
    static int32_t Fire(int8_t type, const Enemy& enemy, const PlayerRect& player) {
        FireEnemyShot(&type, &enemy, &player);
        for (int32_t i = ENEMY_SHOT_COUNT - 1; i >= 0; --i) {
            if (g_enemyShots[i].type != 0) return i;
        }
        return -1;
    }
};

TEST_F(EnemyShots, PlacementAndSizeByShooter) {
    // In the expected half, w and h hold the shot's position, while shotW and shotH hold its size.
    struct Case {
        int8_t kind;
        int8_t type;
        float x, y;
        int32_t w, h;
        int32_t shotW, shotH;
    };
    // Komori and yajiro fire from half their height, 68 / 2 = 34 and 67 / 2 = 33. For the sura the
    // type matters too: type 19 flies down and starts at the full height of 158, type 37 flies
    // left and starts at the left edge.
    const Case cases[] = {
        {KIND_KOMORI, 1, 100, 50, 100, 50 + 34, 17, 13},
        {KIND_YAJIRO, 1, 100, 50, 100, 50 + 33, 21, 21},
        {KIND_ZEBUN, 1, 100, 50, 120, 70, 28, 28},
        {KIND_SURA, 1, 100, 50, 100 + 113, 50 + 79, 21, 15},
        {KIND_SURA, 19, 100, 50, 100 + 113, 50 + 158, 21, 15},
        {KIND_SURA, 37, 100, 50, 100, 50 + 79, 21, 15},
        {KIND_BOSS, 1, 100, 50, 110, 120, 45, 24},
    };
    // Indexed by the kind's number, so the rows must keep the order of the KIND values.
    const int32_t sizes[6][2] = {{68, 68}, {81, 67}, {90, 113}, {227, 158}, {28, 36}, {181, 170}};
    for (const Case& c : cases) {
        SetUp();
        Enemy e{c.x, c.y, sizes[c.kind][0], sizes[c.kind][1], 1, 0, c.kind, 1, 0};
        const int32_t slot = Fire(c.type, e, PlayerRect{0, 0, 54, 67});
        ASSERT_EQ(slot, 0) << int(c.kind);
        const EnemyShot& s = g_enemyShots[0];
        EXPECT_FLOAT_EQ(s.x, static_cast<float>(c.w)) << int(c.kind) << "/" << int(c.type);
        EXPECT_FLOAT_EQ(s.y, static_cast<float>(c.h)) << int(c.kind) << "/" << int(c.type);
        EXPECT_EQ(s.w, c.shotW);
        EXPECT_EQ(s.h, c.shotH);
        EXPECT_EQ(s.life, 200);
        EXPECT_EQ(s.speed, 5);
        EXPECT_EQ(s.shooterKind, c.kind);
    }
}

TEST_F(EnemyShots, DirectionByType) {
    struct Case {
        int8_t type;
        int32_t angle;  // -1: nothing fired
    };
    // A directed type t flies at (t - 1) * 5 degrees, brought into 0 to 359: 19 gives 90, and -1
    // gives -10, which is 350. The range ends at -71 on the negative side; -72, 76 and 127 fire
    // nothing.
    const Case cases[] = {{1, 0},   {19, 90}, {37, 180}, {55, 270}, {72, 355}, {-1, 350},
                          {-70, 5}, {-71, 0}, {-72, -1}, {76, -1},  {127, -1}};
    const Enemy e{300, 200, 68, 68, 1, 0, KIND_KOMORI, 1, 0};
    for (const Case& c : cases) {
        SetUp();
        const int32_t slot = Fire(c.type, e, PlayerRect{0, 0, 54, 67});
        if (c.angle < 0) {
            EXPECT_EQ(slot, -1) << int(c.type);
        } else {
            ASSERT_EQ(slot, 0) << int(c.type);
            EXPECT_EQ(g_enemyShots[0].angle, c.angle) << int(c.type);
        }
    }
}

TEST_F(EnemyShots, AimedShotsLevelWithThePlayer) {
    // Shot centre y = 200 + 34 + 6 = 240; a player whose centre is at y 240.
    const Enemy e{300, 200, 68, 68, 1, 0, KIND_KOMORI, 1, 0};
    // 33 is half the player's height of 67, rounded down, which puts the player's centre at y 240.
    const PlayerRect left{100, 240 - 33, 54, 67};
    const PlayerRect right{500, 240 - 33, 54, 67};
    // The pool is not cleared between these three shots, so each lands in a higher slot and Fire
    // returns the new one.
    EXPECT_EQ(g_enemyShots[Fire(FIRE_AIMED, e, left)].angle, 180);
    EXPECT_EQ(g_enemyShots[Fire(FIRE_AIMED, e, right)].angle, 0);
    // 300 + 8 is the shot's centre and 27 half the player's width, so the player stands straight
    // below, at 90 degrees.
    const PlayerRect below{300 + 8 - 27, 500, 54, 67};
    EXPECT_EQ(g_enemyShots[Fire(FIRE_AIMED, e, below)].angle, 90);
}

TEST_F(EnemyShots, BallsAndFullPoolsFireNothingAndDrawNoRandom) {
    const Enemy ball{0, 0, 28, 36, 1, 0, KIND_BALL, 1, 0};
    EXPECT_EQ(Fire(1, ball, PlayerRect{}), -1);
    for (EnemyShot& s : g_enemyShots) s.type = 1;
    SeedRandom(1234);
    const Enemy komori{0, 0, 68, 68, 1, 0, KIND_KOMORI, 1, 0};
    int8_t type = FIRE_RANDOM;
    PlayerRect player{};
    // Called directly because Fire would return the top slot of the full pool and prove nothing. A
    // random type is used, as it would draw a number if the pool were not checked first.
    FireEnemyShot(&type, &komori, &player);
    EXPECT_EQ(g_randState, 1234u);
}

TEST_F(EnemyShots, HomingTurnsTheShorterWay) {
    struct Case {
        int32_t angle;
        float px, py;  // player centre; the shot centre is (0, 0)
        int32_t expected;
    };
    // With d = target - angle, the turn is a fixed 2 degrees. It can therefore overshoot: d = -1
    // takes 1 past its target of 0 to 359.
    const Case cases[] = {
        {0, 100, 0, 0},      // on target
        {0, 0, 100, 2},      // target 90: turn +2
        {90, 100, 0, 88},    // target 0: turn -2
        {0, -100, 0, 2},     // exactly behind (d = 180): +2
        {180, 100, 0, 182},  // d = -180: +2
        {1, 100, -1, 359},   // target truncates to 0, d = -1: -2 wraps below 0
        {359, 100, 1, 1},    // target 0 (atan2 truncates), d = -359: +2 wraps
    };
    for (const Case& c : cases) {
        int32_t angle = c.angle;
        SteerShot(c.px, c.py, 0.0f, 0.0f, &angle);
        EXPECT_EQ(angle, c.expected) << c.angle << " toward " << c.px << "," << c.py;
    }
}

TEST_F(EnemyShots, HomingSubtractsTheCentresUnrounded) {
    // dx = 300 - 0.1f is 299.9 unrounded but 299.899994 in float, which equals dy: a float
    // subtraction would see exactly 45 degrees, the true difference sees just under it.
    const float dy = 300.0f - 0.1f;
    // The true angle just under 45 is cut to 44, so d is -1 and the shot turns. With exactly 45, d
    // would be 0 and the angle would stay.
    int32_t angle = 45;
    SteerShot(300.0f, dy, 0.1f, 0.0f, &angle);
    EXPECT_EQ(angle, 43);  // target 44: turn -2
}

TEST_F(EnemyShots, AgeingFreesShotsAndBossShotsLeaveABlast) {
    // The last field is the life left: 2 for the boss's shot and 1 for the komori's, so they end
    // one call apart.
    g_enemyShots[0] = {100, 100, 45, 24, 33, 5, 1, KIND_BOSS, 2};
    g_enemyShots[1] = {100, 100, 17, 13, 33, 5, 1, KIND_KOMORI, 1};
    AgeEnemyShots();
    EXPECT_EQ(g_enemyShots[0].type, 1);
    EXPECT_EQ(g_enemyShots[1].type, 0);
    EXPECT_EQ(g_shotBlasts[0].state, 0);  // a komori shot leaves nothing
    AgeEnemyShots();
    EXPECT_EQ(g_enemyShots[0].type, 0);
    EXPECT_EQ(g_shotBlasts[0].state, 1);
    // The blast is placed from the shot's centre, with halves rounded down: 45 / 2 = 22 and 24 / 2
    // = 12, giving (87, 77).
    EXPECT_FLOAT_EQ(g_shotBlasts[0].x, 100.0f + 22.0f - 35.0f);
    EXPECT_FLOAT_EQ(g_shotBlasts[0].y, 100.0f + 12.0f - 35.0f);
    EXPECT_EQ(g_shotBlasts[0].angle, 33);
    // The blast takes over the shot's angle but not its speed of 5.
    EXPECT_EQ(g_shotBlasts[0].speed, 1);
}

}  // namespace
