// The record of every effect pool and of the player's death burst.
#pragma once

#include <cstdint>

struct Effect {
    float x;         // left edge where the sprite is drawn
    float y;         // top edge
    int32_t angle;   // direction of motion, degrees 0..359
    int32_t speed;   // pixels per frame
    int8_t variant;  // popups only: which sprite, 0..3
    int8_t state;    // 0 free; else the animation state (debris: the piece type)
    int32_t width;   // gauge chips only
    int32_t bar;     // gauge chips only: 0 energy bar, 1 life bar
};

constexpr int32_t SPARK_COUNT = 1000;
constexpr int32_t POPUP_COUNT = 1000;
constexpr int32_t GAUGE_CHIP_COUNT = 200;
constexpr int32_t BURST_COUNT = 35;
constexpr int32_t DEBRIS_COUNT = 30;
constexpr int32_t BOSS_BLAST_COUNT = 30;
constexpr int32_t SHOT_BLAST_COUNT = 20;

extern Effect g_sparks[SPARK_COUNT];
extern Effect g_popups[POPUP_COUNT];
extern Effect g_gaugeChips[GAUGE_CHIP_COUNT];
extern Effect g_bursts[BURST_COUNT];
extern Effect g_debris[DEBRIS_COUNT];
extern Effect g_bossBlasts[BOSS_BLAST_COUNT];
extern Effect g_shotBlasts[SHOT_BLAST_COUNT];
