/*
 * Checks 8-bit surfaces, palettes, bitmap sheets, page flips and surface loss against the headless
 * platform, so that no real screen is needed. A fixture makes the display, its primary surface and
 * its back buffer before each test and releases the display globals after it. The copy tests fill
 * surfaces with repeatable patterns, predict the result in plain loops over a snapshot and compare
 * pixel by pixel. The sheet tests build a bitmap in memory, write it to a temporary file and load
 * it through the same call the program uses. The palette tests work through the global palette
 * where sheets or flips depend on what is attached to the primary.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "platform/bmp.h"
#include "platform/bmp_builder.h"
#include "platform/headless/headless.h"
#include "render/alpha.h"

namespace {

// The display globals are shared by all tests of the fixture. A test that stores a sheet or
// palette in one of them leaves the release to TearDown; surfaces and palettes held in local
// variables are released by the test itself.
class DisplayTest : public testing::Test {
protected:
    // The order matters: the platform state of the previous test is cleared first, and InitDisplay
    // needs the display object made just before it. A fatal failure here keeps the test body from
    // running, but TearDown still runs.
    void SetUp() override {
        HeadlessReset();
        ASSERT_EQ(CreateDisplayObject(&g_dd), 1);
        ASSERT_EQ(InitDisplay(g_dd, &g_surfPrimary, &g_surfBack), 1);
    }
    // Releases in the reverse order of making: sheets and the palette, then the back buffer and
    // the primary, and last the display object they were all made from. It runs whether or not a
    // test filled these globals, so the release calls have to cope with unset ones.
    void TearDown() override {
        for (Surface** s : {&g_surfBg, &g_surfObj, &g_surfWork, &g_surfBlack}) ReleaseSurface(s);
        ReleasePalette(&g_palette);
        ReleaseSurface(&g_surfBack);
        ReleaseSurface(&g_surfPrimary);
        ReleaseDisplayObject(&g_dd);
    }
};

// Rows start pitch bytes apart, which may be more than the width, so the offset is y * pitch + x.
// Nothing is range-checked; x and y must lie inside the surface.
uint8_t At(const Surface* s, int32_t x, int32_t y) { return s->pixels[y * s->pitch + x]; }

// The generator is seeded, so the same seed, size and modulo give the same picture on every run.
// Values lie in 0 .. modulo - 1; a small modulo makes a chosen key value turn up often, for
// example about one pixel in three for modulo 3. Bytes between the width and the pitch are left
// alone.
void FillRandom(Surface* s, uint32_t seed, int32_t modulo = 256) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < s->height; y++) {
        for (int32_t x = 0; x < s->width; x++) {
            s->pixels[y * s->pitch + x] = static_cast<uint8_t>(rng() % modulo);
        }
    }
}

void Fill(Surface* s, uint8_t v) {
    for (int32_t y = 0; y < s->height; y++) std::memset(s->pixels + y * s->pitch, v, s->width);
}

// Packs the rows without the padding of the pitch, so pixel (x, y) is at y * width + x in the
// result and two snapshots compare equal whatever the padding holds.
std::vector<uint8_t> Snapshot(const Surface* s) {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < s->height; y++) {
        v.insert(v.end(), s->pixels + y * s->pitch, s->pixels + y * s->pitch + s->width);
    }
    return v;
}

// A rectangle that does not fit is refused as a whole, not clipped, and the destination must stay
// as it was.
TEST_F(DisplayTest, FastCopyRefusesRectanglesNotWhollyInside) {
    Surface* src = CreateSurface(g_dd, 40, 30);
    Surface* dst = CreateSurface(g_dd, 50, 20);
    FillRandom(src, 1);
    struct Case {
        const char* name;
        Rect rc;
        int32_t x, y;
        int32_t want;
    };
    // Each refused case breaks one rule by as little as possible. The source is 40 x 30 and the
    // destination 50 x 20: a right edge of 41 is one past 40, x = 46 plus a width of 5 ends at 51,
    // and y = 16 plus 5 ends at 21. With x = INT_MAX - 2, adding the width overflows 32 bits, so a
    // check written as x + width <= 50 could be fooled. The accepted case ends exactly at 10 + 40
    // = 50 and 0 + 20 = 20.
    const Case cases[] = {
        {"inside, touching every edge", {0, 0, 40, 20}, 10, 0, DISPLAY_OK},
        {"empty", {5, 5, 5, 9}, 0, 0, DISPLAY_ERROR},
        {"inverted", {9, 5, 4, 9}, 0, 0, DISPLAY_ERROR},
        {"left of the source", {-1, 0, 5, 5}, 0, 0, DISPLAY_ERROR},
        {"above the source", {0, -1, 5, 5}, 0, 0, DISPLAY_ERROR},
        {"past the source's right", {36, 0, 41, 5}, 0, 0, DISPLAY_ERROR},
        {"past the source's bottom", {0, 26, 5, 31}, 0, 0, DISPLAY_ERROR},
        {"left of the destination", {0, 0, 5, 5}, -1, 0, DISPLAY_ERROR},
        {"above the destination", {0, 0, 5, 5}, 0, -1, DISPLAY_ERROR},
        {"past the destination's right", {0, 0, 5, 5}, 46, 0, DISPLAY_ERROR},
        {"past the destination's bottom", {0, 0, 5, 5}, 0, 16, DISPLAY_ERROR},
        {"position that would wrap", {0, 0, 5, 5}, INT_MAX - 2, 0, DISPLAY_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(dst, 0xEE);
        // One snapshot serves both flag values. An accepted copy does change the destination, but
        // the snapshot is compared only after a refusal.
        const std::vector<uint8_t> before = Snapshot(dst);
        for (uint32_t flags : {0u, BLT_SRCCOLORKEY}) {
            const int32_t got = BltFast(dst, c.x, c.y, src, &c.rc, flags);
            EXPECT_EQ(got, c.want);
            if (got != DISPLAY_OK) {
                EXPECT_EQ(Snapshot(dst), before) << "drew while refusing";
            }
        }
    }
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

// The keyed copy goes eight pixels at a time; widths around a word check the row tails.
TEST_F(DisplayTest, FastCopySkipsKeyPixelsOnlyWhenAsked) {
    Surface* src = CreateSurface(g_dd, 100, 4);
    // The copy lands at (13, 1). Even the widest one ends at column 113 of 120 and row 5 of 6, so
    // a border stays on every side where a stray write would show. The odd start column also keeps
    // the destination off a multiple of eight.
    Surface* dst = CreateSurface(g_dd, 120, 6);
    FillRandom(src, 2, 4);  // about a quarter of the pixels are the key
    for (int32_t width : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100}) {
        for (bool hasKey : {false, true}) {
            for (uint32_t flags : {0u, BLT_SRCCOLORKEY}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " key " << hasKey << " flags " << flags);
                // The fields are set directly so that the key value stays 2 even while hasKey is
                // false. That catches a copy that looks at the key value or the flag alone.
                src->hasKey = hasKey;
                src->key = 2;
                FillRandom(dst, 3);
                const std::vector<uint8_t> before = Snapshot(dst);
                const Rect rc = {0, 0, width, 4};
                ASSERT_EQ(BltFast(dst, 13, 1, src, &rc, flags), DISPLAY_OK);
                // Pixels are skipped only if the surface has a key and the caller asks for it;
                // each of the other three combinations must copy everything, key pixels included.
                const bool keyed = hasKey && flags;
                for (int32_t y = 0; y < dst->height; y++) {
                    for (int32_t x = 0; x < dst->width; x++) {
                        const bool covered = x >= 13 && x < 13 + width && y >= 1 && y < 5;
                        const uint8_t old = before[y * dst->width + x];
                        uint8_t want = old;
                        if (covered) {
                            const uint8_t s = At(src, x - 13, y - 1);
                            want = (keyed && s == 2) ? old : s;
                        }
                        ASSERT_EQ(At(dst, x, y), want) << x << "," << y;
                    }
                }
            }
        }
    }
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

// Source and destination overlap here, so a copy running in the wrong direction would read pixels
// it has already overwritten.
TEST_F(DisplayTest, FastCopyWithinOneSurfaceActsAsIfThroughACopy) {
    Surface* s = CreateSurface(g_dd, 64, 32);
    struct Case {
        Rect rc;
        int32_t x, y;
    };
    // The moves cover the directions that need different care: down and right by (3, 1), up and
    // left by (5, 4), and right by 7 within the same rows, where the order of rows cannot help and
    // the order inside a row decides.
    const Case cases[] = {{{0, 0, 40, 20}, 3, 1}, {{5, 4, 60, 30}, 0, 0}, {{2, 2, 50, 10}, 9, 2}};
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, BLT_SRCCOLORKEY}) {
            FillRandom(s, 4, 8);
            SetColorKey(s, 5);
            const std::vector<uint8_t> before = Snapshot(s);
            ASSERT_EQ(BltFast(s, c.x, c.y, s, &c.rc, flags), DISPLAY_OK);
            // The expected picture is written to a second buffer while reading only from the
            // snapshot, which is what a copy through a temporary would give. Skipped key pixels
            // keep the value the destination had before the copy, not one moved there by it.
            std::vector<uint8_t> want = before;
            for (int32_t y = c.rc.top; y < c.rc.bottom; y++) {
                for (int32_t x = c.rc.left; x < c.rc.right; x++) {
                    const uint8_t v = before[y * 64 + x];
                    if (flags && v == 5) continue;
                    want[(c.y + y - c.rc.top) * 64 + c.x + x - c.rc.left] = v;
                }
            }
            EXPECT_EQ(Snapshot(s), want) << c.x << "," << c.y << " flags " << flags;
        }
    }
    ReleaseSurface(&s);
}

// Destination column i takes source column left + i * sourceWidth / destWidth, rounded down, and
// rows work alike. For three onto five, i * 3 / 5 gives 0, 0, 1, 1, 2; with left = 1 that reads
// columns 1, 1, 2, 2, 3, hence 11, 11, 12, 12, 13.
TEST_F(DisplayTest, ScaledCopyTakesTheNearestSourcePixel) {
    Surface* src = CreateSurface(g_dd, 4, 2);
    Surface* dst = CreateSurface(g_dd, 8, 4);
    const uint8_t pic[2][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}};
    for (int32_t y = 0; y < 2; y++) std::memcpy(src->pixels + y * src->pitch, pic[y], 4);
    struct Case {
        const char* name;
        Rect s, d;
        std::vector<uint8_t> want;  // dst rows 0 .. d.bottom, columns 0 .. d.right
    };
    const Case cases[] = {
        {"doubled",
         {0, 0, 2, 2},
         {0, 0, 4, 4},
         {10, 10, 11, 11, 10, 10, 11, 11, 20, 20, 21, 21, 20, 20, 21, 21}},
        {"halved: columns 0 and 2", {0, 0, 4, 1}, {0, 0, 2, 1}, {10, 12}},
        {"three onto five: 0 0 1 1 2", {1, 0, 4, 1}, {0, 0, 5, 1}, {11, 11, 12, 12, 13}},
        {"one row onto three", {0, 1, 1, 2}, {0, 0, 1, 3}, {20, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(dst, 0);
        ASSERT_EQ(Blt(dst, &c.d, src, &c.s, 0), DISPLAY_OK);
        std::vector<uint8_t> got;
        for (int32_t y = 0; y < c.d.bottom; y++) {
            for (int32_t x = 0; x < c.d.right; x++) got.push_back(At(dst, x, y));
        }
        EXPECT_EQ(got, c.want);
    }
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

TEST_F(DisplayTest, ScaledCopyRefusesAndKeysLikeTheFastCopy) {
    Surface* src = CreateSurface(g_dd, 22, 20);
    Surface* dst = CreateSurface(g_dd, 64, 64);
    // Source values are 0 to 2 and the background is 9, so a skipped pixel cannot be mistaken for
    // a copied one. About a third of the source is the key, 1.
    FillRandom(src, 5, 3);
    SetColorKey(src, 1);
    const Rect whole = {0, 0, 22, 20};
    struct Case {
        const char* name;
        Rect s, d;
    };
    const Case refused[] = {
        {"empty source", {3, 3, 3, 9}, {0, 0, 40, 40}},
        {"inverted destination", whole, {40, 0, 0, 40}},
        {"source past its sheet", {0, 0, 23, 20}, {0, 0, 42, 40}},
        {"destination past the surface", whole, {30, 30, 72, 70}},
        {"destination left of the surface", whole, {-1, 0, 41, 40}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Fill(dst, 9);
        EXPECT_EQ(Blt(dst, &c.d, src, &c.s, BLT_SRCCOLORKEY), DISPLAY_ERROR);
        EXPECT_EQ(Snapshot(dst), std::vector<uint8_t>(64 * 64, 9));
    }
    Fill(dst, 9);
    // Stretches 22 x 20 to 42 x 40: rows double exactly, columns do not. The last column, i = 41,
    // reads 41 * 22 / 42 = 21, the last one of the source, so rounding must never reach column 22.
    const Rect d = {10, 12, 52, 52};
    ASSERT_EQ(Blt(dst, &d, src, &whole, BLT_SRCCOLORKEY), DISPLAY_OK);
    for (int32_t j = 0; j < 40; j++) {
        for (int32_t i = 0; i < 42; i++) {
            const uint8_t s = At(src, i * 22 / 42, j * 20 / 40);
            ASSERT_EQ(At(dst, 10 + i, 12 + j), s == 1 ? 9 : s) << i << "," << j;
        }
    }
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

TEST_F(DisplayTest, TopLeftPixelBecomesTheKey) {
    // Index 0 is tried as well as 37, so neither a fixed key of 0 nor treating 0 as "no key" would
    // pass both rounds.
    for (uint8_t corner : {uint8_t{0}, uint8_t{37}}) {
        SCOPED_TRACE(static_cast<int>(corner));
        BmpSpec spec;
        spec.width = 3;
        spec.height = 2;
        spec.colors = BmpRamp(256);
        spec.indices = {corner, 5, corner, 0, 37, 6};
        const std::string path = BmpWriteTemp("key.bmp", BuildBmp(spec));
        Surface* sheet = LoadSheet(g_dd, path.c_str());
        ASSERT_NE(sheet, nullptr);
        SetTopLeftColorKey(sheet);
        Surface* dst = CreateSurface(g_dd, 3, 2);
        Fill(dst, 200);
        ASSERT_EQ(BltFast(dst, 0, 0, sheet, nullptr, BLT_SRCCOLORKEY), DISPLAY_OK);
        // Only the corner's index is transparent; the other of 0 and 37 is drawn.
        const uint8_t other = corner == 0 ? 37 : 0;
        // The picture is corner, 5, corner over 0, 37, 6, drawn on 200. With corner 0 the result
        // is 200, 5, 200 over 200, 37, 6; with corner 37 it is 200, 5, 200 over 0, 200, 6.
        const uint8_t want[6] = {200,
                                 5,
                                 200,
                                 other == 0 ? uint8_t{0} : uint8_t{200},
                                 other == 37 ? uint8_t{37} : uint8_t{200},
                                 6};
        for (int32_t i = 0; i < 6; i++) EXPECT_EQ(At(dst, i % 3, i / 3), want[i]) << i;
        ReleaseSurface(&sheet);
        ReleaseSurface(&dst);
    }
}

// The file holds 16 colours but a palette always has 256 entries. The rest must be defined as
// black, as comparing all 256 shows, and a file that cannot be opened gives a null palette.
TEST_F(DisplayTest, PaletteFromAShortTableIsBlackPastTheTable) {
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.colors = BmpRamp(16);
    spec.colorsUsed = 16;
    spec.indices = {0, 1, 2, 15};
    const std::string path = BmpWriteTemp("short.bmp", BuildBmp(spec));
    Palette* pal = LoadPaletteFromBitmap(g_dd, path.c_str());
    ASSERT_NE(pal, nullptr);
    PaletteEntry got[256];
    GetPaletteEntries(pal, 0, 256, got);
    for (int32_t i = 0; i < 256; i++) {
        const PaletteEntry want = i < 16 ? spec.colors[i] : PaletteEntry{0, 0, 0, 0};
        EXPECT_EQ(got[i].red, want.red) << i;
        EXPECT_EQ(got[i].green, want.green) << i;
        EXPECT_EQ(got[i].blue, want.blue) << i;
        EXPECT_EQ(got[i].flags, 0) << i;
    }
    EXPECT_EQ(LoadPaletteFromBitmap(g_dd, "/nonexistent.bmp"), nullptr);
    ReleasePalette(&pal);
}

TEST_F(DisplayTest, SheetsMatchTheirColoursToThePaletteInUse) {
    // The scene palette: a ramp where entries 0 and 37 are both black.
    std::vector<PaletteEntry> scene = BmpRamp(256);
    // Two equal colours tell the matching rules apart: an indexed pixel whose colour is already
    // right at its own index keeps that index, so 37 stays 37, while a 24-bit black has no index
    // to keep and goes to the lowest match, 0.
    scene[0] = scene[37] = {0, 0, 0, 0};
    g_palette = CreatePalette(g_dd, scene.data());
    AttachPalette(g_surfPrimary, g_palette);

    BmpSpec same;  // the scene's own table: indices unchanged, duplicates included
    same.width = 4;
    same.height = 1;
    same.colors = scene;
    same.indices = {0, 37, 200, 255};
    // A foreign table: a colour found at its own index stays, others go to the nearest.
    BmpSpec other = same;
    // All entries are black but two. Index 200 carries the colour of scene entry 100 and becomes
    // 100; index 255 is one step of red away from scene entry 50 and becomes 50.
    other.colors.assign(256, PaletteEntry{0, 0, 0, 0});
    other.colors[200] = scene[100];
    other.colors[255] = {static_cast<uint8_t>(scene[50].red + 1), scene[50].green, scene[50].blue,
                         0};
    BmpSpec rgb;  // 24-bit: the nearest colour, the lowest index on a tie
    rgb.bits = 24;
    rgb.width = 3;
    rgb.height = 1;
    rgb.rgb = {0x000000, 0x0AF546, 0x0AF548};  // black, entry 10 exactly, near entry 10
    struct Case {
        const char* name;
        BmpSpec spec;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"same table", same, {0, 37, 200, 255}},
        {"foreign table", other, {0, 37, 100, 50}},
        {"24-bit", rgb, {0, 10, 10}},
    };
    // A fade rewrites the entries; a sheet loaded meanwhile (after a display loss) still
    // matches the colours the palette was made with.
    const std::vector<PaletteEntry> black(256, PaletteEntry{0, 0, 0, 0});
    // The unfaded round has to come first, as the entries are not put back afterwards. Once faded,
    // all current entries are black; matching against those could no longer find 100, 50 or 10.
    for (bool faded : {false, true}) {
        if (faded) SetPaletteEntries(g_palette, 0, 256, black.data());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (faded ? ", faded" : ""));
            const std::string path = BmpWriteTemp("match.bmp", BuildBmp(c.spec));
            Surface* sheet = LoadSheet(g_dd, path.c_str());
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->width, c.spec.width);
            EXPECT_EQ(Snapshot(sheet), c.want);
            ReleaseSurface(&sheet);
        }
    }
}

TEST_F(DisplayTest, LargeSheetKeepsItsSize) {
    BmpSpec spec;
    spec.width = 640;
    spec.height = 960;
    spec.colors = BmpRamp(256);
    spec.indices.assign(640 * 960, 3);
    // Marks the bottom right pixel, so a picture cut short or with its rows misplaced fails even
    // if the reported size is right.
    spec.indices[640 * 959 + 639] = 9;
    const std::string path = BmpWriteTemp("tall.bmp", BuildBmp(spec));
    g_surfBg = LoadSheet(g_dd, path.c_str());
    ASSERT_NE(g_surfBg, nullptr);
    EXPECT_EQ(g_surfBg->width, 640);
    EXPECT_EQ(g_surfBg->height, 960);
    EXPECT_EQ(At(g_surfBg, 639, 959), 9);
    EXPECT_EQ(LoadSheet(g_dd, "/nonexistent.bmp"), nullptr);
}

// True-colour pictures are matched as a search of the whole palette matches them, ties to
// the lowest index, whatever the palette (repeated colours, clusters, one colour only).
TEST_F(DisplayTest, TrueColourSheetMatchesAsTheWholePaletteSearch) {
    std::mt19937 rng(7);
    std::vector<std::vector<PaletteEntry>> palettes(3, std::vector<PaletteEntry>(256));
    for (PaletteEntry& e : palettes[0]) {
        e = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
             0};
    }
    // Red runs over 24 values, green follows from it, and blue is 9 in the first half and 10 in
    // the second. That leaves 48 different colours in 256 entries, so random pixels meet many ties
    // and the lowest index must win.
    for (int32_t i = 0; i < 256; i++) {
        const uint8_t v = static_cast<uint8_t>(100 + (i % 24));  // a tight cluster, repeated
        palettes[1][i] = {v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(i < 128 ? 9 : 10),
                          0};
    }
    // With one colour throughout, every entry is equally near and the answer has to be 0 for each
    // pixel.
    palettes[2].assign(256, PaletteEntry{40, 40, 40, 0});
    BmpSpec spec;
    spec.bits = 24;
    spec.width = 256;
    spec.height = 64;
    for (int32_t i = 0; i < spec.width * spec.height; i++) spec.rgb.push_back(rng() & 0xFFFFFF);
    const std::string path = BmpWriteTemp("truecolour.bmp", BuildBmp(spec));
    for (const std::vector<PaletteEntry>& entries : palettes) {
        ReleasePalette(&g_palette);
        g_palette = CreatePalette(g_dd, entries.data());
        AttachPalette(g_surfPrimary, g_palette);
        Surface* sheet = LoadSheet(g_dd, path.c_str());
        ASSERT_NE(sheet, nullptr);
        const std::vector<uint8_t> got = Snapshot(sheet);
        ReleaseSurface(&sheet);
        for (size_t i = 0; i < got.size(); i++) {
            const uint32_t c = spec.rgb[i];
            // The reference result comes from NearestPaletteIndex, with the pixel split from
            // 0xRRGGBB into red, green and blue. A fatal check stops at the first wrong pixel
            // instead of reporting up to 16384 of them.
            ASSERT_EQ(got[i],
                      NearestPaletteIndex(entries.data(), c >> 16, (c >> 8) & 0xFF, c & 0xFF))
                << "pixel " << i;
        }
    }
}

// A few bytes of run-length data may claim any size. Beyond the budget of one sheet, and
// of all sheets together, the sheet is a load failure and nothing is allocated for it.
TEST_F(DisplayTest, SheetsBeyondThePixelBudgetAreRefused) {
    const auto emptyRle = [](int32_t width, int32_t height) {
        BmpSpec spec;
        spec.width = width;
        spec.height = height;
        spec.compression = 1;
        spec.colors = BmpRamp(256);
        spec.stream = {0x00, 0x01};  // end of picture at once
        return BuildBmp(spec);
    };
    // The header claims 16384 * 16384 = 268435456 pixels while the file stays under 2048 bytes, so
    // the refusal has to come from the claimed size, not from the file's length.
    const std::vector<uint8_t> huge = emptyRle(16384, 16384);
    EXPECT_LT(huge.size(), 2048u);
    Bitmap bm;
    bool tooLarge = false;
    // The separate flag tells a picture over the limit from a damaged one, and the empty index
    // array shows that the refusal came before the pixels were allocated.
    EXPECT_EQ(DecodeBmp(huge.data(), huge.size(), &bm, BMP_MAX_PIXELS, &tooLarge), 0);
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(bm.indices.empty());
    const std::string hugePath = BmpWriteTemp("huge.bmp", huge);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadSheet(g_dd, hugePath.c_str()), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("huge.bmp: the picture is larger"), std::string::npos) << err;

    // The largest one sheet may be loads; sheets of that size fill the whole budget after
    // three, beside the screen's two buffers.
    const std::string bigPath = BmpWriteTemp("big.bmp", emptyRle(4096, 4096));
    Surface* sheets[4] = {};
    testing::internal::CaptureStderr();
    for (Surface*& sheet : sheets) sheet = LoadSheet(g_dd, bigPath.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(sheets[0], nullptr);
    EXPECT_NE(sheets[2], nullptr);
    EXPECT_EQ(sheets[3], nullptr);
    // The fourth pointer is null after the refused load and goes through the same release. Freeing
    // the other three gives their pixels back to the shared budget, which the next load relies on.
    for (Surface*& sheet : sheets) ReleaseSurface(&sheet);
    EXPECT_NE(sheets[0] = LoadSheet(g_dd, bigPath.c_str()), nullptr) << "room again once freed";
    ReleaseSurface(&sheets[0]);
}

TEST_F(DisplayTest, FlipPresentsTheBackBufferAndSwaps) {
    Fill(g_surfBack, 7);
    Fill(g_surfPrimary, 1);
    std::vector<PaletteEntry> entries(256, PaletteEntry{9, 8, 7, 0});
    g_palette = CreatePalette(g_dd, entries.data());
    AttachPalette(g_surfPrimary, g_palette);
    // Compared as a difference, so presents made during the set-up do not matter.
    const uint32_t presents = HeadlessPresentCount();
    ASSERT_EQ(FlipPrimary(g_surfPrimary), DISPLAY_OK);
    EXPECT_EQ(HeadlessPresentCount(), presents + 1);
    EXPECT_EQ(HeadlessFramePixels()[100 * 640 + 100], 7);
    EXPECT_EQ(HeadlessFramePalette()[5].red, 9);
    // The two surface pointers keep their roles over a flip; it is the contents that change
    // places. The primary now reads 7, and the back buffer holds the old front picture, 1.
    EXPECT_EQ(At(g_surfPrimary, 100, 100), 7);
    EXPECT_EQ(At(g_surfBack, 100, 100), 1);
}

TEST_F(DisplayTest, LossReachesEverySurfaceUntilRestored) {
    std::vector<PaletteEntry> scene = BmpRamp(256);
    g_palette = CreatePalette(g_dd, scene.data());
    AttachPalette(g_surfPrimary, g_palette);
    BmpSpec spec;
    spec.width = 20;
    spec.height = 10;
    spec.colors = scene;
    spec.indices.assign(200, 44);
    // The corner differs from the other pixels, so the key is 37 and can be told from both the
    // picture's 44 and a cleared 0.
    spec.indices[0] = 37;
    const std::string path = BmpWriteTemp("sheet.bmp", BuildBmp(spec));
    g_surfObj = LoadSheet(g_dd, path.c_str());
    ASSERT_NE(g_surfObj, nullptr);
    SetTopLeftColorKey(g_surfObj);
    const std::vector<uint8_t> picture = Snapshot(g_surfObj);

    // The request alone is not checked for an effect; the next flip reports the loss, and by then
    // the primary, the back buffer and the sheet are all marked lost.
    HeadlessRequestLoss();
    EXPECT_EQ(FlipPrimary(g_surfPrimary), DISPLAY_SURFACE_LOST);
    for (Surface* s : {g_surfPrimary, g_surfBack, g_surfObj}) EXPECT_TRUE(s->lost);
    EXPECT_NE(Snapshot(g_surfObj), picture) << "a lost sheet should not look intact";
    uint8_t* pixels;
    int32_t pitch;
    EXPECT_EQ(LockSurface(g_surfObj, &pixels, &pitch), DISPLAY_SURFACE_LOST);
    EXPECT_EQ(BltFast(g_surfBack, 0, 0, g_surfObj, nullptr, 0), DISPLAY_SURFACE_LOST);
    EXPECT_EQ(FlipPrimary(g_surfPrimary), DISPLAY_SURFACE_LOST) << "flips until restored";
    ReloadSheet(g_surfObj, path.c_str());  // not yet restored: nothing lands
    EXPECT_NE(Snapshot(g_surfObj), picture);

    // The shell restores the primary (and its back buffer), the scene its sheets.
    EXPECT_EQ(RestoreSurface(g_surfPrimary), DISPLAY_OK);
    EXPECT_FALSE(g_surfBack->lost);
    EXPECT_EQ(FlipPrimary(g_surfPrimary), DISPLAY_OK);
    // Restoring makes the sheet usable again, and the reload then brings back its picture. This
    // order is required: the reload tried before restoring had no effect. The colour key set
    // before the loss must survive both steps, as nothing sets it again here.
    EXPECT_EQ(RestoreSurface(g_surfObj), DISPLAY_OK);
    ReloadSheet(g_surfObj, path.c_str());
    EXPECT_EQ(Snapshot(g_surfObj), picture);
    EXPECT_TRUE(g_surfObj->hasKey);
    EXPECT_EQ(g_surfObj->key, 37);
}

// A scene lets go of its palette before the next one attaches its own; the primary keeps
// showing the old one meanwhile.
TEST_F(DisplayTest, ReleasedPaletteLivesWhileAttached) {
    std::vector<PaletteEntry> entries(256, PaletteEntry{1, 2, 3, 0});
    g_palette = CreatePalette(g_dd, entries.data());
    AttachPalette(g_surfPrimary, g_palette);
    // ReleasePalette clears the pointer it is given, so a second one is kept to look at the
    // palette afterwards. It stays valid only as long as the primary holds the palette, that is,
    // until the next AttachPalette.
    Palette* shown = g_palette;
    ReleasePalette(&g_palette);
    EXPECT_EQ(g_palette, nullptr);
    EXPECT_EQ(g_surfPrimary->palette, shown);
    EXPECT_EQ(shown->entries[255].blue, 3);
    EXPECT_EQ(FlipPrimary(g_surfPrimary), DISPLAY_OK);
    g_palette = CreatePalette(g_dd, entries.data());
    AttachPalette(g_surfPrimary, g_palette);  // frees the old one (checked by the sanitizers)
    EXPECT_EQ(g_surfPrimary->palette, g_palette);
}

TEST_F(DisplayTest, PaletteEntriesOutsideTheTableAreIgnored) {
    std::vector<PaletteEntry> entries(256, PaletteEntry{0, 0, 0, 0});
    Palette* pal = CreatePalette(g_dd, entries.data());
    // The two values differ to show that a bad range is dropped whole rather than clipped.
    // Clipping the write at 255 would leave 255 there instead of 254, and clipping the one at -1
    // would put 254 into entry 0.
    const PaletteEntry red[2] = {{255, 0, 0, 0}, {254, 0, 0, 0}};
    SetPaletteEntries(pal, 254, 2, red);
    SetPaletteEntries(pal, 255, 2, red);  // would run past entry 255
    SetPaletteEntries(pal, -1, 2, red);
    PaletteEntry got[3];
    GetPaletteEntries(pal, 253, 3, got);
    EXPECT_EQ(got[0].red, 0);
    EXPECT_EQ(got[1].red, 255);
    EXPECT_EQ(got[2].red, 254);
    EXPECT_EQ(pal->entries[0].red, 0);
    ReleasePalette(&pal);
}

}  // namespace
