// Seeded random keys for soak runs: a random set of the game's keys held for a random number
// of frames. It never asks the title to quit, so a run lasts as long as it is told to.
#pragma once

#include <cstdint>

struct RandomInput {
    uint64_t state = 0;
    uint32_t framesLeft = 0;  // of the current hold
    uint8_t held = 0;         // RANDOM_KEY_* bits
};

void StartRandomInput(RandomInput* input, uint64_t seed);
// The keys of the next frame, chosen from the game's state after the frame just run.
void NextRandomKeys(RandomInput* input, uint8_t keys[256]);
