/*
 * Defines the player's chosen settings, zero at start through static storage.
 */
#include "world/settings.h"

int32_t g_musicVolumeSetting;
int32_t g_effectVolumeSetting;
int8_t g_popupsOn;
