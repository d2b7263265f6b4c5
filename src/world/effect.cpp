/*
 * Defines the effect pools; zeroed static storage makes every slot start free.
 */
#include "world/effect.h"

Effect g_sparks[SPARK_COUNT];
Effect g_popups[POPUP_COUNT];
Effect g_gaugeChips[GAUGE_CHIP_COUNT];
Effect g_bursts[BURST_COUNT];
Effect g_debris[DEBRIS_COUNT];
Effect g_bossBlasts[BOSS_BLAST_COUNT];
Effect g_shotBlasts[SHOT_BLAST_COUNT];
