/*
 * Draws indexed pixel art: colours are one-byte palette indices throughout, and pixels reach the
 * target through Area::Plot. Two text loaders fill a PaletteDef and a Font. The shape functions
 * turn geometry into a Mask, which holds coverage and a light value per pixel, and the fill
 * functions then pick palette entries for it. Shading and text find their colours by ramp name
 * through RampIndex, so the palette has to be loaded before anything is drawn with them. Drawing
 * order matters too, because rims and outlines depend on which pixels are already opaque.
 */
#include "pixel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pix {

namespace {

// Light from the top left, a little in front.
const float LX = -0.557f, LY = -0.658f, LZ = 0.506f;

// Takes nx, ny as the sideways part of a surface normal and derives the part facing the viewer, so
// that the normal has length 1. The result is its dot product with the light: a flat spot (0, 0)
// gives 0.506, and a normal pointing at the light gives about 1. From length 1 outwards z stays 0,
// which keeps the square root off negative numbers.
float LightOf(float nx, float ny) {
    float d2 = nx * nx + ny * ny;
    float z = d2 < 1.0f ? std::sqrt(1.0f - d2) : 0.0f;
    return nx * LX + ny * LY + z * LZ;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

// Returns 1 on success. An unreadable file leaves *out untouched, but a later error leaves it
// partly filled, so callers must not use it after a 0.
int LoadPalette(const std::string& path, PaletteDef* out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "assetgen: cannot read %s\n", path.c_str());
        return 0;
    }
    *out = PaletteDef();
    std::string line;
    int lineNo = 0;
    bool haveKey = false;
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        // Returns 0 so that a caller can report and leave in one statement.
        auto bad = [&](const char* why) {
            std::fprintf(stderr, "assetgen: %s:%d: %s\n", path.c_str(), lineNo, why);
            return 0;
        };
        // Words 0 and 1 are the keyword and the name; the rest must be numbers. The digit and
        // length tests come before stoi, so neither this call nor the later ones can throw.
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i].empty() || w[i].find_first_not_of("0123456789") != std::string::npos ||
                w[i].size() > 3 || std::stoi(w[i]) > 255)
                return bad("expected a number from 0 to 255");
        }
        if ((w[0] == "key" || w[0] == "color") && w.size() == 5) {
            if (out->count >= 256) return bad("more than 256 colours");
            // The count is at most 255 here, so the index fits a byte. A repeated name points to
            // the newer entry while the older one keeps its slot, and a second key line replaces
            // the first.
            uint8_t index = uint8_t(out->count++);
            out->colors[index] = {uint8_t(std::stoi(w[2])), uint8_t(std::stoi(w[3])),
                                  uint8_t(std::stoi(w[4]))};
            out->named[w[1]] = index;
            if (w[0] == "key") {
                out->key = index;
                haveKey = true;
            }
        } else if (w[0] == "ramp" && w.size() == 12) {
            int steps = std::stoi(w[2]);
            // At least two steps are needed because the blend below divides by steps - 1.
            if (steps < 2 || out->count + steps > 256) return bad("ramp does not fit");
            int c[9];
            for (int i = 0; i < 9; ++i) c[i] = std::stoi(w[3 + i]);
            out->ramps[w[1]] = {out->count, steps};
            for (int i = 0; i < steps; ++i) {
                // Blends through three colours, with the middle one at t = 0.5. With 5 steps, i =
                // 1 gives t = 0.25 and u = 0.5, halfway from the first to the middle; i = 2 gives
                // u = 0 in the second half, the middle itself. An even number of steps passes the
                // middle without hitting it.
                float t = float(i) / float(steps - 1);
                const int* a = t < 0.5f ? c : c + 3;
                const int* b = t < 0.5f ? c + 3 : c + 6;
                float u = t < 0.5f ? t * 2.0f : (t - 0.5f) * 2.0f;
                BmpColor col;
                col.red = uint8_t(std::lround(a[0] + (b[0] - a[0]) * u));
                col.green = uint8_t(std::lround(a[1] + (b[1] - a[1]) * u));
                col.blue = uint8_t(std::lround(a[2] + (b[2] - a[2]) * u));
                out->colors[out->count++] = col;
            }
        } else {
            return bad("expected: key|color NAME R G B, or ramp NAME STEPS R G B R G B R G B");
        }
    }
    if (!haveKey) {
        std::fprintf(stderr, "assetgen: %s: no key colour\n", path.c_str());
        return 0;
    }
    // Unused entries repeat black, so that they never win a nearest-colour search.
    for (int i = out->count; i < 256; ++i) out->colors[i] = {0, 0, 0};
    return 1;
}

