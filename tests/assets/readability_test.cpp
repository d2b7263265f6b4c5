// What the player must be able to see: every enemy shot stands out from the ground and sky of
// both stages, from the enemy that fires it and from the player's own weapons, for every eye;
// the stage banners hide little of the playfield and of the player; the title's menu and the
// bouncing score digits can be read.
//
// The measures and their thresholds:
// - luminance is the sRGB relative luminance, contrast the ratio (L1 + 0.05) / (L2 + 0.05);
//   3:1 is the usual least contrast for a graphic that must be made out;
// - a shot's outline is its rim (the pixels next to its transparent surround), taken at its
//   90th percentile of luminance, so that 90 % of the rim is at least that dark; its core is
//   the 90th percentile of all its pixels, so that a tenth of it is at least that bright;
// - over every pixel of every map strip (with the far sky where the strip is transparent),
//   the outline or the core reaches 3.5:1: a dark rim carries the shot over bright sky and
//   cloud, a bright core over dark ground;
// - a hue is the chroma-weighted mean hue of a sprite's saturated pixels (HSV saturation of
//   0.4 and value of 0.3 at least); each shot's lies at least 40 degrees from that of every
//   player projectile, and at most 2 % of the saturated pixels of any map strip or of the
//   HUD panel lie within 25 degrees of it: the shots wear a hue nothing behind them uses;
// - against every sprite of the enemy that fires it, a shot's hue is shared by at most 2 % of
//   the sprite's saturated pixels (a dark rim alone does not set a drop apart from a slime
//   of the drop's own colours);
// - the colour of a sprite is the mean (in linear RGB) of the brighter half of its pixels;
//   every enemy shot lies 30 CIELAB units from the player's shot and missile, and the life bar
//   as far from the energy bar; 20 as seen with each colour-vision deficiency;
// - the deficiencies are simulated by vision.h (Machado, Oliveira and Fernandes 2009), and the
//   contrast and scenery-hue rules hold as each of them sees the sheets too;
// - at least 85 % of each banner's rectangle is the colour key, and wherever the player's
//   figure lies under a banner, at least 60 % of its pixels still show;
// - every item of the title's main menu, drawn solid or dimmed, reaches 3:1 (core or outline)
//   against each pixel of the picture around it;
// - the score digits, at every size of their bounce, stay on their slot of the HUD panel and
//   never cover a pixel of their neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bmp.h"
#include "rect_table.h"
#include "render/alpha.h"
#include "vision.h"

