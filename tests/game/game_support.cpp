/*
 * Puts the player's side of the game into a known state for a test: ResetPlayerSide clears the
 * state that would carry over from an earlier test, and SetHeldKeys hands over a whole keyboard,
 * so each call replaces the keys of the call before.
 */
#include "game/game_support.h"

#include "platform/headless/headless.h"
#include "platform/input.h"
#include "player/death.h"
#include "player/homers.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/trig.h"
#include "world/world.h"

void SetHeldKeys(std::initializer_list<uint8_t> keys) {
    uint8_t state[256] = {};
    for (uint8_t k : keys) {
        state[k] = 0x80;
    }
    HeadlessSetKeys(state);
}

void ResetPlayerSide(int32_t x, int32_t y) {
    FillTrigTables();
    SetHeldKeys({});
    for (Homer& m : g_homers) {
        m.inUse = 0;
        m.age = 0;
    }
    ResetPlayer();
    // Written after ResetPlayer, so the caller's position stands whatever the reset leaves there.
    g_player.x = x;
    g_player.y = y;
    g_shotCooldown = 0;
    g_weaponKeyLatch = 0;
    g_stanceTicks = 0;
    g_knockTicks = 0;
    g_dizzyTicks = 0;
    g_beamFrame = 0;
    g_beamTicks = 0;
    g_drainTicks = 0;
    g_regenTicks = 0;
    g_launchTicks = 0;
    for (int32_t& t : g_homerTicks) {
        t = 0;
    }
    for (int32_t& t : g_deathBurstTicks) {
        t = 0;
    }
}
