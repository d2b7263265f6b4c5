// The title scene: menu, option pages, high-score page, and the settings the player picks
// there, which live in memory for the whole run.
#pragma once

#include <cstdint>

int32_t TitleInit();
int32_t TitleFrame();
void TitleRelease();
void TitleRestore();

// Music and effect volumes chosen on the volume page, in hundredths of a decibel (0 until
// the player changes them). The game applies the music one to its path.
extern int32_t g_musicVolumeSetting;
extern int32_t g_effectVolumeSetting;
// Nonzero: the game draws its popup effects.
extern int8_t g_popupsOn;
