/*
 * Starts, steps and draws the burst that ends a lost game. The first check that finds life at 0 or
 * below clears alive and sets the particles going at the character; later steps take each through
 * six frames, and a particle that runs out sets the finished phase and the lost outcome. A
 * particle's state is both the frame to draw and, at 0, the mark that it is off.
 */
#include "player/death.h"

#include "platform/sound.h"
#include "render/alpha.h"
#include "world/random.h"
#include "world/world.h"

int32_t g_deathBurstTicks[DEATH_BURST_COUNT];

static_assert(DEATH_BURST_COUNT == 30, "one tick counter per particle");

namespace {
constexpr int32_t SE_SHIBOU = 7;
}

void BurstFrameRect(Rect* out, int32_t frame) {
    static const Rect kFrames[6] = {
        {1, 341, 78, 424},    {79, 341, 162, 427},  {163, 341, 247, 425},
        {248, 341, 332, 424}, {333, 341, 409, 421}, {410, 341, 493, 421},
    };
    if (frame >= 1 && frame <= 6) {
        *out = kFrames[frame - 1];
    }
}

void CheckPlayerDeath() {
    Player* p = &g_player;
    // Since alive drops to 0 below, the burst and its sound start once, however long life stays at
    // 0 or less.
    if (p->life > 0 || p->alive != 1) {
        return;
    }
    p->alive = 0;
    p->aiming = 0;
    // All particles start 35 px up and left of the centre, so the 77-85 px frames centre
    // on the character.
    for (int32_t k = 0; k < DEATH_BURST_COUNT; k++) {
        Effect* e = &g_deathBurst[k];
        e->state = 1;
        e->angle = Random() % 360;
        e->x = static_cast<float>((p->w >> 1) + p->x - 35);
        e->y = static_cast<float>((p->h >> 1) + p->y - 35);
        e->speed = Random() % 5 + 4;
    }
    PlaySe(SE_SHIBOU);
}

void AnimateDeathBurst() {
    for (int32_t k = 0; k < DEATH_BURST_COUNT; k++) {
        Effect* e = &g_deathBurst[k];
        if (e->state == 0) {
            continue;
        }
        g_deathBurstTicks[k] += 1;
        // A frame lasts four calls, so a burst takes 24 calls from a counter at 0.
        if (g_deathBurstTicks[k] <= 3) {
            continue;
        }
        g_deathBurstTicks[k] = 0;
        if (e->state >= 6) {
            e->state = 0;
            g_gamePhase = PHASE_FINISHED;
            g_outcome = OUTCOME_LOST;
        } else {
            e->state += 1;
        }
    }
}

void DrawDeathBurst() {
    for (int32_t k = 0; k < DEATH_BURST_COUNT; k++) {
        const Effect* e = &g_deathBurst[k];
        if (e->state == 0) {
            continue;
        }
        Rect rc = {0, 0, 0, 0};
        BurstFrameRect(&rc, e->state);
        AlphaBlit(g_surfWork, static_cast<int32_t>(e->x), static_cast<int32_t>(e->y), g_surfObj,
                  &rc, g_alphaAdd, 1);
    }
}
