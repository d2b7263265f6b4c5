/*
 * Checks palette blending from the bottom up: nearest colour search, blend tables, their cache
 * files and the blits that use them. A table holds one result index for each source and
 * destination pair, at source * 256 + destination. The fast table builder is compared with an
 * exhaustive one, and the blit with a plain per-pixel reference. Blit tests use made-up tables
 * instead of real blends, so that a wrong source, destination or order shows up as a different
 * index. Order matters because each blend reads the pixel it replaces.
 */
#include "render/alpha.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "render/render_fixture.h"
#include "render/rotate.h"
#include "render/trig.h"
#include "support/workdir.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

void SetEntry(PaletteEntry* pe, int32_t i, Rgb c) { pe[i] = {c.r, c.g, c.b, 0}; }

TEST(AlphaNearest, SmallestDistanceThenLowestIndex) {
    PaletteEntry pe[256] = {};
    // The grey filler also occupies index 0, which is why white, nearest to that grey, must return
    // 0 and not a later copy.
    for (int32_t i = 0; i < 256; i++) SetEntry(pe, i, {200, 200, 200});
    SetEntry(pe, 5, {10, 10, 10});
    SetEntry(pe, 3, {12, 10, 10});
    SetEntry(pe, 9, {40, 40, 40});
    SetEntry(pe, 2, {40, 40, 40});
    // Indices 3 and 5 are both one step away in red (12 and 10 against 11), so only the index
    // decides.
    EXPECT_EQ(NearestPaletteIndex(pe, 11, 10, 10), 3);  // equal distance: lower index
    EXPECT_EQ(NearestPaletteIndex(pe, 10, 10, 10), 5);
    EXPECT_EQ(NearestPaletteIndex(pe, 40, 41, 40), 2);  // duplicate colours: the first
    EXPECT_EQ(NearestPaletteIndex(pe, 255, 255, 255), 0);
}

// Source 1 over destination 2 must give the colour `want`, not the decoy one step away.
TEST(AlphaLevels, WeightsTruncationAndClamp) {
    struct Case {
        uint8_t level;
        Rgb src, dst, want, decoy;
    };
    // Source weight is level / 100 and destination the remainder, with the sum cut down to an
    // integer: at 75, blue 4 over 2 gives 3 + 0.5, stored as 3. Level 100 instead adds both in
    // full and clamps, so 200 + 100 becomes 255.
    const Case cases[] = {
        {50, {255, 0, 0}, {0, 0, 255}, {127, 0, 127}, {128, 0, 128}},
        // The single-precision weights sum to just under 1.
        {12, {255, 255, 255}, {255, 255, 255}, {254, 254, 254}, {255, 255, 255}},
        {87, {200, 200, 200}, {200, 200, 200}, {200, 200, 200}, {199, 199, 199}},
        {100, {200, 0, 0}, {100, 0, 0}, {255, 0, 0}, {254, 0, 0}},
        {100, {200, 100, 50}, {100, 100, 50}, {255, 200, 100}, {255, 200, 101}},
        {25, {100, 0, 0}, {0, 100, 0}, {25, 75, 0}, {25, 74, 0}},
        {37, {100, 100, 100}, {0, 0, 0}, {37, 37, 37}, {36, 36, 36}},
        {62, {200, 200, 200}, {100, 100, 100}, {162, 162, 162}, {161, 161, 161}},
        {75, {0, 0, 4}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}},
        {87, {1, 2, 3}, {200, 100, 50}, {26, 14, 9}, {27, 14, 9}},
    };
    // Static storage keeps these large tables off the stack.
    static AlphaTable fast, slow;
    for (const Case& c : cases) {
        PaletteEntry pe[256];
        for (int32_t i = 0; i < 256; i++) SetEntry(pe, i, {90, 180, 250});
        SetEntry(pe, 1, c.src);
        SetEntry(pe, 2, c.dst);
        // The decoy sits below the wanted colour in the palette, so it would win a tie; the blend
        // has to land strictly nearer to the wanted entry.
        SetEntry(pe, 3, c.decoy);
        SetEntry(pe, 4, c.want);
        ComputeAlphaTable(pe, c.level, fast);
        ComputeAlphaTableExhaustive(pe, c.level, slow);
        for (const uint8_t* t : {fast, slow}) {
            // Entry 1 * 256 + 2 is source 1 over destination 2. Colours are compared, not indices,
            // because the source may equal the wanted colour and then index 1 is the right answer,
            // as at level 87 with three equal greys.
            const PaletteEntry& got = pe[t[1 * 256 + 2]];
            EXPECT_TRUE(got.red == c.want.r && got.green == c.want.g && got.blue == c.want.b)
                << "level " << int(c.level) << " got " << int(got.red) << "," << int(got.green)
                << "," << int(got.blue);
        }
    }
}

