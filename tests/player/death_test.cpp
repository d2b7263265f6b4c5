/*
 * Checks what follows when the player's life runs out: CheckPlayerDeath starts a burst of
 * particles, and AnimateDeathBurst plays it out and then ends the game as lost. The tests set the
 * shared globals, call these functions and read the globals back. ResetPlayerSide comes first in
 * the tests that use the player, as those globals outlive a test.
 */
#include "player/death.h"

#include <gtest/gtest.h>

#include "game/game_support.h"
#include "world/random.h"
#include "world/world.h"

namespace {

TEST(DeathBurst, StartsAtTheCentreAndLosesTheGame24UpdatesLater) {
    ResetPlayerSide(200, 100);
    g_gamePhase = PHASE_PLAYING;
    g_outcome = OUTCOME_NONE;
    g_player.w = 51;
    g_player.life = 0;
    g_player.aiming = 1;
    SeedRandom(12345);
    CheckPlayerDeath();
    EXPECT_EQ(g_player.alive, 0);
    EXPECT_EQ(g_player.aiming, 0);

    // The two draws per particle come in the order angle, speed.
    uint32_t state = 12345;
    // Repeats the game's random generator separately, so an extra draw or a swapped order in the
    // burst shows up as wrong angles and speeds.
    auto next = [&state]() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    };
    for (int32_t k = 0; k < DEATH_BURST_COUNT; k++) {
        const Effect& e = g_deathBurst[k];
        EXPECT_EQ(e.state, 1);
        EXPECT_EQ(e.angle, next() % 360);
        EXPECT_EQ(e.speed, next() % 5 + 4);
        // Integer halves: 51 / 2 = 25, so x is 190.
        EXPECT_EQ(e.x, static_cast<float>(25 + 200 - 35));
        EXPECT_EQ(e.y, static_cast<float>(33 + 100 - 35));
    }

    // Dead already: no second burst.
    const uint32_t randBefore = g_randState;
    CheckPlayerDeath();
    EXPECT_EQ(g_randState, randBefore);

    // Six frames of four updates: update 23 still shows 1 + 23 / 4 = 6, and update 24 clears the
    // particle.
    for (int32_t u = 1; u <= 24; u++) {
        AnimateDeathBurst();
        EXPECT_EQ(g_deathBurst[0].state, u == 24 ? 0 : 1 + u / 4) << "update " << u;
        EXPECT_EQ(g_gamePhase, u == 24 ? PHASE_FINISHED : PHASE_PLAYING) << "update " << u;
    }
    EXPECT_EQ(g_outcome, OUTCOME_LOST);
}

TEST(DeathBurst, LivingPlayerOrPositiveLifeStartsNothing) {
    ResetPlayerSide(200, 100);
    g_player.life = 1;
    CheckPlayerDeath();
    EXPECT_EQ(g_player.alive, 1);
    EXPECT_EQ(g_deathBurst[0].state, 0);
    g_player.life = -10;
    CheckPlayerDeath();
    EXPECT_EQ(g_player.alive, 0);
}

TEST(DeathBurst, FrameRectangles) {
    const struct {
        int32_t frame;
        Rect rc;
    } cases[] = {{1, {1, 341, 78, 424}}, {2, {79, 341, 162, 427}}, {6, {410, 341, 493, 421}}};
    for (const auto& c : cases) {
        Rect rc = {};
        BurstFrameRect(&rc, c.frame);
        EXPECT_EQ(rc.left, c.rc.left);
        EXPECT_EQ(rc.bottom, c.rc.bottom);
    }
}

}  // namespace
