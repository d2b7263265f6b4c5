/*
 * Runs the short sprite animations of the stage. An entry's state tells both whether it lives and
 * how far it has got: 0 is free, and for sparks, bursts, debris and blasts any other value also
 * picks the picture. The update functions count ticks in arrays parallel to the pools, so entry i
 * and counter i belong together, and free an entry after its last state. The draw functions only
 * read the pools, look up a sheet rectangle and blit it to the work surface. Positions are not
 * changed here, though gauge chips are given their speed and angle.
 */
#include "effects/pools.h"

#include "render/alpha.h"
#include "render/blit.h"
#include "world/world.h"

int32_t g_sparkTicks[SPARK_COUNT];
uint8_t g_popupTicks[POPUP_COUNT];
uint8_t g_gaugeChipTicks[GAUGE_CHIP_COUNT];
int32_t g_burstTicks[BURST_COUNT];
int32_t g_bossBlastTicks[BOSS_BLAST_COUNT];
int32_t g_shotBlastTicks[SHOT_BLAST_COUNT];

namespace {

// Row 0 is a filler, so that a state indexes the table directly. Rows 1 .. 7 are one animation, 8
// .. 14 the other.
constexpr Rect SPARK_RECTS[15] = {
    {0, 0, 0, 0},         {1, 462, 24, 479},    {25, 451, 65, 479},   {66, 446, 110, 479},
    {111, 443, 158, 479}, {159, 443, 202, 479}, {203, 456, 246, 479}, {247, 457, 274, 479},
    {275, 457, 299, 479}, {300, 437, 343, 479}, {344, 426, 395, 479}, {396, 424, 453, 479},
    {454, 425, 513, 479}, {514, 427, 568, 479}, {569, 451, 609, 479},
};
constexpr Rect POPUP_RECTS[4] = {
    {360, 87, 405, 106}, {297, 87, 359, 106}, {356, 107, 405, 126}, {282, 107, 355, 126}};
constexpr Rect BURST_RECTS[4] = {
    {0, 0, 0, 0}, {355, 127, 405, 182}, {330, 127, 354, 152}, {337, 153, 354, 168}};
constexpr Rect DEBRIS_RECTS[5] = {{0, 0, 0, 0},
                                  {224, 161, 267, 197},
                                  {224, 198, 267, 234},
                                  {224, 235, 252, 263},
                                  {268, 161, 333, 223}};
constexpr Rect BLAST_RECTS[7] = {{0, 0, 0, 0},         {1, 341, 78, 424},    {79, 341, 162, 427},
                                 {163, 341, 247, 425}, {248, 341, 332, 424}, {333, 341, 409, 421},
                                 {410, 341, 493, 421}};

// Speed of a gauge chip in each state 1 .. 9.
constexpr int32_t CHIP_SPEEDS[10] = {0, 4, 3, 2, 1, 0, 1, 2, 3, 4};

// One animation step: the counter passes the threshold, the state moves on or the entry
// is freed after `last`. Returns 1 when the entry was freed.
template <typename Tick>
int32_t StepAnimation(Effect& e, Tick& ticks, int32_t threshold, int32_t last) {
    // The sum is an int, hence the cast back to Tick, which may be one byte wide. A state lasts
    // threshold + 1 calls: with threshold 3 the counter reaches 1, 2, 3, and the fourth call moves
    // on.
    ticks = static_cast<Tick>(ticks + 1);
    if (ticks <= threshold) return 0;
    ticks = 0;
    // Tested for equality, so an entry has to start at or below `last` to be freed. The ticks are
    // already back at 0, which gives the next user of the slot a full first frame.
    if (e.state == last) {
        e.state = 0;
        return 1;
    }
    e.state = static_cast<int8_t>(e.state + 1);
    return 0;
}

// Coordinates are cut toward zero, so -0.5 draws at 0. A null table selects the plain blit instead
// of the blend.
void DrawAt(const Effect& e, Surface* sheet, const Rect& rc, const uint8_t* table) {
    const int32_t x = static_cast<int32_t>(e.x);
    const int32_t y = static_cast<int32_t>(e.y);
    if (table) {
        AlphaBlit(g_surfWork, x, y, sheet, &rc, table, 1);
    } else {
        BlitClipped(g_surfWork, x, y, sheet, &rc, 1);
    }
}

void UpdateBlastPool(Effect* pool, int32_t* ticks, int32_t count, bool endsGame) {
    for (int32_t i = 0; i < count; ++i) {
        if (pool[i].state == 0) continue;
        // The step has to come first in the condition: with endsGame in front, the shot blasts
        // would never animate. Six states of four calls make a blast last 24 updates.
        if (StepAnimation(pool[i], ticks[i], 3, 6) && endsGame) {
            g_gamePhase = PHASE_FINISHED;
            // KEPT: the last to end wins (docs/FAITHFUL.md)
            g_outcome = OUTCOME_TALLYING;
        }
    }
}

void DrawBlastPool(const Effect* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Rect rc;
        if (pool[i].state == 0 || !GetBlastRect(&rc, pool[i].state)) continue;
        DrawAt(pool[i], g_surfObj, rc, g_alphaAdd);
    }
}

}  // namespace