uint32_t g_lcg = 1;
// A linear congruential generator with a fixed start, so each run sees the same palettes. The low
// 16 bits are dropped; from state 1 the next state is 2745024 and the byte returned is 41.
uint8_t NextByte() {
    g_lcg = g_lcg * 214013u + 2531011u;
    return static_cast<uint8_t>(g_lcg >> 16);
}

TEST(AlphaLevels, FastTableEqualsExhaustiveSearch) {
    std::vector<std::vector<PaletteEntry>> palettes;
    std::vector<PaletteEntry> pe(256);
    // Random colours.
    for (auto& e : pe) e = {NextByte(), NextByte(), NextByte(), 0};
    palettes.push_back(pe);
    // Channels two apart around each multiple of 16, indices shuffled: blends fall exactly
    // between two entries, on the boundaries of any power-of-two grid.
    const uint8_t rg[8] = {14, 18, 46, 50, 110, 114, 238, 242};
    const uint8_t bl[4] = {30, 34, 126, 130};
    for (int32_t i = 0; i < 256; i++) {
        // 97 is odd, so multiplying modulo 256 visits each index once: 0, 1, 2 go to 31, 128, 225.
        // The three bit fields of i then give each of the 8 * 8 * 4 colours exactly one slot.
        const int32_t k = (i * 97 + 31) & 255;
        pe[k] = {rg[i & 7], rg[(i >> 3) & 7], bl[i >> 6], 0};
    }
    palettes.push_back(pe);
    // A grey ramp two apart, repeated backwards: ties everywhere and duplicates.
    for (int32_t i = 0; i < 256; i++) {
        // Each even grey appears twice, as 100 does at 50 and 205. A blend of 101 is equally far
        // from 100 and 102, held by 50, 205, 51 and 204, and both builders must pick 50.
        const uint8_t v = static_cast<uint8_t>(i < 128 ? i * 2 : (255 - i) * 2);
        pe[i] = {v, v, v, 0};
    }
    palettes.push_back(pe);
    // A few colours and the rest black, as a sparse scene palette has.
    for (int32_t i = 0; i < 256; i++) pe[i] = {0, 0, 0, 0};
    // The colours land on indices 7 to 161 in steps of 7; the black entries left over are
    // duplicates that must all resolve to index 0.
    for (int32_t i = 1; i < 24; i++) pe[i * 7] = {NextByte(), NextByte(), NextByte(), 0};
    palettes.push_back(pe);

    const uint8_t levels[] = {
        ALPHA_12, ALPHA_25, ALPHA_37,       ALPHA_50, ALPHA_62,
        ALPHA_75, ALPHA_87, ALPHA_ADDITIVE, 200};  // not a game level: weights 2 and -1, clamped
    static AlphaTable fast, slow;
    for (size_t p = 0; p < palettes.size(); p++) {
        for (uint8_t level : levels) {
            ComputeAlphaTable(palettes[p].data(), level, fast);
            ComputeAlphaTableExhaustive(palettes[p].data(), level, slow);
            // Only the first mismatch is reported, to avoid thousands of failures for one table. A
            // value of 515 would mean source 2 over destination 3.
            int32_t first = -1;
            for (int32_t k = 0; k < ALPHA_TABLE_SIZE && first < 0; k++) {
                if (fast[k] != slow[k]) first = k;
            }
            EXPECT_EQ(first, -1) << "palette " << p << " level " << int(level);
        }
    }
}

// The trace sink is a plain function without a context argument, so the lines it collects have to
// live in a global.
std::vector<std::string> g_traced;
void KeepTrace(const char* line) { g_traced.push_back(line); }

