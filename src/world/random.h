// The game's 32-bit linear congruential generator (never the C library's rand).
#pragma once

#include <cstdint>

extern uint32_t g_randState;  // 1 at program start

void SeedRandom(uint32_t seed);
// state = state * 214013 + 2531011; result (state >> 16) & 0x7FFF, 0 .. 32767.
int32_t Random();

// The time of day that seeds a game: the clock's, or while a recording is played back, the
// time it was made with.
extern bool g_timeOfDayFixed;
extern int64_t g_fixedTimeOfDay;
int64_t SeedTimeOfDay();
