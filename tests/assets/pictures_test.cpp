// The default picture sheets: sizes, shared scene palettes, transparent keys, and that every
// rectangle the game draws lies inside its sheet and shows something.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effects/pools.h"
#include "enemies/enemy_types.h"
#include "enemies/shots.h"
#include "enemies/sprites.h"
#include "platform/bmp.h"
#include "platform/display.h"
#include "player/death.h"
#include "player/player.h"
#include "player/weapons.h"
#include "rect_table.h"
#include "stage/hud.h"
#include "stage/timeline.h"
#include "support/workdir.h"
#include "world/effect.h"
#include "world/world.h"

namespace {

// Checks the built picture sheets from three sides: the table of sheets below, the rectangle list
// the art is drawn to, and the game's own lookup functions. The fixture loads the sheets once, and
// its tests then only read those shared bitmaps, asking for them by file name. Tests of the
// lookups set game globals to each state in turn, ask for a rectangle, and put the old values back
// afterwards. The last tests run the generator as a separate process in a temporary folder, once
// for each broken source and once to compare its output byte for byte.
const std::string GAME_DIR = ZEBUN_GAME_DIR;
const std::string SOURCE_DIR = ZEBUN_SOURCE_DIR;

struct SheetSpec {
    const char* file;
    int32_t width, height;  // the least size that holds every rectangle the game names
    const char* scene;
    bool keyed;
};

// The file names double as keys of the loaded sheets, and each scene must have an entry in
// SCENE_PALETTE, because the palette test looks it up with at(), which throws on an unknown name.
const SheetSpec SHEETS[] = {
    {"title.bmp", 640, 960, "title", false},      {"titleObject.bmp", 528, 381, "title", true},
    {"kuro.bmp", 640, 480, "title", false},       {"object_1.bmp", 640, 480, "game", true},
    {"object_2.bmp", 640, 701, "game", true},     {"chara_1.bmp", 538, 394, "game", true},
    {"chara_2.bmp", 486, 319, "game", true},      {"boss_1.bmp", 546, 903, "game", true},
    {"GameMap.bmp", 640, 6000, "game", true},     {"End.bmp", 640, 960, "ending", false},
    {"Endobject.bmp", 640, 1100, "ending", true},
};

// The sheet whose colour table is the scene palette.
const std::map<std::string, std::string> SCENE_PALETTE = {
    {"title", "title.bmp"}, {"game", "object_1.bmp"}, {"ending", "End.bmp"}};

// The rectangle is half open: right and bottom are the first column and row outside it, so {0, 0,
// 16, 16} covers 256 pixels.
struct NamedRect {
    std::string sheet, name;
    Rect rc;
};

// The table as the generator reads it.
std::vector<NamedRect> LoadRectTable() {
    std::vector<pix::RectDef> table;
    // This is EXPECT because the ASSERT macros need a function that returns void. After a failure
    // the tests run on whatever was loaded.
    EXPECT_EQ(pix::LoadRects(SOURCE_DIR + "/content/pictures/rects.txt", &table), 1);
    std::vector<NamedRect> out;
    for (const pix::RectDef& d : table) {
        out.push_back({d.sheet, d.name, Rect{d.left, d.top, d.right, d.bottom}});
    }
    return out;
}

class Pictures : public ::testing::Test {
protected:
    // One map serves the whole suite, so the sheets are decoded once and not for every test. It is
    // null outside set-up and tear-down, and tests must not change it.
    static std::map<std::string, Bitmap>* sheets;
    static void SetUpTestSuite() {
        sheets = new std::map<std::string, Bitmap>();
        for (const SheetSpec& s : SHEETS) {
            Bitmap b;
            // A sheet that does not load is left out of the map. Sheet() then returns null for it,
            // and the test that asks for it reports the failure under its file name.
            if (LoadBmpFile((GAME_DIR + "/image/" + s.file).c_str(), &b)) (*sheets)[s.file] = b;
        }
    }
    static void TearDownTestSuite() {
        delete sheets;
        sheets = nullptr;
    }
    // The map keeps ownership: the pointer holds until TearDownTestSuite and must not be freed by
    // the caller.
    static const Bitmap* Sheet(const std::string& file) {
        auto it = sheets->find(file);
        return it == sheets->end() ? nullptr : &it->second;
    }
    // A name that is not in SHEETS counts as not keyed, so ExpectDrawn checks only the bounds for
    // it.
    static bool Keyed(const std::string& file) {
        for (const SheetSpec& s : SHEETS)
            if (file == s.file) return s.keyed;
        return false;
    }
    // Inside the sheet and at least one pixel that is not the transparent colour.
    static void ExpectDrawn(const std::string& file, const Rect& rc, const std::string& what) {
        const Bitmap* b = Sheet(file);
        // A failed ASSERT in this helper returns from the helper alone. The calling test goes on
        // to its next rectangle, so one run can list several bad ones.
        ASSERT_NE(b, nullptr) << file;
        // The bounds must hold before any pixel is read, since the loops below index the sheet
        // unchecked. On a sheet 640 wide a right edge of 640 passes and 641 fails.
        ASSERT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.left < rc.right && rc.top < rc.bottom &&
                    rc.right <= b->width && rc.bottom <= b->height)
            << file << " " << what << " {" << rc.left << ", " << rc.top << ", " << rc.right << ", "
            << rc.bottom << "} lies outside " << b->width << "x" << b->height;
        if (!Keyed(file)) return;
        // The transparent colour is whatever index the sheet's first pixel has, so the art must
        // leave pixel (0, 0) transparent on every keyed sheet.
        const uint8_t key = b->indices[0];
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            for (int32_t x = rc.left; x < rc.right; ++x)
                if (b->indices[size_t(y) * b->width + x] != key) return;
        ADD_FAILURE() << file << " " << what << " is empty";
    }
    // Rows [top, bottom) of the rectangle hold no transparent pixel.
    static void ExpectOpaque(const std::string& file, const Rect& rc, const std::string& what) {
        // Unlike ExpectDrawn this does not check the bounds, so the caller must pass a rectangle
        // that lies inside the sheet.
        const Bitmap* b = Sheet(file);
        ASSERT_NE(b, nullptr) << file;
        const uint8_t key = b->indices[0];
        // Every hole is counted before the verdict, so the failure message tells a stray pixel
        // from a missing area.
        int32_t holes = 0;
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            for (int32_t x = rc.left; x < rc.right; ++x)
                holes += b->indices[size_t(y) * b->width + x] == key;
        EXPECT_EQ(holes, 0) << file << " " << what << " has transparent pixels";
    }
};
std::map<std::string, Bitmap>* Pictures::sheets = nullptr;

