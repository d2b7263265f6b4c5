/*
 * Flies the player's homing missiles from launch to the end of their trails. A slot taken at
 * launch goes through launch, hover and homing by its own tick counter, is steered toward a box
 * the caller gives, and is marked gone when too old. Each trail piece replays, some calls later,
 * the positions, angles and states that the missile pushed into its history. The slot therefore
 * stays in use until the trail has run out behind a missile that is no longer drawn.
 */
#include "player/homers.h"

#include <cmath>

#include "render/rotate.h"
#include "world/world.h"

int32_t g_launchTicks;
int32_t g_homerTicks[HOMER_COUNT];

static_assert(HOMER_COUNT == 14, "one tick counter per missile");

namespace {

// Corrects by one turn only, so the input must lie in -360 to 719: -8 gives 352, 365 gives 5.
int32_t WrapAngle(int32_t a) {
    if (a < 0) {
        return a + 360;
    }
    if (a >= 360) {
        return a - 360;
    }
    return a;
}

void SetHistory(HomerHistory* h, float x, float y, int32_t angle) {
    for (int32_t e = 0; e < 2; e++) {
        h->hx[e] = x;
        h->hy[e] = y;
        h->ha[e] = angle;
    }
}

// Entry 1 takes entry 0; entry 0 takes the new values.
void PushHistory(HomerHistory* h, float x, float y, int32_t angle, uint8_t on) {
    h->hx[1] = h->hx[0];
    h->hy[1] = h->hy[0];
    h->ha[1] = h->ha[0];
    h->hon[1] = h->hon[0];
    h->hx[0] = x;
    h->hy[0] = y;
    h->ha[0] = angle;
    h->hon[0] = on;
}

}  // namespace

void LaunchHomer() {
    // Count 0 launches, and the eleventh call brings the count back to 0. With no free slot
    // nothing is paid, but the wait runs all the same.
    if (g_launchTicks == 0) {
        for (int32_t i = 0; i < HOMER_COUNT; i++) {
            Homer* m = &g_homers[i];
            if (m->inUse != 0) {
                continue;
            }
            m->inUse = 1;
            m->state = HOMER_LAUNCH;
            m->age = 0;
            m->x = static_cast<float>(g_player.x) + 12.0f;
            m->y = static_cast<float>(g_player.y) + 14.0f;
            m->angle = WrapAngle(g_player.aim);
            m->speed = 10;
            g_player.energy -= HOMER_LAUNCH_COST;
            // The on flags are left alone: a free slot has them all 0.
            SetHistory(&m->hist, m->x, m->y, m->angle);
            HomerTrail* t = &g_homerTrail[i];
            for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
                t->tx[j] = m->x;
                t->ty[j] = m->y;
                t->ta[j] = m->angle;
                SetHistory(&t->thist[j], m->x, m->y, m->angle);
            }
            break;
        }
    }
    g_launchTicks += 1;
    if (g_launchTicks > 10) {
        g_launchTicks = 0;
    }
}

void UpdateHomerStates() {
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer* m = &g_homers[i];
        if (m->state == HOMER_LAUNCH) {
            // From a counter at 0, launch lasts 8 calls and hover 81, so homing starts on the
            // 89th.
            g_homerTicks[i] += 1;
            if (g_homerTicks[i] > 7) {
                m->state = HOMER_HOVER;
                m->speed = 1;
                g_homerTicks[i] = 0;
            }
        } else if (m->state == HOMER_HOVER) {
            g_homerTicks[i] += 1;
            if (g_homerTicks[i] > 80) {
                m->state = HOMER_HOMING;
                m->speed = 13;
                g_homerTicks[i] = 0;
            }
        } else if (m->state == HOMER_HOMING) {
            m->angle = WrapAngle(m->angle);
        }
    }
}

