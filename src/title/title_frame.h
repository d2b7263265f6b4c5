// The title frame: keys, settings, the running transition and the menu actions.
#pragma once

#include <cstdint>

// Hundredths of a decibel for a volume level: 211 is full, 1 is -33.6 dB, 0 is silence.
int32_t VolumeFromLevel(int32_t level);