TEST_F(Pictures, EverySheetIsAn8BitPictureOfItsSizeWithTheScenePalette) {
    for (const SheetSpec& s : SHEETS) {
        SCOPED_TRACE(s.file);
        const Bitmap* b = Sheet(s.file);
        ASSERT_NE(b, nullptr) << "missing or unreadable";
        EXPECT_EQ(b->bitCount, 8);
        EXPECT_EQ(b->colorCount, 256);
        // Sheets may be larger than the table says but not smaller, so growing a sheet needs no
        // change here.
        EXPECT_GE(b->width, s.width);
        EXPECT_GE(b->height, s.height);
        const Bitmap* scene = Sheet(SCENE_PALETTE.at(s.scene));
        ASSERT_NE(scene, nullptr);
        // All 256 entries are compared, even those no pixel uses. The sheet that supplies the
        // scene's palette is compared with itself and passes this step as a matter of course.
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry &a = b->colors[i], &c = scene->colors[i];
            ASSERT_TRUE(a.red == c.red && a.green == c.green && a.blue == c.blue)
                << "colour " << i << " differs from " << SCENE_PALETTE.at(s.scene);
        }
    }
}

TEST_F(Pictures, KuroIsBlack) {
    const Bitmap* b = Sheet("kuro.bmp");
    ASSERT_NE(b, nullptr);
    // Pixels are judged by their colour and not their index, so the sheet may use more than one
    // index as long as each of them is black.
    for (uint8_t v : b->indices) {
        const PaletteEntry& c = b->colors[v];
        ASSERT_EQ(c.red + c.green + c.blue, 0);
    }
}

TEST_F(Pictures, TheTransparentColourIsNoColourAnOpaqueSheetUses) {
    // The key of the keyed sheets must not show up in the sheets drawn opaque, or a copy
    // from them would punch holes where an artist meant a colour.
    const uint8_t key = Sheet("object_1.bmp")->indices[0];
    // The comparison is by index: an opaque sheet may show the same colour as the key as long as
    // it does so under another index.
    for (const char* file : {"title.bmp", "End.bmp", "kuro.bmp"}) {
        const Bitmap* b = Sheet(file);
        ASSERT_NE(b, nullptr);
        for (uint8_t v : b->indices) ASSERT_NE(v, key) << file;
    }
}

