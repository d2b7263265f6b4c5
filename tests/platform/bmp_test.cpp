/*
 * Builds BMP files in memory from a BmpSpec, decodes them and compares the result with the spec or
 * with pixels worked out by hand. Valid files must give 1 and the exact picture, malformed ones 0,
 * and randomly damaged ones may give either as long as a reported success holds a complete
 * picture. The helpers draw their pixels from fixed seeds, so a failing case repeats on the next
 * run. Specs are copied and then altered, which keeps each case one step away from a file known to
 * decode.
 */
#include "platform/bmp.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/bmp_builder.h"

namespace {

// Values stay below modulo, so with modulo equal to the table length each index has a colour.
std::vector<uint8_t> Pattern(int32_t n, int32_t modulo, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& x : v) x = static_cast<uint8_t>(rng() % modulo);
    return v;
}

// Gives a full table of 2^bits colours and leaves colorsUsed at 0. Indexed(4, 5, 3) has 16 colours
// and 15 indices below 16, from seed 5 * 31 + 4 = 159. A negative height only changes the row
// order in the file; the indices remain top-down.
BmpSpec Indexed(int32_t bits, int32_t width, int32_t height) {
    BmpSpec s;
    s.bits = bits;
    s.width = width;
    s.height = height;
    s.colors = BmpRamp(1 << bits);
    s.indices = Pattern(width * (height < 0 ? -height : height), 1 << bits, width * 31 + bits);
    return s;
}

// Needs a positive height, since the loop runs width * height times. The mask keeps 24 bits
// because the builder writes no fourth channel, and the decoded rgb must equal these values
// exactly.
BmpSpec Rgb(int32_t bits, int32_t width, int32_t height) {
    BmpSpec s;
    s.bits = bits;
    s.width = width;
    s.height = height;
    std::mt19937 rng(bits + width);
    for (int32_t i = 0; i < width * height; i++) s.rgb.push_back(rng() & 0xFFFFFF);
    return s;
}

// Round trip: whatever the header variant, depth or row order, the decoded picture must come back
// top-down and equal the spec's own vectors.
TEST(Bmp, DecodesEverySupportedKind) {
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    std::vector<Case> cases;
    cases.push_back({"8-bit bottom-up, padded rows", Indexed(8, 5, 3)});
    cases.push_back({"8-bit top-down", Indexed(8, 5, -3)});
    cases.push_back({"4-bit, odd width", Indexed(4, 5, 3)});
    // Nine 1-bit pixels need a second byte: the ninth sits in its top bit, and the row is padded
    // to 4 bytes.
    cases.push_back({"1-bit, row across two bytes", Indexed(1, 9, 2)});
    BmpSpec core = Indexed(8, 3, 2);
    core.infoSize = 12;
    cases.push_back({"8-bit with the short core header", core});
    BmpSpec v5 = Indexed(8, 4, 2);
    v5.infoSize = 124;
    cases.push_back({"8-bit with a version 5 header", v5});
    // The pattern from Indexed runs up to 255, so it is replaced with values below 16 that the
    // short table can resolve.
    BmpSpec shortTable = Indexed(8, 4, 2);
    shortTable.colors = BmpRamp(16);
    shortTable.colorsUsed = 16;
    shortTable.indices = Pattern(8, 16, 5);
    cases.push_back({"8-bit with a 16-entry table", shortTable});
    cases.push_back({"24-bit, padded rows", Rgb(24, 3, 2)});
    cases.push_back({"32-bit", Rgb(32, 3, 2)});
    BmpSpec fields = Rgb(32, 2, 2);
    fields.compression = 3;
    cases.push_back({"32-bit bit fields after the header", fields});
    // The earlier case holds its own copy, so changing the header size here does not touch it. The
    // masks now lie inside the header and the pixels follow at 14 + 124 = 138.
    fields.infoSize = 124;
    cases.push_back({"32-bit bit fields inside a version 5 header", fields});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BuildBmp(c.spec);
        Bitmap bm;
        // Fatal on purpose: the checks below index bm.colors, which a failed decode need not have
        // filled.
        ASSERT_EQ(DecodeBmp(file.data(), file.size(), &bm), 1);
        const int32_t h = c.spec.height < 0 ? -c.spec.height : c.spec.height;
        EXPECT_EQ(bm.width, c.spec.width);
        EXPECT_EQ(bm.height, h);
        EXPECT_EQ(bm.bitCount, c.spec.bits);
        // Most of the indexed specs write 0 as their colour count, so the decoder has to take that
        // as the full 2^bits. True-colour specs have no table and expect 0.
        EXPECT_EQ(bm.colorCount, static_cast<int32_t>(c.spec.colors.size()));
        for (size_t i = 0; i < c.spec.colors.size(); i++) {
            EXPECT_EQ(bm.colors[i].red, c.spec.colors[i].red);
            EXPECT_EQ(bm.colors[i].green, c.spec.colors[i].green);
            EXPECT_EQ(bm.colors[i].blue, c.spec.colors[i].blue);
        }
        // Both vectors are compared for each case, so the one that does not belong to the depth
        // must be empty.
        EXPECT_EQ(bm.indices, c.spec.indices);
        EXPECT_EQ(bm.rgb, c.spec.rgb);
    }
}

