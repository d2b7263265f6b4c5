/*
 * Creates, turns, ages and draws the enemy shots in g_enemyShots, where type 0 marks a free slot.
 * FireEnemyShot takes the first free slot, sizes and places the shot and sets its angle.
 * AgeEnemyShots frees a shot when its life runs out and, if a boss fired it, starts a blast in
 * g_shotBlasts. Angles are whole degrees with 0 to the right and 90 down, as y grows downward;
 * SteerShot changes only the angle it is given.
 */
#include "enemies/shots.h"

#include <cmath>

#include "render/rotate.h"
#include "world/effect.h"
#include "world/random.h"

namespace {

// KEPT: the cut pi (docs/FAITHFUL.md)
constexpr double RAD_TO_DEG = 57.29577951471995;

// The direction of a fixed or special shot type, or -1 when the type has none.
int32_t FixedDirection(int32_t type) {
    // Steps of five degrees: type 1 gives 0, type 19 gives 90 and type 72 gives 355. FIRE_AIMED,
    // 73, would come to 360 and so has no fixed direction.
    int32_t angle = type * 5 - 5;
    if (angle < 0) angle += 360;
    return angle >= 0 && angle <= 359 ? angle : -1;
}

// Sets the shot's top left corner. KIND_SURA chooses by shot->type, so the type has to be stored
// before this is called.
void PlaceShot(EnemyShot* shot, const Enemy* e) {
    const float halfW = static_cast<float>(e->w >> 1);
    const float halfH = static_cast<float>(e->h >> 1);
    switch (e->kind) {
        case KIND_ZEBUN:
            shot->x = e->x + 20.0f;
            shot->y = e->y + 20.0f;
            break;
        case KIND_SURA:
            if (shot->type == 1) {
                shot->x = e->x + halfW;
                shot->y = e->y + halfH;
            } else if (shot->type == 19) {
                // Type 19 flies straight down, so it starts at the bottom edge.
                shot->x = e->x + halfW;
                shot->y = e->y + static_cast<float>(e->h);
            } else {
                shot->x = e->x;
                shot->y = e->y + halfH;
            }
            break;
        case KIND_BOSS:
            shot->x = e->x + 10.0f;
            shot->y = e->y + 70.0f;
            break;
        default:  // komori and yajiro
            shot->x = e->x;
            shot->y = e->y + halfH;
            break;
    }
}

int32_t DegreesToward(double dy, double dx) {
    int32_t angle = static_cast<int32_t>(std::atan2(dy, dx) * RAD_TO_DEG);
    if (angle < 0) angle += 360;
    return angle;
}

}  // namespace

// Returns 0 without touching the shot when the kind has no size, which FireEnemyShot relies on to
// leave the slot free.
int32_t SetShotSize(int32_t shooterKind, EnemyShot* shot) {
    switch (shooterKind) {
        case KIND_KOMORI:
            shot->w = 17;
            shot->h = 13;
            break;
        case KIND_YAJIRO:
            shot->w = 21;
            shot->h = 21;
            break;
        case KIND_ZEBUN:
            shot->w = 28;
            shot->h = 28;
            break;
        case KIND_SURA:
            shot->w = 21;
            shot->h = 15;
            break;
        case KIND_BOSS:
            shot->w = 45;
            shot->h = 24;
            break;
        default:
            return 0;
    }
    // Counted in calls of AgeEnemyShots: the 200th frees the shot.
    shot->life = 200;
    return 1;
}

Surface* GetShotSprite(Rect* out, int32_t shooterKind) {
    switch (shooterKind) {
        case KIND_KOMORI:
            *out = {521, 3, 538, 15};
            return g_surfChara1;
        case KIND_YAJIRO:
            *out = {458, 116, 479, 137};
            return g_surfChara1;
        case KIND_ZEBUN:
            *out = {1, 366, 29, 394};
            return g_surfChara1;
        case KIND_SURA:
            *out = {224, 265, 245, 279};
            return g_surfChara2;
        case KIND_BOSS:
            *out = {185, 719, 229, 742};
            return g_surfBoss;
        default:
            return nullptr;
    }
}