namespace {

const std::string GAME_DIR = ZEBUN_GAME_DIR;
const std::string SOURCE_DIR = ZEBUN_SOURCE_DIR;

constexpr double LEAST_CONTRAST = 3.5;
constexpr double LEAST_HUE_FROM_WEAPONS = 40.0;
constexpr double HUE_FAMILY = 25.0;
constexpr double MOST_SHARED_HUE = 0.02;
constexpr double LEAST_DISTANCE = 30.0;
constexpr double LEAST_DISTANCE_DEFICIENT = 20.0;
constexpr double LEAST_SEE_THROUGH = 0.85;
constexpr double LEAST_PLAYER_SHOWN = 0.60;
constexpr double LEAST_MENU_CONTRAST = 3.0;

struct Box {
    std::string sheet;
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The rectangles of content/pictures/rects.txt by name ("chara_1.bmp/komori_shot").
std::map<std::string, Box> LoadRects() {
    std::vector<pix::RectDef> table;
    EXPECT_EQ(pix::LoadRects(SOURCE_DIR + "/content/pictures/rects.txt", &table), 1);
    std::map<std::string, Box> out;
    for (const pix::RectDef& d : table) {
        out[d.sheet + "/" + d.name] = Box{d.sheet, d.left, d.top, d.right, d.bottom};
    }
    return out;
}

double Luminance(const PaletteEntry& c) {
    return vision::Luminance(vision::Seen(c.red, c.green, c.blue, vision::NORMAL));
}

double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// A colour as seen with vision v.
PaletteEntry SeenAs(const PaletteEntry& c, int v) {
    if (v == vision::NORMAL) return c;
    const vision::Linear s = vision::Seen(c.red, c.green, c.blue, v);
    return {vision::ToByte(s.r), vision::ToByte(s.g), vision::ToByte(s.b), 0};
}

// The sheets have few colours: each is simulated once.
std::vector<PaletteEntry> SeenAs(const std::vector<PaletteEntry>& colours, int v) {
    std::map<uint32_t, PaletteEntry> seen;
    std::vector<PaletteEntry> out;
    out.reserve(colours.size());
    for (const PaletteEntry& c : colours) {
        const uint32_t key = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        auto it = seen.find(key);
        if (it == seen.end()) it = seen.emplace(key, SeenAs(c, v)).first;
        out.push_back(it->second);
    }
    return out;
}

// Hue in degrees and its weight (chroma), or weight 0 when the colour is too grey or dark.
struct Hue {
    double degrees = 0, weight = 0;
};

Hue HueOf(const PaletteEntry& c) {
    double r = c.red / 255.0, g = c.green / 255.0, b = c.blue / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b}), chroma = hi - lo;
    if (hi < 0.3 || chroma / hi < 0.4) return {};
    double h = hi == r   ? std::fmod((g - b) / chroma + 6.0, 6.0)
               : hi == g ? (b - r) / chroma + 2.0
                         : (r - g) / chroma + 4.0;
    return {h * 60.0, chroma};
}

