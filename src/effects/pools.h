// The effect pools: sparks, popups, gauge chips, bursts, debris and the two blast pools.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "world/effect.h"

// Per-entry animation counters, beside their pools.
extern int32_t g_sparkTicks[SPARK_COUNT];
extern uint8_t g_popupTicks[POPUP_COUNT];
extern uint8_t g_gaugeChipTicks[GAUGE_CHIP_COUNT];
extern int32_t g_burstTicks[BURST_COUNT];
extern int32_t g_bossBlastTicks[BOSS_BLAST_COUNT];
extern int32_t g_shotBlastTicks[SHOT_BLAST_COUNT];

void ResetEffectPools();

void UpdateSparks();
void UpdateGaugeChips();
void UpdatePopups();
void UpdateBursts();
void UpdateBossBlasts();  // the first blast to end finishes the game, cleared
void UpdateShotBlasts();

// Frees a debris piece that has left past the left, the right or the top.
void CullDebris(Effect* piece);

void DrawBursts();
void DrawSparks();
void DrawDebris();
void DrawBossBlasts();
void DrawShotBlasts();
void DrawPopups();  // the caller draws them only while popups are switched on
void DrawGaugeChips();

// Lookups; each returns 0 (rc untouched) when the state or variant has no sprite.
int32_t GetSparkRect(Rect* rc, int32_t index);
int32_t GetPopupRect(Rect* rc, const Effect* popup);
int32_t GetBurstRect(Rect* rc, int32_t state);
int32_t GetDebrisRect(Rect* rc, int32_t pieceType);
int32_t GetBlastRect(Rect* rc, int32_t state);
// The blend of a fade level 2 .. 8 (87 % down to 12 %), or null.
const uint8_t* GetFadeTable(int32_t level);

// Takes the lowest free entry; null when the pool is full.
Effect* TakeFreeEffect(Effect* pool, int32_t count);