void FireEnemyShot(const int8_t* fire, const Enemy* enemy, const PlayerRect* player) {
    const int32_t type = *fire;
    // A type with no direction in 0..359 fires nothing.
    if (type != FIRE_AIMED && type != FIRE_RANDOM && type != FIRE_HOMING &&
        FixedDirection(type) < 0) {
        return;
    }
    // With all slots taken the shot is dropped; no older one is replaced.
    int32_t slot = 0;
    while (slot < ENEMY_SHOT_COUNT && g_enemyShots[slot].type != 0) ++slot;
    if (slot == ENEMY_SHOT_COUNT) return;

    EnemyShot& shot = g_enemyShots[slot];
    // Balls have no shot: the free slot is left as it was.
    if (!SetShotSize(enemy->kind, &shot)) return;
    // From here on the slot counts as taken. Everything that can refuse the shot has been tested
    // above.
    shot.type = static_cast<int8_t>(type);
    shot.shooterKind = enemy->kind;
    PlaceShot(&shot, enemy);
    shot.speed = 5;
    if (type == FIRE_AIMED) {
        // Aims from centre to centre, so the shot's size and position must already be set.
        const double dx = static_cast<double>(player->x + (player->w >> 1)) -
                          (static_cast<double>(shot.x) + static_cast<double>(shot.w >> 1));
        const double dy = static_cast<double>(player->y + (player->h >> 1)) -
                          (static_cast<double>(shot.y) + static_cast<double>(shot.h >> 1));
        shot.angle = DegreesToward(dy, dx);
    } else if (type == FIRE_RANDOM || type == FIRE_HOMING) {
        // A homing shot also starts in a random direction; only the stored type tells the two
        // apart later.
        shot.angle = Random() % 360;
    } else {
        shot.angle = FixedDirection(type);
    }
}

void SteerShot(float playerX, float playerY, float shotX, float shotY, int32_t* angle) {
    // The centres arrive rounded to float; the differences themselves are not rounded.
    const double dy = static_cast<double>(playerY) - static_cast<double>(shotY);
    const double dx = static_cast<double>(playerX) - static_cast<double>(shotX);
    const int32_t target = DegreesToward(dy, dx);
    // With both angles in 0 .. 359, the sign and size of d give the shorter way round. At angle
    // 350 and target 10, d is -340 and the angle grows to 352; at 10 with target 350 it drops to
    // 8.
    const int32_t d = target - *angle;
    if (d == 0) return;
    // KEPT: a turn of 180 degrees goes up (docs/FAITHFUL.md)
    if ((d > 0 && d <= 180) || (d > -360 && d <= -180)) {
        *angle += 2;
    } else {
        *angle -= 2;
    }
    // Brings the angle back into 0 .. 359: 1 less 2 is -1 and becomes 359.
    if (*angle < 0) *angle += 360;
    if (*angle >= 360) *angle -= 360;
}

void AgeEnemyShots() {
    for (EnemyShot& shot : g_enemyShots) {
        if (shot.type == 0) continue;
        shot.life -= 1;
        if (shot.life >= 1) continue;
        shot.type = 0;
        // Freeing clears the type alone, so the shot's other fields can still be read for the
        // blast.
        if (shot.shooterKind != KIND_BOSS) continue;
        // Takes the first free blast; if there is none, the shot ends without one.
        for (Effect& blast : g_shotBlasts) {
            if (blast.state != 0) continue;
            blast.state = 1;
            blast.angle = shot.angle;
            blast.speed = 1;
            // Centres the blast on the shot. A boss shot is 45 by 24, so the blast starts 13
            // pixels left of its corner and, by the next line, 23 above.
            blast.x = shot.x + static_cast<float>(shot.w >> 1) - 35.0f;
            blast.y = shot.y + static_cast<float>(shot.h >> 1) - 35.0f;
            break;
        }
    }
}

void DrawEnemyShots() {
    for (const EnemyShot& shot : g_enemyShots) {
        if (shot.type == 0) continue;
        Rect rc;
        Surface* sheet = GetShotSprite(&rc, shot.shooterKind);
        // rc is set only when a sheet is returned, so it must not be used without one.
        if (!sheet) continue;
        RotatedBlit(g_surfWork, static_cast<int32_t>(shot.x), static_cast<int32_t>(shot.y), sheet,
                    &rc, 1, shot.angle, nullptr);
    }
}
