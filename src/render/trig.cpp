// The degree tables and the shared movement step.
#include "render/trig.h"

#include <cmath>

float g_sinTable[360];
float g_cosTable[360];

void FillTrigTables() {
    for (int32_t i = 0; i < 360; i++) {
        // The product and the library call stay in double; only the result is narrowed.
        const double rad = i * DEG_TO_RAD;
        g_sinTable[i] = static_cast<float>(std::sin(rad));
        g_cosTable[i] = static_cast<float>(std::cos(rad));
    }
}

void MoveByAngle(float* x, float* y, int32_t angle, int32_t speed) {
    // Angles can come from data files; one out of range still reads inside the tables.
    if (angle < 0 || angle >= 360) angle = (angle % 360 + 360) % 360;
    const float s = static_cast<float>(speed);
    *x += s * g_cosTable[angle];
    *y += s * g_sinTable[angle];
}