// Clamps the level instead of failing: on a ramp with first 10 and 16 steps, level 20 gives 25 and
// level -3 gives 10. Only an unknown ramp returns 0, and *out is then unchanged.
int RampIndex(const PaletteDef& pal, const std::string& ramp, int level, uint8_t* out) {
    auto it = pal.ramps.find(ramp);
    if (it == pal.ramps.end()) return 0;
    level = std::max(0, std::min(it->second.steps - 1, level));
    *out = uint8_t(it->second.first + level);
    return 1;
}

// Accepts "ramp:level", a colour name or a bare ramp name. A colour name wins over a ramp of the
// same name, and a bare ramp means its middle step, such as first + 2 for 5 steps.
int ParseColor(const PaletteDef& pal, const std::string& token, uint8_t* out) {
    size_t colon = token.find(':');
    if (colon != std::string::npos) {
        // A token with a colon is never looked up as a plain name. atoi turns a level that is not
        // a number into 0, the start of the ramp.
        return RampIndex(pal, token.substr(0, colon), std::atoi(token.c_str() + colon + 1), out);
    }
    auto named = pal.named.find(token);
    if (named != pal.named.end()) {
        *out = named->second;
        return 1;
    }
    auto it = pal.ramps.find(token);
    if (it == pal.ramps.end()) return 0;
    *out = uint8_t(it->second.first + it->second.steps / 2);
    return 1;
}

// Compares weighted squared distances, green counting most: an error of 10 costs 400 in green, 300
// in blue and 200 in red. The key colour is skipped, ties keep the lower index, and -1 means there
// was no other colour.
int NearestColor(const PaletteDef& pal, int r, int g, int b) {
    int best = -1;
    long bestD = 0;
    for (int i = 0; i < pal.count; ++i) {
        if (i == pal.key) continue;
        long dr = pal.colors[i].red - r, dg = pal.colors[i].green - g, db = pal.colors[i].blue - b;
        long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

Mask EllipseMask(float cx, float cy, float rx, float ry) {
    Mask m;
    // The box has a spare pixel on each side. For cx = 8 and rx = 3 it runs from 4 up to but not
    // including 12.
    int x0 = int(std::floor(cx - rx)) - 1, y0 = int(std::floor(cy - ry)) - 1;
    int x1 = int(std::ceil(cx + rx)) + 1, y1 = int(std::ceil(cy + ry)) + 1;
    m.Init(x0, y0, x1 - x0, y1 - y0);
    // Leaves before the divisions by the radii below.
    if (rx <= 0 || ry <= 0) return m;
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            // Tests the pixel's centre, scaled so that the ellipse becomes the unit circle. The
            // same pair then serves as the normal, which lights the shape like a dome.
            float nx = (x0 + x + 0.5f - cx) / rx, ny = (y0 + y + 0.5f - cy) / ry;
            if (nx * nx + ny * ny <= 1.0f) {
                m.in[size_t(y) * m.w + x] = 1;
                m.light[size_t(y) * m.w + x] = LightOf(nx, ny);
            }
        }
    }
    return m;
}

Mask BoxMask(float bx, float by, float bw, float bh, float radius) {
    Mask m;
    int x0 = int(std::floor(bx)), y0 = int(std::floor(by));
    m.Init(x0, y0, int(std::ceil(bx + bw)) - x0, int(std::ceil(by + bh)) - y0);
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            float px = x0 + x + 0.5f, py = y0 + y + 0.5f;
            if (px < bx || py < by || px > bx + bw || py > by + bh) continue;
            // Rounded corners.
            float cx = std::min(std::max(px, bx + radius), bx + bw - radius);
            float cy = std::min(std::max(py, by + radius), by + bh - radius);
            float ddx = px - cx, ddy = py - cy;
            if (radius > 0 && ddx * ddx + ddy * ddy > radius * radius) continue;
            float u = (px - bx) / bw * 2.0f - 1.0f, v = (py - by) / bh * 2.0f - 1.0f;
            // The fourth power with its sign kept makes a flat face with bevelled edges: u = 0.5
            // tilts the normal by only 0.05, u = 0.9 by about 0.52, and the edge itself by 0.8.
            float nx = u * u * u * std::fabs(u) * 0.8f, ny = v * v * v * std::fabs(v) * 0.8f;
            m.in[size_t(y) * m.w + x] = 1;
            m.light[size_t(y) * m.w + x] = LightOf(nx, ny);
        }
    }
    return m;
}