double HueDistance(double a, double b) {
    double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// How many of `colours` have a hue, and how many of those lie within HUE_FAMILY of `degrees`.
struct HueShare {
    long saturated = 0, near = 0;
};

HueShare ShareOfHue(const std::vector<PaletteEntry>& colours, double degrees) {
    HueShare share;
    for (const PaletteEntry& c : colours) {
        Hue h = HueOf(c);
        if (h.weight == 0) continue;
        ++share.saturated;
        share.near += HueDistance(h.degrees, degrees) <= HUE_FAMILY;
    }
    return share;
}

double Percentile90(const std::vector<PaletteEntry>& colours) {
    std::vector<double> l;
    for (const PaletteEntry& c : colours) l.push_back(Luminance(c));
    std::sort(l.begin(), l.end());
    return l.empty() ? 0.0 : l[l.size() * 9 / 10];
}

Hue MeanHue(const std::vector<PaletteEntry>& colours) {
    double x = 0, y = 0, w = 0;
    for (const PaletteEntry& c : colours) {
        Hue h = HueOf(c);
        x += h.weight * std::cos(h.degrees * M_PI / 180.0);
        y += h.weight * std::sin(h.degrees * M_PI / 180.0);
        w += h.weight;
    }
    if (w == 0) return {};
    return {std::fmod(std::atan2(y, x) * 180.0 / M_PI + 360.0, 360.0), w};
}

// The colour of a sprite as seen with vision v: the mean of the brighter half of its pixels
// (every sprite has a dark rim, which would otherwise weigh in).
vision::Lab ColourOf(const std::vector<PaletteEntry>& pixels, int v) {
    std::vector<vision::Linear> seen;
    for (const PaletteEntry& c : pixels) seen.push_back(vision::Seen(c.red, c.green, c.blue, v));
    std::sort(seen.begin(), seen.end(), [](const vision::Linear& a, const vision::Linear& b) {
        return vision::Luminance(a) > vision::Luminance(b);
    });
    vision::Linear mean;
    const size_t half = std::max<size_t>(1, seen.size() / 2);
    for (size_t i = 0; i < half && i < seen.size(); ++i) {
        mean.r += seen[i].r / double(half);
        mean.g += seen[i].g / double(half);
        mean.b += seen[i].b / double(half);
    }
    return vision::ToLab(mean);
}

class Readability : public ::testing::Test {
protected:
    static std::map<std::string, Bitmap>* sheets;
    static void SetUpTestSuite() {
        sheets = new std::map<std::string, Bitmap>();
        for (const char* file : {"object_1.bmp", "object_2.bmp", "chara_1.bmp", "chara_2.bmp",
                                 "boss_1.bmp", "GameMap.bmp", "title.bmp", "titleObject.bmp"}) {
            Bitmap b;
            if (LoadBmpFile((GAME_DIR + "/image/" + file).c_str(), &b)) (*sheets)[file] = b;
        }
    }
    static void TearDownTestSuite() {
        delete sheets;
        sheets = nullptr;
    }
    static const Bitmap& Sheet(const std::string& file) { return sheets->at(file); }

    static bool Clear(const Box& box, int x, int y) {
        const Bitmap& b = Sheet(box.sheet);
        return x < box.left || y < box.top || x >= box.right || y >= box.bottom ||
               b.indices[size_t(y) * b.width + x] == b.indices[0];
    }

    // The colours of a rectangle's opaque pixels; `rim` gets those next to a transparent
    // pixel or the rectangle's edge.
    static std::vector<PaletteEntry> Opaque(const Box& box, std::vector<PaletteEntry>* rim) {
        const Bitmap& b = Sheet(box.sheet);
        std::vector<PaletteEntry> all;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                if (Clear(box, x, y)) continue;
                const PaletteEntry& c = b.colors[b.indices[size_t(y) * b.width + x]];
                all.push_back(c);
                if (rim && (Clear(box, x - 1, y) || Clear(box, x + 1, y) || Clear(box, x, y - 1) ||
                            Clear(box, x, y + 1)))
                    rim->push_back(c);
            }
        return all;
    }

    // What lies behind a shot on strip k: the strip's own pixels of the playfield (396 rows)
    // and the far sky where the strip is transparent.
    static std::vector<PaletteEntry> Behind(int k) {
        const Bitmap& map = Sheet("GameMap.bmp");
        const Bitmap& far = Sheet("object_2.bmp");
        const uint8_t key = map.indices[0];
        std::vector<PaletteEntry> out;
        for (int y = 0; y < 396; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t v = map.indices[size_t(400 * k + y) * map.width + x];
                if (v != key) {
                    out.push_back(map.colors[v]);
                } else if (y < 300) {
                    out.push_back(far.colors[far.indices[size_t(1 + y) * far.width + x]]);
                }
            }
        return out;
    }
};
std::map<std::string, Bitmap>* Readability::sheets = nullptr;

const char* const ENEMY_SHOTS[] = {"chara_1.bmp/komori_shot", "chara_1.bmp/yajiro_shot",
                                   "chara_1.bmp/zebun_shot", "chara_2.bmp/sura_shot",
                                   "boss_1.bmp/boss_shot"};

class ReadabilityInEveryVision : public Readability, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Visions, ReadabilityInEveryVision,
                         ::testing::Range(int(vision::NORMAL), int(vision::VISIONS)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(vision::VisionName(info.param));
                         });

