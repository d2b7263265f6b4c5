// Hand-made scenery too large to paint as sprites: the game's map and far sky, the title's
// picture and tile, the ending's background. Every shape is placed by a seeded generator,
// so the pictures are the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures.h"

namespace pix {

namespace {

// Ordered-dither thresholds: each of 0 .. 15 occurs once, so a fraction of n/16 lights n pixels in
// each 4 x 4 block.
const int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Drawing shorthand for one palette and one target area. Both are held by reference and must
// outlive the painter.
struct Painter {
    const PaletteDef& pal;
    const Area& area;
    // The result of RampIndex is not checked; c starts at 0 so that it has a defined value even if
    // the call leaves it alone.
    uint8_t C(const char* ramp, int level) const {
        uint8_t c = 0;
        RampIndex(pal, ramp, level, &c);
        return c;
    }
    // A ramp level given as a fraction, dithered between its two neighbours.
    uint8_t Dither(const char* ramp, float level, int x, int y) const {
        int lo = int(std::floor(level));
        float frac = level - float(lo);
        int threshold = BAYER[y & 3][x & 3];
        // Level 3.25 gives 4 > threshold + 0.5, true for thresholds 0 .. 3, so 4 pixels in 16 take
        // level 4 and the rest level 3. A whole level never passes the test and comes out flat.
        return C(ramp, frac * 16.0f > float(threshold) + 0.5f ? lo + 1 : lo);
    }
    void Plot(int x, int y, uint8_t c) const { area.Plot(x, y, c); }
    bool Opaque(int x, int y) const { return area.Opaque(x, y); }
    void Ball(float cx, float cy, float rx, float ry, const char* ramp, int tone = 0,
              bool rim = true) const {
        Shade s;
        s.ramp = ramp;
        s.tone = tone;
        s.rim = rim;
        FillShaded(area, EllipseMask(cx, cy, rx, ry), s);
    }
    void Box(float x, float y, float w, float h, const char* ramp, int tone = 0,
             float radius = 0) const {
        Shade s;
        s.ramp = ramp;
        s.tone = tone;
        FillShaded(area, BoxMask(x, y, w, h, radius), s);
    }
    void Poly(const std::vector<float>& xy, const char* ramp, int tone = 0) const {
        Shade s;
        s.ramp = ramp;
        s.tone = tone;
        FillShaded(area, PolyMask(xy, 0.7f), s);
    }
    void Rect(int x, int y, int w, int h, uint8_t c) const {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Plot(x + i, y + j, c);
    }
};

// Unsigned arithmetic wraps modulo 2^32 by definition, so the same inputs give the same value with
// any compiler. Changing a constant redraws every hill, tree line and rock bed that is built on
// the noise.
uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 374761393u + b * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Keeps the low 16 bits, so the result can be exactly 0 and exactly 1.
float HashUnit(uint32_t seed, int i) { return float(Hash(seed, uint32_t(i)) & 0xFFFF) / 65535.0f; }

// Smooth noise in 0 .. 1 along a line; `period` > 0 makes it repeat.
float Noise(uint32_t seed, float x, int period = 0) {
    // floor rather than a cast: for negative x a cast would round towards zero and push f outside
    // 0 .. 1.
    int i = int(std::floor(x));
    float f = x - float(i);
    int a = i, b = i + 1;
    if (period > 0) {
        // % keeps the sign of a negative number, hence the second step: with period 4, a = -1
        // gives -1, then 3, then 3.
        a = ((a % period) + period) % period;
        b = ((b % period) + period) % period;
    }
    // Smoothstep weight: its slope is 0 at both ends, so neighbouring segments join without a
    // kink.
    float u = f * f * (3.0f - 2.0f * f);
    return HashUnit(seed, a) * (1.0f - u) + HashUnit(seed, b) * u;
}

// Sums octaves of Noise, each at twice the frequency and half the strength of the one before.
// Dividing by the summed strengths (0.5 + 0.25 + 0.125 = 0.875 for three octaves) brings the
// result back to 0 .. 1.
float Fbm(uint32_t seed, float x, int octaves, int period = 0) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += Noise(seed + uint32_t(o) * 101u, x, period) * amp;
        norm += amp;
        x *= 2.0f;
        // The period doubles along with x, so each octave still repeats at the same place on the
        // line; 0 stays 0, meaning no repeat.
        period *= 2;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Smooth noise in 0 .. 1 over the plane.
float Noise2(uint32_t seed, float x, float y) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    // The grid row goes into the seed and the column into the hash index, so each row gets its own
    // sequence of values.
    auto at = [&](int a, int b) { return HashUnit(seed + uint32_t(b) * 7919u, a); };
    float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
    float top = at(ix, iy) * (1 - ux) + at(ix + 1, iy) * ux;
    float bottom = at(ix, iy + 1) * (1 - ux) + at(ix + 1, iy + 1) * ux;
    return top * (1 - uy) + bottom * uy;
}

// A cloud: a cluster of soft balls with a flat bottom.
void Cloud(const Painter& p, float cx, float cy, float size, uint32_t seed, const char* ramp) {
    // A private generator makes the shape depend on the seed and size alone: the same cloud can be
    // drawn again elsewhere, which the ending needs for its wrapped copies.
    Rng rng(seed);
    int puffs = 4 + int(size / 10);
    for (int k = 0; k < puffs; ++k) {
        float ox = (rng.Unit() - 0.5f) * size * 2.2f;
        // Puffs shrink away from the middle: at the greatest offset, 1.1 * size, the factor is 1 -
        // 1.1 / 2.4, about 0.54. This gives the heap its rounded outline.
        float r = size * (0.35f + 0.45f * rng.Unit()) * (1.0f - std::fabs(ox) / (size * 2.4f));
        float oy = -r * 0.4f;
        Mask m = EllipseMask(cx + ox, cy + oy, r * 1.3f, r);
        for (int y = 0; y < m.h; ++y) {
            for (int x = 0; x < m.w; ++x) {
                if (!m.in[size_t(y) * m.w + x]) continue;
                int X = m.x0 + x, Y = m.y0 + y;
                if (Y > cy + size * 0.25f) continue;  // flat underside
                float l = m.light[size_t(y) * m.w + x];
                // The mask's light value is cut into three flat tones instead of being dithered;
                // the band just above the cut underside is then forced to a darker one.
                int level = l > 0.75f ? 14 : l > 0.35f ? 13 : 11;
                if (Y > cy + size * 0.05f) level = 10;
                p.Plot(X, Y, p.C(ramp, level));
            }
        }
    }
}

// ---------------------------------------------------------------- the far sky of the game

int FarSky(const Painter& p, int w, int h) {
    // The painting goes from back to front: sky, halo, sun, clouds, mountains, hills. Each layer
    // overwrites the ones before it, so the order of these blocks matters.
    for (int y = 0; y < h; ++y) {
        float t = float(y) / float(h);
        for (int x = 0; x < w; ++x) p.Plot(x, y, p.Dither("sky", 3.0f + t * 8.5f, x, y));
    }
    // The sun, high on the right, with a halo.
    Mask halo = EllipseMask(500, 70, 46, 46);
    for (int y = 0; y < halo.h; ++y)
        for (int x = 0; x < halo.w; ++x)
            if (halo.in[size_t(y) * halo.w + x]) {
                int X = halo.x0 + x, Y = halo.y0 + y;
                // Distance from the sun's centre as a share of the halo's radius, measured at the
                // pixel's middle. The level runs from 14.5 at the centre to 12 at the rim.
                float d = std::hypot(X + 0.5f - 500.0f, Y + 0.5f - 70.0f) / 46.0f;
                p.Plot(X, Y, p.Dither("sky", 12.0f + (1.0f - d) * 2.5f, X, Y));
            }
    p.Ball(500, 70, 22, 22, "yellow", 3, false);
    // Clouds in two rows.
    Rng rng(7);
    // The clouds are 72 columns apart with up to 30 of jitter. The three or more draws from rng
    // per cloud happen in a fixed order; an extra one would move all the clouds after it.
    for (int k = 0; k < 9; ++k) {
        float cx = 30.0f + k * 72.0f + rng.Unit() * 30.0f;
        float cy = 40.0f + rng.Unit() * 90.0f;
        Cloud(p, cx, cy, 14.0f + rng.Unit() * 16.0f, 100 + k, "grey");
    }
    // Far mountains, lit on their left slopes, with snow on the peaks; nearer hills.
    auto mountain = [](int x) { return 118.0f + 90.0f * Fbm(11, x / 90.0f, 4); };
    for (int x = 0; x < w; ++x) {
        float m = mountain(x);
        float slope = mountain(x + 8) - mountain(x - 8);  // negative: the ground rises
        float hill = 215.0f + 40.0f * Fbm(23, x / 70.0f, 3);
        // Turns the slope into a light offset: a rise of 5 rows over the 16 columns gives +0.6,
        // and 10 or more hits the limit of 1.2. Ground falling to the right gets the same amounts
        // as shade.
        float side = std::min(1.2f, std::max(-1.2f, -slope * 0.12f));
        for (int y = int(m); y < h; ++y) {
            float d = y - m;
            // The slope's light fades out 70 rows below the ridge, while the base level keeps
            // sinking by one for every 45 rows.
            float lv = 6.2f - d / 45.0f + side * std::max(0.0f, 1.0f - d / 70.0f);
            uint8_t c = p.Dither("blue", lv, x, y);
            // Snow reaches further down on higher peaks: a ridge at row 118 gets 21 rows of it,
            // one at row 160 or lower gets none.
            if (d < (160.0f - m) * 0.5f) c = p.C("stone", side < 0 ? 10 : 13);  // snow
            p.Plot(x, y, c);
        }
        // Drawn after the mountain in the same column, so the hill covers its foot.
        for (int y = int(hill); y < h; ++y) {
            float d = y - hill;
            p.Plot(x, y, d < 2 ? p.C("teal", 7) : p.Dither("teal", 5.0f - d / 30.0f, x, y));
        }
    }
    return 1;
}

// ---------------------------------------------------------------- the map of two stages

const int PANO_W = 9600;
// The first stage's meadows end at a river; the canyon of the second stage begins on its far
// bank. The mid-boss holds the view at columns 3901 .. 4540, just before the river.
const int RIVER_L = 4600, RIVER_R = 4790;
// The castle runs from this column to the end of the panorama.
const int CASTLE_AT = 7500;  // the last boss's fortress rises behind the canyon
// Lower than the deepest row GroundTop returns (292), so the water surface lies beneath the level
// of the banks.
const int WATER_TOP = 294;

// Smoothstep from 0 at e0 to 1 at e1, held constant outside; e0 and e1 must differ. With edges 0
// and 120, x = 30 gives t = 0.25 and a result of about 0.16.
float Smooth(float e0, float e1, float x) {
    float t = std::min(1.0f, std::max(0.0f, (x - e0) / (e1 - e0)));
    return t * t * (3.0f - 2.0f * t);
}

// The first ground row of a panorama column, never below row 292. Landmarks, ground, river and
// details all call this function, so they agree on the surface; a change here moves them together.
float GroundTop(int x) {
    float s1 = 272.0f + 14.0f * std::sin(x / 210.0f) + 14.0f * (Fbm(31, x / 120.0f, 3) - 0.5f);
    float s2 = 276.0f + 16.0f * (Fbm(37, x / 60.0f, 4) - 0.5f) + 8.0f * std::sin(x / 97.0f);
    // The two stages' curves do not meet at this column. The jump stays hidden because bank is 1
    // across the whole river, which replaces either curve with the constant 300.
    float s = x < (RIVER_L + RIVER_R) / 2 ? s1 : s2;
    // The banks fall to the water.
    float bank = std::max(Smooth(RIVER_L - 40.0f, RIVER_L, float(x)) *
                              (1.0f - Smooth(RIVER_R, RIVER_R + 40.0f, float(x))),
                          0.0f);
    s = s * (1.0f - bank) + 300.0f * bank;
    // Applied after the blend, so the river bed, aimed at 300, ends up flat at 292.
    return std::min(292.0f, s);
}

// Six columns wider than the river on either side, so the water reaches under the banks' edges.
bool InRiver(int x) { return x >= RIVER_L - 6 && x < RIVER_R + 6; }

void Pine(const Painter& p, float x, float base, float size) {
    p.Box(x - 3, base - size * 0.5f, 6, size * 0.55f, "earth", -1);
    // Tiers go from the bottom up, each overlapping the one below. For size 40 their half widths
    // are 22, 16.8 and 11.6.
    for (int k = 0; k < 3; ++k) {
        float y = base - size * (0.35f + 0.3f * k);
        float w = size * (0.55f - 0.13f * k);
        p.Poly({x - w, y, x, y - size * 0.45f, x + w, y}, "teal", k - 1);
    }
}

void Windmill(const Painter& p, float x, float base) {
    p.Poly({x - 22, base, x - 12, base - 90, x + 12, base - 90, x + 22, base}, "skin", 0);
    p.Poly({x - 16, base - 88, x, base - 110, x + 16, base - 88}, "red", -1);
    p.Box(x - 5, base - 22, 10, 22, "earth", -2, 3);
    p.Box(x - 4, base - 64, 8, 9, "sky", 2, 2);
    // Four sails around the hub.
    const float hx = x, hy = base - 92;
    // Unit vectors (0.8 and 0.6 make length 1), each a quarter turn from the one before, so the
    // sails stand tilted but square to each other.
    const float dirs[4][2] = {{0.8f, -0.6f}, {0.6f, 0.8f}, {-0.8f, 0.6f}, {-0.6f, -0.8f}};
    for (const auto& d : dirs) {
        float ex = hx + d[0] * 46, ey = hy + d[1] * 46;
        // The arm's direction turned by a right angle and scaled to 7: the width of the cloth,
        // which hangs on one side of its arm.
        float nx = -d[1] * 7, ny = d[0] * 7;
        Line(p.area, hx, hy, ex, ey, p.C("earth", 3), 2);
        p.Poly({hx + d[0] * 10, hy + d[1] * 10, ex, ey, ex + nx, ey + ny, hx + d[0] * 10 + nx,
                hy + d[1] * 10 + ny},
               "grey", 2);
    }
    // Comes last to cover the inner ends of the four arms.
    p.Ball(hx, hy, 4, 4, "earth", 0);
}

void Signpost(const Painter& p, float x, float base) {
    p.Box(x - 2, base - 30, 5, 32, "earth", 0);
    p.Poly({x - 18, base - 40, x + 16, base - 40, x + 24, base - 33, x + 16, base - 26, x - 18,
            base - 26},
           "earth", 2);
    Line(p.area, x - 12, base - 35, x + 12, base - 35, p.C("earth", 4), 2);
    Line(p.area, x - 12, base - 31, x + 6, base - 31, p.C("earth", 4), 1);
}

// x is the outer left edge and span the full outer width, with both 22-wide pillars inside it. The
// lintel sticks out 6 columns on either side.
void Arch(const Painter& p, float x, float base, float span, float height) {
    p.Box(x, base - height, 22, height + 4, "stone", 0);
    p.Box(x + span - 22, base - height, 22, height + 4, "stone", 0);
    p.Box(x - 6, base - height - 18, span + 12, 20, "stone", 1, 3);
    for (int k = 0; k < 4; ++k) {
        // Joints lie a quarter of the height apart, starting 16 rows under the lintel line: every
        // 30 rows for a height of 120.
        float yy = base - height + 16 + k * height / 4.0f;
        Line(p.area, x + 2, yy, x + 20, yy, p.C("stone", 3), 1);
        Line(p.area, x + span - 20, yy, x + span - 2, yy, p.C("stone", 3), 1);
    }
}

// Paints down to row 400 without regard to the terrain; the ground is drawn later and hides the
// lower part.
void Castle(const Painter& p, int x0, int x1) {
    // A dark wall with towers; lit windows.
    for (int x = x0; x < x1; ++x) {
        // Over its first 120 columns the wall climbs from row 400 to row 150, so the fortress has
        // a sloping start instead of a sheer edge.
        float rise = Smooth(float(x0), float(x0 + 120), float(x));
        int top = int(400 - rise * 250);
        // Every other block of 12 columns stands 8 rows higher, which makes the battlements.
        bool merlon = (x / 12) % 2 == 0;
        if (merlon) top -= 8;
        for (int y = std::max(0, top); y < 400; ++y) {
            float lv = y - top < 2 ? 5.0f : 2.6f - std::min(1.5f, (y - top) / 120.0f);
            // Brickwork: a dark row closes each course of 24 rows, and upright joints come every
            // 32 columns, moved by 16 from one course to the next so that they never line up
            // between neighbours.
            if ((y - top) % 24 == 23 || ((x + ((y - top) / 24) * 16) % 32 == 0)) lv -= 0.8f;
            p.Plot(x, y, p.Dither("stone", lv, x, y));
        }
    }
    for (int tx = x0 + 90; tx < x1 - 40; tx += 260) {
        float w = 56;
        p.Box(float(tx), 60, w, 340, "stone", -4);
        p.Poly({tx - 8.0f, 64, tx + w / 2, 4, tx + w + 8, 64}, "purple", -2);
        for (int k = 0; k < 3; ++k) {
            p.Box(tx + w / 2 - 5, 92.0f + k * 50, 10, 16, "yellow", 2, 4);
        }
    }
    for (int wx = x0 + 40; wx < x1; wx += 52) {
        // wx / 52 grows by one per step, so one window slot in three is left out.
        if ((wx / 52) % 3 == 0) continue;
        p.Box(float(wx), 190, 8, 12, "orange", 3, 3);
    }
}

void Tree(const Painter& p, float x, float base, float size, uint32_t seed) {
    Rng rng(seed);
    p.Box(x - size * 0.12f, base - size * 1.1f, size * 0.24f, size * 1.15f, "earth", -1);
    for (int k = 0; k < 5; ++k) {
        float ox = (rng.Unit() - 0.5f) * size * 0.9f;
        // Offset upwards from the base: the five crown balls have their centres between 1.2 and
        // 1.8 sizes above the ground, overlapping the top of the trunk.
        float oy = -size * (1.2f + rng.Unit() * 0.6f);
        float r = size * (0.45f + rng.Unit() * 0.2f);
        p.Ball(x + ox, base + oy, r, r * 0.9f, "green", rng.Range(-1, 0));
    }
    // A fixed ball at the upper left, drawn over the random ones to act as the highlight of the
    // crown.
    p.Ball(x - size * 0.1f, base - size * 1.75f, size * 0.5f, size * 0.45f, "green", 1);
}

void House(const Painter& p, float x, float base, uint32_t seed) {
    Rng rng(seed);
    float w = 46 + rng.Range(0, 20), h = 30 + rng.Range(0, 10);
    p.Box(x, base - h, w, h + 4, "skin", 1);
    // Roof.
    p.Poly({x - 6, base - h + 2, x + w * 0.5f, base - h - 26, x + w + 6, base - h + 2},
           rng.Unit() < 0.5f ? "red" : "orange", -1);
    // Door and windows.
    p.Box(x + w * 0.5f - 6, base - 18, 12, 18, "earth", -2, 2);
    p.Box(x + 7, base - h + 8, 10, 9, "sky", 2);
    // Mirrors the left window: 17 minus its width of 10 leaves the same 7 columns to the wall.
    p.Box(x + w - 17, base - h + 8, 10, 9, "sky", 2);
}

void Pillar(const Painter& p, float x, float base, float height, uint32_t seed) {
    Rng rng(seed);
    float w = 18 + rng.Range(0, 10);
    float top = base - height;
    p.Box(x, top, w, height + 4, "stone", -1);
    p.Box(x - 4, top - 8, w + 8, 9, "stone", 0);
    // A broken top: a few chips cut away.
    if (rng.Unit() < 0.6f) {
        // The cut is made by plotting the key colour, the index the panorama is filled with at the
        // start. It starts at the last column of the cap, x + w + 3, and loses a pixel per row:
        // cut = 4 removes 4, 3, 2 and 1.
        uint8_t key = p.pal.key;
        int cut = rng.Range(4, 10);
        for (int j = 0; j < cut; ++j)
            for (int i = 0; i < cut - j; ++i) p.Plot(int(x + w + 3 - i), int(top - 8 + j), key);
    }
    for (int k = 0; k < 3; ++k) {
        float yy = top + 10 + k * height / 3.0f;
        Line(p.area, x + 2, yy, x + w - 2, yy + 1, p.C("stone", 3), 1);
    }
}

void Crystal(const Painter& p, float x, float base, float size, const char* ramp, uint32_t seed) {
    Rng rng(seed);
    for (int k = 0; k < 3; ++k) {
        float ox = (k - 1) * size * 0.35f;
        // The middle spike is always 1.4 sizes tall; the outer two draw a random height between
        // 0.9 and 1.2. The middle one takes no number from the generator.
        float hh = size * (k == 1 ? 1.4f : 0.9f + rng.Unit() * 0.3f);
        float lean = (k - 1) * size * 0.25f;
        float w2 = size * 0.2f;
        // Five corners: left foot, left shoulder at 80% of the height, tip, right shoulder, right
        // foot. lean moves the tip fully and the shoulders by half, so the outer spikes tilt away
        // from the middle.
        p.Poly({x + ox - w2, base, x + ox - w2 + lean * 0.5f, base - hh * 0.8f, x + ox + lean,
                base - hh, x + ox + w2 + lean * 0.5f, base - hh * 0.8f, x + ox + w2, base},
               ramp, 1);
    }
}

// The far layers: the tree line of the first stage, the canyon walls of the second.
void MapFarLayers(const Painter& p) {
    for (int x = 0; x < PANO_W; ++x) {
        // Falls from 1 to 0 between columns 4300 and 4660. It scales the height, so the forest
        // sinks out of view before the river instead of ending in a straight edge.
        float trees = 1.0f - Smooth(RIVER_L - 300.0f, RIVER_L + 60.0f, float(x));
        if (trees > 0) {
            float top = 400.0f - trees * (158.0f + 26.0f * Fbm(51, x / 26.0f, 3));
            for (int y = std::max(0, int(top)); y < 400; ++y) {
                float d = y - top;
                p.Plot(x, y,
                       p.Dither("teal", d < 3 ? 5.0f : 3.8f - std::min(1.6f, d / 60.0f), x, y));
            }
        }
        // The opposite ramp for the canyon: from 0 at column 4670 to full height at 5290.
        float rise = Smooth(RIVER_R - 120.0f, RIVER_R + 500.0f, float(x));
        if (rise > 0) {
            float top = 400.0f - rise * (150.0f + 170.0f * Fbm(41, x / 80.0f, 4));
            float top2 = 400.0f - rise * (95.0f + 90.0f * Fbm(43, x / 45.0f, 3));
            for (int y = std::max(0, int(top)); y < 400; ++y) {
                float d = y - top;
                float lv = d < 3 ? 6.0f : 4.4f - std::min(2.2f, d / 80.0f);
                // Rock strata: two darker rows in every 37, bent by up to 7 rows with a sine of
                // the column. The nearer wall below uses other numbers so that the two patterns do
                // not coincide.
                if (int(y + 7.0f * std::sin(x / 23.0f)) % 37 < 2) lv -= 1.0f;
                p.Plot(x, y, p.Dither("orange", lv, x, y));
            }
            // The nearer, lower wall overwrites the one behind it.
            for (int y = std::max(0, int(top2)); y < 400; ++y) {
                float d = y - top2;
                float lv = d < 2 ? 8.0f : 5.4f - std::min(2.0f, d / 60.0f);
                if (int(y + 5.0f * std::sin(x / 17.0f)) % 29 < 2) lv -= 0.8f;
                p.Plot(x, y, p.Dither("stone", lv, x, y));
            }
        }
    }
}

// Landmarks (a signpost at the start, windmills, ruined arches in the canyon) and the trees,
// houses and ruins scattered clear of them.
void MapLandmarks(const Painter& p) {
    // Keeps scattered objects at least 110 columns from the landmarks' middles. The arches are
    // placed by their left edge, so 5700 with a span of 120 appears here as 5760; move a landmark
    // and this list must follow.
    auto nearLandmark = [](int x) {
        for (int at : {150, 1500, 3300, 5760, 6955})
            if (std::abs(x - at) < 110) return true;
        return false;
    };
    // Bases are set 6 rows into the ground, which MapGround paints over afterwards, so nothing
    // floats where the surface slopes.
    Signpost(p, 150, GroundTop(150) + 6);
    Windmill(p, 1500, GroundTop(1500) + 6);
    Windmill(p, 3300, GroundTop(3300) + 6);
    // The height is taken under the middle of the arch, since both pillars share one base.
    Arch(p, 5700, GroundTop(5760) + 6, 120, 120);
    Arch(p, 6900, GroundTop(6960) + 6, 110, 100);
    // One generator decides kinds and spacing for both stages, so one more draw anywhere shifts
    // everything to its right. Trees, houses, pillars and crystals take their own seed from x, so
    // their inner details can change without moving the rest.
    Rng rng(2026);
    // The first stage: trees, pines, houses and fences on the hills.
    for (int x = 40; x < RIVER_L - 90;) {
        if (nearLandmark(x)) {
            x += 20;
            continue;
        }
        float base = GroundTop(x) + 6;
        int kind = rng.Range(0, 11);
        if (kind < 5) {
            Tree(p, float(x), base, 22.0f + rng.Range(0, 16), uint32_t(x));
            x += 50 + rng.Range(0, 70);
        } else if (kind < 8) {
            Pine(p, float(x), base, 40.0f + rng.Range(0, 24));
            x += 40 + rng.Range(0, 40);
        } else if (kind < 10) {
            House(p, float(x), base, uint32_t(x));
            x += 110 + rng.Range(0, 60);
        } else {
            // Five posts, 12 apart and 5 wide, cover 53 columns; the two rails of 56 stick out a
            // little at both ends.
            for (int k = 0; k < 5; ++k) p.Box(float(x + k * 12), base - 22, 5, 24, "earth", 2);
            p.Box(float(x - 2), base - 18, 56, 4, "earth", 1);
            p.Box(float(x - 2), base - 10, 56, 4, "earth", 1);
            x += 90;
        }
    }
    // The second stage: ruined pillars and crystals.
    for (int x = RIVER_R + 80; x < PANO_W - 20;) {
        if (nearLandmark(x)) {
            x += 20;
            continue;
        }
        float base = GroundTop(x) + 6;
        int kind = rng.Range(0, 9);
        if (kind < 4) {
            Pillar(p, float(x), base, 60.0f + rng.Range(0, 90), uint32_t(x));
            x += 80 + rng.Range(0, 90);
        } else {
            // The kinds left over after the pillars are crystals, and the same draw also picks
            // their colour.
            const char* ramp = kind < 7 ? "cyan" : "pink";
            Crystal(p, float(x), base, 18.0f + rng.Range(0, 18), ramp, uint32_t(x));
            x += 60 + rng.Range(0, 80);
        }
    }
}

// The ground: meadow soil, the river, canyon rock.
void MapGround(const Painter& p) {
    // Fills from the surface to the bottom row, covering the far layers and the sunken feet of the
    // landmarks. It therefore has to run after both.
    for (int x = 0; x < PANO_W; ++x) {
        int top = int(GroundTop(x));
        // The same middle-of-river column at which GroundTop changes curves, so surface and
        // material switch together, and the river is later painted over the seam.
        bool meadow = x < (RIVER_L + RIVER_R) / 2;
        for (int y = top; y < 400; ++y) {
            int d = y - top;
            uint8_t c;
            if (meadow) {
                // The grass is 10 to 15 rows deep, varying smoothly along the columns.
                int edge = 10 + int(5 * Noise(63, x / 5.0f));
                if (d < 2)
                    c = p.C("green", 11);
                else if (d < 5)
                    c = p.C("green", 8);
                else if (d < edge)
                    c = p.Dither("green", 6.4f - d * 0.1f, x, y);
                else if (d < edge + 2)
                    c = p.C("green", 3);
                else {
                    // The soil darkens with depth from level 6 to 3, reaching its limit 120 rows
                    // below the grass.
                    float lv = 6.0f - std::min(3.0f, (d - edge) / 40.0f);
                    if ((y + int(5 * std::sin(x / 31.0f))) % 29 < 2) lv -= 1.2f;
                    c = p.Dither("earth", lv, x, y);
                    // Beds of buried stone, lit along their upper edge.
                    float rock = Noise2(65, x / 22.0f, y / 9.0f);
                    // Stone starts more than 14 rows under the grass. Dividing x by 22 but y by 9
                    // stretches the noise sideways, which turns its peaks into flat beds.
                    if (d > edge + 14 && rock > 0.74f) {
                        // The upper edge is found by testing the pixel above: if that one is under
                        // the threshold, this is the first row of a bed.
                        bool lip = Noise2(65, x / 22.0f, (y - 1) / 9.0f) <= 0.74f;
                        c = lip ? p.C("earth", 8)
                                : p.Dither("earth", 3.6f - (rock - 0.74f) * 5, x, y);
                    }
                }
            } else {
                if (d < 2)
                    c = p.C("stone", 9);
                else if (d < 5)
                    c = p.C("stone", 7);
                else {
                    float lv = 4.6f - std::min(2.6f, d / 45.0f);
                    if ((y + int(6 * std::sin(x / 19.0f))) % 23 < 2) lv -= 1.0f;
                    c = p.Dither("violet", lv, x, y);
                    // Veins work like the stone beds of the meadow, with a larger stretch and a
                    // higher threshold, so they come out wider and rarer.
                    float vein = Noise2(67, x / 30.0f, y / 12.0f);
                    if (d > 12 && vein > 0.78f) {
                        bool lip = Noise2(67, x / 30.0f, (y - 1) / 12.0f) <= 0.78f;
                        c = lip ? p.C("purple", 9) : p.Dither("purple", 3.5f, x, y);
                    }
                }
            }
            p.Plot(x, y, c);
        }
    }
}

// The river between the stages, with a plank bridge.
void MapRiver(const Painter& p) {
    for (int x = RIVER_L - 40; x < RIVER_R + 40; ++x) {
        for (int y = WATER_TOP; y < 400; ++y) {
            if (y < int(GroundTop(x)) + 3 && !InRiver(x)) continue;
            if (!InRiver(x) && y >= int(GroundTop(x))) continue;
            // The water darkens from level 8 at the surface to 3 at 110 rows down.
            float lv = 8.0f - std::min(5.0f, (y - WATER_TOP) / 22.0f);
            int wave = int(3.0f * std::sin(x / 9.0f + y * 0.7f));
            // Glints: on every ninth row, one dash of six columns in three is raised by 3 levels.
            // wave shifts the dashes differently per row so they do not stack into columns.
            if ((y - WATER_TOP) % 9 == 0 && ((x + wave) / 6) % 3 == 0) lv += 3.0f;
            if (y == WATER_TOP) lv = 11.0f;
            p.Plot(x, y, p.Dither("sky", lv, x, y));
        }
    }
    // The bridge follows the water: these piles reach from row 270 to 330, past the surface at
    // 294, and would be flooded if drawn first.
    for (int x = RIVER_L - 60; x < RIVER_R + 60; x += 46) {
        p.Box(float(x), 270, 7, 60, "earth", -1);
    }
    // Planks are separate boxes laid edge to edge, 9 wide at a step of 9, so each is shaded on its
    // own and the deck does not look like one beam.
    for (int x = RIVER_L - 64; x < RIVER_R + 64; x += 9) p.Box(float(x), 276, 9, 7, "earth", 1);
    Line(p.area, RIVER_L - 64.0f, 258.0f, RIVER_R + 64.0f, 258.0f, p.C("earth", 4), 2);
    // Same spacing as the piles; the shift by 1 centres a 5-wide post on a 7-wide pile. The posts
    // span rows 256 to 276, joining the rail to the deck.
    for (int x = RIVER_L - 60; x < RIVER_R + 60; x += 46)
        p.Box(float(x + 1), 256, 5, 20, "earth", 0);
}

// Pebbles, rocks, tufts, flowers and glowing cracks.
void MapDetails(const Painter& p) {
    // A generator of its own, so changes to the landmarks leave the details where they are, and
    // the other way round.
    Rng det(99);
    for (int k = 0; k < 2600; ++k) {
        int x = det.Range(0, PANO_W - 1);
        // Tries near the river or too close to the bottom edge are dropped, not repeated, so fewer
        // than 2600 details appear.
        if (InRiver(x) || (x > RIVER_L - 50 && x < RIVER_R + 50)) continue;
        int top = int(GroundTop(x));
        int y = top + det.Range(16, 110);
        if (y >= 397) continue;
        bool stage1 = x < RIVER_L;
        if (stage1) {
            if (det.Range(0, 12) == 0)
                p.Ball(float(x), float(y), 6.0f + det.Range(0, 4), 4.0f + det.Range(0, 2), "stone",
                       0);
            else
                p.Ball(float(x), float(y), 2.0f + det.Range(0, 3), 1.5f + det.Range(0, 2), "earth",
                       1);
        } else if (det.Range(0, 3) == 0) {
            float len = 6.0f + det.Range(0, 14);
            Line(p.area, float(x), float(y), x + len, y + det.Range(-3, 3), p.C("orange", 9), 1);
        } else if (det.Range(0, 8) == 0) {
            p.Poly({float(x) - 3, float(y) + 4, float(x), float(y) - 6, float(x) + 3, float(y) + 4},
                   "cyan", 1);
        } else {
            p.Ball(float(x), float(y), 2.0f + det.Range(0, 3), 1.5f + det.Range(0, 2), "stone", 0);
        }
    }
    // Grass and flowers belong to the meadow: the loop stops 50 columns short of the river, where
    // the bank begins to fall.
    for (int x = 3; x < RIVER_L - 50; x += 5 + det.Range(0, 9)) {
        int top = int(GroundTop(x));
        if (det.Range(0, 4) == 0) {
            const char* petals = det.Range(0, 1) ? "pink" : "yellow";
            Line(p.area, float(x), float(top), float(x), float(top - 5), p.C("green", 5), 1);
            // Four pixels form the bloom on top of the stem: a bright middle, darker sides and one
            // above.
            p.Plot(x, top - 6, p.C(petals, 11));
            p.Plot(x - 1, top - 6, p.C(petals, 8));
            p.Plot(x + 1, top - 6, p.C(petals, 8));
            p.Plot(x, top - 7, p.C(petals, 9));
        } else {
            p.Plot(x, top - 1, p.C("green", 10));
            p.Plot(x + 1, top - 2, p.C("green", 12));
            p.Plot(x + 2, top - 1, p.C("green", 10));
        }
    }
}

int GameMap(const Painter& target, int sheetW, int sheetH) {
    // The strips need 15 * 400 = 6000 rows of 640 columns. A sheet that is too small fails here
    // with no message of its own.
    if (sheetW != 640 || sheetH < 6000) return 0;
    Canvas pano;
    // Filled with the key colour, so whatever no layer covers stays transparent above the
    // landscape.
    pano.Init(PANO_W, 400, target.pal.key);
    Area pa{&pano, 0, 0, PANO_W, 400, &target.pal};
    // The layers draw through p into the wide panorama; only the final copy goes through target.
    Painter p{target.pal, pa};
    // Back to front, each step covering part of the previous ones. The river must follow the
    // ground it cuts through, and the details need the finished surface.
    MapFarLayers(p);
    Castle(p, CASTLE_AT, PANO_W);
    MapLandmarks(p);
    MapGround(p);
    MapRiver(p);
    MapDetails(p);
    // Cut the panorama into strips: strip k shows columns 640k .. 640k + 639.
    for (int k = 0; k < 15; ++k) {
        // Panorama column 4000, for example, lands in strip 6 at column 160, on sheet rows 2400 ..
        // 2799. Key pixels are passed on like any others.
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) target.Plot(x, 400 * k + y, pano.Get(640 * k + x, y));
    }
    return 1;
}

