// Homing missiles: launch from the aiming pose, launch / hover / homing states, steering
// toward the target that the collision code picks, the six-piece trails and ageing.
#pragma once

#include <cstdint>

#include "world/world.h"

constexpr int32_t HOMER_WIDTH = 33;
constexpr int32_t HOMER_HEIGHT = 10;
constexpr int32_t HOMER_LAUNCH_COST = 10;
constexpr int32_t HOMER_LIFE = 400;
constexpr int32_t HOMER_TURN = 8;

// Process-wide counters: zero at program start, carried from one game to the next.
extern int32_t g_launchTicks;
extern int32_t g_homerTicks[HOMER_COUNT];

// The launch step of the stance: one missile every 11 updates, paid with 10 energy.
void LaunchHomer();
void UpdateHomerStates();
// Turns missile i by 8 degrees toward the centre of the box (tx, ty, tw, th).
void SteerHomer(float tx, float ty, int32_t tw, int32_t th, int32_t i);
void PropagateHomerTrails();
void AgeHomers();
// Draws every flying missile and every shown trail piece.
void DrawHomers();