// The entry is not claimed here: until the caller gives it a non-zero state, the next call hands
// out the same one.
Effect* TakeFreeEffect(Effect* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (pool[i].state == 0) return &pool[i];
    }
    return nullptr;
}

// Clearing the state is enough, as updates and draws skip entries at 0. Debris and both blast
// pools are left alone; LoadEnemyData frees those.
void ResetEffectPools() {
    for (Effect& e : g_sparks) e.state = 0;
    for (Effect& e : g_popups) e.state = 0;
    for (Effect& e : g_gaugeChips) e.state = 0;
    for (Effect& e : g_bursts) e.state = 0;
}

// Takes a pool index, unlike the burst, debris and blast lookups, which take the state itself.
int32_t GetSparkRect(Rect* rc, int32_t index) {
    const int32_t state = g_sparks[index].state;
    if (state < 1 || state > 14) return 0;
    *rc = SPARK_RECTS[state];
    return 1;
}

int32_t GetPopupRect(Rect* rc, const Effect* popup) {
    if (popup->variant < 0 || popup->variant > 3) return 0;
    *rc = POPUP_RECTS[popup->variant];
    return 1;
}

int32_t GetBurstRect(Rect* rc, int32_t state) {
    if (state < 1 || state > 3) return 0;
    *rc = BURST_RECTS[state];
    return 1;
}

int32_t GetDebrisRect(Rect* rc, int32_t pieceType) {
    if (pieceType < 1 || pieceType > 4) return 0;
    *rc = DEBRIS_RECTS[pieceType];
    return 1;
}

int32_t GetBlastRect(Rect* rc, int32_t state) {
    if (state < 1 || state > 6) return 0;
    *rc = BLAST_RECTS[state];
    return 1;
}

const uint8_t* GetFadeTable(int32_t level) {
    switch (level) {
        case 2:
            return g_alpha87;
        case 3:
            return g_alpha75;
        case 4:
            return g_alpha62;
        case 5:
            return g_alpha50;
        case 6:
            return g_alpha37;
        case 7:
            return g_alpha25;
        case 8:
            return g_alpha12;
        default:
            return nullptr;
    }
}

void UpdateSparks() {
    for (int32_t i = 0; i < SPARK_COUNT; ++i) {
        Effect& e = g_sparks[i];
        if (e.state == 0) continue;
        // Two animations share the pool: 1 .. 7 and 8 .. 14.
        g_sparkTicks[i] += 1;
        // Three updates a state, so either run of seven lasts 21 updates.
        if (g_sparkTicks[i] <= 2) continue;
        g_sparkTicks[i] = 0;
        // StepAnimation knows a single last state, so both ends are tested here: a run begun at 1
        // must stop at 7 and not slip into 8.
        if (e.state == 7 || e.state == 14) {
            e.state = 0;
        } else {
            e.state = static_cast<int8_t>(e.state + 1);
        }
    }
}