// ---------------------------------------------------------------- the title scene

int TitleSky(const Painter& p, int w, int h) {
    for (int y = 0; y < h; ++y) {
        float t = float(y) / float(h);
        for (int x = 0; x < w; ++x) p.Plot(x, y, p.Dither("dusk", 1.0f + t * 9.0f, x, y));
    }
    Rng rng(5);
    for (int k = 0; k < 110; ++k) {
        int x = rng.Range(0, w - 1), y = rng.Range(0, 230);
        p.Plot(x, y, p.C("grey", 10 + rng.Range(0, 4)));
        // Every ninth star gets four dimmer neighbours and looks like a small cross. At the border
        // a neighbour can lie one pixel outside the picture; area.Plot has to deal with that.
        if (k % 9 == 0) {
            p.Plot(x - 1, y, p.C("grey", 9));
            p.Plot(x + 1, y, p.C("grey", 9));
            p.Plot(x, y - 1, p.C("grey", 9));
            p.Plot(x, y + 1, p.C("grey", 9));
        }
    }
    // A big moon on the right, clear of the logo.
    Mask halo = EllipseMask(520, 130, 80, 80);
    for (int y = 0; y < halo.h; ++y)
        for (int x = 0; x < halo.w; ++x)
            if (halo.in[size_t(y) * halo.w + x]) {
                int X = halo.x0 + x, Y = halo.y0 + y;
                float d = std::hypot(X + 0.5f - 520.0f, Y + 0.5f - 130.0f) / 80.0f;
                // The inner 70% (56 pixels) is skipped because the moon's disc, with a radius of
                // 58, covers it.
                if (d > 0.7f) p.Plot(X, Y, p.Dither("dusk", 4.0f + (1.0f - d) * 8.0f, X, Y));
            }
    p.Ball(520, 130, 58, 58, "yellow", 2, false);
    // Three craters in the moon's own ramp at a lower tone, drawn without a rim so that they merge
    // into the disc.
    p.Ball(498, 112, 11, 9, "yellow", 0, false);
    p.Ball(548, 152, 15, 12, "yellow", 0, false);
    p.Ball(540, 100, 6, 5, "yellow", 0, false);
    for (int k = 0; k < 6; ++k)
        Cloud(p, 40.0f + k * 115.0f, 236.0f + (k % 2) * 26.0f, 20, 300 + k, "dusk");
    for (int x = 0; x < w; ++x) {
        float far = 300.0f + 30.0f * std::sin(x / 80.0f) + 20.0f * Fbm(71, x / 50.0f, 3);
        for (int y = int(far); y < h; ++y)
            p.Plot(x, y, p.Dither("violet", 5.0f - (y - far) / 60.0f, x, y));
    }
    return 1;
}