// Gives each test its own temporary folder, a palette of distinct colours and a record of traced
// lines, from which the tests tell whether a table was written to disk.
class AlphaCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.ok());
        for (int32_t i = 0; i < 256; i++) {
            palette_.entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 5), 0};
        }
        g_traced.clear();
        SetTraceSink(KeepTrace);
    }
    // Detaches the sink so that later tests no longer append to g_traced.
    void TearDown() override { SetTraceSink(nullptr); }
    // Lists the folder without the two dot entries. A folder that cannot be opened gives an empty
    // list, the same as an empty one.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        DIR* d = opendir(dir_.c_str());
        if (d == nullptr) return out;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                out.push_back(e->d_name);
            }
        }
        closedir(d);
        return out;
    }
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::vector<uint8_t> out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return out;
        // Must be an int: in a narrower type the byte 0xFF could not be told from EOF and would
        // end the read early.
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return out;
    }
    int32_t WritesOf(const std::string& path) const {
        int32_t n = 0;
        for (const std::string& line : g_traced) {
            // Adds one for each line containing the text. This is a substring match, so a write to
            // a longer name starting with this path would count too.
            n += line.find("write " + path) != std::string::npos;
        }
        return n;
    }

    TempFolder temp_{"zebun-alpha"};
    // Initialised from temp_, so it must stay declared after it; members are built in declaration
    // order.
    const std::string dir_ = temp_.path();
    Palette palette_;
};

TEST_F(AlphaCacheTest, OnlyAFileOfExactlyOneTableIsUsed) {
    static AlphaTable want, table;
    ComputeAlphaTableExhaustive(palette_.entries, ALPHA_37, want);
    struct Case {
        const char* what;
        int32_t storedSize;  // -1: no file
        bool usedAsStored;
    };
    // Size is the only test a stored file has to pass. The last case holds bytes that do not come
    // from palette_ at all and is still taken as it stands, whereas one byte more or less forces a
    // new table.
    const Case cases[] = {
        {"missing", -1, false},
        {"short", 40, false},
        {"one byte short", 65535, false},
        {"long", 65537, false},
        {"exact, from another palette", 65536, true},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + "/Alpha37.tbl";
        // Removes the file the previous case left, which the "missing" case and the file list
        // depend on.
        unlink(path.c_str());
        std::vector<uint8_t> stored(c.storedSize < 0 ? 0 : c.storedSize);
        for (size_t k = 0; k < stored.size(); k++) stored[k] = static_cast<uint8_t>(k * 13 + 7);
        if (c.storedSize >= 0) {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(stored.data(), 1, stored.size(), f);
            std::fclose(f);
        }
        g_traced.clear();
        // Clears the result of the previous case, so a load that leaves the table untouched cannot
        // pass.
        std::memset(table, 0, sizeof table);
        EXPECT_EQ(LoadAlphaTable(path.c_str(), &palette_, table, ALPHA_37), 1) << c.what;
        const std::vector<uint8_t> after = ReadAll(path);
        if (c.usedAsStored) {
            EXPECT_EQ(std::memcmp(table, stored.data(), sizeof table), 0) << c.what;
            EXPECT_EQ(after, stored) << c.what;
            EXPECT_EQ(WritesOf(path), 0) << c.what;
        } else {
            EXPECT_EQ(std::memcmp(table, want, sizeof table), 0) << c.what;
            // Has to stop the test on a wrong size, since the memcmp below reads a full table from
            // this buffer.
            ASSERT_EQ(after.size(), sizeof want) << c.what;
            EXPECT_EQ(std::memcmp(after.data(), want, sizeof want), 0) << c.what;
            EXPECT_EQ(WritesOf(path), 1) << c.what;
        }
        // The write goes through a temporary file that never stays behind.
        EXPECT_EQ(Files(), std::vector<std::string>{"Alpha37.tbl"}) << c.what;
    }
}

TEST_F(AlphaCacheTest, UnwritableFolderKeepsTheTableInMemory) {
    static AlphaTable want, table;
    ComputeAlphaTableExhaustive(palette_.entries, ALPHA_ADDITIVE, want);
    // The missing parent folder makes both the read and the write fail; the call still returns 1
    // with a computed table.
    const std::string path = dir_ + "/no such folder/AlphaAdd.tbl";
    EXPECT_EQ(LoadAlphaTable(path.c_str(), &palette_, table, ALPHA_ADDITIVE), 1);
    EXPECT_EQ(std::memcmp(table, want, sizeof table), 0);
    EXPECT_EQ(WritesOf(path), 0);
    EXPECT_TRUE(Files().empty());
}

