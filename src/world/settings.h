// The settings the player picks on the title's pages; they live in memory for the whole run
// and the game reads them.
#pragma once

#include <cstdint>

// Music and effect volumes chosen on the volume page, in hundredths of a decibel (0 until
// the player changes them). The game applies the music one to its path.
extern int32_t g_musicVolumeSetting;
extern int32_t g_effectVolumeSetting;
// Nonzero: the game draws its popup effects.
extern int8_t g_popupsOn;