// Takes x, y pairs and closes the outline from the last point to the first. Fewer than three
// points return a mask that was never given a size. The bulge scales the tilt towards the edges; 0
// lights the whole shape evenly at 0.506.
Mask PolyMask(const std::vector<float>& xy, float bulge) {
    Mask m;
    size_t n = xy.size() / 2;
    if (n < 3) return m;
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (size_t i = 0; i < n; ++i) {
        minX = std::min(minX, xy[2 * i]);
        maxX = std::max(maxX, xy[2 * i]);
        minY = std::min(minY, xy[2 * i + 1]);
        maxY = std::max(maxY, xy[2 * i + 1]);
    }
    int x0 = int(std::floor(minX)), y0 = int(std::floor(minY));
    m.Init(x0, y0, int(std::ceil(maxX)) - x0 + 1, int(std::ceil(maxY)) - y0 + 1);
    // A minimum of 1 keeps the divisions for u and v away from zero.
    float bw = std::max(1.0f, maxX - minX), bh = std::max(1.0f, maxY - minY);
    for (int y = 0; y < m.h; ++y) {
        float py = y0 + y + 0.5f;
        for (int x = 0; x < m.w; ++x) {
            float px = x0 + x + 0.5f;
            bool inside = false;
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                // Even-odd rule: each edge crossed to the right of the pixel's centre flips the
                // state. The first test skips level edges, so yj - yi is not zero, and counts a
                // corner shared by two edges consistently.
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) {
                    inside = !inside;
                }
            }
            if (!inside) continue;
            float u = (px - minX) / bw * 2.0f - 1.0f, v = (py - minY) / bh * 2.0f - 1.0f;
            m.in[size_t(y) * m.w + x] = 1;
            m.light[size_t(y) * m.w + x] = LightOf(u * bulge, v * bulge);
        }
    }
    return m;
}

// Ignores the mask's light values; covered pixels get the one colour.
void FillFlat(const Area& a, const Mask& m, uint8_t color) {
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            if (m.in[size_t(y) * m.w + x]) a.Plot(m.x0 + x, m.y0 + y, color);
        }
    }
}

// Looks up its five colours before plotting, so an unknown ramp returns 0 with nothing drawn. The
// tone shifts all five levels and RampIndex clamps them: on a ramp of 8 steps with tone 0 they
// become 2, 4, 7, 7, 7.
int FillShaded(const Area& a, const Mask& m, const Shade& s) {
    uint8_t levels[5];
    const int base[5] = {2, 4, 7, 10, 13};  // rim, shadow, body, light, highlight
    for (int i = 0; i < 5; ++i) {
        if (!RampIndex(*a.pal, s.ramp, base[i] + s.tone, &levels[i])) return 0;
    }
    std::vector<uint8_t> out(m.in.size(), 0);
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            size_t i = size_t(y) * m.w + x;
            if (!m.in[i]) continue;
            int X = m.x0 + x, Y = m.y0 + y;
            bool rim = false;
            if (s.rim) {
                const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& d : nb) {
                    int qx = X + d[0], qy = Y + d[1];
                    // A rim appears only where the neighbour lies outside this shape but is
                    // already opaque, that is, where the shape overlaps earlier drawing. Shapes
                    // therefore have to be drawn back to front, and an edge against empty
                    // background gets no rim.
                    if (!m.Has(qx, qy) && a.Opaque(qx, qy)) rim = true;
                }
            }
            float l = m.light[i];
            // A surface facing the viewer has light 0.506 and so lands in band 2, the body colour.
            // Three bands fold the highlight into the light colour; two keep only shadow and body.
            int band = l < 0.15f ? 1 : l < 0.6f ? 2 : l < 0.88f ? 3 : 4;
            if (s.bands == 3 && band == 4) band = 3;
            if (s.bands == 2) band = band <= 1 ? 1 : 2;
            out[i] = rim ? levels[0] : levels[band];
        }
    }
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            size_t i = size_t(y) * m.w + x;
            if (m.in[i]) a.Plot(m.x0 + x, m.y0 + y, out[i]);
        }
    }
    return 1;
}

