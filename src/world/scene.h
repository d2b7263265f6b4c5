// The running scene. A scene's frame sets it when it hands over to the next one.
#pragma once

#include <cstdint>

#include "platform/scene_id.h"

extern int32_t g_scene;