// A chip slows from 4 to a halt over states 1 .. 5, is turned to angle 90 while it stands still,
// then speeds up to 4 again by state 9.
void UpdateGaugeChips() {
    for (int32_t i = 0; i < GAUGE_CHIP_COUNT; ++i) {
        Effect& e = g_gaugeChips[i];
        if (e.state == 0) continue;
        if (e.state >= 1 && e.state <= 9) e.speed = CHIP_SPEEDS[e.state];
        if (e.state == 5) e.angle = 90;
        // States 1 .. 8 last three updates each and state 9 eleven, 35 in all. As the speed was
        // set above, a new state's speed applies from the next update.
        StepAnimation(e, g_gaugeChipTicks[i], e.state == 9 ? 10 : 2, 9);
    }
}

void UpdatePopups() {
    for (int32_t i = 0; i < POPUP_COUNT; ++i) {
        if (g_popups[i].state != 0) StepAnimation(g_popups[i], g_popupTicks[i], 3, 8);
    }
}

void UpdateBursts() {
    for (int32_t i = 0; i < BURST_COUNT; ++i) {
        if (g_bursts[i].state != 0) StepAnimation(g_bursts[i], g_burstTicks[i], 3, 3);
    }
}

void UpdateBossBlasts() { UpdateBlastPool(g_bossBlasts, g_bossBlastTicks, BOSS_BLAST_COUNT, true); }

void UpdateShotBlasts() {
    UpdateBlastPool(g_shotBlasts, g_shotBlastTicks, SHOT_BLAST_COUNT, false);
}

// Debris pictures are at most 65 wide and 62 high, so a piece at -100 is wholly out of view. The
// bottom edge is not tested.
void CullDebris(Effect* piece) {
    if (piece->x < -100.0f || piece->x > 640.0f || piece->y < -100.0f) piece->state = 0;
}

void DrawBursts() {
    for (const Effect& e : g_bursts) {
        Rect rc;
        if (e.state != 0 && GetBurstRect(&rc, e.state)) DrawAt(e, g_surfObj, rc, g_alphaAdd);
    }
}

void DrawSparks() {
    for (int32_t i = 0; i < SPARK_COUNT; ++i) {
        Rect rc;
        if (g_sparks[i].state != 0 && GetSparkRect(&rc, i)) {
            DrawAt(g_sparks[i], g_surfObj, rc, g_alphaAdd);
        }
    }
}

void DrawDebris() {
    for (const Effect& e : g_debris) {
        Rect rc;
        if (e.state != 0 && GetDebrisRect(&rc, e.state)) DrawAt(e, g_surfChara2, rc, nullptr);
    }
}

void DrawBossBlasts() { DrawBlastPool(g_bossBlasts, BOSS_BLAST_COUNT); }

void DrawShotBlasts() { DrawBlastPool(g_shotBlasts, SHOT_BLAST_COUNT); }

void DrawPopups() {
    for (const Effect& e : g_popups) {
        Rect rc;
        if (e.state == 0 || !GetPopupRect(&rc, &e)) continue;
        // The state doubles as the fade level: 1 is drawn solid, 2 .. 8 ever fainter, four updates
        // each.
        DrawAt(e, g_surfObj, rc, e.state == 1 ? nullptr : GetFadeTable(e.state));
    }
}

void DrawGaugeChips() {
    for (const Effect& e : g_gaugeChips) {
        if (e.state == 0) continue;
        // The two bars lie at rows 88 and 104 of the sheet, and a chip copies only its own width:
        // 30 on bar 0 gives {214, 88, 244, 101}.
        const int32_t top = e.bar == 0 ? 88 : 104;
        const Rect rc = {214, top, 214 + e.width, top + 13};
        DrawAt(e, g_surfObj, rc, nullptr);
    }
}