BmpSpec Rle8() {
    BmpSpec s;
    s.width = 6;
    s.height = 3;
    s.compression = 1;
    s.colors = BmpRamp(256);
    // The first stream line is the bottom row. An absolute block of 3 bytes is padded to an even
    // length, hence the 0x00 after 0x09. The two pixels skipped by the delta are expected as 0.
    s.stream = {
        0x03, 0x05, 0x00, 0x03, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00,  // 5 5 5, then 7 8 9
        0x00, 0x02, 0x02, 0x00, 0x02, 0x0A, 0x00, 0x00,              // skip 2, then 10 10
        0x06, 0x01, 0x00, 0x01,                                      // six 1s, end
    };
    return s;
}

BmpSpec Rle4() {
    BmpSpec s;
    s.width = 5;
    s.height = 2;
    s.bits = 4;
    s.compression = 2;
    s.colors = BmpRamp(16);
    // A run repeats the two nibbles of its byte in turn, so 0x05 0x12 gives 1 2 1 2 1. The
    // absolute block of 3 nibbles fills two bytes, already an even length, and its last nibble is
    // unused.
    s.stream = {
        0x05, 0x12, 0x00, 0x00,              // 1 2 1 2 1
        0x00, 0x03, 0xAB, 0xC0, 0x02, 0x34,  // 10 11 12, then 3 4
        0x00, 0x01,
    };
    return s;
}

// Keeps the 6 x 3 header and the 256 colours of Rle8 and swaps only the stream, so sizes in the
// test streams are to be read against 6 columns and 3 rows.
BmpSpec Rle8With(std::vector<uint8_t> stream) {
    BmpSpec s = Rle8();
    s.stream = std::move(stream);
    return s;
}