TEST_P(ReadabilityInEveryVision, EveryEnemyShotStandsOutFromTheGroundAndSkyOfBothStages) {
    const int v = GetParam();
    std::map<std::string, Box> rects = LoadRects();
    // Each strip as the luminances it shows, with how many of its pixels show each.
    std::vector<std::map<double, long>> strips(15);
    for (int k = 0; k < 15; ++k) {
        std::map<uint32_t, long> colours;
        for (const PaletteEntry& c : Behind(k))
            ++colours[uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue];
        for (const auto& [rgb, count] : colours) {
            const PaletteEntry c{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0};
            strips[size_t(k)][Luminance(SeenAs(c, v))] += count;
        }
    }
    for (const char* name : ENEMY_SHOTS) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rects.count(name));
        std::vector<PaletteEntry> rim;
        std::vector<PaletteEntry> all = SeenAs(Opaque(rects[name], &rim), v);
        ASSERT_FALSE(rim.empty());
        const double outline = Percentile90(SeenAs(rim, v)), core = Percentile90(all);
        for (int k = 0; k < 15; ++k) {
            long lost = 0;
            double worst = 100;
            for (const auto& [l, count] : strips[size_t(k)]) {
                double best = std::max(Contrast(outline, l), Contrast(core, l));
                worst = std::min(worst, best);
                if (best < LEAST_CONTRAST) lost += count;
            }
            EXPECT_EQ(lost, 0) << "over strip " << k << " the outline (luminance " << outline
                               << ") and the core (" << core << ") reach only " << worst
                               << ":1 against " << lost << " pixels";
        }
    }
}

TEST_F(Readability, EnemyShotsWearAHueThatNeitherTheWeaponsNorTheSceneryNorTheHudUse) {
    const int v = vision::NORMAL;
    std::map<std::string, Box> rects = LoadRects();
    std::vector<std::pair<std::string, double>> weapons;
    for (const char* name : {"shot", "missile", "beam_0", "beam_1", "beam_2", "beam_3", "beam_4"}) {
        Hue h = MeanHue(SeenAs(Opaque(rects.at(std::string("chara_1.bmp/") + name), nullptr), v));
        if (h.weight > 0) weapons.push_back({name, h.degrees});
    }
    // Behind and around the shots: every strip over its far sky, and the HUD panel.
    std::vector<std::pair<std::string, std::vector<PaletteEntry>>> scenes;
    for (int k = 0; k < 15; ++k)
        scenes.push_back({"strip " + std::to_string(k), SeenAs(Behind(k), v)});
    scenes.push_back(
        {"the HUD panel", SeenAs(Opaque(rects.at("object_1.bmp/hud_panel"), nullptr), v)});

    for (const char* name : ENEMY_SHOTS) {
        SCOPED_TRACE(name);
        Hue shot = MeanHue(SeenAs(Opaque(rects.at(name), nullptr), v));
        ASSERT_GT(shot.weight, 0) << "no colour to speak of";
        for (const auto& [weapon, hue] : weapons)
            EXPECT_GE(HueDistance(shot.degrees, hue), LEAST_HUE_FROM_WEAPONS)
                << "hue " << shot.degrees << " against the player's " << weapon << " at " << hue;
        for (const auto& [scene, colours] : scenes) {
            const auto [saturated, near] = ShareOfHue(colours, shot.degrees);
            EXPECT_LE(near, long(MOST_SHARED_HUE * double(saturated)))
                << scene << " has " << near << " of its " << saturated << " coloured pixels within "
                << HUE_FAMILY << " degrees of hue " << shot.degrees;
        }
    }
}

TEST_F(Readability, EveryEnemyShotStandsApartFromEverySpriteOfItsShooter) {
    struct Shooter {
        const char* shot;
        const char* sheet;
        const char* frame;
        int frames;
    };
    const Shooter shooters[] = {
        {"chara_1.bmp/komori_shot", "chara_1.bmp", "komori_", 3},
        {"chara_1.bmp/yajiro_shot", "chara_1.bmp", "yajiro_", 9},
        {"chara_1.bmp/zebun_shot", "chara_1.bmp", "zebun_", 2},
        {"chara_2.bmp/sura_shot", "chara_2.bmp", "sura_", 3},
        {"boss_1.bmp/boss_shot", "boss_1.bmp", "boss_", 11},
    };
    std::map<std::string, Box> rects = LoadRects();
    for (const Shooter& s : shooters) {
        const Hue shot = MeanHue(Opaque(rects.at(s.shot), nullptr));
        ASSERT_GT(shot.weight, 0) << s.shot;
        double worst = 0;
        for (int f = 0; f < s.frames; ++f) {
            const std::string frame = std::string(s.sheet) + "/" + s.frame + std::to_string(f);
            const auto [saturated, near] =
                ShareOfHue(Opaque(rects.at(frame), nullptr), shot.degrees);
            EXPECT_LE(near, long(MOST_SHARED_HUE * double(saturated)))
                << frame << " has " << near << " of its " << saturated << " coloured pixels within "
                << HUE_FAMILY << " degrees of the hue " << shot.degrees << " of " << s.shot;
            if (saturated) worst = std::max(worst, double(near) / double(saturated));
        }
        std::printf("%s: at most %.1f %% of a shooter's coloured pixels share its hue\n", s.shot,
                    100 * worst);
    }
}