void SteerHomer(float tx, float ty, int32_t tw, int32_t th, int32_t i) {
    Homer* m = &g_homers[i];
    // Float plus a small integer is exact in double, as it was in the x87 registers.
    const double dx =
        (static_cast<double>(tx) + (tw >> 1)) - (static_cast<double>(m->x) + (m->w >> 1));
    const double dy =
        (static_cast<double>(ty) + (th >> 1)) - (static_cast<double>(m->y) + (m->h >> 1));
    // KEPT: the true pi of the missiles (docs/FAITHFUL.md)
    int32_t target = static_cast<int32_t>(std::atan2(dy, dx) * 57.29577951308232);
    if (target < 0) {
        target += 360;
    }
    // With both angles in 0 to 359, the two ranges below pick the shorter way round. From 350 to a
    // target of 10, d is -340 and the angle grows to 358, then 6; from 10 to 350, d is 340 and it
    // falls to 2. The step is a full 8 even when less is left, so a missile near its course swings
    // about it.
    const int32_t d = target - m->angle;
    if (d == 0) {
        m->angle = target;
    // KEPT: a turn of 180 degrees goes up (docs/FAITHFUL.md)
    } else if ((d > 0 && d <= 180) || (d > -360 && d <= -180)) {
        m->angle += HOMER_TURN;
    } else {
        m->angle -= HOMER_TURN;
    }
    m->angle = WrapAngle(m->angle);
}

void PropagateHomerTrails() {
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer* m = &g_homers[i];
        if (m->inUse != 1) {
            continue;
        }
        PushHistory(&m->hist, m->x, m->y, m->angle, m->state);
        HomerTrail* t = &g_homerTrail[i];
        // From the tail forward, so that each piece reads its predecessor's history
        // before the predecessor moves on.
        for (int32_t j = HOMER_TRAIL_PIECES - 1; j >= 0; j--) {
            const HomerHistory* src = j == 0 ? &m->hist : &t->thist[j - 1];
            // Reading the older entry spaces the pieces two calls apart: piece 0 shows what the
            // missile pushed 1 call ago, piece 1 what it pushed 3 calls ago, and the sixth piece
            // 11 calls ago.
            const float x = src->hx[1];
            const float y = src->hy[1];
            const int32_t a = src->ha[1];
            const uint8_t on = src->hon[1];
            PushHistory(&t->thist[j], x, y, a, on);
            t->tx[j] = x;
            t->ty[j] = y;
            t->ta[j] = a;
            t->ton[j] = on;
        }
    }
}

void AgeHomers() {
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer* m = &g_homers[i];
        if (m->inUse != 1) {
            continue;
        }
        m->age += 1;
        if (m->age > HOMER_LIFE) {
            m->state = HOMER_GONE;
        }
        // The slot is freed once the state and the six on flags add up to 0. Freeing it as soon as
        // the missile is gone would make PropagateHomerTrails skip it and leave lit pieces
        // standing, since DrawHomers goes by the flags and not by inUse.
        int32_t sum = static_cast<int8_t>(m->state);
        for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
            sum += static_cast<int8_t>(g_homerTrail[i].ton[j]);
        }
        if (sum == 0) {
            m->inUse = 0;
            m->age = 0;
        }
    }
}

void DrawHomers() {
    static const Rect kMissile = {474, 49, 515, 62};
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        const Homer* m = &g_homers[i];
        if (m->state != HOMER_GONE) {
            RotatedBlit(g_surfWork, static_cast<int32_t>(m->x), static_cast<int32_t>(m->y),
                        g_surfChara1, &kMissile, 1, m->angle, g_alphaAdd);
        }
        const HomerTrail* t = &g_homerTrail[i];
        for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
            if (t->ton[j] != 0) {
                RotatedBlit(g_surfWork, static_cast<int32_t>(t->tx[j]),
                            static_cast<int32_t>(t->ty[j]), g_surfChara1, &kMissile, 1, t->ta[j],
                            g_alphaAdd);
            }
        }
    }
}