TEST(Bmp, DecodesRunLengthStreams) {
    struct Case {
        const char* name;
        BmpSpec spec;
        std::vector<uint8_t> want;
    };
    // The wanted pixels are top-down while streams start at the bottom, so the first stream line
    // appears last. In the third case 4 + 3 pixels meet a width of 6 and the seventh is dropped;
    // the absolute block of 8 loses its last two the same way, yet its bytes must still be
    // consumed to find the end marker.
    const Case cases[] = {
        {"RLE8: runs, absolute block, delta, line ends",
         Rle8(),
         {1, 1, 1, 1, 1, 1, 0, 0, 10, 10, 0, 0, 5, 5, 5, 7, 8, 9}},
        {"RLE4: alternating nibbles and an odd absolute block",
         Rle4(),
         {10, 11, 12, 3, 4, 1, 2, 1, 2, 1}},
        {"runs spilling into the row padding are cut at the edge",
         Rle8With({0x04, 0x02, 0x03, 0x03, 0x00, 0x00,                          // 2 2 2 2 3 3 (3)
                   0x00, 0x03, 0x04, 0x05, 0x06, 0x00, 0x03, 0x07, 0x00, 0x00,  // 4 5 6 7 7 7
                   0x00, 0x08, 1,    2,    3,    4,    5,    6,    7,    8,
                   0x00, 0x01}),  // 1 .. 6 (7 8)
         {1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 7, 7, 2, 2, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BuildBmp(c.spec);
        Bitmap bm;
        ASSERT_EQ(DecodeBmp(file.data(), file.size(), &bm), 1);
        EXPECT_EQ(bm.indices, c.want);
    }
}

// Every class of broken header or stream is refused.
TEST(Bmp, RefusesMalformedFiles) {
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Captures by value, because the edit runs later, on the file built inside the loop.
    const auto set32 = [](size_t at, uint32_t v) {
        return Edit([=](std::vector<uint8_t>& f) { BmpPut32(f, at, v); });
    };
    // Planes and bits are neighbouring 16-bit fields; a 32-bit write to one would also change the
    // other.
    const auto set16 = [](size_t at, uint32_t v) {
        return Edit([=](std::vector<uint8_t>& f) { BmpPut16(f, at, v); });
    };
    struct Case {
        const char* name;
        BmpSpec spec;
        Edit edit;
    };
    const BmpSpec plain = Indexed(8, 4, 3);
    BmpSpec rgb32 = Rgb(32, 2, 2);
    rgb32.compression = 3;
    BmpSpec oddMasks = rgb32;
    oddMasks.masks[0] = 0x7C00;
    // Each case starts from a decodable spec and breaks one thing, by an edit or, with Edit(), in
    // the spec itself. The oversized info header uses a 1-bit file because that is only 74 bytes
    // long, short of the 138 needed; the 8-bit file has 1090 bytes and would hold such a header.
    const Case cases[] = {
        {"not BM", plain, [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
        {"shorter than the headers", plain, [](std::vector<uint8_t>& f) { f.resize(30); }},
        {"unknown info header size", plain, set32(BMP_OFF_INFO, 20)},
        {"info header larger than the file", Indexed(1, 4, 3), set32(BMP_OFF_INFO, 124)},
        {"zero width", plain, set32(BMP_OFF_WIDTH, 0)},
        {"negative width", plain, set32(BMP_OFF_WIDTH, static_cast<uint32_t>(-4))},
        {"width over the limit", plain, set32(BMP_OFF_WIDTH, 16385)},
        {"zero height", plain, set32(BMP_OFF_HEIGHT, 0)},
        {"height over the limit", plain, set32(BMP_OFF_HEIGHT, 16385)},
        {"top-down height over the limit", plain,
         set32(BMP_OFF_HEIGHT, static_cast<uint32_t>(-16385))},
        {"most negative height", plain, set32(BMP_OFF_HEIGHT, 0x80000000u)},
        {"two planes", plain, set16(BMP_OFF_PLANES, 2)},
        {"16-bit pixels", plain, set16(BMP_OFF_BITS, 16)},
        {"7-bit pixels", plain, set16(BMP_OFF_BITS, 7)},
        {"JPEG compression", plain, set32(BMP_OFF_COMPRESSION, 4)},
        {"RLE8 on 4-bit pixels", Rle4(), set32(BMP_OFF_COMPRESSION, 1)},
        {"RLE4 on 8-bit pixels", plain, set32(BMP_OFF_COMPRESSION, 2)},
        {"bit fields on 8-bit pixels", plain, set32(BMP_OFF_COMPRESSION, 3)},
        {"top-down RLE", Rle8(), set32(BMP_OFF_HEIGHT, static_cast<uint32_t>(-3))},
        {"more colours than the bit count allows", plain, set32(BMP_OFF_COLORS_USED, 257)},
        {"colour table past the pixel offset", plain, set32(BMP_OFF_PIXELS, 54 + 100)},
        {"pixel offset past the end", plain, set32(BMP_OFF_PIXELS, 0x7FFFFFF0u)},
        {"pixel rows one byte short", plain, [](std::vector<uint8_t>& f) { f.pop_back(); }},
        {"pixel data far beyond the file", rgb32,
         [](std::vector<uint8_t>& f) {
             // Neither side exceeds the limit probed with 16385 above, but 16384 rows of 65536
             // bytes come to 2^30 bytes, against a file of 82.
             BmpPut32(f, BMP_OFF_WIDTH, 16384);
             BmpPut32(f, BMP_OFF_HEIGHT, 16384);
         }},
        {"bit field masks other than 8-8-8", oddMasks, Edit()},
        {"bit field masks cut off", rgb32, [](std::vector<uint8_t>& f) { f.resize(60); }},
        {"RLE image size past the end", Rle8(), set32(BMP_OFF_IMAGE_SIZE, 1000)},
        {"RLE run below the last row",
         Rle8With({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01}), Edit()},
        {"RLE delta past the right edge", Rle8With({0x00, 0x02, 0x07, 0x00, 0x00, 0x01}), Edit()},
        {"RLE delta past the bottom", Rle8With({0x00, 0x02, 0x00, 0x04, 0x00, 0x01}), Edit()},
        {"RLE delta cut off", Rle8With({0x00, 0x02, 0x01}), Edit()},
        {"RLE absolute block past the data", Rle8With({0x00, 0x05, 0x01, 0x02}), Edit()},
        {"RLE stream with half a pair", Rle8With({0x02, 0x01, 0x00}), Edit()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = BuildBmp(c.spec);
        // An empty std::function throws when called, so cases without an edit skip it.
        if (c.edit) c.edit(file);
        Bitmap bm;
        EXPECT_EQ(DecodeBmp(file.data(), file.size(), &bm), 0);
    }
}

// Cut and corrupted files must fail cleanly (the sanitizer build turns any stray read
// into a failure here).
TEST(Bmp, SurvivesTruncationAndCorruption) {
    const BmpSpec specs[] = {Indexed(8, 7, 5), Indexed(4, 7, -5), Indexed(1, 13, 3), Rle8(),
                             Rle4(),           Rgb(24, 5, 3)};
    // One generator serves all specs in turn, so adding or moving a spec changes the damage done
    // to the later ones.
    std::mt19937 rng(7);
    for (const BmpSpec& spec : specs) {
        const std::vector<uint8_t> file = BuildBmp(spec);
        for (size_t n = 0; n < file.size(); n++) {
            // The prefix gets a vector of its own with exactly n bytes, so a read beyond the cut
            // leaves the allocation instead of landing in the rest of the file.
            std::vector<uint8_t> cut(file.begin(), file.begin() + n);
            Bitmap bm;
            if (DecodeBmp(cut.data(), cut.size(), &bm)) {
                // A depth fills either indices or rgb, so the sum is the pixel count whichever was
                // used. The cast makes the product a size_t one.
                EXPECT_EQ(bm.indices.size() + bm.rgb.size(),
                          static_cast<size_t>(bm.width) * bm.height);
            }
        }
        for (int trial = 0; trial < 2000; trial++) {
            std::vector<uint8_t> bad = file;
            // Positions may coincide and a byte may keep its value, so a trial can leave the file
            // decodable; success is therefore not an error here.
            for (int k = 0; k < 3; k++) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            Bitmap bm;
            if (DecodeBmp(bad.data(), bad.size(), &bm)) {
                EXPECT_EQ(bm.indices.size() + bm.rgb.size(),
                          static_cast<size_t>(bm.width) * bm.height);
            }
        }
    }
}

TEST(Bmp, MissingFileIsALoadFailure) {
    Bitmap bm;
    EXPECT_EQ(LoadBmpFile("/nonexistent/zebun.bmp", &bm), 0);
    // The good file shows that the failure above came from the missing file, and that the same
    // Bitmap can be used again after a failed load.
    const std::string path = BmpWriteTemp("bmp_test_ok.bmp", BuildBmp(Indexed(8, 4, 3)));
    EXPECT_EQ(LoadBmpFile(path.c_str(), &bm), 1);
    EXPECT_EQ(bm.width, 4);
}

}  // namespace