TEST_F(Pictures, EveryListedRectangleLiesInsideItsSheetAndShowsSomething) {
    std::vector<NamedRect> rects = LoadRectTable();
    // Without a least count, a table that came back short or empty would let the loop below pass
    // with little or nothing checked.
    ASSERT_GT(rects.size(), 150u);
    for (const NamedRect& r : rects) ExpectDrawn(r.sheet, r.rc, r.name);
}

// The rectangles the game code itself looks up must be in the table the art is drawn to.
TEST_F(Pictures, TheGameCodesOwnRectanglesAreDrawn) {
    std::vector<NamedRect> rects = LoadRectTable();
    // All four edges must match exactly; a lookup that is one pixel off its table entry counts as
    // not listed.
    auto listed = [&](const std::string& sheet, const Rect& rc) {
        for (const NamedRect& r : rects)
            if (r.sheet == sheet && r.rc.left == rc.left && r.rc.top == rc.top &&
                r.rc.right == rc.right && r.rc.bottom == rc.bottom)
                return true;
        return false;
    };
    // Stand-in sheets tell which sheet a lookup picked.
    Surface chara1{}, chara2{}, boss{};
    Surface *oldChara1 = g_surfChara1, *oldChara2 = g_surfChara2, *oldBoss = g_surfBoss;
    // The lookups return one of these global pointers, so giving each its own address is enough to
    // tell which sheet was meant.
    g_surfChara1 = &chara1;
    g_surfChara2 = &chara2;
    g_surfBoss = &boss;
    // Whatever is not one of the first two counts as the boss sheet, so a null result has to be
    // ruled out before this is called.
    auto fileOf = [&](Surface* s) {
        return s == &chara1 ? "chara_1.bmp" : s == &chara2 ? "chara_2.bmp" : "boss_1.bmp";
    };
    Enemy savedEnemy = g_enemies[0];
    // The number of frames of each kind, counted from 0: kind 0 is asked for frames 0 to 2 and
    // kind 5 for 0 to 10, 32 sprites in all. A kind that gains a frame needs its number raised
    // here, or the new frame goes unchecked.
    const int frames[6] = {3, 9, 2, 3, 4, 11};
    for (int kind = 0; kind < 6; ++kind) {
        for (int frame = 0; frame < frames[kind]; ++frame) {
            g_enemies[0].kind = int8_t(kind);
            g_enemies[0].frame = int8_t(frame);
            Rect rc{};
            // The second argument is the slot in g_enemies, which is why kind and frame are
            // written to slot 0 first.
            Surface* s = GetEnemySprite(&rc, 0);
            ASSERT_NE(s, nullptr) << "kind " << kind << " frame " << frame;
            EXPECT_TRUE(listed(fileOf(s), rc)) << "kind " << kind << " frame " << frame;
            ExpectDrawn(fileOf(s), rc, "enemy sprite");
        }
        Rect rc{};
        // The shot lookup takes the kind itself and not a slot. A null result is accepted as a
        // kind with no shot sprite and skipped.
        if (Surface* s = GetShotSprite(&rc, kind)) {
            EXPECT_TRUE(listed(fileOf(s), rc)) << "shot of kind " << kind;
            ExpectDrawn(fileOf(s), rc, "enemy shot");
        }
    }
    g_enemies[0] = savedEnemy;
    g_surfChara1 = oldChara1;
    g_surfChara2 = oldChara2;
    g_surfBoss = oldBoss;

    Effect saved = g_sparks[0];
    for (int state = 1; state <= 14; ++state) {
        g_sparks[0].state = int8_t(state);
        Rect rc{};
        ASSERT_TRUE(GetSparkRect(&rc, 0));
        EXPECT_TRUE(listed("object_1.bmp", rc)) << "spark " << state;
        ExpectDrawn("object_1.bmp", rc, "spark");
    }
    g_sparks[0] = saved;
    for (int variant = 0; variant < 4; ++variant) {
        // This lookup takes the effect by pointer, so a local one will do and no global needs
        // saving.
        Effect popup{};
        popup.variant = int8_t(variant);
        Rect rc{};
        ASSERT_TRUE(GetPopupRect(&rc, &popup));
        EXPECT_TRUE(listed("object_1.bmp", rc)) << "popup " << variant;
        ExpectDrawn("object_1.bmp", rc, "popup");
    }
    for (int state = 1; state <= 3; ++state) {
        Rect rc{};
        ASSERT_TRUE(GetBurstRect(&rc, state));
        EXPECT_TRUE(listed("object_1.bmp", rc)) << "burst " << state;
        ExpectDrawn("object_1.bmp", rc, "burst");
    }
    // Debris is the one effect here that is drawn from chara_2.bmp; sparks, popups, bursts and
    // blasts all come from object_1.bmp.
    for (int type = 1; type <= 4; ++type) {
        Rect rc{};
        ASSERT_TRUE(GetDebrisRect(&rc, type));
        EXPECT_TRUE(listed("chara_2.bmp", rc)) << "debris " << type;
        ExpectDrawn("chara_2.bmp", rc, "debris");
    }
    for (int state = 1; state <= 6; ++state) {
        Rect rc{};
        ASSERT_TRUE(GetBlastRect(&rc, state));
        EXPECT_TRUE(listed("object_1.bmp", rc)) << "blast " << state;
        ExpectDrawn("object_1.bmp", rc, "blast");
    }
}

