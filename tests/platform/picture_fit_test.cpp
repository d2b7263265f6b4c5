// The sharp mode's picture on common screens, and the filler's pixels: flat colours stay flat,
// and an edge stays within two pixels of where the whole-number picture would put it.
#include "platform/picture_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(PictureFit, CommonScreensAndWindows) {
    const struct {
        int32_t w, h;
        PictureMethod method;
        int32_t scale;  // whole: shown; fill: drawn in memory
        int32_t width, height;
    } cases[] = {
        {640, 480, PICTURE_WHOLE, 1, 640, 480},
        {800, 600, PICTURE_FILL, 2, 800, 600},
        {1024, 768, PICTURE_FILL, 2, 1024, 768},
        {1280, 720, PICTURE_FILL, 2, 960, 720},
        {1280, 800, PICTURE_FILL, 2, 1066, 800},
        {1366, 768, PICTURE_FILL, 2, 1024, 768},
        {1536, 864, PICTURE_FILL, 2, 1152, 864},
        {1920, 937, PICTURE_FILL, 2, 1249, 937},
        {1920, 1080, PICTURE_WHOLE, 2, 1280, 960},
        {2560, 1440, PICTURE_WHOLE, 3, 1920, 1440},
        {3840, 2160, PICTURE_WHOLE, 4, 2560, 1920},
        {360, 640, PICTURE_FILL, 1, 360, 270},
        {640, 360, PICTURE_FILL, 1, 480, 360},
        // A whole multiple that the width limits is as large as the shape allows: kept crisp.
        {640, 800, PICTURE_WHOLE, 1, 640, 480},
        {1280, 1100, PICTURE_WHOLE, 2, 1280, 960},
        // 15 % of the height unused is still whole; a pixel more is filled.
        {1280, 1129, PICTURE_WHOLE, 2, 1280, 960},
        {1600, 1130, PICTURE_FILL, 3, 1506, 1130},
        {0, 0, PICTURE_WHOLE, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const PictureFit fit = FitSharpPicture(c.w, c.h);
        EXPECT_EQ(fit.method, c.method);
        EXPECT_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_LE(fit.width, c.w);
        EXPECT_LE(fit.height, c.h);
    }
}

struct Drawn {
    int32_t width, height;
    std::vector<uint32_t> pixels;
};

Drawn Fill(int32_t w, int32_t h, const std::vector<uint8_t>& frame, const uint32_t colors[256]) {
    PictureFiller filler;
    PrepareFiller(&filler, FitSharpPicture(w, h));
    Drawn d{filler.fit.width, filler.fit.height, {}};
    // A guard row past the picture: nothing may be written there.
    d.pixels.assign(static_cast<size_t>(d.width) * (d.height + 1), 0xDEADBEEFu);
    DrawFilled(&filler, frame.data(), 640, colors, reinterpret_cast<uint8_t*>(d.pixels.data()),
               d.width * 4);
    return d;
}

TEST(PictureFit, FlatStaysFlatAndEdgesStayCrisp) {
    uint32_t colors[256] = {};
    colors[1] = 0xFF102030u;
    colors[2] = 0xFFF0E0D0u;
    const int32_t sizes[][2] = {{1366, 768}, {1280, 800}, {1920, 937}, {800, 600}, {360, 640}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        const Drawn flat = Fill(size[0], size[1], std::vector<uint8_t>(640 * 480, 1), colors);
        for (size_t i = 0; i < static_cast<size_t>(flat.width) * flat.height; i++) {
            ASSERT_EQ(flat.pixels[i], colors[1]) << i;
        }
        EXPECT_EQ(flat.pixels.back(), 0xDEADBEEFu);

        // Columns 0..319 one colour, 320..639 the other: the seam at half the width.
        std::vector<uint8_t> halves(640 * 480, 1);
        for (int32_t y = 0; y < 480; y++) {
            for (int32_t x = 320; x < 640; x++) halves[static_cast<size_t>(y) * 640 + x] = 2;
        }
        const Drawn d = Fill(size[0], size[1], halves, colors);
        const int32_t seam = d.width / 2;
        for (int32_t y = 0; y < d.height; y += 7) {
            const uint32_t* row = d.pixels.data() + static_cast<size_t>(y) * d.width;
            for (int32_t x = 0; x < d.width; x++) {
                if (x < seam - 1) {
                    ASSERT_EQ(row[x], colors[1]) << x << "," << y;
                }
                if (x > seam) {
                    ASSERT_EQ(row[x], colors[2]) << x << "," << y;
                }
                // Between, a blend: each channel between the two colours.
                for (int shift = 0; shift < 32; shift += 8) {
                    const uint32_t c = (row[x] >> shift) & 0xFF;
                    const uint32_t lo = (colors[1] >> shift) & 0xFF,
                                   hi = (colors[2] >> shift) & 0xFF;
                    ASSERT_TRUE(c >= (lo < hi ? lo : hi) && c <= (lo < hi ? hi : lo)) << x;
                }
            }
        }
    }
}