void Line(const Area& a, float x0, float y0, float x1, float y1, uint8_t color, int thick) {
    float dx = x1 - x0, dy = y1 - y0;
    // Two samples per pixel of the longer axis move at most half a pixel each, so the line has no
    // gaps. The minimum of 1 lets a line of zero length draw its point without dividing by zero.
    int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))) * 2;
    if (steps < 1) steps = 1;
    // Even widths put the extra pixel right and down: thick 2 covers offsets 0 to 1, thick 3
    // covers -1 to 1, thick 4 covers -1 to 2.
    int lo = -(thick - 1) / 2, hi = thick / 2;
    for (int i = 0; i <= steps; ++i) {
        float t = float(i) / float(steps);
        int px = int(std::floor(x0 + dx * t)), py = int(std::floor(y0 + dy * t));
        for (int oy = lo; oy <= hi; ++oy)
            for (int ox = lo; ox <= hi; ++ox) a.Plot(px + ox, py + oy, color);
    }
}

void Outline(const Area& a, uint8_t color, bool diagonal) {
    // Pixels are collected first and plotted after the scan. Plotting at once would make new
    // outline pixels count as neighbours, and the outline would spread across the empty area.
    std::vector<std::pair<int, int>> add;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.Opaque(x, y)) continue;
            bool near = a.Opaque(x + 1, y) || a.Opaque(x - 1, y) || a.Opaque(x, y + 1) ||
                        a.Opaque(x, y - 1);
            if (!near && diagonal) {
                near = a.Opaque(x + 1, y + 1) || a.Opaque(x - 1, y - 1) || a.Opaque(x + 1, y - 1) ||
                       a.Opaque(x - 1, y + 1);
            }
            if (near) add.push_back({x, y});
        }
    }
    for (auto& p : add) a.Plot(p.first, p.second, color);
}

void FlipHorizontal(const Area& a) {
    for (int y = 0; y < a.Height(); ++y) {
        // Stops at half the width so that no pair is swapped back. With width 5, columns 0 and 4
        // and columns 1 and 3 trade places, and column 2 stays.
        for (int x = 0; x < a.Width() / 2; ++x) {
            int o = a.Width() - 1 - x;
            uint8_t l = a.Get(x, y), r = a.Get(o, y);
            a.Plot(x, y, r);
            a.Plot(o, y, l);
        }
    }
}

// Does not reset *out, so glyphs already there stay unless the file defines them again.
int LoadFont(const std::string& path, Font* out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "assetgen: cannot read %s\n", path.c_str());
        return 0;
    }
    std::string line;
    Font::Glyph* cur = nullptr;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // With a carriage return left on, "end" would not match and rows would count one column
        // too wide.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Accepted only between glyphs; inside one, such a line is a pixel row.
        if (line.rfind("height ", 0) == 0 && !cur) {
            out->height = std::atoi(line.c_str() + 7);
            if (out->height < 1 || out->height > 32) {
                std::fprintf(stderr, "assetgen: %s:%d: bad height\n", path.c_str(), lineNo);
                return 0;
            }
            continue;
        }
        if (line.rfind("glyph ", 0) == 0) {
            std::string name = line.substr(6);
            // The two spelled-out names stand for the space and '#'; otherwise the first character
            // of the name is the one defined.
            char c = name == "space" ? ' ' : name == "hash" ? '#' : name[0];
            cur = &out->glyphs[c];
            *cur = Font::Glyph();
            continue;
        }
        if (line == "end") {
            // TextMask reads one row for each r below font.height without checking, so a differing
            // row count is refused here.
            if (cur && int(cur->rows.size()) != out->height) {
                std::fprintf(stderr, "assetgen: %s:%d: a glyph needs %d rows\n", path.c_str(),
                             lineNo, out->height);
                return 0;
            }
            cur = nullptr;
            continue;
        }
        if (!cur) continue;  // comments between glyphs
        // Rows may differ in length; the longest sets the width, and TextMask treats the rest of a
        // shorter row as blank.
        cur->width = std::max(cur->width, int(line.size()));
        cur->rows.push_back(line);
    }
    return 1;
}