// A character sprite ends in its dark outline: bright pixels on its rectangle's edge mean a
// shape was cut off there.
TEST_F(Pictures, CharacterSpritesAreNotCutByTheirRectangles) {
    for (const NamedRect& r : LoadRectTable()) {
        if (r.sheet != "chara_1.bmp" && r.sheet != "chara_2.bmp" && r.sheet != "boss_1.bmp")
            continue;
        // rfind with position 0 matches only at the start of the name, so this skips names that
        // begin with "beam_".
        if (r.name.rfind("beam_", 0) == 0 || r.name == "missile") continue;  // glows
        const Bitmap* b = Sheet(r.sheet);
        ASSERT_NE(b, nullptr);
        const uint8_t key = b->indices[0];
        int cut = 0;
        // Counts a pixel that is neither transparent nor dark. The three channels are added up:
        // (40, 40, 40) gives 120 and passes as outline, (60, 60, 60) gives 180 and counts as cut.
        auto look = [&](int x, int y) {
            uint8_t v = b->indices[size_t(y) * b->width + x];
            const PaletteEntry& c = b->colors[v];
            cut += v != key && c.red + c.green + c.blue >= 150;
        };
        for (int x = r.rc.left; x < r.rc.right; ++x) {
            look(x, r.rc.top);
            look(x, r.rc.bottom - 1);
        }
        // The corners were already seen with the top and bottom rows, so the sides leave them out.
        // A 10 by 10 rectangle gets 20 + 16 = 36 looks.
        for (int y = r.rc.top + 1; y + 1 < r.rc.bottom; ++y) {
            look(r.rc.left, y);
            look(r.rc.right - 1, y);
        }
        // The limit is for the whole edge of one rectangle, all four sides together.
        EXPECT_LE(cut, 6) << r.sheet << " " << r.name << " is cut at its edge";
    }
}

// The player's, the HUD's and the stage's own lookups.
TEST_F(Pictures, ThePlayerAndStageLookupsAreDrawn) {
    std::vector<NamedRect> rects = LoadRectTable();
    auto check = [&](const std::string& sheet, const Rect& rc, const std::string& what) {
        bool found = false;
        for (const NamedRect& r : rects)
            found |= r.sheet == sheet && r.rc.left == rc.left && r.rc.top == rc.top &&
                     r.rc.right == rc.right && r.rc.bottom == rc.bottom;
        // EXPECT lets the check go on, so a rectangle missing from the table is still tested
        // against its sheet.
        EXPECT_TRUE(found) << what << " is not in the table";
        ExpectDrawn(sheet, rc, what);
    };
    const Player savedPlayer = g_player;
    const uint8_t savedBeam = g_beamFrame;
    // Poses are walked by number, so the enumerators must run from 0 without gaps and POSE_COUNT
    // must stay last. A pose added before it is then covered without a change here.
    for (int pose = 0; pose < POSE_COUNT; ++pose) {
        g_player.pose = static_cast<Pose>(pose);
        Rect rc{};
        PlayerPoseRect(&rc);
        check("chara_1.bmp", rc, "pose " + std::to_string(pose));
    }
    for (int frame = 0; frame <= 4; ++frame) {
        g_beamFrame = uint8_t(frame);
        Rect rc{};
        BeamFrameRect(&rc);
        check("chara_1.bmp", rc, "beam frame " + std::to_string(frame));
    }
    for (int weapon = 0; weapon <= 2; ++weapon) {
        g_player.weapon = static_cast<Weapon>(weapon);
        Rect rc{};
        GetWeaponIconRect(&rc);
        check("object_1.bmp", rc, "weapon icon " + std::to_string(weapon));
    }
    // The lookups from here on take their frame or banner as an argument, so the globals can be
    // put back already.
    g_player = savedPlayer;
    g_beamFrame = savedBeam;
    for (int frame = 1; frame <= 4; ++frame) {
        Rect rc{};
        DizzyFrameRect(&rc, frame);
        check("object_1.bmp", rc, "dizzy frame " + std::to_string(frame));
    }
    for (int frame = 1; frame <= 6; ++frame) {
        Rect rc{};
        BurstFrameRect(&rc, frame);
        check("object_1.bmp", rc, "death burst frame " + std::to_string(frame));
    }
    for (int banner = 1; banner <= 4; ++banner) {
        Rect rc{};
        GetBannerRect(&rc, int8_t(banner));
        check("object_2.bmp", rc, "banner " + std::to_string(banner));
    }
}

