// Sine and cosine of whole degrees, and the one step every moving object takes.
#pragma once

#include <cstdint>

// Pi taken as 3.1415926535: the tables are built with this value, and the game's angles
// (and so the replays) depend on it to the last bit.
// KEPT: the cut pi (docs/FAITHFUL.md)
constexpr double DEG_TO_RAD = 3.1415926535 / 180.0;

extern float g_sinTable[360];  // sin(i degrees), single precision
extern float g_cosTable[360];  // cos(i degrees)

// Fills both tables (the title does this on every entry; tests call it too).
void FillTrigTables();

// x += speed * cos(angle), y += speed * sin(angle), in float. angle 0 .. 359.
void MoveByAngle(float* x, float* y, int32_t angle, int32_t speed);
