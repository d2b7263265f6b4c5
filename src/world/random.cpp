/*
 * Steps one global generator word, so equal seeds repeat a sequence, and supplies the seeding time
 * of day, replaceable by a fixed one.
 */
#include "world/random.h"

#include "platform/backend.h"

uint32_t g_randState = 1;

void SeedRandom(uint32_t seed) { g_randState = seed; }

int32_t Random() {
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randState >> 16) & 0x7FFF);
}

bool g_timeOfDayFixed = false;
int64_t g_fixedTimeOfDay = 0;

int64_t SeedTimeOfDay() { return g_timeOfDayFixed ? g_fixedTimeOfDay : BackendTimeOfDay(); }