// Pictures that nothing else covers on the screen must be opaque, or the last frame shows
// through: the map below the far background's 300 rows, the HUD panel below the
// playfield, the ending's panel.
TEST_F(Pictures, PicturesThatCoverTheScreenAreOpaque) {
    for (int k = 0; k < 15; ++k) {
        // Strip k takes rows 400k to 400k + 399, and its last 100 rows are checked. For k = 14
        // that is 5900 to 5999, the end of the 6000 rows the sheet must have.
        ExpectOpaque("GameMap.bmp", {0, 400 * k + 300, 640, 400 * k + 400},
                     "map strip " + std::to_string(k) + " below row 300");
    }
    ExpectOpaque("object_1.bmp", {0, 5, 640, 85}, "HUD panel below the playfield");
    // Row 0 is left out because it holds pixel (0, 0), which defines the transparent index and
    // would itself count as a hole.
    ExpectOpaque("object_2.bmp", {0, 1, 640, 301}, "far background");
    ExpectOpaque("Endobject.bmp", {320, 0, 640, 480}, "ending panel");
}

// Strip k's right edge meets strip k + 1's left edge on the screen: what is solid in the
// one column must go on in the next, up to the odd step of a wall's outline.
TEST_F(Pictures, MapStripsJoinSeamlessly) {
    const Bitmap* b = Sheet("GameMap.bmp");
    ASSERT_NE(b, nullptr);
    const uint8_t key = b->indices[0];
    auto solid = [&](int strip, int x, int y) {
        return b->indices[size_t(400 * strip + y) * b->width + x] != key;
    };
    // Fifteen strips have 14 joins; the last strip is not compared with the first.
    for (int k = 0; k + 1 < 15; ++k) {
        int differing = 0;
        // Only solid against transparent matters, not the colour. A row counts when one side of
        // the join is filled and the other is not, and up to 12 of the 400 rows may do so.
        for (int y = 0; y < 400; ++y) differing += solid(k, 639, y) != solid(k + 1, 0, y);
        EXPECT_LE(differing, 12) << "strips " << k << " and " << k + 1 << " do not meet";
    }
}

