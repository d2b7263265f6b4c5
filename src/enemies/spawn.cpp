#include "enemies/spawn.h"

#include "enemies/bossbar.h"
#include "enemies/data.h"
#include "enemies/shots.h"
#include "world/world.h"

namespace {

struct Size {
    int32_t w, h;
};

// Width and height by kind and frame; {0, 0} leaves the size unchanged.
constexpr int32_t SIZE_FRAMES = 11;
constexpr Size SIZE_TABLE[6][SIZE_FRAMES] = {
    {{68, 68}, {68, 68}, {64, 68}},
    {{81, 67}, {80, 67}, {73, 67}, {75, 67}, {71, 67}, {71, 67}, {81, 67}, {80, 67}, {73, 67}},
    {{90, 113}, {90, 113}},
    {{227, 158}, {257, 158}, {222, 158}},
    {{28, 36}, {26, 36}, {31, 36}, {33, 36}},
    {{181, 170},
     {181, 170},
     {181, 170},
     {212, 177},
     {212, 177},
     {212, 177},
     {212, 177},
     {151, 178},
     {178, 173},
     {195, 180},
     {182, 180}},
};

int32_t NextStep(int32_t step, const MotionRecord& r) {
    return r.next == NEXT_FOLLOWING ? step + 1 : r.next;
}

void RemoveEnemy(int32_t slot) {
    g_enemies[slot].active = 0;
    g_enemyCursor[slot].counter = 0;
}

}  // namespace

void SetEnemySize(int32_t kind, int32_t frame, int32_t* w, int32_t* h) {
    if (kind < 0 || kind > 5 || frame < 0 || frame >= SIZE_FRAMES) return;
    const Size& size = SIZE_TABLE[kind][frame];
    if (size.w == 0) return;
    *w = size.w;
    *h = size.h;
}

int32_t SpawnRecordInRange(const SpawnRecord& r) {
    constexpr int32_t POSITION = static_cast<int32_t>(ENEMY_POSITION_LIMIT);
    constexpr int32_t SIZE = 65536;
    constexpr int32_t HP = 1 << 20;
    return r.x > -POSITION && r.x < POSITION && r.y > -POSITION && r.y < POSITION && r.w >= 0 &&
           r.w <= SIZE && r.h >= 0 && r.h <= SIZE && r.hp > -HP && r.hp < HP;
}

void StartEnemyScript(int32_t variant, int32_t kind, int32_t slot) {
    const MotionRecord* table = GetMotionTable(kind, variant);
    if (!table) return;
    g_enemyCursor[slot].counter = table[0].duration;
}

void SpawnEnemies() {
    for (int32_t i = 0; i < SPAWN_RECORDS; ++i) {
        const SpawnRecord& r = g_spawnTable[i];
        // KEPT: the 3900 hold (docs/FAITHFUL.md)
        if (r.time != g_stageClock) continue;
        // A record without a script would have nothing to follow.
        if (!GetMotionTable(r.kind, r.variant)) continue;
        if (!SpawnRecordInRange(r)) continue;
        int32_t slot = 0;
        while (slot < ENEMY_COUNT && g_enemies[slot].active) ++slot;
        if (slot == ENEMY_COUNT) continue;
        Enemy& e = g_enemies[slot];
        e.x = static_cast<float>(r.x);
        e.y = static_cast<float>(r.y);
        e.w = r.w;
        e.h = r.h;
        e.hp = r.hp;
        e.variant = r.variant;
        e.kind = r.kind;
        e.active = 1;
        e.frame = 0;
        StartEnemyScript(r.variant, r.kind, slot);
        g_enemyCursor[slot].step = 0;
        if (r.kind == KIND_SURA) {
            g_bossHold = 1;
            g_bossBarState = BOSSBAR_WAVE_IN;
        } else if (r.kind == KIND_BOSS) {
            g_bossBarState = BOSSBAR_WAVE_IN;
        }
    }
}

