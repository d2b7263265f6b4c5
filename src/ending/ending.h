// The ending scene: credits over a scrolling picture, the final picture, back to the title.
#pragma once

#include <cstdint>

int32_t EndingInit();
int32_t EndingFrame();
void EndingRelease();
void EndingRestore();