TEST_F(Readability, EnemyShotsAndThePlayersWeaponsLookApartInEveryVision) {
    std::map<std::string, Box> rects = LoadRects();
    auto colour = [&](const std::string& name, int v) {
        return ColourOf(Opaque(rects.at(name), nullptr), v);
    };
    for (int v = vision::NORMAL; v < vision::VISIONS; ++v) {
        const double least = v == vision::NORMAL ? LEAST_DISTANCE : LEAST_DISTANCE_DEFICIENT;
        double lo = 1e9, hi = 0;
        for (const char* shot : ENEMY_SHOTS)
            for (const char* weapon : {"chara_1.bmp/shot", "chara_1.bmp/missile"}) {
                const double d = vision::DeltaE(colour(shot, v), colour(weapon, v));
                lo = std::min(lo, d);
                hi = std::max(hi, d);
                EXPECT_GE(d, least) << vision::VisionName(v) << ": " << shot << " and " << weapon;
            }
        const double bars = vision::DeltaE(colour("object_1.bmp/life_bar", v),
                                           colour("object_1.bmp/energy_bar", v));
        EXPECT_GE(bars, least) << vision::VisionName(v) << ": the life and energy bars";
        std::printf("%-12s enemy shots to the player's shot and missile: %.1f-%.1f; bars %.1f\n",
                    vision::VisionName(v), lo, hi, bars);
    }
}

TEST_F(Readability, BannersAreMostlySeeThroughAndLeaveThePlayerVisible) {
    std::map<std::string, Box> rects = LoadRects();
    // Rows of opaque pixels as bits, the rectangle's left column as bit 0.
    using Row = std::bitset<128>;
    auto rows = [&](const Box& box) {
        std::vector<Row> out(size_t(box.Height()));
        for (int y = 0; y < box.Height(); ++y)
            for (int x = 0; x < box.Width(); ++x)
                out[size_t(y)][size_t(x)] = !Clear(box, box.left + x, box.top + y);
        return out;
    };
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("banner " + std::to_string(n));
        const Box& box = rects.at("object_2.bmp/banner_" + std::to_string(n));
        ASSERT_LE(box.Width(), 128);
        const size_t area = size_t(box.Width()) * size_t(box.Height());
        const size_t opaque = Opaque(box, nullptr).size();
        const double seeThrough = double(area - opaque) / double(area);
        EXPECT_GE(seeThrough, LEAST_SEE_THROUGH) << opaque << " of " << area << " pixels are drawn";
        EXPECT_GT(opaque, area / 50) << "the banner shows next to nothing";
        const std::vector<Row> banner = rows(box);
        double worst = 1;
        for (int pose = 0; pose <= 6; ++pose) {
            const Box& figure = rects.at("chara_1.bmp/pose_" + std::to_string(pose));
            const std::vector<Row> player = rows(figure);
            size_t total = 0;
            for (const Row& r : player) total += r.count();
            // Every place where the figure lies wholly under the banner.
            double least = 1;
            int atX = 0, atY = 0;
            for (int dx = 0; dx + figure.Width() <= box.Width(); ++dx)
                for (int dy = 0; dy + figure.Height() <= box.Height(); ++dy) {
                    size_t hidden = 0;
                    for (size_t y = 0; y < player.size(); ++y)
                        hidden += ((player[y] << size_t(dx)) & banner[size_t(dy) + y]).count();
                    const double shown = 1.0 - double(hidden) / double(total);
                    if (shown < least) {
                        least = shown;
                        atX = dx;
                        atY = dy;
                    }
                }
            EXPECT_GE(least, LEAST_PLAYER_SHOWN)
                << "pose " << pose << " at (" << atX << ", " << atY << ") of the banner shows only "
                << 100 * least << " % of its pixels";
            worst = std::min(worst, least);
        }
        std::printf("banner %d: %.1f %% transparent; the player shows at least %.1f %%\n", n,
                    100 * seeThrough, 100 * worst);
    }
}