using AlphaBlitTest = RenderTest;

// Each pixel tested on its own against the screen, in row order, as the game defines it.
void ReferenceAlphaBlit(std::vector<uint8_t>* screen, const Surface* src, const Rect& rc, int32_t x,
                        int32_t y, const uint8_t* table, bool key) {
    // The key is the sheet's first pixel even when rc starts elsewhere, and it is not src->key.
    const uint8_t keyByte = src->pixels[0];
    for (int32_t r = 0; r < rc.bottom - rc.top; r++) {
        for (int32_t c = 0; c < rc.right - rc.left; c++) {
            const int32_t X = x + c, Y = y + r;
            if (X < 0 || X >= SCREEN_WIDTH || Y < 0 || Y >= SCREEN_HEIGHT) continue;
            const uint8_t s = src->pixels[(rc.top + r) * src->pitch + rc.left + c];
            if (key && s == keyByte) continue;
            // The screen copy is packed at SCREEN_WIDTH bytes a row, while the sheet is stepped by
            // its own pitch. Taking a reference makes a second pass blend over the first.
            uint8_t& d = (*screen)[Y * SCREEN_WIDTH + X];
            d = table[s * 256 + d];
        }
    }
}

TEST_F(AlphaBlitTest, BlendsOnlyOnScreenPixelsAndSkipsTheTopLeftIndex) {
    static AlphaTable table;
    for (int32_t k = 0; k < ALPHA_TABLE_SIZE; k++)
        table[k] = static_cast<uint8_t>(k * 31 + k / 256 * 7 + 3);
    // Top-left pixel 0 is the key whatever the sheet's own colour key says.
    Surface* sheet = Sheet(80, 70, [](int32_t x, int32_t y) {
        return (x + 2 * y) % 9 == 0 ? uint8_t{0} : static_cast<uint8_t>(x * 3 + y);
    });
    // A blit that wrongly used 9 as the key would blend the index 0 pixels and differ from the
    // reference.
    SetColorKey(sheet, 9);
    const Rect rc = {10, 5, 60, 60};  // 50 x 55
    struct Case {
        int32_t x, y;
    };
    // With a 50 x 55 rectangle, x -49 leaves one column, x -50 none, x 590 ends exactly at 640,
    // and y 450 keeps 30 rows.
    const Case cases[] = {{100, 100}, {-25, 100}, {-49, 0},   {-50, 10}, {615, 30},
                          {590, -20}, {300, 450}, {-10, -10}, {700, 0},  {0, 480}};
    for (const Case& c : cases) {
        for (uint8_t key = 0; key <= 1; key++) {
            for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
                for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
                    work_->pixels[y * work_->pitch + x] = static_cast<uint8_t>(x ^ y);
                }
            }
            std::vector<uint8_t> want = Pixels(work_);
            // Twice: each pass blends with what the last one left.
            ReferenceAlphaBlit(&want, sheet, rc, c.x, c.y, table, key == 1);
            ReferenceAlphaBlit(&want, sheet, rc, c.x, c.y, table, key == 1);
            AlphaBlit(work_, c.x, c.y, sheet, &rc, table, key);
            AlphaBlit(work_, c.x, c.y, sheet, &rc, table, key);
            EXPECT_EQ(Pixels(work_), want) << "x " << c.x << " y " << c.y << " key " << int(key);
        }
    }
}

