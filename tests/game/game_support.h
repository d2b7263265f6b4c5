// Shared helpers of the game tests: the keys the headless keyboard reports, and a clean
// player-side world.
#pragma once

#include <cstdint>
#include <initializer_list>

// The keys held from now on, as the next ReadInput will see them (all others up).
void SetHeldKeys(std::initializer_list<uint8_t> keys);

// Trig tables filled, the player reset at (x, y), every process-wide counter of the
// player's side at 0, no keys held.
void ResetPlayerSide(int32_t x, int32_t y);