// Paints from the ridge downwards and leaves the pixels above it untouched.
int TitleGround(const Painter& p, int w, int h) {
    for (int x = 0; x < w; ++x) {
        float near = 372.0f + 22.0f * std::sin(x / 130.0f + 1.0f) + 10.0f * Fbm(73, x / 30.0f, 3);
        for (int y = int(near); y < h; ++y) {
            int d = y - int(near);
            p.Plot(x, y, d < 2 ? p.C("teal", 8) : p.Dither("teal", 5.5f - d / 50.0f, x, y));
        }
    }
    Rng rng(17);
    for (int k = 0; k < 60; ++k) {
        int x = rng.Range(0, w - 1);
        // Must stay the same formula as in the loop above, or the grass tufts will float over the
        // ridge or sink into it.
        float near = 372.0f + 22.0f * std::sin(x / 130.0f + 1.0f) + 10.0f * Fbm(73, x / 30.0f, 3);
        int y = int(near) - 1;
        p.Plot(x, y, p.C("teal", 9));
        p.Plot(x + 1, y - 1, p.C("teal", 10));
        p.Plot(x + 2, y, p.C("teal", 9));
    }
    return 1;
}

int TitleTile(const Painter& p, int w, int h) {
    // 80 x 80 cells repeat exactly 8 x 6 times, so the tile wraps in both directions.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int cx = x % 80, cy = y % 80;
            // Checkerboard of 80-pixel cells; the odd ones are lighter and carry the diamond.
            bool odd = ((x / 80) + (y / 80)) % 2 == 1;
            // Stripes along the diagonal, 3 wide in every 40. Since 40 divides both 640 and 480,
            // they continue across the tile's edges.
            int diag = (x + y) % 40;
            float lv = odd ? 3.0f : 2.2f;
            if (diag < 3) lv += 0.8f;
            int dx = std::abs(cx - 40), dy = std::abs(cy - 40);
            // dx + dy is the distance in steps from the cell's middle, so equal values form a
            // diamond: bright inside 8, a dimmer border up to 14.
            if (dx + dy < 14 && odd) lv = dx + dy < 8 ? 6.0f : 4.5f;
            p.Plot(x, y, p.Dither("violet", lv, x, y));
        }
    }
    return 1;
}