// Spark-like sprites: long runs of the key around a solid disc, so whole runs of sixteen
// are all key, all colour or mixed; and a sheet blended onto itself, which reads pixels
// the same call has written.
TEST_F(AlphaBlitTest, KeyRunsSolidRunsAndASelfBlendMatchPixelByPixel) {
    static AlphaTable table;
    for (int32_t k = 0; k < ALPHA_TABLE_SIZE; k++)
        table[k] = static_cast<uint8_t>(k * 13 + k / 256 * 5 + 1);
    Surface* sheet = Sheet(200, 90, [](int32_t x, int32_t y) {
        const int32_t dx = x - 100, dy = y - 45;
        // The shape spans columns 61 to 139 and rows 26 to 64. Its colours run from 1 to 200, so
        // the key 0 occurs only outside it.
        return dx * dx + 4 * dy * dy < 1600 ? static_cast<uint8_t>(1 + (x * 7 + y) % 200)
                                            : uint8_t{0};
    });
    // The last rectangle is 17 columns wide, one more than a run of sixteen, so a single column is
    // left over.
    for (const Rect& rc : {Rect{0, 0, 200, 90}, Rect{37, 3, 171, 88}, Rect{60, 20, 77, 70}}) {
        for (int32_t x : {-30, 5, 500}) {
            for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
                for (int32_t xx = 0; xx < SCREEN_WIDTH; xx++) {
                    work_->pixels[y * work_->pitch + xx] = static_cast<uint8_t>(xx * 5 ^ y);
                }
            }
            std::vector<uint8_t> want = Pixels(work_);
            ReferenceAlphaBlit(&want, sheet, rc, x, 100, table, true);
            AlphaBlit(work_, x, 100, sheet, &rc, table, 1);
            EXPECT_EQ(Pixels(work_), want) << "x " << x << " left " << rc.left;
        }
    }
    // The last entries of the table (source 255 over 253 .. 255), next to ordinary ones.
    Surface* bright = Sheet(64, 4, [](int32_t x, int32_t y) {
        // The top-left pixel is forced to 0 to make 0 the key; otherwise 255 would become the key
        // and most of the sheet would be skipped. Source 255 over destination 255 reads entry
        // 65535, the last in the table.
        return x == 0 && y == 0 ? uint8_t{0} : (x + y) % 5 == 0 ? uint8_t{7} : uint8_t{255};
    });
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            work_->pixels[y * work_->pitch + x] = static_cast<uint8_t>(250 + (x + y) % 6);
        }
    }
    {
        std::vector<uint8_t> want = Pixels(work_);
        const Rect all = {0, 0, 64, 4};
        ReferenceAlphaBlit(&want, bright, all, 9, 20, table, true);
        AlphaBlit(work_, 9, 20, bright, &all, table, 1);
        EXPECT_EQ(Pixels(work_), want);
    }
    // The work surface onto itself, one row down and three to the right: each row reads
    // the row written just before it.
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            work_->pixels[y * work_->pitch + x] = (x / 7 + y) % 3 == 0 ? uint8_t{0} : uint8_t(x);
        }
    }
    work_->pixels[0] = 0;
    std::vector<uint8_t> want = Pixels(work_);
    const Rect rc = {0, 0, 100, 40};
    // ReferenceAlphaBlit reads its source from a surface that does not change, so it cannot stand
    // in here. This loop reads from want itself: row 1 is blended from row 0, then serves as the
    // source for row 2. A blend that gives 0 is skipped as key when the next row reads it.
    for (int32_t r = 0; r < 40; r++) {
        for (int32_t c = 0; c < 100; c++) {
            const uint8_t s = want[r * SCREEN_WIDTH + c];
            if (s == 0) continue;
            uint8_t& d = want[(r + 1) * SCREEN_WIDTH + c + 3];
            d = table[s * 256 + d];
        }
    }
    AlphaBlit(work_, 3, 1, work_, &rc, table, 1);
    EXPECT_EQ(Pixels(work_), want);
}

TEST_F(AlphaBlitTest, RectangleOutsideTheSheetDrawsNothing) {
    static AlphaTable table;
    std::memset(table, 7, sizeof table);
    Surface* sheet = Sheet(20, 20, [](int32_t, int32_t) { return uint8_t{1}; });
    const std::vector<uint8_t> before = Pixels(work_);
    // Each rectangle leaves the 20 x 20 sheet by one pixel, at the right, left and bottom. The
    // whole call must draw nothing, including the part that lies inside the sheet.
    const Rect beyond[] = {{10, 0, 21, 5}, {-1, 0, 5, 5}, {0, 15, 5, 21}};
    for (const Rect& rc : beyond) AlphaBlit(work_, 50, 50, sheet, &rc, table, 0);
    EXPECT_EQ(Pixels(work_), before);
}

class AlphaSheetsTest : public RenderTest {
protected:
    // Repaints the whole work surface, so the blends of one position do not become the destination
    // of the next. The multiplication binds before the xor.
    void Background() {
        for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
            for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
                work_->pixels[y * work_->pitch + x] = static_cast<uint8_t>(x * 5 ^ y);
            }
        }
    }
};

