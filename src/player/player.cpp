/*
 * Turns the held keys into the player's movement, pose, aim and firing, and runs the knockback and
 * dizzy spell after a hit. UpdatePlayer reads the input, handles either the push or the keys, then
 * lets SwitchWeapon and UpdateStance act on the result before it clamps the aim and hold counts.
 * Two state machines meet there: the raising, raised and aiming poses, which advance while aiming
 * is 1, and hitState, 1 to 3 for the push and 4 for the dizzy time. The push breaks the stance
 * off.
 */
#include "player/player.h"

#include "platform/input.h"
#include "platform/scene_id.h"
#include "platform/sound.h"
#include "player/death.h"
#include "player/homers.h"
#include "player/weapons.h"
#include "render/blit.h"
#include "world/world.h"

int32_t g_shotCooldown;
int32_t g_weaponKeyLatch;
int32_t g_stanceTicks;
uint8_t g_knockTicks;
int8_t g_dizzyTicks;

namespace {

constexpr int32_t SE_BEEM = 3;
constexpr int32_t SE_PIYO = 2;

const Rect kPoseRects[POSE_COUNT] = {
    {1, 2, 55, 69},    {56, 2, 115, 69},  {116, 2, 172, 69}, {173, 2, 225, 69},
    {226, 2, 277, 69}, {278, 2, 324, 69}, {419, 2, 473, 69},
};
// Box widths by pose. They equal the widths of the rects above except for the sixth, whose rect is
// 46 wide but which keeps the 51 of the pose before it.
const int32_t kPoseWidths[POSE_COUNT] = {54, 59, 56, 52, 51, 51, 54};

const Rect kDizzyRects[4] = {
    {1, 227, 55, 243},
    {56, 227, 110, 243},
    {111, 227, 168, 243},
    {169, 227, 227, 243},
};

// One arrow key: moves by s while held and counts the hold up or down.
void StepHold(uint8_t key, int32_t* hold) {
    // Only the count changes here; UpdatePlayer makes the move. An idle key drops from 0 to -1,
    // and ClampHold brings it back later in the same update.
    if (KeyHeld(key)) {
        *hold += 1;
    } else {
        *hold -= 1;
    }
}

void ClampHold(int32_t* hold) {
    if (*hold < 0) {
        *hold = 0;
    }
    if (*hold > HOLD_MAX) {
        *hold = HOLD_MAX;
    }
}

void SwitchWeapon() {
    // The latch allows one switch a press: C must be seen up before the next.
    if (!KeyHeld(DIK_C)) {
        g_weaponKeyLatch = 0;
        return;
    }
    if (g_weaponKeyLatch != 0) {
        return;
    }
    Player* p = &g_player;
    if (p->weapon == WEAPON_SHOT) {
        p->weapon = WEAPON_BEAM;
    } else if (p->weapon == WEAPON_BEAM) {
        p->weapon = WEAPON_HOMERS;
        p->aiming = 0;
        p->aim = 0;
    } else if (p->weapon == WEAPON_HOMERS) {
        p->weapon = WEAPON_SHOT;
        p->aiming = 0;
        p->aim = 0;
    }
    g_weaponKeyLatch = 1;
}

}  // namespace

int32_t PlayerPoseWidth(int32_t pose) {
    return pose >= 0 && pose < POSE_COUNT ? kPoseWidths[pose] : kPoseWidths[0];
}

void PlayerPoseRect(Rect* out) {
    if (g_player.pose < POSE_COUNT) {
        *out = kPoseRects[g_player.pose];
    }
}

void DizzyFrameRect(Rect* out, int32_t frame) {
    if (frame >= 1 && frame <= 4) {
        *out = kDizzyRects[frame - 1];
    }
}