// ---------------------------------------------------------------- the ending

int EndBackground(const Painter& p, int w, int h) {
    // Everything here repeats every 640 columns: the picture scrolls and wraps.
    for (int y = 0; y < h; ++y) {
        float t = float(y) / float(h);
        for (int x = 0; x < w; ++x) p.Plot(x, y, p.Dither("dusk", 2.0f + t * 10.0f, x, y));
    }
    p.Ball(470, 300, 50, 50, "orange", 3, false);
    for (int k = 0; k < 7; ++k) {
        // Integer division gives 0, 91, 182, 274 and so on, an almost even spread over the 640
        // columns. Each cloud is drawn three times with the same seed, so a part cut off at one
        // edge reappears at the other.
        float cx = float(k * 640 / 7 + 40);
        for (int wrap = -1; wrap <= 1; ++wrap)
            Cloud(p, cx + wrap * 640.0f, 80.0f + (k % 3) * 60.0f, 16.0f + (k % 2) * 8, 500 + k,
                  "pink");
    }
    for (int x = 0; x < w; ++x) {
        // One full turn per 640 columns. The factors on fx must stay whole numbers: then each sine
        // ends where it began, and the hills show no step at the seam.
        float fx = float(x) * 6.2831853f / 640.0f;
        float far = 340.0f + 25.0f * std::sin(fx * 3) + 15.0f * std::sin(fx * 7 + 1.0f);
        float near = 410.0f + 18.0f * std::sin(fx * 2 + 2.0f) + 9.0f * std::sin(fx * 11);
        for (int y = int(far); y < h; ++y)
            p.Plot(x, y, p.Dither("purple", 4.0f - (y - far) / 70.0f, x, y));
        for (int y = int(near); y < h; ++y) {
            int d = y - int(near);
            p.Plot(x, y, d < 2 ? p.C("violet", 6) : p.Dither("violet", 3.0f - d / 40.0f, x, y));
        }
    }
    // Dark pines along the near hills; each is drawn at x - 640 and x + 640 too, so the
    // picture still wraps.
    for (int k = 0; k < 9; ++k) {
        // Spacing of 71 with an offset from a remainder, which looks irregular without a
        // generator: k = 1 gives 71 + 14 = 85.
        float tx = float(k * 71 + (k * 37) % 23);
        float fx = tx * 6.2831853f / 640.0f;
        // The near hill's curve, set 2 rows deeper (412 against 410) so that the trunks start
        // inside the hill. The two have to be changed together.
        float base = 412.0f + 18.0f * std::sin(fx * 2 + 2.0f) + 9.0f * std::sin(fx * 11);
        float size = 26.0f + float((k * 13) % 17);
        for (int wrap = -1; wrap <= 1; ++wrap) {
            float x = tx + wrap * 640.0f;
            for (int t = 0; t < 3; ++t) {
                float y = base - size * (0.2f + 0.32f * t);
                float hw = size * (0.42f - 0.1f * t);
                Mask m = PolyMask({x - hw, y, x, y - size * 0.5f, x + hw, y}, 0.0f);
                // One flat colour without shading, so the trees read as silhouettes against the
                // dusk.
                FillFlat(p.area, m, p.C("violet", 2));
            }
            FillFlat(p.area, BoxMask(x - 2, base - size * 0.25f, 4, size * 0.3f, 0),
                     p.C("violet", 1));
        }
    }
    return 1;
}

