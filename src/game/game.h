// The game scene's lifecycle and frame.
#pragma once

#include <cstdint>

int32_t GameInit();
int32_t GameFrame();
void GameRelease();
void GameRestore();