void ResetPlayer() {
    Player* p = &g_player;
    p->x = PLAYER_START_X;
    p->y = PLAYER_START_Y;
    p->w = 54;
    p->h = PLAYER_HEIGHT;
    p->life = 100;
    p->energy = 0;
    p->aim = 0;
    p->alive = 1;
    p->weapon = WEAPON_SHOT;
    p->pose = POSE_STANDING;
    p->aiming = 0;
    p->hitState = 0;
    p->holdUp = 0;
    p->holdDown = 0;
    p->holdLeft = 0;
    p->holdRight = 0;
    p->leanX = 0;
    p->leanY = 0;
    for (int32_t i = 0; i < BEAM_SEGMENT_COUNT; i++) {
        g_beam[i].active = 0;
        g_beam[i].w = BEAM_SEGMENT_SIZE;
        g_beam[i].h = BEAM_SEGMENT_SIZE;
    }
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
        g_shots[i].active = 0;
        g_shots[i].w = SHOT_WIDTH;
        g_shots[i].h = SHOT_HEIGHT;
    }
    // In-use flags stay: AgeHomers frees a slot the last game left behind.
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer* m = &g_homers[i];
        m->state = HOMER_GONE;
        m->w = HOMER_WIDTH;
        m->h = HOMER_HEIGHT;
        // The slot may still be in use, and PropagateHomerTrails would pass an old flag down the
        // trail and light pieces in the new game.
        m->hist.hon[0] = 0;
        m->hist.hon[1] = 0;
        for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
            g_homerTrail[i].ton[j] = 0;
            g_homerTrail[i].thist[j].hon[0] = 0;
            g_homerTrail[i].thist[j].hon[1] = 0;
        }
    }
    for (int32_t i = 0; i < 4; i++) {
        g_hitFrom[i] = 0;
    }
    p->lastEnergy = 0;
    p->lastLife = 100;
    g_dizzyFrame = 0;
    // A burst cut short must not run on: its last frame would make AnimateDeathBurst end the new
    // game as lost.
    for (int32_t k = 0; k < DEATH_BURST_COUNT; k++) {
        g_deathBurst[k].state = 0;
    }
}

void UpdatePlayer() {
    Player* p = &g_player;
    ReadInput(SCENE_GAME);

    const uint8_t wasAiming = p->aiming;
    if (wasAiming == 0) {
        p->pose = POSE_STANDING;
        p->w = 54;
        p->aim = 0;
    }
    // Up and down tilt the aim only once the aiming pose is reached; during the raising poses they
    // just move the player by 1 px.
    const bool wasAimingPose = p->pose == POSE_AIMING;

    if (p->hitState >= 1 && p->hitState <= 3) {
        // Being pushed: no steering and no firing, but the weapon can still be switched.
        p->pose = POSE_PUSHED;
        p->aiming = 0;
        p->aim = 0;
        g_shotCooldown = 0;
    } else {
        const int32_t s = wasAiming ? 1 : 4;
        if (KeyHeld(DIK_UP)) {
            p->y -= s;
            if (wasAimingPose) {
                p->aim -= 2;
            }
        }
        StepHold(DIK_UP, &p->holdUp);
        if (KeyHeld(DIK_DOWN)) {
            p->y += s;
            if (wasAimingPose) {
                p->aim += 2;
            }
        }
        StepHold(DIK_DOWN, &p->holdDown);
        if (KeyHeld(DIK_LEFT)) {
            p->x -= s;
            if (!wasAiming) {
                p->pose = POSE_LEFT;
                p->w = 56;
            }
        }
        StepHold(DIK_LEFT, &p->holdLeft);
        if (KeyHeld(DIK_RIGHT)) {
            p->x += s;
            if (!wasAiming) {
                p->pose = POSE_RIGHT;
                p->w = 59;
            }
        }
        StepHold(DIK_RIGHT, &p->holdRight);

        if (!KeyHeld(DIK_Z)) {
            p->aiming = 0;
            p->aim = 0;
            g_shotCooldown = 0;
        } else if (p->weapon == WEAPON_SHOT) {
            // Fires at count 0 and wraps after 5, so a held Z gives one shot every 6 updates.
            // Letting go clears the count, and a new press fires at once.
            if (g_shotCooldown == 0) {
                FireShot();
            }
            g_shotCooldown += 1;
            if (g_shotCooldown > 5) {
                g_shotCooldown = 0;
            }
        } else if (p->weapon == WEAPON_BEAM || p->weapon == WEAPON_HOMERS) {
            if (!wasAiming) {
                p->w = 52;
                p->pose = POSE_RAISING;
                if (p->weapon == WEAPON_BEAM) {
                    g_beamFrame = 0;
                }
                p->aiming = 1;
                PlaySe(SE_BEEM);
            }
        }
    }

    SwitchWeapon();
    UpdateStance();

    if (p->aim > AIM_MAX) {
        p->aim = AIM_MAX;
    }
    if (p->aim < AIM_MIN) {
        p->aim = AIM_MIN;
    }
    ClampHold(&p->holdUp);
    ClampHold(&p->holdDown);
    ClampHold(&p->holdLeft);
    ClampHold(&p->holdRight);
    // Positive means left and up. The hold counts rise and fall by one an update, so the lean
    // builds up and fades gradually, within -HOLD_MAX to HOLD_MAX.
    p->leanX = p->holdLeft - p->holdRight;
    p->leanY = p->holdUp - p->holdDown;
}

