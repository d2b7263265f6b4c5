// What the player must be able to see: every enemy shot stands out from the ground and sky of
// both stages and from the player's own weapons, and the stage banners hide little of the
// playfield they pass over.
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
// - at least 60 % of each banner's rectangle is the colour key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bmp.h"

namespace {

const std::string GAME_DIR = ZEBUN_GAME_DIR;
const std::string SOURCE_DIR = ZEBUN_SOURCE_DIR;

constexpr double LEAST_CONTRAST = 3.5;
constexpr double LEAST_HUE_FROM_WEAPONS = 40.0;
constexpr double HUE_FAMILY = 25.0;
constexpr double MOST_SHARED_HUE = 0.02;
constexpr double LEAST_SEE_THROUGH = 0.60;

struct Box {
    std::string sheet;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangles of content/pictures/rects.txt by name ("chara_1.bmp/komori_shot").
std::map<std::string, Box> LoadRects() {
    std::map<std::string, Box> out;
    std::ifstream in(SOURCE_DIR + "/content/pictures/rects.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Box b;
        std::string name;
        if (words >> b.sheet >> name >> b.left >> b.top >> b.right >> b.bottom)
            out[b.sheet + "/" + name] = b;
    }
    return out;
}

double Linear(uint8_t c) {
    double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(const PaletteEntry& c) {
    return 0.2126 * Linear(c.red) + 0.7152 * Linear(c.green) + 0.0722 * Linear(c.blue);
}

double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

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

class Readability : public ::testing::Test {
protected:
    static std::map<std::string, Bitmap>* sheets;
    static void SetUpTestSuite() {
        sheets = new std::map<std::string, Bitmap>();
        for (const char* file : {"object_1.bmp", "object_2.bmp", "chara_1.bmp", "chara_2.bmp",
                                 "boss_1.bmp", "GameMap.bmp"}) {
            Bitmap b;
            if (LoadBmpFile((GAME_DIR + "/image/" + file).c_str(), &b)) (*sheets)[file] = b;
        }
    }
    static void TearDownTestSuite() {
        delete sheets;
        sheets = nullptr;
    }
    static const Bitmap& Sheet(const std::string& file) { return sheets->at(file); }

    // The colours of a rectangle's opaque pixels; `rim` gets those next to a transparent
    // pixel or the rectangle's edge.
    static std::vector<PaletteEntry> Opaque(const Box& box, std::vector<PaletteEntry>* rim) {
        const Bitmap& b = Sheet(box.sheet);
        const uint8_t key = b.indices[0];
        auto clear = [&](int x, int y) {
            return x < box.left || y < box.top || x >= box.right || y >= box.bottom ||
                   b.indices[size_t(y) * b.width + x] == key;
        };
        std::vector<PaletteEntry> all;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                if (clear(x, y)) continue;
                const PaletteEntry& c = b.colors[b.indices[size_t(y) * b.width + x]];
                all.push_back(c);
                if (rim &&
                    (clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1)))
                    rim->push_back(c);
            }
        return all;
    }

    static double Percentile90(const std::vector<PaletteEntry>& colours) {
        std::vector<double> l;
        for (const PaletteEntry& c : colours) l.push_back(Luminance(c));
        std::sort(l.begin(), l.end());
        return l.empty() ? 0.0 : l[l.size() * 9 / 10];
    }

    static Hue MeanHue(const std::vector<PaletteEntry>& colours) {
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

TEST_F(Readability, EveryEnemyShotStandsOutFromTheGroundAndSkyOfBothStages) {
    std::map<std::string, Box> rects = LoadRects();
    std::vector<std::vector<PaletteEntry>> strips;
    for (int k = 0; k < 15; ++k) strips.push_back(Behind(k));
    for (const char* name : ENEMY_SHOTS) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rects.count(name));
        std::vector<PaletteEntry> rim;
        std::vector<PaletteEntry> all = Opaque(rects[name], &rim);
        ASSERT_FALSE(rim.empty());
        const double outline = Percentile90(rim), core = Percentile90(all);
        for (int k = 0; k < 15; ++k) {
            long lost = 0;
            double worst = 100;
            for (const PaletteEntry& c : strips[size_t(k)]) {
                double l = Luminance(c);
                double best = std::max(Contrast(outline, l), Contrast(core, l));
                worst = std::min(worst, best);
                lost += best < LEAST_CONTRAST;
            }
            EXPECT_EQ(lost, 0) << "over strip " << k << " the outline (luminance " << outline
                               << ") and the core (" << core << ") reach only " << worst
                               << ":1 against " << lost << " pixels";
        }
    }
}

TEST_F(Readability, EnemyShotsWearAHueThatNeitherTheWeaponsNorTheSceneryNorTheHudUse) {
    std::map<std::string, Box> rects = LoadRects();
    std::vector<std::pair<std::string, double>> weapons;
    for (const char* name : {"shot", "missile", "beam_0", "beam_1", "beam_2", "beam_3", "beam_4"}) {
        Hue h = MeanHue(Opaque(rects.at(std::string("chara_1.bmp/") + name), nullptr));
        ASSERT_GT(h.weight, 0) << name;
        weapons.push_back({name, h.degrees});
    }
    // Behind and around the shots: every strip over its far sky, and the HUD panel.
    std::vector<std::pair<std::string, std::vector<PaletteEntry>>> scenes;
    for (int k = 0; k < 15; ++k) scenes.push_back({"strip " + std::to_string(k), Behind(k)});
    scenes.push_back({"the HUD panel", Opaque(rects.at("object_1.bmp/hud_panel"), nullptr)});

    for (const char* name : ENEMY_SHOTS) {
        SCOPED_TRACE(name);
        Hue shot = MeanHue(Opaque(rects.at(name), nullptr));
        ASSERT_GT(shot.weight, 0) << "no colour to speak of";
        for (const auto& [weapon, hue] : weapons)
            EXPECT_GE(HueDistance(shot.degrees, hue), LEAST_HUE_FROM_WEAPONS)
                << "hue " << shot.degrees << " against the player's " << weapon << " at " << hue;
        for (const auto& [scene, colours] : scenes) {
            long saturated = 0, near = 0;
            for (const PaletteEntry& c : colours) {
                Hue h = HueOf(c);
                if (h.weight == 0) continue;
                ++saturated;
                near += HueDistance(h.degrees, shot.degrees) <= HUE_FAMILY;
            }
            EXPECT_LE(near, long(MOST_SHARED_HUE * double(saturated)))
                << scene << " has " << near << " of its " << saturated << " coloured pixels within "
                << HUE_FAMILY << " degrees of hue " << shot.degrees;
        }
    }
}

TEST_F(Readability, BannersAreMostlySeeThrough) {
    std::map<std::string, Box> rects = LoadRects();
    for (int n = 1; n <= 4; ++n) {
        const Box& box = rects.at("object_2.bmp/banner_" + std::to_string(n));
        const size_t area = size_t(box.right - box.left) * size_t(box.bottom - box.top);
        const size_t opaque = Opaque(box, nullptr).size();
        EXPECT_GE(double(area - opaque) / double(area), LEAST_SEE_THROUGH)
            << "banner " << n << ": " << opaque << " of " << area << " pixels are drawn";
        EXPECT_GT(opaque, area / 20) << "banner " << n << " shows next to nothing";
    }
}

}  // namespace
