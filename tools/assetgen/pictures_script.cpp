// The sprite script interpreter: reads a sheet's drawing script and paints its rectangles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pictures.h"

namespace pix {

namespace {

// Carries its own file and line number so that a statement kept for later, such as a line of a
// macro body, still reports the place where it was written when it fails.
struct ScriptLine {
    std::string file;
    int number;
    std::string text;
};

// One script line split into words. The line `text 4 2 gold "GAME OVER" scale=3` gives five
// entries in pos, the last being GAME OVER, and opt holds scale as "3". When a key is repeated,
// the last value wins.
struct Args {
    std::vector<std::string> pos;  // positional words; quoted strings without quotes
    std::map<std::string, std::string> opt;
    bool Has(const char* k) const { return opt.count(k) != 0; }
    // The default applies only when the key is absent. A value that does not start with a number,
    // or an empty one as in `tone=`, makes std::stof throw, and RunBody turns that into a "bad
    // number" failure. Callers that want a whole number cast the result, so tone=1.9 becomes 1.
    float Num(const char* k, float d) const {
        auto it = opt.find(k);
        return it == opt.end() ? d : std::stof(it->second);
    }
    std::string Str(const char* k, const std::string& d) const {
        auto it = opt.find(k);
        return it == opt.end() ? d : it->second;
    }
};

Args Split(const std::string& text) {
    Args a;
    size_t i = 0;
    while (i < text.size()) {
        // The cast to an unsigned type matters: std::isspace has undefined behaviour for a
        // negative char, which a non-ASCII byte can be.
        if (std::isspace(uint8_t(text[i]))) {
            ++i;
            continue;
        }
        // A quote is special only where a word begins, so an option value such as ink="a b" is not
        // kept together. A missing closing quote takes the rest of the line.
        if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) end = text.size();
            a.pos.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(uint8_t(text[end]))) ++end;
        std::string w = text.substr(i, end - i);
        size_t eq = w.find('=');
        // Requiring eq > 0 keeps a word that starts with '=' positional, so `legend = red` can
        // give the character '=' a colour.
        if (eq != std::string::npos && eq > 0) {
            a.opt[w.substr(0, eq)] = w.substr(eq + 1);
        } else if (w == "norim" || w == "diag" || w == "flip" || w == "on" || w == "dither") {
            // These bare words are flags, stored as options so that they may stand anywhere on the
            // line without shifting the positional count the commands check. To use one of them as
            // a positional word, put it in quotes.
            a.opt[w] = "1";
        } else {
            a.pos.push_back(w);
        }
        i = end;
    }
    return a;
}

// Cuts at the first '#' outside quotes. A '#' meant as data has to be quoted, as in `legend "#"
// red`. Grid rows do not pass through here when they are drawn, so '#' works there as an ordinary
// legend character.
std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == '#' && !quoted) return s.substr(0, i);
    }
    return s;
}

int ReadLines(const std::string& path, std::vector<ScriptLine>* out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "assetgen: cannot read %s\n", path.c_str());
        return 0;
    }
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        // std::getline leaves the carriage return of a CRLF file in place, and in a grid row it
        // would be looked up as a legend character.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        out->push_back({path, n, text});
    }
    return 1;
}

// Runs a script in two layers. RunTop handles the statements outside a drawing area and collects
// the lines of each sprite, area or define; RunBody then executes the lines of an area against the
// canvas. Statements run strictly in order, so legends and macros must come before the area that
// uses them. The int results mean 1 for done and 0 for a failure already printed, and callers pass
// a 0 up without printing again. The first failure stops the script, but pixels painted before it
// stay on the canvas.
class Interpreter {
public:
    // Nothing is copied or owned: the world, the sheet and the canvas must outlive the
    // interpreter, and the canvas must not be null.
    Interpreter(World& world, const SheetDef& sheet, Canvas* canvas)
        : world_(world), sheet_(sheet), canvas_(canvas) {}

    // Also serves `include`. The included lines run on the same object, so the legends and macros
    // they set remain in force for the rest of the including file.
    int RunFile(const std::string& path) {
        std::vector<ScriptLine> lines;
        if (!ReadLines(path, &lines)) return 0;
        return RunTop(lines);
    }

private:
    World& world_;
    const SheetDef& sheet_;
    Canvas* canvas_;
    // Holds colour tokens as written, not palette indexes. They are resolved when a grid is drawn,
    // so an unknown colour is reported at the grid row that uses it rather than at the legend
    // line.
    std::map<char, std::string> legend_;
    // Changed only by `define`, which RunTop alone handles. No body can alter the map while it
    // runs, which lets `use` execute a macro through a reference to its stored lines.
    std::map<std::string, std::vector<ScriptLine>> macros_;
    // Counts the `use` commands currently running inside one another.
    int depth_ = 0;

