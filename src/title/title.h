// The title scene: menu, option pages, high-score page.
#pragma once

#include <cstdint>

#include "world/settings.h"

int32_t TitleInit();
int32_t TitleFrame();
void TitleRelease();
void TitleRestore();
