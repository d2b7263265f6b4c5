// Pixel-art toolkit of the picture generator: the scene palette built from named colour
// ramps, an 8-bit canvas, shaded shapes lit from the top left, outlines and the pixel font.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace pix {

// A palette made of ramps: "red:0" is the darkest red, "red:14" the brightest.
struct PaletteDef {
    BmpColor colors[256] = {};
    int count = 0;
    uint8_t key = 0;  // the transparent index of keyed sheets
    struct Ramp {
        int first;
        int steps;
    };
    std::map<std::string, Ramp> ramps;
    std::map<std::string, uint8_t> named;  // single colours: "key", "ink", ...
};

// Reads the palette source; returns 1 or prints the fault and returns 0.
int LoadPalette(const std::string& path, PaletteDef* out);
// Resolves "ramp:level", a ramp name (its middle), or a single colour's name.
int ParseColor(const PaletteDef& pal, const std::string& token, uint8_t* out);
int RampIndex(const PaletteDef& pal, const std::string& ramp, int level, uint8_t* out);
int NearestColor(const PaletteDef& pal, int r, int g, int b);

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    void Init(int w, int h, uint8_t fill) {
        width = w;
        height = h;
        px.assign(size_t(w) * size_t(h), fill);
    }
    uint8_t Get(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
    void Set(int x, int y, uint8_t v) { px[size_t(y) * size_t(width) + size_t(x)] = v; }
};

// A drawing area: a rectangle of a canvas that nothing drawn may leave.
struct Area {
    Canvas* canvas;
    int left, top, right, bottom;  // right and bottom exclusive
    const PaletteDef* pal;
    float dx = 0, dy = 0;  // translation of macro replays
    bool Inside(int x, int y) const {
        return x >= 0 && y >= 0 && x < right - left && y < bottom - top;
    }
    bool Opaque(int x, int y) const {
        return Inside(x, y) && canvas->Get(left + x, top + y) != pal->key;
    }
    uint8_t Get(int x, int y) const { return canvas->Get(left + x, top + y); }
    void Plot(int x, int y, uint8_t v) const {
        if (Inside(x, y)) canvas->Set(left + x, top + y, v);
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Shading: light comes from the top left. A shaded shape picks four levels of its ramp
// (shadow, body, light, highlight), shifted by `tone`, and a dark rim where it overlaps
// something already drawn.
struct Shade {
    std::string ramp;
    int tone = 0;
    bool rim = true;
    int bands = 4;  // 2 .. 4 levels used
};

// A membership mask of a shape over the area, with a light value per pixel in -1 .. 1.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> light;  // NaN-free; `in` tells membership
    std::vector<uint8_t> in;
    void Init(int ax, int ay, int aw, int ah) {
        x0 = ax;
        y0 = ay;
        w = aw > 0 ? aw : 0;
        h = ah > 0 ? ah : 0;
        light.assign(size_t(w) * size_t(h), 0.0f);
        in.assign(size_t(w) * size_t(h), 0);
    }
    bool Has(int x, int y) const {
        x -= x0;
        y -= y0;
        return x >= 0 && y >= 0 && x < w && y < h && in[size_t(y) * w + x];
    }
};

Mask EllipseMask(float cx, float cy, float rx, float ry);
Mask BoxMask(float x, float y, float w, float h, float radius);
Mask PolyMask(const std::vector<float>& xy, float bulge);
// Fills the mask: flat with one colour, or shaded from a ramp.
void FillFlat(const Area& a, const Mask& m, uint8_t color);
int FillShaded(const Area& a, const Mask& m, const Shade& s);
void Line(const Area& a, float x0, float y0, float x1, float y1, uint8_t color, int thick);
// A dark outline around everything drawn in the area (4- or 8-neighbour), kept inside it.
void Outline(const Area& a, uint8_t color, bool diagonal);
void FlipHorizontal(const Area& a);

// The pixel font: glyphs 7 rows high, of their own widths.
struct Font {
    struct Glyph {
        int width = 0;
        std::vector<std::string> rows;  // '#' set
    };
    std::map<char, Glyph> glyphs;
    int height = 7;
};
int LoadFont(const std::string& path, Font* out);

struct TextStyle {
    std::string ramp = "yellow";
    std::string ramp2;  // when set, the lower half of the glyphs takes this ramp
    int scale = 2;
    int scaleX = 0;   // glyph pixel width when it differs from the height (0: same)
    int outline = 1;  // thickness of the dark outline
    int shadow = 0;   // depth of the drop shadow to the lower right
    int spacing = 1;  // extra columns between glyphs, in font pixels
    uint8_t ink = 0;
};
// Width and height in pixels of a text drawn with the style (outline and shadow included).
void MeasureText(const Font& font, const std::string& text, const TextStyle& st, int* w, int* h);
int DrawText(const Area& a, const Font& font, int x, int y, const std::string& text,
             const TextStyle& st);

// A small deterministic generator for scattered details.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }
    float Unit() { return float(Next() & 0xFFFF) / 65535.0f; }
};

}  // namespace pix
