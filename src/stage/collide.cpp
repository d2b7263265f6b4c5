/*
 * Tests the player's weapons against the enemies and the enemies against the player, and gives the
 * homing missiles their targets. The hit passes reuse one HitBoxPair: box B holds the enemy or
 * enemy shot while box A is rewritten for each weapon piece or player probe, and RectsOverlap
 * decides. Hits change hp, life and the combo gauge at once and the limits are applied afterwards.
 * The piercing gates keep their count between calls, so the order of the loops decides which
 * contact does damage.
 */
#include "stage/collide.h"

#include "effects/pools.h"
#include "enemies/spawn.h"
#include "platform/sound.h"
#include "player/homers.h"
#include "world/random.h"
#include "world/world.h"

// Each gate counts contacts, not frames: the contact that finds 0 does damage, the ones after it
// only count until the gate wraps. Two beam segments touching enemies in one call move the beam
// gate on by two.
int8_t g_beamHitTick;
int8_t g_homerHitTick;
int8_t g_trailHitTick;

namespace {

constexpr int32_t SE_PIERCE_HIT = 0;  // "oto/ju.wav"
constexpr int32_t SE_SHOT_HIT = 1;    // "oto/zashu.wav"
constexpr int32_t SE_DIZZY = 2;       // "oto/piyo.wav", looping
constexpr int32_t SE_PLAYER_HIT = 8;  // "oto/poko.wav"

void SetBoxA(HitBoxPair* pair, int32_t left, int32_t top, int32_t width, int32_t height) {
    pair->aLeft = left;
    pair->aTop = top;
    pair->aWidth = width;
    pair->aHeight = height;
}

// Fills a spawned effect; the random draws happen only when the pool had room.
Effect* SpawnEffect(Effect* pool, int32_t count, float x, float y) {
    // Null when the pool has no room; the callers then skip the effect but keep the damage.
    Effect* e = TakeFreeEffect(pool, count);
    if (e) {
        e->x = x;
        e->y = y;
    }
    return e;
}

void SpawnPierceSpark(float x, float y, int8_t state) {
    Effect* spark = SpawnEffect(g_sparks, SPARK_COUNT, x, y);
    if (!spark) return;
    spark->angle = Random() % 360;
    spark->speed = 1 + Random() % 4;
    spark->state = state;
}

void SpawnPiercePopup(float x, float y) {
    Effect* popup = SpawnEffect(g_popups, POPUP_COUNT, x, y);
    if (!popup) return;
    popup->variant = 0;
    popup->angle = Random() % 360;
    popup->speed = 1 + Random() % 4;
    popup->state = 1;
}

// A missile or trail piece touching an enemy, through its own gate.
void HitWithHomerPiece(HitBoxPair* pair, Enemy& enemy, float x, float y, int8_t* gate,
                       int8_t gateMax) {
    SetBoxA(pair, static_cast<int32_t>(x) + 15, static_cast<int32_t>(y) + 1, 11, 11);
    if (!RectsOverlap(pair)) return;
    if (*gate == 0) {
        g_comboGauge += 20;
        enemy.hp -= 1;
        SpawnPierceSpark(x + 15.0f, y + 1.0f, 8);
        PlaySe(SE_PIERCE_HIT);
        SpawnPiercePopup(x + 15.0f, y + 1.0f);
    }
    *gate = static_cast<int8_t>(*gate + 1);
    // With a gateMax of 15 the gate runs from 0 to 15, so one contact in 16 does damage; the
    // trail's 8 makes it one in 9.
    if (*gate > gateMax) *gate = 0;
}

void ApplyPlayerHit() {
    g_player.life -= PLAYER_HIT_DAMAGE;
    Effect* popup = TakeFreeEffect(g_popups, POPUP_COUNT);
    if (popup) {
        popup->variant = static_cast<int8_t>(2 + Random() % 2);
        popup->x = static_cast<float>(g_player.x);
        popup->y = static_cast<float>(g_player.y);
        popup->angle = 270;
        popup->speed = 1;
        popup->state = 1;
    }
    // Both sounds start only when no dizzy run is under way and the hit leaves life above 0: a hit
    // at life 10 brings it to 0 and plays neither.
    if (g_dizzyFrame == 0 && g_player.life > 0) {
        g_dizzyX = static_cast<float>(g_player.x);
        g_dizzyY = static_cast<float>(g_player.y) - 3.0f;
        g_dizzyFrame = 1;
        PlaySe(SE_DIZZY);
        PlaySe(SE_PLAYER_HIT);
    }
}

// The four 7 x 7 probes around the player's centre against box B.
void ProbePlayer(HitBoxPair* pair) {
    // A hit sets hitState, which turns away the remaining enemies and shots here, so one HitPlayer
    // call takes life at most once.
    if (!g_player.alive || g_player.hitState != 0) return;
    const int32_t cx = g_player.x + (g_player.w >> 1);
    const int32_t cy = g_player.y + (g_player.h >> 1);
    struct Probe {
        int32_t dx, dy, flag;
    };
    // The probes sit above, left of, below and right of the centre; flag is the g_hitFrom slot, 0
    // above, 1 below, 2 left, 3 right. The loop does not stop at the first overlap, so a large box
    // can set several slots for one hit.
    static constexpr Probe PROBES[4] = {{-3, -8, 0}, {-8, -3, 2}, {-3, 3, 1}, {3, -3, 3}};
    for (const Probe& probe : PROBES) {
        SetBoxA(pair, cx + probe.dx, cy + probe.dy, 7, 7);
        if (RectsOverlap(pair)) {
            g_player.hitState = 1;
            g_hitFrom[probe.flag] = 1;
        }
    }
    if (g_player.hitState != 0) ApplyPlayerHit();
}

}  // namespace