    // Returns 0 so that a caller can report and give up in one statement.
    int Fail(const ScriptLine& l, const std::string& why) {
        std::fprintf(stderr, "assetgen: %s:%d: %s\n", l.file.c_str(), l.number, why.c_str());
        return 0;
    }

    int Color(const ScriptLine& l, const std::string& token, uint8_t* out) {
        if (!ParseColor(world_.pal, token, out)) return Fail(l, "unknown colour " + token);
        return 1;
    }

    int RunTop(const std::vector<ScriptLine>& lines) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const ScriptLine& l = lines[i];
            Args a = Split(StripComment(l.text));
            // Blank lines and lines holding only a comment yield no words.
            if (a.pos.empty()) continue;
            const std::string& cmd = a.pos[0];
            // A statement with the right name but the wrong number of words matches none of these
            // tests and ends up as an unknown statement below.
            if (cmd == "legend" && a.pos.size() == 3 && a.pos[1].size() == 1) {
                legend_[a.pos[1][0]] = a.pos[2];
            } else if (cmd == "include" && a.pos.size() == 2) {
                if (!RunFile(world_.contentDir + "/pictures/" + a.pos[1])) return 0;
            } else if (cmd == "define" && a.pos.size() == 2) {
                // The body is stored unparsed and nothing in it is checked until a `use` runs it.
                // A grid in it therefore takes the legend in force at that moment, not the one at
                // the definition. The first enddef closes the body, so definitions cannot nest,
                // and defining a name again replaces the earlier macro.
                std::vector<ScriptLine> body;
                size_t j = i + 1;
                for (; j < lines.size(); ++j) {
                    Args b = Split(StripComment(lines[j].text));
                    if (!b.pos.empty() && b.pos[0] == "enddef") break;
                    body.push_back(lines[j]);
                }
                if (j == lines.size()) return Fail(l, "define without enddef");
                macros_[a.pos[1]] = body;
                // Leaves i on the enddef line, and the loop's own increment then steps past it.
                i = j;
            } else if (cmd == "sprite" || cmd == "area") {
                Area area{canvas_, 0, 0, 0, 0, &world_.pal};
                if (cmd == "sprite") {
                    if (a.pos.size() != 2) return Fail(l, "sprite NAME");
                    const RectDef* r = FindRect(world_, sheet_.file, a.pos[1]);
                    if (!r) return Fail(l, "no rectangle " + a.pos[1] + " on " + sheet_.file);
                    area.left = r->left;
                    area.top = r->top;
                    area.right = r->right;
                    area.bottom = r->bottom;
                } else {
                    if (a.pos.size() != 5) return Fail(l, "area LEFT TOP RIGHT BOTTOM");
                    area.left = std::stoi(a.pos[1]);
                    area.top = std::stoi(a.pos[2]);
                    area.right = std::stoi(a.pos[3]);
                    area.bottom = std::stoi(a.pos[4]);
                }
                // Clips the area to the canvas. On a canvas 64 wide, an area from 50 to 80 is cut
                // to 50 to 64, and commands that centre or fit their drawing then work with the
                // clipped width of 14.
                area.left = std::max(0, area.left);
                area.top = std::max(0, area.top);
                area.right = std::min(canvas_->width, area.right);
                area.bottom = std::min(canvas_->height, area.bottom);
                std::vector<ScriptLine> body;
                size_t j = i + 1;
                // While inside a grid, a row that happens to read "end" is picture data and must
                // not close the area. A flag is enough because grids do not nest.
                int nest = 0;
                for (; j < lines.size(); ++j) {
                    Args b = Split(StripComment(lines[j].text));
                    if (!b.pos.empty() && b.pos[0] == "grid") nest = 1;
                    if (!b.pos.empty() && b.pos[0] == "endgrid") nest = 0;
                    if (!nest && !b.pos.empty() && b.pos[0] == "end") break;
                    body.push_back(lines[j]);
                }
                if (j == lines.size()) return Fail(l, cmd + " without end");
                if (!RunBody(area, body)) return 0;
                i = j;
            } else {
                return Fail(l, "unknown statement " + cmd);
            }
        }
        return 1;
    }

    // Turns a position word into an area coordinate by adding the offset of the macros being run.
    // With offsets of 10 and 5 from two nested `use` commands, the word "3" gives 18. Sizes and
    // radii are read with plain std::stof because an offset must not change them.
    float X(const Area& a, const std::string& s) { return std::stof(s) + a.dx; }
    float Y(const Area& a, const std::string& s) { return std::stof(s) + a.dy; }

    // Does not check the ramp name; the drawing call finds out whether it exists, and Shaded
    // reports it.
    Shade ShadeOf(const Args& a, const std::string& ramp) {
        Shade s;
        s.ramp = ramp;
        s.tone = int(a.Num("tone", 0));
        s.rim = !a.Has("norim");
        s.bands = int(a.Num("bands", 4));
        return s;
    }

    // Any font name other than "digits" gives the normal font. Checking, measuring and drawing of
    // a text all choose their font here, so they agree on it.
    const Font& FontOf(const Args& a) const {
        return a.Str("font", "") == "digits" ? world_.digits : world_.font;
    }

    // Every character of a text must have a glyph; a blank would go unnoticed.
    int CheckGlyphs(const ScriptLine& l, const Args& a, const std::string& text) {
        const Font& font = FontOf(a);
        for (char c : text) {
            if (c != ' ' && !font.glyphs.count(c))
                return Fail(l, std::string("the font has no glyph for '") + c + "'");
        }
        return 1;
    }

    // Gathers the options shared by all the text commands. `textfit` replaces the scale with the
    // one it finds, and both `textfit` and `vtext` choose their own outline width unless the
    // script gives one.
    TextStyle StyleOf(const Args& a, const std::string& ramp) {
        TextStyle st;
        st.ramp = ramp;
        st.scale = int(a.Num("scale", 2));
        st.scaleX = int(a.Num("sx", 0));
        st.ramp2 = a.Str("ramp2", "");
        st.outline = int(a.Num("outline", 1));
        st.shadow = int(a.Num("shadow", 0));
        st.spacing = int(a.Num("spacing", 1));
        uint8_t ink = 0;
        ParseColor(world_.pal, a.Str("ink", "ink"), &ink);
        st.ink = ink;
        return st;
    }

    int Shaded(const ScriptLine& l, const Area& area, const Mask& m, const Args& a,
               const std::string& ramp) {
        if (!FillShaded(area, m, ShadeOf(a, ramp))) return Fail(l, "unknown ramp " + ramp);
        return 1;
    }

    // A grid of legend characters, one pixel (or scale x scale) each, up to its endgrid line.
    int RunGrid(Area& area, const std::vector<ScriptLine>& body, size_t* at, const Args& a) {
        const ScriptLine& l = body[*at];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        const size_t i = *at;
        if (n != 3) return Fail(l, "grid X Y");
        int gx = int(X(area, p[1])), gy = int(Y(area, p[2]));
        int scale = int(a.Num("scale", 1));
        size_t j = i + 1;
        int row = 0;
        for (; j < body.size(); ++j) {
            const std::string& line = body[j].text;
            // Rows are read raw, with no comment stripping, so endgrid must stand alone on its
            // line; with a trailing comment it would count as a row.
            if (Split(line).pos.size() == 1 && Split(line).pos[0] == "endgrid") break;
            // A row starts after its '|', so rows can be indented.
            size_t bar = line.find('|');
            const std::string t = bar == std::string::npos ? line : line.substr(bar + 1);
            for (size_t c = 0; c < t.size(); ++c) {
                char ch = t[c];
                // Spaces and dots leave the pixel below as it was, but they still take up a
                // column, so a legend entry for '.' has no effect.
                if (ch == ' ' || ch == '.') continue;
                auto it = legend_.find(ch);
                if (it == legend_.end()) return Fail(body[j], std::string("no legend for ") + ch);
                uint8_t col;
                if (!Color(body[j], it->second, &col)) return 0;
                // Each character becomes a block of scale x scale pixels. At scale 2, the third
                // character (c = 2) of the second row (row = 1) covers gx+4 to gx+5 and gy+2 to
                // gy+3.
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                        area.Plot(gx + int(c) * scale + sx, gy + row * scale + sy, col);
            }
            // An empty line counts as a row as well, leaving a gap one row high.
            ++row;
        }
        if (j == body.size()) return Fail(l, "grid without endgrid");
        *at = j;
        return 1;
    }

    // Shapes: shaded and flat balls, boxes, polygons, discs, rectangles, rings, lines, glows.
    // 1 when done, 0 on a failure (said), -1 when the command is none of these.
    int RunShape(Area& area, const ScriptLine& l, const Args& a) {
        const std::string& cmd = a.pos[0];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        if (cmd == "ball" && n == 6) {
            Mask m = EllipseMask(X(area, p[1]), Y(area, p[2]), std::stof(p[3]), std::stof(p[4]));
            if (!Shaded(l, area, m, a, p[5])) return 0;
        } else if (cmd == "box" && n == 6) {
            Mask m = BoxMask(X(area, p[1]), Y(area, p[2]), std::stof(p[3]), std::stof(p[4]),
                             a.Num("r", 0));
            if (!Shaded(l, area, m, a, p[5])) return 0;
        } else if ((cmd == "poly" || cmd == "fpoly") && n >= 8 && n % 2 == 0) {
            std::vector<float> xy;
            for (size_t k = 2; k + 1 < n; k += 2) {
                xy.push_back(X(area, p[k]));
                xy.push_back(Y(area, p[k + 1]));
            }
            Mask m = PolyMask(xy, a.Num("bulge", 0.7f));
            if (cmd == "poly") {
                if (!Shaded(l, area, m, a, p[1])) return 0;
            } else {
                uint8_t c;
                if (!Color(l, p[1], &c)) return 0;
                FillFlat(area, m, c);
            }
        } else if (cmd == "disc" && n == 6) {
            uint8_t c;
            if (!Color(l, p[5], &c)) return 0;
            FillFlat(area,
                     EllipseMask(X(area, p[1]), Y(area, p[2]), std::stof(p[3]), std::stof(p[4])),
                     c);
        } else if (cmd == "rect" && n == 6) {
            uint8_t c;
            if (!Color(l, p[5], &c)) return 0;
            FillFlat(area,
                     BoxMask(X(area, p[1]), Y(area, p[2]), std::stof(p[3]), std::stof(p[4]),
                             a.Num("r", 0)),
                     c);
        } else if (cmd == "ring" && n == 7) {
            uint8_t c;
            if (!Color(l, p[6], &c)) return 0;
            float cx = X(area, p[1]), cy = Y(area, p[2]);
            float rx = std::stof(p[3]), ry = std::stof(p[4]), t = std::stof(p[5]);
            Mask outer = EllipseMask(cx, cy, rx, ry);
            // Taking the thickness off both radii gives the hole: a 10 by 6 ring with t = 3 has a
            // 7 by 3 ellipse cut out. The two masks have different origins, so the loop indexes
            // the outer one directly and asks the inner one by area coordinates.
            Mask inner = EllipseMask(cx, cy, rx - t, ry - t);
            for (int y = 0; y < outer.h; ++y)
                for (int x = 0; x < outer.w; ++x)
                    if (outer.in[size_t(y) * outer.w + x] && !inner.Has(outer.x0 + x, outer.y0 + y))
                        area.Plot(outer.x0 + x, outer.y0 + y, c);
        } else if (cmd == "line" && n == 6) {
            uint8_t c;
            if (!Color(l, p[5], &c)) return 0;
            Line(area, X(area, p[1]), Y(area, p[2]), X(area, p[3]), Y(area, p[4]), c,
                 int(a.Num("w", 1)));
        } else if (cmd == "glow" && n == 6) {
            // Concentric bands from bright at the centre to dark at the edge.
            float cx = X(area, p[1]), cy = Y(area, p[2]);
            float rx = std::stof(p[3]), ry = std::stof(p[4]);
            int lo = int(a.Num("lo", 2)), hi = int(a.Num("hi", 14));
            int bands = int(a.Num("bands", 5));
            Mask m = EllipseMask(cx, cy, rx, ry);
            for (int y = 0; y < m.h; ++y) {
                for (int x = 0; x < m.w; ++x) {
                    if (!m.in[size_t(y) * m.w + x]) continue;
                    // Half a pixel is added to measure from the pixel's centre. Dividing by the
                    // radii makes d 0 at the middle and 1 on the rim, whatever the shape of the
                    // ellipse.
                    float nx = (m.x0 + x + 0.5f - cx) / rx, ny = (m.y0 + y + 0.5f - cy) / ry;
                    float d = std::sqrt(nx * nx + ny * ny);
                    // With the defaults (5 bands, 14 down to 2), d = 0.5 gives band 2 and level 14
                    // - 12 * 2 / 4 = 8. The cap keeps d = 1 in the last band, at level 2. With
                    // bands=1 the divisor stays 1 and the whole glow has level hi.
                    int band = std::min(bands - 1, int(d * bands));
                    int level = hi - (hi - lo) * band / std::max(1, bands - 1);
                    uint8_t c;
                    if (!RampIndex(world_.pal, p[5], level, &c))
                        return Fail(l, "unknown ramp " + p[5]);
                    area.Plot(m.x0 + x, m.y0 + y, c);
                }
            }
        } else {
            return -1;
        }
        return 1;
    }

    // Many small pieces at once: puffs, stars, sparkles.
    // 1 when done, 0 on a failure (said), -1 when the command is none of these.
    int RunSprinkles(Area& area, const ScriptLine& l, const Args& a) {
        const std::string& cmd = a.pos[0];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        if (cmd == "puffs" && n == 9) {
            // A seeded cluster of glowing puffs around a centre: fire and smoke.
            Rng rng(uint32_t(std::stoul(p[1])));
            int count = std::stoi(p[2]);
            float cx = X(area, p[3]), cy = Y(area, p[4]), spread = std::stof(p[5]);
            float rmin = std::stof(p[6]), rmax = std::stof(p[7]);
            int lo = int(a.Num("lo", 2)), hi = int(a.Num("hi", 14));
            int bands = int(a.Num("bands", 4));
            for (int k = 0; k < count; ++k) {
                // The square root spreads the puffs evenly over the disc instead of crowding its
                // middle: half the radius holds only a quarter of the area, so a draw of 0.25 must
                // land at half the spread. The order of the draws (angle, distance, radius) is
                // part of the result, and an extra draw would move every later puff.
                float ang = rng.Unit() * 6.2831853f, dist = std::sqrt(rng.Unit()) * spread;
                float r = rmin + (rmax - rmin) * rng.Unit();
                float px = cx + std::cos(ang) * dist, py = cy + std::sin(ang) * dist;
                Mask m = EllipseMask(px, py, r, r);
                for (int y = 0; y < m.h; ++y) {
                    for (int x = 0; x < m.w; ++x) {
                        if (!m.in[size_t(y) * m.w + x]) continue;
                        int X0 = m.x0 + x, Y0 = m.y0 + y;
                        float d = std::hypot(X0 + 0.5f - px, Y0 + 0.5f - py) / r;
                        // Light from the top left: the upper side of a puff is brighter.
                        float lit = ((px - X0) + (py - Y0)) / (2.0f * r);
                        // With r = 10 and 4 bands, a pixel 5 left of and 5 above the centre has d
                        // = 0.64 and lit = 0.5, giving band 1 and level 10 by default. Its mirror
                        // at the lower right has d = 0.78 and lit = -0.5, which passes the end and
                        // is capped to band 3, level 2. The lower bound of 0 is needed because the
                        // light can push the sum below zero.
                        int band = std::min(bands - 1, std::max(0, int((d - lit * 0.5f) * bands)));
                        int level = hi - (hi - lo) * band / std::max(1, bands - 1);
                        uint8_t c;
                        if (!RampIndex(world_.pal, p[8], level, &c))
                            return Fail(l, "unknown ramp " + p[8]);
                        // Never darken what an earlier, brighter puff laid down.
                        uint8_t old = area.Inside(X0, Y0) ? area.Get(X0, Y0) : world_.pal.key;
                        // Brightness is compared by palette index, which works only between nearby
                        // entries of a ramp. An old 40 survives a new 36, but an old 60 is painted
                        // over because the gap of 24 is too wide. Band 0 is painted regardless, so
                        // each puff keeps its bright core.
                        if (old != world_.pal.key && old > c && old - c < 15 && band > 0) continue;
                        area.Plot(X0, Y0, c);
                    }
                }
            }
        } else if ((cmd == "star" || cmd == "sstar") && n == 8) {
            float cx = X(area, p[1]), cy = Y(area, p[2]);
            float r1 = std::stof(p[3]), r2 = std::stof(p[4]);
            int points = std::stoi(p[5]);
            float rot = std::stof(p[6]) * 3.14159265f / 180.0f;
            std::vector<float> xy;
            // The corners alternate between r1 and r2, so 5 points make 10 corners, 36 degrees
            // apart. Subtracting a quarter turn puts the first r1 corner straight up, since y
            // grows downwards; a positive rotation then turns the star clockwise.
            for (int k = 0; k < points * 2; ++k) {
                float r = k % 2 == 0 ? r1 : r2;
                float ang = rot + 3.14159265f * float(k) / float(points) - 1.5707963f;
                xy.push_back(cx + r * std::cos(ang));
                xy.push_back(cy + r * std::sin(ang));
            }
            Mask m = PolyMask(xy, 0.8f);
            if (cmd == "sstar") {
                if (!Shaded(l, area, m, a, p[7])) return 0;
            } else {
                uint8_t c;
                if (!Color(l, p[7], &c)) return 0;
                FillFlat(area, m, c);
            }
        } else if (cmd == "sparkle" && n == 5) {
            uint8_t c;
            if (!Color(l, p[4], &c)) return 0;
            int cx = int(X(area, p[1])), cy = int(Y(area, p[2])), r = std::stoi(p[3]);
            // Draws a plus sign: r = 2 gives arms of two pixels around the centre, nine pixels in
            // all, and r = 0 gives a single dot.
            for (int k = -r; k <= r; ++k) {
                area.Plot(cx + k, cy, c);
                area.Plot(cx, cy + k, c);
            }
        } else {
            return -1;
        }
        return 1;
    }

    // Whole areas: scattered dots, fills, gradients.
    // 1 when done, 0 on a failure (said), -1 when the command is none of these.
    int RunFills(Area& area, const ScriptLine& l, const Args& a) {
        const std::string& cmd = a.pos[0];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        if (cmd == "scatter" && n == 8) {
            Rng rng(uint32_t(std::stoul(p[1])));
            int count = std::stoi(p[2]);
            uint8_t c;
            if (!Color(l, p[3], &c)) return 0;
            int sx = int(X(area, p[4])), sy = int(Y(area, p[5]));
            int sw = std::stoi(p[6]), sh = std::stoi(p[7]);
            int size = int(a.Num("size", 1));
            bool onlyOpaque = a.Has("on");
            for (int k = 0; k < count; ++k) {
                // Taking off the dot size keeps the dot inside the region: with sw = 10 and size =
                // 3, it starts at most 7 in and ends at 9. A region smaller than the dot starts it
                // at the region's corner, and it overhangs.
                int x = sx + rng.Range(0, std::max(0, sw - size));
                int y = sy + rng.Range(0, std::max(0, sh - size));
                // The position is drawn before this test, so `on` drops dots without moving the
                // others. Dropped dots are not replaced, which makes count an upper limit, and
                // only the dot's top left pixel is tested.
                if (onlyOpaque && !area.Opaque(x, y)) continue;
                for (int oy = 0; oy < size; ++oy)
                    for (int ox = 0; ox < size; ++ox) area.Plot(x + ox, y + oy, c);
            }
        } else if (cmd == "fill" && n == 2) {
            uint8_t c;
            if (!Color(l, p[1], &c)) return 0;
            // Covers the entire area, ignoring any macro offset.
            for (int y = 0; y < area.Height(); ++y)
                for (int x = 0; x < area.Width(); ++x) area.Plot(x, y, c);
        } else if ((cmd == "vgrad" || cmd == "hgrad") && n == 8) {
            int gx = int(X(area, p[1])), gy = int(Y(area, p[2]));
            int gw = std::stoi(p[3]), gh = std::stoi(p[4]);
            int lo = std::stoi(p[6]), hi = std::stoi(p[7]);
            for (int y = 0; y < gh; ++y) {
                for (int x = 0; x < gw; ++x) {
                    // The gradient starts at hi on the top or left and runs towards lo, although
                    // the script names lo first. A vgrad 4 high with lo = 2 and hi = 10 samples
                    // row centres at 0.125, 0.375, 0.625 and 0.875, which gives levels 9, 7, 5 and
                    // 3.
                    float t = cmd == "vgrad" ? (y + 0.5f) / gh : (x + 0.5f) / gw;
                    float fl = hi + (lo - hi) * t;
                    int level = int(std::floor(fl + 0.5f));
                    if (a.Has("dither")) {
                        static const int B[4][4] = {
                            {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                        int base = int(std::floor(fl));
                        float frac = fl - float(base);
                        // The fraction decides how many cells of each 4 x 4 tile take the next
                        // level up: at 6.5, the eight cells holding 0 to 7 become 7 and the rest
                        // stay 6. The tile is indexed by area position, not by position within the
                        // gradient, so neighbouring gradients join without a break in the pattern.
                        level =
                            frac * 16.0f > B[(gy + y) & 3][(gx + x) & 3] + 0.5f ? base + 1 : base;
                    }
                    uint8_t c;
                    if (!RampIndex(world_.pal, p[5], level, &c))
                        return Fail(l, "unknown ramp " + p[5]);
                    area.Plot(gx + x, gy + y, c);
                }
            }
        } else {
            return -1;
        }
        return 1;
    }

    // Words in the pixel font.
    // 1 when done, 0 on a failure (said), -1 when the command is none of these.
    int RunText(Area& area, const ScriptLine& l, const Args& a) {
        const std::string& cmd = a.pos[0];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        if (cmd == "text" && n == 5) {
            if (!CheckGlyphs(l, a, p[4])) return 0;
            TextStyle st = StyleOf(a, p[3]);
            if (!DrawText(area, FontOf(a), int(X(area, p[1])), int(Y(area, p[2])), p[4], st))
                return Fail(l, "unknown ramp " + p[3]);
        } else if (cmd == "textat" && n == 5) {
            if (!CheckGlyphs(l, a, p[4])) return 0;
            // A line of text centred on a column.
            TextStyle st = StyleOf(a, p[3]);
            int w = 0, h = 0;
            MeasureText(FontOf(a), p[4], st, &w, &h);
            if (!DrawText(area, FontOf(a), int(X(area, p[1])) - w / 2, int(Y(area, p[2])), p[4],
                          st))
                return Fail(l, "unknown ramp " + p[3]);
        } else if (cmd == "textfit" && n == 4) {
            if (!CheckGlyphs(l, a, p[3])) return 0;
            // The largest scale that fits, aligned in the area, centred vertically.
            TextStyle st = StyleOf(a, p[2]);
            int maxScale = int(a.Num("max", 8));
            int w = 0, h = 0, scale = maxScale;
            for (; scale >= 1; --scale) {
                st.scale = scale;
                // The outline has to be settled before measuring, because the style being measured
                // must be the one that is drawn. The loop leaves st, w and h at the first scale
                // that fits.
                if (a.Has("outline") == false) st.outline = scale >= 4 ? 2 : 1;
                MeasureText(FontOf(a), p[3], st, &w, &h);
                if (w <= area.Width() && h <= area.Height()) break;
            }
            if (scale < 1) return Fail(l, "text does not fit: " + p[3]);
            // Any alignment word other than "l" or "r" centres the text.
            int x = p[1] == "l" ? 0 : p[1] == "r" ? area.Width() - w : (area.Width() - w) / 2;
            int y = (area.Height() - h) / 2;
            // The command has no position words, so the macro offset is added here by hand,
            // together with the dx and dy options.
            x += int(a.Num("dx", 0) + area.dx);
            y += int(a.Num("dy", 0) + area.dy);
            if (!DrawText(area, FontOf(a), x, y, p[3], st)) return Fail(l, "unknown ramp " + p[2]);
        } else if (cmd == "vtext" && n == 3) {
            if (!CheckGlyphs(l, a, p[2])) return 0;
            // Letters stacked top to bottom, centred in the area.
            TextStyle st = StyleOf(a, p[1]);
            if (!a.Has("outline")) st.outline = st.scale >= 4 ? 2 : 1;
            int gap = int(a.Num("gap", 4));
            std::vector<std::pair<int, int>> sizes;
            int total = 0;
            for (char ch : p[2]) {
                int w = 0, h = 0;
                MeasureText(FontOf(a), std::string(1, ch), st, &w, &h);
                // A space takes half its measured height. It is never drawn, but its entry in
                // sizes still moves the next letter down.
                if (ch == ' ') h /= 2;
                sizes.push_back({w, h});
                total += h + gap;
            }
            // Removes the gap counted after the last letter. Three letters 14 high with gap 4 come
            // to 3 * 18 - 4 = 50, so in an area 70 high the first one starts at 10.
            total -= gap;
            int y = (area.Height() - total) / 2 + int(a.Num("dy", 0) + area.dy);
            for (size_t k = 0; k < p[2].size(); ++k) {
                int x = (area.Width() - sizes[k].first) / 2 + int(a.Num("dx", 0) + area.dx);
                if (p[2][k] != ' ' && !DrawText(area, FontOf(a), x, y, std::string(1, p[2][k]), st))
                    return Fail(l, "unknown ramp " + p[1]);
                y += sizes[k].second + gap;
            }
        } else {
            return -1;
        }
        return 1;
    }

    // Changes to what is drawn: outlines, hollows, flips, recolours, copies, defined parts,
    // scenery.
    // 1 when done, 0 on a failure (said), -1 when the command is none of these.
    int RunEdit(Area& area, const ScriptLine& l, const Args& a) {
        const std::string& cmd = a.pos[0];
        const std::vector<std::string>& p = a.pos;
        const size_t n = p.size();
        if (cmd == "outline") {
            uint8_t c;
            if (!Color(l, n > 1 ? p[1] : "ink", &c)) return 0;
            Outline(area, c, a.Has("diag"));
        } else if (cmd == "hollow" && n == 2) {
            // Clears what lies deeper than N pixels inside the drawing: outlined
            // letters and shapes that let what is behind them show.
            const int depth = std::stoi(p[1]);
            // Pixels are collected first and cleared after the scan. Clearing them at once would
            // make them look like transparent surroundings to later pixels, which would then be
            // kept as edge.
            std::vector<std::pair<int, int>> clear;
            for (int y = 0; y < area.Height(); ++y)
                for (int x = 0; x < area.Width(); ++x) {
                    if (!area.Opaque(x, y)) continue;
                    bool edge = false;
                    for (int oy = -depth; oy <= depth && !edge; ++oy)
                        for (int ox = -depth; ox <= depth && !edge; ++ox)
                            edge = area.Inside(x + ox, y + oy) && !area.Opaque(x + ox, y + oy);
                    if (!edge) clear.push_back({x, y});
                }
            for (auto& c : clear) area.Plot(c.first, c.second, world_.pal.key);
        } else if (cmd == "flip") {
            FlipHorizontal(area);
        } else if (cmd == "recolor" && n == 3) {
            // Every pixel of one ramp moved to another, level for level.
            auto from = world_.pal.ramps.find(p[1]), to = world_.pal.ramps.find(p[2]);
            if (from == world_.pal.ramps.end() || to == world_.pal.ramps.end())
                return Fail(l, "unknown ramp");
            for (int y = 0; y < area.Height(); ++y) {
                for (int x = 0; x < area.Width(); ++x) {
                    int v = area.Get(x, y) - from->second.first;
                    if (v >= 0 && v < from->second.steps) {
                        int lv = v * (to->second.steps - 1) / (from->second.steps - 1);
                        area.Plot(x, y, uint8_t(to->second.first + lv));
                    }
                }
            }
        } else if (cmd == "copy" && n >= 2) {
            std::string sheet = a.Str("sheet", sheet_.file);
            const RectDef* r = FindRect(world_, sheet, p[1]);
            if (!r) return Fail(l, "no rectangle " + p[1] + " on " + sheet);
            // The sheet being drawn is read from its live canvas, so a copy sees what the script
            // has painted so far. Other sheets come from world_.sheets and must already have been
            // made.
            const Canvas* src = sheet == sheet_.file ? canvas_ : nullptr;
            if (!src) {
                auto it = world_.sheets.find(sheet);
                if (it == world_.sheets.end()) return Fail(l, sheet + " not made yet");
                src = &it->second;
            }
            // Without position words the copy lands at the macro offset alone; x may be given
            // without y.
            int ox = n > 2 ? int(X(area, p[2])) : int(area.dx);
            int oy = n > 3 ? int(Y(area, p[3])) : int(area.dy);
            int scale = int(a.Num("scale", 1));
            bool flip = a.Has("flip");
            uint8_t tint = 0;
            bool tinted = a.Has("tint");
            if (tinted && !Color(l, a.Str("tint", ""), &tint)) return 0;
            int rw = r->right - r->left, rh = r->bottom - r->top;
            std::vector<uint8_t> copy;  // the source may be this very sheet
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) copy.push_back(src->Get(r->left + x, r->top + y));
            for (int y = 0; y < rh * scale; ++y) {
                for (int x = 0; x < rw * scale; ++x) {
                    // Works backwards from the target pixel to its source, so scaling repeats
                    // pixels. With rw = 4 and scale 2, x = 5 reads source column 2, or column 1
                    // when flipped.
                    int sx = x / scale, sy = y / scale;
                    if (flip) sx = rw - 1 - sx;
                    uint8_t v = copy[size_t(sy) * rw + sx];
                    // Transparent source pixels are skipped, so what lies beneath shows through.
                    // With a tint, the others all take the one colour and leave a silhouette.
                    if (v != world_.pal.key) area.Plot(ox + x, oy + y, tinted ? tint : v);
                }
            }
        } else if (cmd == "use" && n >= 2) {
            auto it = macros_.find(p[1]);
            if (it == macros_.end()) return Fail(l, "no macro " + p[1]);
            // Stops a macro that uses itself, directly or through others, at the 17th level. The
            // early return leaves the counter raised, which does not matter because a failure ends
            // the script.
            if (++depth_ > 16) return Fail(l, "macros nest too deep");
            float odx = area.dx, ody = area.dy;
            // The offsets add to those of the enclosing macro and are put back afterwards, so the
            // commands following this `use` are not shifted.
            if (n > 2) area.dx += std::stof(p[2]);
            if (n > 3) area.dy += std::stof(p[3]);
            int ok = RunBody(area, it->second);
            area.dx = odx;
            area.dy = ody;
            --depth_;
            if (!ok) return 0;
        } else if (cmd == "scenery" && n == 2) {
            // The entire option map is handed on, so the options of this command are read by
            // DrawScenery rather than here.
            if (!DrawScenery(world_, p[1], area, a.opt)) return Fail(l, "scenery failed");
        } else {
            return -1;
        }
        return 1;
    }

    // Offers each line to the command groups in turn until one answers with something other than
    // -1. Also runs macro bodies, called again from `use` with the same area.
    int RunBody(Area& area, const std::vector<ScriptLine>& body) {
        using Command = int (Interpreter::*)(Area&, const ScriptLine&, const Args&);
        static const Command kCommands[] = {&Interpreter::RunShape, &Interpreter::RunSprinkles,
                                            &Interpreter::RunFills, &Interpreter::RunText,
                                            &Interpreter::RunEdit};
        for (size_t i = 0; i < body.size(); ++i) {
            const ScriptLine& l = body[i];
            Args a = Split(StripComment(l.text));
            if (a.pos.empty()) continue;
            try {
                // A grid is handled apart from the table because it spans several lines: it moves
                // i to its endgrid line, which the loop then steps past.
                int done = a.pos[0] == "grid" ? RunGrid(area, body, &i, a) : -1;
                for (Command run : kCommands) {
                    if (done < 0) done = (this->*run)(area, l, a);
                }
                // A known command with the wrong number of words also ends here, since most groups
                // match the name and the word count together.
                if (done < 0) return Fail(l, "unknown or malformed command: " + l.text);
                if (done == 0) return 0;
            } catch (const std::exception&) {
                return Fail(l, "bad number in: " + l.text);
            }
        }
        return 1;
    }
};

}  // namespace

// Returns 1 when the whole script ran and 0 after a reported failure. Each call builds a new
// interpreter, so legends and macros do not carry over between sheets; shared ones belong in an
// included file.
int RunSheetScript(World& world, const SheetDef& sheet, Canvas* canvas) {
    std::string base = sheet.file;
    // Drops only the last extension, so "a.b.bmp" becomes "a.b". For a name without a dot, rfind
    // returns npos and substr keeps the whole name.
    base = base.substr(0, base.rfind('.'));
    Interpreter interp(world, sheet, canvas);
    return interp.RunFile(world.contentDir + "/pictures/sheets/" + base + ".txt");
}

}  // namespace pix
