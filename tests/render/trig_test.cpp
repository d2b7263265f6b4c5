#include "render/trig.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Trig, TablesKeepTheRoundingOfTheShortPi) {
    FillTrigTables();
    EXPECT_EQ(g_sinTable[90], 1.0f);
    EXPECT_EQ(g_cosTable[0], 1.0f);
    EXPECT_EQ(g_sinTable[0], 0.0f);
    // Pi is short by about 9e-11, so the "zeros" are tiny positive values.
    EXPECT_GT(g_cosTable[90], 4.48e-11f);
    EXPECT_LT(g_cosTable[90], 4.50e-11f);
    EXPECT_GT(g_sinTable[180], 8.97e-11f);
    EXPECT_LT(g_sinTable[180], 8.99e-11f);
    EXPECT_EQ(g_sinTable[30], static_cast<float>(std::sin(30 * 0.017453292519444445)));
    EXPECT_EQ(g_cosTable[359], static_cast<float>(std::cos(359 * 0.017453292519444445)));
}

TEST(Trig, MoveByAngleFollowsTheScreenAxes) {
    FillTrigTables();
    struct Case {
        float x, y;
        int32_t angle, speed;
        float wantX, wantY;
    };
    // The tiny cos(90) and sin(180) are lost in floats of this size.
    const Case cases[] = {
        {100.0f, 50.0f, 0, 3, 103.0f, 50.0f},
        {100.0f, 0.0f, 90, 5, 100.0f, 5.0f},
        {10.0f, 10.0f, 180, 2, 8.0f, 10.0f},
        {639.5f, -3.25f, 270, 13, 639.5f, -16.25f},
        {0.0f, 0.0f, 45, 10, 7.0710678f, 7.0710678f},
        // Out of range (never from the game's own data): taken modulo 360.
        {100.0f, 50.0f, 360, 3, 103.0f, 50.0f},
        {100.0f, 0.0f, -270, 5, 100.0f, 5.0f},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        MoveByAngle(&x, &y, c.angle, c.speed);
        EXPECT_FLOAT_EQ(x, c.wantX) << c.angle;
        EXPECT_FLOAT_EQ(y, c.wantY) << c.angle;
    }
}
