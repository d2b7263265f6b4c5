// How large the 640 x 480 picture is shown on a screen or in a window, in the sharp mode, and
// the filler that draws it when a whole-number scale would leave too much of the screen
// unused: the picture scaled up by the next whole number, then smoothly down to fill. Plain
// C++, for every backend.
#pragma once

#include <cstdint>
#include <vector>

enum PictureMethod : int32_t {
    PICTURE_WHOLE,  // a whole-number scale, nearest pixel, black borders
    PICTURE_FILL,   // the next whole number up in memory, then smoothly down to the size
};

struct PictureFit {
    int32_t width;
    int32_t height;
    // WHOLE: the scale shown (1 to 16); FILL: the scale drawn in memory before shrinking.
    int32_t scale;
    PictureMethod method;
};

// A whole-number scale is kept while it leaves at most this share of the height unused.
constexpr int32_t PICTURE_UNUSED_PERCENT_MAX = 15;
constexpr int32_t PICTURE_SCALE_MAX = 16;

// The picture for a screen (or window, or page) of this size. A whole-number scale where it
// uses the height well, else the largest 4:3 picture that fits, filled.
PictureFit FitSharpPicture(int32_t screenWidth, int32_t screenHeight);

// The tables that draw 640 x 480 8-bit frames as a PICTURE_FILL fit says, into 32-bit pixels:
// what a bilinear shrink of the frame scaled up by `scale` (nearest pixel) gives, computed from
// the frame directly, so that every edge stays within a pixel or two.
struct FillTap {
    int32_t a, b;  // the two source pixels (columns or rows) that meet here
    uint32_t w;    // b's weight in 256ths; 0 where a and b are one pixel
};
struct PictureFiller {
    PictureFit fit = {0, 0, 0, PICTURE_WHOLE};
    std::vector<FillTap> columns, rows;
    std::vector<uint32_t> wide;  // each source row at the picture's width
    // Across a row, byte by byte: the weights of the left and right source pixel's channels,
    // and the two pixels of each place.
    std::vector<uint16_t> leftWeights, rightWeights;
    std::vector<uint32_t> left, right;
};
// Made once for a fit (allocates); each frame then allocates nothing.
void PrepareFiller(PictureFiller* filler, const PictureFit& fit);
// dst: the picture's top left; colors: the 256 colours as the destination stores them.
void DrawFilled(PictureFiller* filler, const uint8_t* src, int32_t srcPitch,
                const uint32_t colors[256], uint8_t* dst, int32_t dstPitch);
// The same pixels with several channels to a machine word, for processors the compiler has no
// vector unit for (WebAssembly without SIMD), where DrawFilled's byte lanes are slow. With
// `changed` (for each of the frame's rows, the columns that changed) only the part of the
// picture that those reach is drawn: the rest of dst, and the filler's own rows, must hold the
// last call's. Returns the part drawn (none: left == right).
struct FrameSpan {
    int32_t first, end;  // columns, from first to before end; none: equal
};
struct FilledRect {
    int32_t left, top, right, bottom;
};
FilledRect DrawFilledWords(PictureFiller* filler, const uint8_t* src, int32_t srcPitch,
                           const uint32_t colors[256], uint8_t* dst, int32_t dstPitch,
                           const FrameSpan* changed = nullptr);