int32_t RectsOverlap(const HitBoxPair* p) {
    return p->bLeft < p->aLeft + p->aWidth && p->aLeft < p->bLeft + p->bWidth &&
           p->bTop < p->aTop + p->aHeight && p->aTop < p->bTop + p->bHeight;
}

// Each active enemy meets the shots, the beam, the missiles and the trail in turn. Nothing here
// makes an enemy inactive, so one whose hp has run out still takes hits and uses up shots for the
// rest of its turn.
void HitEnemies() {
    HitBoxPair pair{};
    for (Enemy& enemy : g_enemies) {
        if (enemy.active) {
            GetEnemyHitBox(&pair, &enemy);
            for (PlayerShot& shot : g_shots) {
                if (!shot.active) continue;
                SetBoxA(&pair, static_cast<int32_t>(shot.x), static_cast<int32_t>(shot.y), shot.w,
                        shot.h);
                if (!RectsOverlap(&pair)) continue;
                g_comboGauge += 20;
                enemy.hp -= 10;
                PlaySe(SE_SHOT_HIT);
                Effect* spark = SpawnEffect(g_sparks, SPARK_COUNT, shot.x, shot.y);
                if (spark) {
                    // A draw of 10 gives -35, wrapped to 325: the spark leaves within 45 degrees
                    // of angle 0.
                    int32_t angle = Random() % 90 - 45;
                    if (angle < 0) angle += 360;
                    spark->angle = angle;
                    spark->speed = 4;
                    spark->state = 1;
                }
                Effect* popup = SpawnEffect(g_popups, POPUP_COUNT, shot.x, shot.y);
                if (popup) {
                    popup->variant = 1;
                    popup->angle = Random() % 360;
                    popup->speed = 1 + Random() % 2;
                    popup->state = 1;
                }
                // A shot is spent on the first enemy in array order that it touches; the piercing
                // weapons below stay active and rely on their gates instead.
                shot.active = 0;
            }
            for (int32_t n = 0; n < BEAM_SEGMENT_COUNT; ++n) {
                const BeamSegment& segment = g_beam[n];
                if (!segment.active) continue;
                SetBoxA(&pair, static_cast<int32_t>(segment.x), static_cast<int32_t>(segment.y),
                        segment.w, segment.h);
                if (!RectsOverlap(&pair)) continue;
                if (g_beamHitTick == 0) {
                    g_comboGauge += 20;
                    enemy.hp -= 3;
                    SpawnPierceSpark(segment.x, segment.y, 1);
                    PlaySe(SE_PIERCE_HIT);
                    if (n & 1) SpawnPiercePopup(segment.x, segment.y);
                }
                // The wrap comes past 20, so one beam contact in 21 costs 3 hp.
                g_beamHitTick = static_cast<int8_t>(g_beamHitTick + 1);
                if (g_beamHitTick > 20) g_beamHitTick = 0;
            }
            for (const Homer& homer : g_homers) {
                if (homer.state == 0) continue;
                HitWithHomerPiece(&pair, enemy, homer.x, homer.y, &g_homerHitTick, 15);
            }
            for (const HomerTrail& trail : g_homerTrail) {
                for (int32_t j = 0; j < HOMER_TRAIL_PIECES; ++j) {
                    if (!trail.ton[j]) continue;
                    HitWithHomerPiece(&pair, enemy, trail.tx[j], trail.ty[j], &g_trailHitTick, 8);
                }
            }
        }
        if (enemy.hp < 0) enemy.hp = 0;
    }
    if (g_comboGauge > 100) g_comboGauge = 100;
}

void HitPlayer() {
    HitBoxPair pair{};
    for (const Enemy& enemy : g_enemies) {
        if (!enemy.active) continue;
        GetEnemyHitBox(&pair, &enemy);
        ProbePlayer(&pair);
    }
    for (const EnemyShot& shot : g_enemyShots) {
        if (shot.type == 0) continue;
        pair.bLeft = static_cast<int32_t>(shot.x);
        pair.bTop = static_cast<int32_t>(shot.y);
        pair.bWidth = shot.w;
        pair.bHeight = shot.h;
        ProbePlayer(&pair);
    }
    if (g_player.life < 0) g_player.life = 0;
}

void AimHomingMissiles() {
    for (int32_t i = 0; i < HOMER_COUNT; ++i) {
        Homer& homer = g_homers[i];
        if (homer.state != 0) {
            // The drawn enemy may be inactive: targetOk then stays 0 and the next call draws
            // again. A target that has gone inactive is noticed on the line below, so its missile
            // is not steered in this call and gets a new draw in the next.
            if (homer.targetOk == 0) homer.target = Random() % ENEMY_COUNT;
            homer.targetOk = g_enemies[homer.target].active;
        }
        if (homer.targetOk != 0) {
            float left;
            float top;
            int32_t width;
            int32_t height;
            GetEnemyHitBoxF(&g_enemies[homer.target], &left, &top, &width, &height);
            SteerHomer(left, top, width, height, i);
        }
    }
}