// Sprite-like sheets (short runs of colour between runs of key; runs of 300 and more; the
// last table entries), drawn whole, cut by each screen edge and from inside the sheet, twice
// overlapping: the pixels of the pixel-by-pixel reference.
TEST_F(AlphaSheetsTest, SpritesCutByEachEdgeGiveTheReference) {
    static AlphaTable table;
    for (int32_t k = 0; k < ALPHA_TABLE_SIZE; k++)
        table[k] = static_cast<uint8_t>(k * 13 + k / 256 * 5 + 1);
    struct Case {
        const char* what;
        Surface* sheet;
        Rect rc;
    };
    Surface* rings = Sheet(200, 90, [](int32_t x, int32_t y) {
        const int32_t dx = x - 100, dy = y - 45, r = dx * dx + 4 * dy * dy;
        // The hollow middle splits the centre row into 19 coloured columns, 41 of key and 19
        // coloured again.
        return r < 1600 && r > 400 ? static_cast<uint8_t>(1 + (x * 7 + y) % 200) : uint8_t{0};
    });
    // Runs of 300 and more of colour and of key, and single pixels of each.
    Surface* wide = Sheet(620, 12, [](int32_t x, int32_t y) {
        // Row 0 has key in columns 0 to 299, colour in 300 to 599 and key again to 619; row 1 is
        // the reverse. Setting the low bit keeps a colour from becoming 0, the key.
        if (y < 4) return (x / 300 + y) % 2 == 0 ? uint8_t{0} : static_cast<uint8_t>(x | 1);
        return (x + y) % 2 == 0 ? uint8_t{0} : static_cast<uint8_t>(x % 250 + 1);
    });
    Surface* bright = Sheet(64, 4, [](int32_t x, int32_t y) {
        return x == 0 && y == 0 ? uint8_t{0} : (x + y) % 5 == 0 ? uint8_t{7} : uint8_t{255};
    });
    // Long rows of the last index, blended over every destination index.
    Surface* white = Sheet(
        640, 3, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? uint8_t{0} : uint8_t{255}; });
    // A few colours a row, as sprites hold, on a box wider than 64 columns.
    Surface* bands = Sheet(150, 40, [](int32_t x, int32_t y) {
        const int32_t dx = x - 75, dy = y - 20;
        return dx * dx + 9 * dy * dy < 5000 && (x + y) % 7 != 0
                   ? static_cast<uint8_t>(1 + (x / 9 % 3) * 100 + (x > 140) * 154)
                   : uint8_t{0};
    });
    const Case cases[] = {
        {"bands", bands, {0, 0, 150, 40}},          {"bands inside", bands, {3, 2, 120, 39}},
        {"rings", rings, {0, 0, 200, 90}},          {"rings inside", rings, {37, 3, 171, 88}},
        {"rings narrow", rings, {60, 20, 77, 70}},  {"wide", wide, {0, 0, 620, 12}},
        {"wide from 290", wide, {290, 0, 610, 12}}, {"bright", bright, {0, 0, 64, 4}},
        {"white", white, {0, 0, 640, 3}},           {"white cut", white, {5, 0, 300, 3}},
    };
    struct Pos {
        int32_t x, y;
    };
    // Covers a whole sprite, cuts at the top left, bottom right and right, and x -200, where the
    // sheets up to 200 columns wide lie off screen in the first draw.
    const Pos positions[] = {{5, 100}, {-30, -8}, {500, 470}, {-200, 50}, {630, 0}};
    for (const Case& c : cases) {
        for (const Pos& p : positions) {
            Background();
            std::vector<uint8_t> want = Pixels(work_);
            ReferenceAlphaBlit(&want, c.sheet, c.rc, p.x, p.y, table, true);
            // The second draw, three right and one down, uses pixels the first has already blended
            // as its destination, so the order of the two must match the calls below.
            ReferenceAlphaBlit(&want, c.sheet, c.rc, p.x + 3, p.y + 1, table, true);
            Background();
            AlphaBlit(work_, p.x, p.y, c.sheet, &c.rc, table, 1);
            AlphaBlit(work_, p.x + 3, p.y + 1, c.sheet, &c.rc, table, 1);
            EXPECT_EQ(Pixels(work_), want) << c.what << " at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
