// Shared by the headless backend's files: the mix callback of the open audio "device".
#pragma once

#include <cstdint>

extern void (*g_headlessMix)(int16_t* out, int32_t frames);  // null while closed