void UpdateEnemies(const PlayerRect* player) {
    for (int32_t slot = 0; slot < ENEMY_COUNT; ++slot) {
        Enemy& e = g_enemies[slot];
        if (!e.active) continue;
        int32_t file = GetMotionFileIndex(e.kind, e.variant);
        if (file < 0) {
            RemoveEnemy(slot);
            continue;
        }
        const MotionRecord* table = g_motionTables[file];
        const int32_t count = MOTION_FILES[file].count;
        EnemyCursor& cursor = g_enemyCursor[slot];

        // Pass through the records that take no time. A broken script (a jump outside
        // the table, an end reached without a timed record, a chain that never reaches
        // one) ends the enemy instead of running away.
        bool broken = false;
        int32_t passes = 0;
        do {
            // MENDED: motion records that lead nowhere (docs/FAITHFUL.md)
            if (cursor.step < 0 || cursor.step >= count || ++passes > count + 1) {
                broken = true;
                break;
            }
            const MotionRecord& r = table[cursor.step];
            if (r.fire != 0) FireEnemyShot(&r.fire, &e, player);
            if (r.duration == 0) {
                cursor.step = NextStep(cursor.step, r);
                if (cursor.step < 0 || cursor.step >= count) {
                    broken = true;
                    break;
                }
                cursor.counter = table[cursor.step].duration;
            }
        } while (cursor.counter == 0);
        if (broken) {
            RemoveEnemy(slot);
            continue;
        }

        const MotionRecord& r = table[cursor.step];
        e.x += r.dx;
        e.y += r.dy;
        // Written as a negated test so that NaN leaves as well.
        if (!(e.x > -ENEMY_POSITION_LIMIT && e.x < ENEMY_POSITION_LIMIT &&
              e.y > -ENEMY_POSITION_LIMIT && e.y < ENEMY_POSITION_LIMIT)) {
            RemoveEnemy(slot);
            continue;
        }
        e.frame = r.frame;
        SetEnemySize(e.kind, e.frame, &e.w, &e.h);

        // A counter at or below 1 runs out now; testing before the decrement keeps a
        // duration of INT_MIN from wrapping.
        if (cursor.counter > 1) {
            cursor.counter -= 1;
        } else {
            cursor.step = NextStep(cursor.step, r);
            if (cursor.step < 0 || cursor.step >= count) {
                RemoveEnemy(slot);  // the end marker, or a jump out of the table
            } else {
                cursor.counter = table[cursor.step].duration;
            }
        }
    }
}

namespace {

// Hit box by kind: left and top offsets, then a width and height that are either
// fixed or relative to the enemy's size.
struct HitBoxRule {
    int32_t dx, dy;
    bool fixed;
    int32_t w, h;  // fixed size, or what is added to the enemy's size
};

HitBoxRule HitBoxRuleFor(int32_t kind) {
    switch (kind) {
        case KIND_ZEBUN:
            return {7, 20, false, -14, -20};
        case KIND_SURA:
            return {20, 10, true, 120, 145};
        case KIND_BALL:
            return {4, 4, false, -4, -4};
        case KIND_BOSS:
            return {28, 5, true, 121, 160};
        default:  // komori and yajiro
            return {7, 0, false, -14, 0};
    }
}

}  // namespace

void GetEnemyHitBox(HitBoxPair* pair, const Enemy* e) {
    const HitBoxRule rule = HitBoxRuleFor(e->kind);
    pair->bLeft = static_cast<int32_t>(e->x) + rule.dx;
    pair->bTop = static_cast<int32_t>(e->y) + rule.dy;
    pair->bWidth = rule.fixed ? rule.w : e->w + rule.w;
    pair->bHeight = rule.fixed ? rule.h : e->h + rule.h;
}

void GetEnemyHitBoxF(const Enemy* e, float* left, float* top, int32_t* width, int32_t* height) {
    const HitBoxRule rule = HitBoxRuleFor(e->kind);
    *left = e->x + static_cast<float>(rule.dx);
    *top = e->y + static_cast<float>(rule.dy);
    *width = rule.fixed ? rule.w : e->w + rule.w;
    *height = rule.fixed ? rule.h : e->h + rule.h;
}
