/*
 * Turns enemies with no hit points left into score, sound and death effects. ResolveEnemyDeaths
 * walks the slots in order, raises the chain, frees the slot, starts the effect for its kind and
 * adds KillValue times the chain count. Clearing `active` is what keeps a death from being counted
 * again on the next call.
 */
#include "enemies/defeat.h"

#include "effects/pools.h"
#include "enemies/bossbar.h"
#include "enemies/enemy_types.h"
#include "platform/sound.h"
#include "world/effect.h"
#include "world/random.h"
#include "world/world.h"

namespace {

// Takes over the whole pool, even pieces still in use. They start at the middle of the enemy's
// lower edge, with angles 225 to 314 and speeds 4 to 8.
void ScatterDebris(const Enemy& e) {
    for (int32_t i = 0; i < DEBRIS_COUNT; ++i) {
        Effect& d = g_debris[i];
        d.state = static_cast<int8_t>(i == 0 ? 1 : Random() % 3 + 2);
        d.angle = Random() % 90 + 225;
        d.x = e.x + static_cast<float>(e.w >> 1);
        d.y = e.y + static_cast<float>(e.h);
        d.speed = Random() % 5 + 4;
    }
}

void StartBossBlasts(const Enemy& e) {
    for (Effect& b : g_bossBlasts) {
        b.state = 1;
        b.angle = Random() % 360;
        b.x = e.x + static_cast<float>(e.w >> 1) - 35.0f;
        b.y = e.y + static_cast<float>(e.h >> 1) - 35.0f;
        b.speed = Random() % 5 + 4;
    }
}

}  // namespace

int32_t KillValue(int32_t kind) {
    switch (kind) {
        case KIND_KOMORI:
            return 200;
        case KIND_YAJIRO:
            return 300;
        case KIND_ZEBUN:
            return 400;
        case KIND_SURA:
            return 1000;
        case KIND_BALL:
            return 100;
        case KIND_BOSS:
            return 2000;
        default:
            return 0;
    }
}

void ResolveEnemyDeaths(int32_t* comboGauge, int32_t* comboCount, int32_t* comboTimer) {
    for (Enemy& e : g_enemies) {
        if (!e.active || e.hp > 0) continue;
        *comboGauge = 100;
        *comboCount += 1;
        *comboTimer = 160;
        e.active = 0;  // kind and hp stay: the boss bar still reads them
        if (e.kind == KIND_SURA) {
            g_bossHold = 0;
            g_bossBarState = BOSSBAR_FADE_OUT;
            ScatterDebris(e);
            PlaySe(SE_SURA_DEATH);
        } else if (e.kind == KIND_BOSS) {
            g_bossBarState = BOSSBAR_FADE_OUT;
            StartBossBlasts(e);
            PlaySe(SE_BOSS_DEATH);
        } else {
            // With no slot free the burst is left out; the kill still sounds and scores.
            Effect* burst = TakeFreeEffect(g_bursts, BURST_COUNT);
            if (burst) {
                burst->angle = 270;
                burst->speed = 3;
                burst->x = e.x + static_cast<float>(e.w >> 2);
                burst->y = e.y + static_cast<float>(e.h >> 2);
                burst->state = 1;
            }
            PlaySe(SE_ENEMY_BURST);
        }
        // The count was raised above, so the first kill of a chain pays once: two KIND_YAJIRO
        // deaths in one call, from a count of 0, add 300 and then 600.
        g_score += *comboCount * KillValue(e.kind);
    }
}
