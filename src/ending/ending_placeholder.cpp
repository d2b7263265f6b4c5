// Temporary: an empty ending scene until the real one lands.
#include "ending/ending.h"

int32_t EndingInit() { return 1; }
int32_t EndingFrame() { return 1; }
void EndingRelease() {}
void EndingRestore() {}
