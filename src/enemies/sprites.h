// The enemy sprite atlas and the drawing loop.
#pragma once

#include <cstdint>

#include "platform/display.h"

// Fills rc for the slot's kind and frame and returns the kind's sheet; null (rc untouched)
// when the kind or frame has no sprite.
Surface* GetEnemySprite(Rect* rc, int32_t slot);
void DrawEnemies();