TEST_F(Readability, TitleMenuItemsStandOutDimmedOrNot) {
    std::map<std::string, Box> rects = LoadRects();
    const Bitmap& picture = Sheet("title.bmp");
    const Bitmap& pieces = Sheet("titleObject.bmp");
    ASSERT_EQ(0, std::memcmp(picture.colors, pieces.colors, sizeof picture.colors))
        << "the title's sheets share one palette";
    static AlphaTable quarter;
    ComputeAlphaTable(picture.colors, ALPHA_25, quarter);
    struct Item {
        const char* name;
        int x, y;
    };
    // The level labels where the game draws them beside START (title/title_pages.h), always
    // solid.
    for (const Item& item : {Item{"main_start", 400, 307}, Item{"main_options", 400, 357},
                             Item{"main_quit", 400, 407}, Item{"level_easy", 544, 314},
                             Item{"level_normal", 544, 314}, Item{"level_hard", 544, 314}}) {
        const Box& box = rects.at(std::string("titleObject.bmp/") + item.name);
        const bool label = std::string(item.name).rfind("level_", 0) == 0;
        for (bool dimmed : {false, true}) {
            if (dimmed && label) continue;
            SCOPED_TRACE(std::string(item.name) + (dimmed ? " dimmed" : " solid"));
            std::vector<PaletteEntry> drawn, rim, around;
            for (int y = 0; y < box.Height(); ++y)
                for (int x = 0; x < box.Width(); ++x) {
                    const uint8_t under =
                        picture.indices[size_t(item.y + y) * picture.width + item.x + x];
                    if (Clear(box, box.left + x, box.top + y)) {
                        around.push_back(picture.colors[under]);
                        continue;
                    }
                    const uint8_t s =
                        pieces.indices[size_t(box.top + y) * pieces.width + box.left + x];
                    const PaletteEntry& c =
                        picture.colors[dimmed ? quarter[size_t(s) * 256 + under] : s];
                    drawn.push_back(c);
                    const int X = box.left + x, Y = box.top + y;
                    if (Clear(box, X - 1, Y) || Clear(box, X + 1, Y) || Clear(box, X, Y - 1) ||
                        Clear(box, X, Y + 1))
                        rim.push_back(c);
                }
            const double core = Percentile90(drawn), outline = Percentile90(rim);
            double worst = 100;
            for (const PaletteEntry& c : around) {
                const double l = Luminance(c);
                worst = std::min(worst, std::max(Contrast(core, l), Contrast(outline, l)));
            }
            EXPECT_GE(worst, LEAST_MENU_CONTRAST);
            std::printf("%s %s: %.2f:1\n", item.name, dimmed ? "dimmed" : "solid", worst);
        }
    }
}

