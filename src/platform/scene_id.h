// Which scene is running: input reads the joystick's confirm button only where a menu is.
#pragma once

#include <cstdint>

enum SceneId : int32_t {
    SCENE_TITLE = 0,
    SCENE_GAME = 1,
    SCENE_ENDING = 2,
};
