// Colours as eyes with a colour-vision deficiency see them, and how far apart two colours
// look. The simulation is Machado, Oliveira and Fernandes (2009) at full severity, applied
// to linear RGB; distances are CIE 1976 L*a*b* (D65 white).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vision {

enum Vision { NORMAL = 0, PROTANOPIA, DEUTERANOPIA, TRITANOPIA, VISIONS };

inline const char* VisionName(int v) {
    static const char* const names[VISIONS] = {"normal", "protanopia", "deuteranopia",
                                               "tritanopia"};
    return v >= 0 && v < VISIONS ? names[v] : "?";
}

// Rows of the matrix that takes a linear RGB colour to the one the eye sees.
inline const double (&Matrix(int v))[3][3] {
    static const double m[VISIONS][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0.152286, 1.052583, -0.204868},
         {0.114503, 0.786281, 0.099216},
         {-0.003882, -0.048116, 1.051998}},
        {{0.367322, 0.860646, -0.227968},
         {0.280085, 0.672501, 0.047413},
         {-0.011820, 0.042940, 0.968881}},
        {{1.255528, -0.076749, -0.178779},
         {-0.078411, 0.930809, 0.147602},
         {0.004733, 0.691367, 0.303900}},
    };
    return m[v >= 0 && v < VISIONS ? v : NORMAL];
}

inline double ToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double ToEncoded(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

struct Linear {
    double r = 0, g = 0, b = 0;
};

// A byte colour in linear RGB, as seen with vision v (clipped to the display's gamut).
inline Linear Seen(uint8_t r, uint8_t g, uint8_t b, int v) {
    const double in[3] = {ToLinear(r / 255.0), ToLinear(g / 255.0), ToLinear(b / 255.0)};
    const double(&m)[3][3] = Matrix(v);
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    return {out[0], out[1], out[2]};
}

inline uint8_t ToByte(double linear) {
    return uint8_t(std::lround(std::clamp(ToEncoded(linear), 0.0, 1.0) * 255.0));
}

// Relative luminance of a linear colour.
inline double Luminance(const Linear& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

struct Lab {
    double l = 0, a = 0, b = 0;
};

inline Lab ToLab(const Linear& c) {
    const double x = (0.4124 * c.r + 0.3576 * c.g + 0.1805 * c.b) / 0.95047;
    const double y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    const double z = (0.0193 * c.r + 0.1192 * c.g + 0.9505 * c.b) / 1.08883;
    auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

inline double DeltaE(const Lab& p, const Lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

}  // namespace vision
