/*
 * Launches and advances weapon 0's shots, animates and places the beam, and keeps the energy that
 * the beam drains. The beam is a chain: segment 0 decides from the player's state whether it is
 * lit, and each later segment takes its state and position from the one before, so segments must
 * be updated in ascending order. UpdateEnergy then reads segment 0 to decide whether to charge for
 * the beam.
 */
#include "player/weapons.h"

#include "render/trig.h"
#include "world/world.h"

uint8_t g_beamFrame;
int32_t g_beamTicks;
int32_t g_drainTicks;
int32_t g_regenTicks;

void FireShot() {
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
        PlayerShot* s = &g_shots[i];
        if (s->active != 0) {
            continue;
        }
        s->active = 1;
        s->x = static_cast<float>((g_player.w >> 1) + g_player.x);
        // The slot's own h is read here, so it must be set before firing. With heights 67 and 18
        // the offset is 33 - 9 = 24.
        s->y = static_cast<float>((g_player.h >> 1) - (s->h >> 1) + g_player.y);
        return;
    }
}

void MoveShot(int32_t index) {
    PlayerShot* s = &g_shots[index];
    s->x += SHOT_SPEED;
    if (s->x > 640.0f) {
        s->active = 0;
    }
}

void AnimateBeam() {
    if (g_player.pose != POSE_AIMING) {
        // Only the count restarts; the frame reached is kept.
        g_beamTicks = 0;
        return;
    }
    if (g_beamFrame == 0) {
        g_beamTicks += 1;
        // Frame 0 lasts 31 calls, frames 1 to 3 last three each, and frame 4 holds.
        if (g_beamTicks > 30) {
            g_beamFrame = 1;
            g_beamTicks = 0;
        }
    } else if (g_beamFrame <= 3) {
        g_beamTicks += 1;
        if (g_beamTicks > 2) {
            g_beamFrame += 1;
            g_beamTicks = 0;
        }
    }
}

void UpdateBeamSegment(int32_t index) {
    const Player* p = &g_player;
    int32_t a = p->aim;
    if (a < 0) {
        // Keeps the table index in 0 .. 359: an aim of -70 reads entry 290.
        a += 360;
    } else if (a >= 360) {
        a -= 360;
    }
    BeamSegment* seg = &g_beam[index];
    if (index == 0) {
        seg->active =
            p->pose == POSE_AIMING && p->aiming == 1 && p->energy > 0 && p->weapon == WEAPON_BEAM;
    } else {
        seg->active = g_beam[index - 1].active;
    }
    if (seg->active != 0) {
        if (index == 0) {
            seg->x = g_cosTable[a] * 4.0f + static_cast<float>(p->x) + 26.0f;
            seg->y = g_sinTable[a] * 4.0f + static_cast<float>(p->y) + 16.0f;
        } else {
            seg->x = g_cosTable[a] * 4.0f + g_beam[index - 1].x;
            seg->y = g_sinTable[a] * 4.0f + g_beam[index - 1].y;
        }
    }
    // The aim always points rightward, so no test at the left edge.
    if (seg->x > 640.0f || seg->y + static_cast<float>(seg->h) < 0.0f || seg->y > 480.0f) {
        // Later segments copy this, so the beam ends here in the same pass.
        seg->active = 0;
    }
}

void BeamFrameRect(Rect* out) {
    static const Rect kFrames[5] = {
        {474, 21, 487, 34}, {488, 21, 501, 34}, {502, 21, 515, 34},
        {474, 35, 487, 48}, {488, 35, 501, 48},
    };
    if (g_beamFrame <= 4) {
        *out = kFrames[g_beamFrame];
    }
}

void UpdateEnergy() {
    Player* p = &g_player;
    if (g_beam[0].active != 0) {
        if (g_drainTicks == 0) {
            p->energy -= 1;
        }
        g_drainTicks += 1;
        // One unit every second call; the refill below gives one every eleventh.
        if (g_drainTicks > 1) {
            g_drainTicks = 0;
        }
    }
    if (p->aiming == 0) {
        if (g_regenTicks == 0) {
            p->energy += 1;
        }
        g_regenTicks += 1;
        if (g_regenTicks > 10) {
            g_regenTicks = 0;
        }
    }
    if (p->energy >= ENERGY_MAX) {
        p->energy = ENERGY_MAX;
    } else if (p->energy <= 0) {
        p->energy = 0;
    }
}
