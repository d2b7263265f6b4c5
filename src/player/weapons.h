// Weapon 0's shots, weapon 1's beam with its animation, and the energy that the beam and
// the homing missiles spend.
#pragma once

#include <cstdint>

#include "platform/display.h"

constexpr int32_t SHOT_WIDTH = 46;
constexpr int32_t SHOT_HEIGHT = 18;
constexpr float SHOT_SPEED = 15.0f;
constexpr int32_t BEAM_SEGMENT_SIZE = 13;
constexpr int32_t ENERGY_MAX = 100;

// Process-wide counters: zero at program start, carried from one game to the next.
extern uint8_t g_beamFrame;
extern int32_t g_beamTicks;
extern int32_t g_drainTicks;
extern int32_t g_regenTicks;

// Takes the lowest free shot slot, if any, at the character's centre.
void FireShot();
void MoveShot(int32_t index);
void AnimateBeam();
void UpdateBeamSegment(int32_t index);
void BeamFrameRect(Rect* out);
void UpdateEnergy();