namespace {

// The glyph pixels of a text at the style's scale, without outline.
void TextMask(const Font& font, const std::string& text, const TextStyle& st,
              std::vector<uint8_t>* mask, int* w, int* h) {
    const int sx = st.scaleX > 0 ? st.scaleX : st.scale, sy = st.scale;
    int width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto it = font.glyphs.find(text[i]);
        // A character without a glyph leaves a gap 3 columns wide.
        int gw = it == font.glyphs.end() ? 3 : it->second.width;
        width += gw * sx;
        // Spacing goes between glyphs only: two glyphs 5 wide with spacing 1 at scale 2 measure (5
        // + 1 + 5) * 2 = 22.
        if (i + 1 < text.size()) width += st.spacing * sx;
    }
    *w = width;
    *h = font.height * sy;
    mask->assign(size_t(*w) * size_t(*h), 0);
    int x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto it = font.glyphs.find(text[i]);
        int gw = it == font.glyphs.end() ? 3 : it->second.width;
        if (it != font.glyphs.end()) {
            const Font::Glyph& g = it->second;
            for (int r = 0; r < font.height; ++r) {
                for (int c = 0; c < int(g.rows[r].size()); ++c) {
                    if (g.rows[r][c] != '#') continue;
                    // Each '#' becomes a block of sx by sy mask pixels.
                    for (int yy = 0; yy < sy; ++yy)
                        for (int xx = 0; xx < sx; ++xx)
                            (*mask)[size_t(r * sy + yy) * *w + x + c * sx + xx] = 1;
                }
            }
        }
        x += (gw + st.spacing) * sx;
    }
}

}  // namespace

// Gives the box that DrawText covers from its x, y: the outline counts on both sides, the shadow
// once. A mask 22 wide with outline 1 and shadow 1 measures 25.
void MeasureText(const Font& font, const std::string& text, const TextStyle& st, int* w, int* h) {
    std::vector<uint8_t> mask;
    TextMask(font, text, st, &mask, w, h);
    *w += 2 * st.outline + st.shadow;
    *h += 2 * st.outline + st.shadow;
}

// The x, y given is the top left of the whole box, so the letters start st.outline further in. An
// unknown ramp returns 0 before anything is plotted.
int DrawText(const Area& a, const Font& font, int x, int y, const std::string& text,
             const TextStyle& st) {
    std::vector<uint8_t> mask;
    int w, h;
    TextMask(font, text, st, &mask, &w, &h);
    uint8_t shades[4];
    const int levels[4] = {13, 11, 9, 6};
    for (int i = 0; i < 4; ++i) {
        // The lower two bands come from ramp2 if it is set, one level up: 10 and 7 instead of 9
        // and 6.
        const std::string& ramp = i >= 2 && !st.ramp2.empty() ? st.ramp2 : st.ramp;
        if (!RampIndex(*a.pal, ramp, i >= 2 && !st.ramp2.empty() ? levels[i] + 1 : levels[i],
                       &shades[i]))
            return 0;
    }
    auto at = [&](int mx, int my) {
        // Places outside the mask count as empty, which lets the loops below look past its edges.
        return mx >= 0 && my >= 0 && mx < w && my < h && mask[size_t(my) * w + mx];
    };
    int o = st.outline;
    // Shadow and outline: the glyphs grown by the outline, the shadow shifted down-right.
    for (int pass = 0; pass < 2; ++pass) {
        int shift = pass == 0 ? st.shadow : 0;
        if (pass == 0 && shift == 0) continue;
        for (int my = -o; my < h + o; ++my) {
            for (int mx = -o; mx < w + o; ++mx) {
                bool near = false;
                for (int oy = -o; oy <= o && !near; ++oy)
                    for (int ox = -o; ox <= o && !near; ++ox) near = at(mx + ox, my + oy);
                if (near) a.Plot(x + o + mx + shift, y + o + my + shift, st.ink);
            }
        }
    }
    for (int my = 0; my < h; ++my) {
        float t = (float(my) + 0.5f) / float(h);
        // Splits the text's height into four shades, top to bottom; a mask 8 rows high gets two
        // rows of each.
        int band = t < 0.3f ? 0 : t < 0.55f ? 1 : t < 0.8f ? 2 : 3;
        for (int mx = 0; mx < w; ++mx) {
            if (!at(mx, my)) continue;
            int b = band;
            // A glint on the upper edge of each stroke.
            if (band > 0 && !at(mx, my - 1)) b = band - 1;
            a.Plot(x + o + mx, y + o + my, shades[b]);
        }
    }
    return 1;
}

}  // namespace pix