// The word-wide filler draws DrawFilled's pixels exactly: every channel of a busy frame in
// many colours, odd widths (a pixel left over from the pairs), each scale drawn in memory; and
// so it does when it redraws only the part of a frame that changed.
TEST(PictureFit, WordFillerDrawsTheSamePixels) {
    uint32_t colors[256];
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t& c : colors) c = next() ^ (next() << 16);
    std::vector<uint8_t> frame(640 * 480);
    for (uint8_t& p : frame) p = static_cast<uint8_t>(next());
    const int32_t sizes[][2] = {{1366, 768}, {1920, 937},  {1280, 800},
                                {360, 640},  {1600, 1130}, {1001, 700}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        PictureFiller filler;
        PrepareFiller(&filler, FitSharpPicture(size[0], size[1]));
        ASSERT_EQ(filler.fit.method, PICTURE_FILL);
        const int32_t w = filler.fit.width, h = filler.fit.height;
        std::vector<uint32_t> bytes(static_cast<size_t>(w) * (h + 1), 0xDEADBEEFu);
        std::vector<uint32_t> words = bytes;
        DrawFilled(&filler, frame.data(), 640, colors, reinterpret_cast<uint8_t*>(bytes.data()),
                   w * 4);
        const FilledRect all = DrawFilledWords(&filler, frame.data(), 640, colors,
                                               reinterpret_cast<uint8_t*>(words.data()), w * 4);
        EXPECT_TRUE(all.left == 0 && all.top == 0 && all.right == w && all.bottom == h);
        for (size_t i = 0; i < bytes.size(); i++) {
            ASSERT_EQ(words[i], bytes[i]) << "pixel " << i % w << "," << i / w;
        }

        // The next frame redrawn only where it changed: whole rows at the top and the bottom,
        // a run of rows in the middle, spans at the left and right edges and inside a row; the
        // picture is the whole frame's, and the part said covers what was redrawn.
        const struct {
            int32_t row, first, end;
        } changes[] = {{0, 0, 640}, {200, 10, 20},   {201, 630, 640},
                       {202, 0, 1}, {203, 300, 301}, {479, 0, 640}};
        std::vector<uint8_t> next = frame;
        std::vector<FrameSpan> changed(480, FrameSpan{0, 0});
        for (const auto& c : changes) {
            changed[static_cast<size_t>(c.row)] = {c.first, c.end};
            for (int32_t x = c.first; x < c.end; x++) {
                next[static_cast<size_t>(c.row) * 640 + x] ^= 0x5A;
            }
        }
        std::vector<uint32_t> expected(bytes.size(), 0xDEADBEEFu);
        DrawFilled(&filler, next.data(), 640, colors, reinterpret_cast<uint8_t*>(expected.data()),
                   w * 4);
        const FilledRect part =
            DrawFilledWords(&filler, next.data(), 640, colors,
                            reinterpret_cast<uint8_t*>(words.data()), w * 4, changed.data());
        EXPECT_TRUE(part.left == 0 && part.top == 0 && part.right == w && part.bottom == h);
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(words[i], expected[i]) << "pixel " << i % w << "," << i / w;
        }

        // One pixel changed: only a few of the picture's pixels around it are said.
        next[300 * 640 + 320] ^= 0x33;
        changed.assign(480, FrameSpan{0, 0});
        changed[300] = {320, 321};
        DrawFilled(&filler, next.data(), 640, colors, reinterpret_cast<uint8_t*>(expected.data()),
                   w * 4);
        const FilledRect one =
            DrawFilledWords(&filler, next.data(), 640, colors,
                            reinterpret_cast<uint8_t*>(words.data()), w * 4, changed.data());
        EXPECT_TRUE(one.left <= 320 * w / 640 + 1 && one.right >= 320 * w / 640 &&
                    one.right - one.left <= w / 640 + 3 && one.top <= 300 * h / 480 + 1 &&
                    one.bottom >= 300 * h / 480 && one.bottom - one.top <= h / 480 + 3)
            << one.left << "," << one.top << " to " << one.right << "," << one.bottom;
        EXPECT_EQ(words, expected);
        changed.assign(480, FrameSpan{0, 0});
        const FilledRect none =
            DrawFilledWords(&filler, next.data(), 640, colors,
                            reinterpret_cast<uint8_t*>(words.data()), w * 4, changed.data());
        EXPECT_EQ(none.left, none.right);
        EXPECT_EQ(words, expected);
    }
}

}  // namespace