void UpdateStance() {
    Player* p = &g_player;
    if (p->aiming != 1) {
        return;
    }
    if (p->pose == POSE_RAISING) {
        // Each of the two raising poses takes six updates. From a count of 0, a press at update 1
        // gives POSE_RAISED at update 6, POSE_AIMING at 12 and the first missile at 13.
        g_stanceTicks += 1;
        if (g_stanceTicks > 5) {
            p->pose = POSE_RAISED;
            p->w = 51;
            g_stanceTicks = 0;
        }
    } else if (p->pose == POSE_RAISED) {
        g_stanceTicks += 1;
        if (g_stanceTicks > 5) {
            g_stanceTicks = 0;
            // At 0, LaunchHomer fires on its first call instead of waiting out what the last
            // stance left in the counter.
            g_launchTicks = 0;
            p->pose = POSE_AIMING;
            p->w = 51;
        }
    } else if (p->pose == POSE_AIMING && p->weapon == WEAPON_HOMERS &&
               p->energy >= HOMER_LAUNCH_COST) {
        LaunchHomer();
    }
}

void UpdateKnockback() {
    Player* p = &g_player;
    if (p->hitState == 0) {
        return;
    }
    if (p->hitState <= 3) {
        // From a count of 0 the push is 6 updates of 6 px, 4 of 3 px and 4 of 1 px, 52 px in all.
        // State 4 then lasts 141 updates with no push and the keys working, a count too large for
        // an int8_t.
        const int32_t d = p->hitState == 1 ? 6 : (p->hitState == 2 ? 3 : 1);
        if (g_hitFrom[1] != 0) {
            p->y -= d;
        } else if (g_hitFrom[0] != 0) {
            p->y += d;
        }
        if (g_hitFrom[3] != 0) {
            p->x -= d;
        } else if (g_hitFrom[2] != 0) {
            p->x += d;
        }
    }
    g_knockTicks += 1;
    const int32_t limit = p->hitState == 1 ? 5 : (p->hitState == 4 ? 140 : 3);
    if (g_knockTicks <= limit) {
        return;
    }
    g_knockTicks = 0;
    if (p->hitState < 4) {
        p->hitState += 1;
        return;
    }
    p->hitState = 0;
    for (int32_t i = 0; i < 4; i++) {
        g_hitFrom[i] = 0;
    }
    if (g_seSlot[SE_PIYO] != nullptr) {
        StopSegment(g_seSlot[SE_PIYO]);
    }
}

void AnimateDizzy() {
    if (g_player.hitState == 0) {
        g_dizzyFrame = 0;
        return;
    }
    // Frame 0 means hidden, and this function does not leave it by itself. Once a frame is set, it
    // changes every 4 calls, 16 for a full round.
    if (g_dizzyFrame == 0) {
        return;
    }
    g_dizzyTicks += 1;
    if (g_dizzyTicks > 3) {
        g_dizzyTicks = 0;
        g_dizzyFrame = g_dizzyFrame >= 4 ? 1 : g_dizzyFrame + 1;
    }
}

void DrawDizzy() {
    if (g_dizzyFrame == 0) {
        return;
    }
    Rect rc = {0, 0, 0, 0};
    DizzyFrameRect(&rc, g_dizzyFrame);
    BlitClipped(g_surfWork, static_cast<int32_t>(g_dizzyX), static_cast<int32_t>(g_dizzyY),
                g_surfObj, &rc, 1);
}