TEST_F(Readability, ScoreDigitsBounceInsideTheirBoxWithoutTouching) {
    std::map<std::string, Box> rects = LoadRects();
    const Bitmap& sheet = Sheet("object_1.bmp");
    const Box& panel = rects.at("object_1.bmp/hud_panel");
    const int panelX = 0, panelY = 396;  // where the game draws the panel
    // The score's slot: the panel's pixels of the colour at its middle, joined to it.
    auto panelAt = [&](int x, int y) {
        return sheet
            .indices[size_t(panel.top + y - panelY) * sheet.width + panel.left + x - panelX];
    };
    const int midX = 420 + 23 * 3 + 11, midY = 418;
    const uint8_t fill = panelAt(midX, midY);
    std::vector<uint8_t> slot(size_t(panel.Width()) * size_t(panel.Height()));
    std::vector<std::pair<int, int>> todo = {{midX, midY}};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (x < panelX || y < panelY || x >= panelX + panel.Width() || y >= panelY + panel.Height())
            continue;
        uint8_t& in = slot[size_t(y - panelY) * size_t(panel.Width()) + size_t(x - panelX)];
        if (in || panelAt(x, y) != fill) continue;
        in = 1;
        todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    auto onSlot = [&](int x, int y) {
        return x >= panelX && y >= panelY && x < panelX + panel.Width() &&
               y < panelY + panel.Height() &&
               slot[size_t(y - panelY) * size_t(panel.Width()) + size_t(x - panelX)];
    };
    // Each digit at each bounce as the game scales it: the drawn columns of every screen row,
    // for position 0 (the others lie 23 pixels apart).
    struct Span {
        int lo = 1 << 20, hi = -1;
    };
    std::vector<std::vector<Span>> drawn;  // [digit * 21 + bounce][row from y 388]
    long offSlot = 0, overlaps = 0;
    std::string firstOff, firstOverlap;
    for (int d = 0; d < 10; ++d) {
        const Box& cell = rects.at("object_1.bmp/score_digit_" + std::to_string(d));
        for (int b = 0; b <= 20; ++b) {
            const int left = 420 - (b >> 1), top = 408 - b, right = 442 + (b >> 1), bottom = 428;
            const int dw = right - left, dh = bottom - top;
            std::vector<Span> spans(40);
            for (int j = 0; j < dh; ++j)
                for (int i = 0; i < dw; ++i) {
                    const int sx = cell.left + i * cell.Width() / dw,
                              sy = cell.top + j * cell.Height() / dh;
                    if (Clear(cell, sx, sy)) continue;
                    Span& s = spans[size_t(top + j - 388)];
                    s.lo = std::min(s.lo, left + i);
                    s.hi = std::max(s.hi, left + i);
                    for (int pos = 0; pos < 7; ++pos)
                        if (!onSlot(left + i + 23 * pos, top + j) && offSlot++ == 0)
                            firstOff = "digit " + std::to_string(d) + " at bounce " +
                                       std::to_string(b) + " in position " + std::to_string(pos) +
                                       " at (" + std::to_string(left + i + 23 * pos) + ", " +
                                       std::to_string(top + j) + ")";
                }
            drawn.push_back(spans);
        }
    }
    // A digit and its right-hand neighbour, each at any bounce.
    for (size_t a = 0; a < drawn.size(); ++a)
        for (size_t c = 0; c < drawn.size(); ++c)
            for (size_t y = 0; y < 40; ++y) {
                const Span &p = drawn[a][y], &q = drawn[c][y];
                if (p.hi >= 0 && q.hi >= 0 && p.hi >= q.lo + 23 && overlaps++ == 0)
                    firstOverlap = "digit " + std::to_string(a / 21) + " at bounce " +
                                   std::to_string(a % 21) + " and digit " + std::to_string(c / 21) +
                                   " at bounce " + std::to_string(c % 21) + " on row " +
                                   std::to_string(388 + y);
            }
    EXPECT_EQ(offSlot, 0) << offSlot << " drawn pixels leave the score's slot, first " << firstOff;
    EXPECT_EQ(overlaps, 0) << overlaps << " rows where neighbours overlap, first " << firstOverlap;
    std::printf("score digits: %ld pixels off the slot, %ld overlapping rows\n", offSlot, overlaps);
}

}  // namespace