int NightSky(const Painter& p, int w, int h) {
    for (int y = 0; y < h; ++y) {
        float t = float(y) / float(h);
        for (int x = 0; x < w; ++x) p.Plot(x, y, p.Dither("blue", 0.5f + t * 4.0f, x, y));
    }
    Rng rng(77);
    for (int k = 0; k < 160; ++k) {
        int x = rng.Range(0, w - 1), y = rng.Range(0, h - 1);
        // Stars with k divisible by 3 are yellow, the other two thirds grey.
        p.Plot(x, y, p.C(k % 3 ? "grey" : "yellow", 9 + rng.Range(0, 5)));
    }
    return 1;
}

// Touches only the pixels from the ridge down, so it can be laid over a sky already painted in the
// same area.
int NightHills(const Painter& p, int w, int h) {
    for (int x = 0; x < w; ++x) {
        float hill = 400.0f + 20.0f * std::sin(x / 70.0f) + 10.0f * Fbm(81, x / 40.0f, 3);
        for (int y = int(hill); y < h; ++y) {
            int d = y - int(hill);
            p.Plot(x, y, d < 2 ? p.C("teal", 6) : p.Dither("teal", 3.5f - d / 40.0f, x, y));
        }
    }
    return 1;
}

}  // namespace

// Maps the scenery name of a script line to its painter, which gets the area's size as w and h.
// Returns 1 on success; an unknown name is reported and returns 0.
int DrawScenery(World& world, const std::string& name, const Area& area,
                const std::map<std::string, std::string>& args) {
    (void)args;
    Painter p{world.pal, area};
    int w = area.Width(), h = area.Height();
    if (name == "farsky") return FarSky(p, w, h);
    if (name == "gamemap") return GameMap(p, w, h);
    if (name == "title_sky") return TitleSky(p, w, h);
    if (name == "title_ground") return TitleGround(p, w, h);
    if (name == "title_tile") return TitleTile(p, w, h);
    if (name == "end_background") return EndBackground(p, w, h);
    if (name == "night_sky") return NightSky(p, w, h);
    if (name == "night_hills") return NightHills(p, w, h);
    std::fprintf(stderr, "assetgen: no scenery named %s\n", name.c_str());
    return 0;
}

}  // namespace pix