// The scrolling pictures wrap around: where the last column meets the first (and, for the
// title's tile, the last row the first), the colours change no more than between any two
// neighbouring columns inside the picture.
TEST_F(Pictures, ScrollingPicturesWrapWithoutASeam) {
    struct Case {
        const char* file;
        int top;       // the picture's first row on its sheet
        bool rowsToo;  // wraps vertically as well
    } cases[] = {{"title.bmp", 480, true}, {"End.bmp", 480, false}};
    // Both pictures are the lower 480 rows of a sheet 960 high, so diff() adds c.top and the loops
    // count rows from 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bitmap* b = Sheet(c.file);
        ASSERT_NE(b, nullptr);
        // The difference is taken between palette colours, because two indices that are close in
        // number need not look alike.
        auto diff = [&](int x0, int y0, int x1, int y1) {
            const PaletteEntry& p = b->colors[b->indices[size_t(c.top + y0) * b->width + x0]];
            const PaletteEntry& q = b->colors[b->indices[size_t(c.top + y1) * b->width + x1]];
            return std::abs(p.red - q.red) + std::abs(p.green - q.green) +
                   std::abs(p.blue - q.blue);
        };
        // No worse than the sharpest step between two neighbouring columns (rows) inside.
        auto worstStep = [&](int n, bool columns) {
            long worst = 0;
            for (int i = 0; i + 1 < n; ++i) {
                long sum = 0;
                // Each step is summed over the full length of the edge, 480 rows for columns or
                // 640 columns for rows. The seam is summed over the same length, so the two totals
                // can be compared directly.
                for (int j = 0; j < (columns ? 480 : 640); ++j)
                    sum += columns ? diff(i, j, i + 1, j) : diff(j, i, j, i + 1);
                worst = std::max(worst, sum);
            }
            return worst;
        };
        long seam = 0;
        for (int y = 0; y < 480; ++y) seam += diff(639, y, 0, y);
        EXPECT_LE(seam, worstStep(640, true)) << "the right edge does not lead into the left";
        if (!c.rowsToo) continue;
        seam = 0;
        for (int x = 0; x < 640; ++x) seam += diff(x, 479, x, 0);
        EXPECT_LE(seam, worstStep(480, false)) << "the bottom edge does not lead into the top";
    }
}

// A broken source is reported and stops the generator; it never crashes it or writes a
// half-made sheet silently.
TEST(PictureSources, AFaultySourceFailsWithAMessage) {
    // Each text is appended to a copy of the real content, which the generator otherwise accepts,
    // so the added lines are what makes it fail.
    struct Case {
        const char* what;
        const char* file;  // under content/pictures/
        const char* text;  // appended to it
    } cases[] = {
        {"a colour out of range", "palette.txt", "color bad 300 0 0\n"},
        {"a colour that is no number", "palette.txt", "color bad x y z\n"},
        {"an unknown rectangle", "sheets/kuro.txt", "sprite nowhere\nend\n"},
        {"a bad number", "sheets/kuro.txt", "sprite black\n  disc a b c d ink\nend\n"},
        {"a missing glyph", "sheets/kuro.txt", "sprite black\n  textfit c red \"~\"\nend\n"},
        {"a macro that never ends", "sheets/kuro.txt",
         "define loop\n  use loop\nenddef\n"
         "sprite black\n  use loop\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh folder and its own copy, so one fault cannot carry over into the
        // next case and the real content stays untouched.
        const TempFolder dir("zebun-badpictures");
        ASSERT_TRUE(dir.ok());
        const std::string& root = dir.path();
        ASSERT_EQ(std::system(("cp -r " + SOURCE_DIR + "/content " + root + "/content").c_str()),
                  0);
        {
            // The stream lives in its own block so that it is flushed and closed before the
            // generator reads the file.
            std::ofstream out(root + "/content/pictures/" + c.file, std::ios::app);
            out << c.text;
        }
        const std::string cmd = std::string(ZEBUN_ASSETGEN_BIN) + " --content " + root +
                                "/content --out " + root + "/out --only pictures 2>" + root +
                                "/err.txt";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "the generator crashed";
        // The exact value matters: a shell commonly reports a child killed by a signal as 128 plus
        // the signal's number, such as 139, and that fails here too.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream err(root + "/err.txt");
        std::string message((std::istreambuf_iterator<char>(err)), {});
        EXPECT_NE(message.find("assetgen: "), std::string::npos) << message;
    }
}

// A file that cannot be opened gives an empty string, which the check for empty output below turns
// into a failure.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Pictures, TheGeneratorWritesTheSameBytesOnEveryRun) {
    const TempFolder folder("zebun-pictures");
    ASSERT_TRUE(folder.ok());
    const std::string& dir = folder.path();
    std::string cmd = std::string(ZEBUN_ASSETGEN_BIN) + " --content " + SOURCE_DIR +
                      "/content --out " + dir + " --only pictures";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const SheetSpec& s : SHEETS) {
        std::string fresh = ReadAll(dir + "/image/" + s.file);
        // The second run is the one that filled the game folder, so that folder must have been
        // built from the present content for the bytes to agree.
        std::string built = ReadAll(GAME_DIR + "/image/" + s.file);
        EXPECT_FALSE(fresh.empty()) << s.file;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole bitmaps, as
        // EXPECT_EQ would try to do.
        EXPECT_TRUE(fresh == built) << s.file << " differs between two runs";
    }
}

}  // namespace
