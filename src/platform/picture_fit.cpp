// The sharp mode's picture size, and the filler.
#include "platform/picture_fit.h"

#include <cstddef>
#include <cstring>

#include "platform/display.h"

PictureFit FitSharpPicture(int32_t screenWidth, int32_t screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return {0, 0, 1, PICTURE_WHOLE};
    int32_t whole = screenWidth / SCREEN_WIDTH;
    if (screenHeight / SCREEN_HEIGHT < whole) whole = screenHeight / SCREEN_HEIGHT;
    if (whole > PICTURE_SCALE_MAX) whole = PICTURE_SCALE_MAX;
    // The largest 4:3 picture that fits.
    int32_t width = screenWidth, height = screenHeight;
    if (int64_t{screenWidth} * SCREEN_HEIGHT > int64_t{screenHeight} * SCREEN_WIDTH) {
        width = static_cast<int32_t>(int64_t{screenHeight} * SCREEN_WIDTH / SCREEN_HEIGHT);
    } else {
        height = static_cast<int32_t>(int64_t{screenWidth} * SCREEN_HEIGHT / SCREEN_WIDTH);
    }
    if (whole >= 1) {
        const int32_t unused = screenHeight - whole * SCREEN_HEIGHT;
        // Crisp as it is when little is lost, or when the screen's width allows no more.
        if (int64_t{unused} * 100 <= int64_t{screenHeight} * PICTURE_UNUSED_PERCENT_MAX ||
            height <= whole * SCREEN_HEIGHT || whole == PICTURE_SCALE_MAX) {
            return {whole * SCREEN_WIDTH, whole * SCREEN_HEIGHT, whole, PICTURE_WHOLE};
        }
    }
    return {width, height, whole + 1, PICTURE_FILL};
}

namespace {

// Where each of `out` pixels samples a line of `in` source pixels drawn `scale` times larger:
// the two neighbours of the sample point in the enlarged line, as source pixels, and the
// second one's weight. Whole numbers throughout, the same on every machine.
void MakeTaps(int32_t in, int32_t scale, int32_t out, std::vector<FillTap>* taps) {
    taps->resize(static_cast<size_t>(out));
    const int64_t big = int64_t{in} * scale;
    for (int32_t i = 0; i < out; i++) {
        // The sample's centre in the enlarged line: (i + 0.5) * big / out - 0.5, over 2 * out.
        const int64_t num = (2 * int64_t{i} + 1) * big - out;
        const int64_t den = 2 * int64_t{out};
        int64_t u0 = 0, frac = 0;
        if (num > 0) {
            u0 = num / den;
            frac = (num % den) * 256 / den;
        }
        int64_t u1 = u0 + 1 < big ? u0 + 1 : big - 1;
        if (u0 > big - 1) u0 = big - 1;
        FillTap& t = (*taps)[static_cast<size_t>(i)];
        t.a = static_cast<int32_t>(u0 / scale);
        t.b = static_cast<int32_t>(u1 / scale);
        t.w = t.a == t.b ? 0 : static_cast<uint32_t>(frac);
    }
}

// p and q weighed (256 - w) : w, each of the four bytes apart.
inline uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = ((p & 0x00FF00FFu) * v + (q & 0x00FF00FFu) * w) >> 8;
    const uint32_t ag = ((p >> 8) & 0x00FF00FFu) * v + ((q >> 8) & 0x00FF00FFu) * w;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace

void PrepareFiller(PictureFiller* f, const PictureFit& fit) {
    f->fit = fit;
    if (fit.method != PICTURE_FILL || fit.width <= 0 || fit.height <= 0) return;
    MakeTaps(SCREEN_WIDTH, fit.scale, fit.width, &f->columns);
    MakeTaps(SCREEN_HEIGHT, fit.scale, fit.height, &f->rows);
    f->wide.resize(static_cast<size_t>(fit.width) * SCREEN_HEIGHT);
}

void DrawFilled(PictureFiller* f, const uint8_t* src, int32_t srcPitch, const uint32_t colors[256],
                uint8_t* dst, int32_t dstPitch) {
    const int32_t width = f->fit.width;
    if (f->fit.method != PICTURE_FILL || f->wide.empty()) return;
    const FillTap* columns = f->columns.data();
    // Across first, once for each source row; then each picture row from one or two of them.
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint32_t* out = f->wide.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; x++) {
            const FillTap& t = columns[x];
            const uint32_t p = colors[in[t.a]];
            out[x] = t.w == 0 ? p : Mix(p, colors[in[t.b]], t.w);
        }
    }
    for (int32_t y = 0; y < f->fit.height; y++) {
        const FillTap& t = f->rows[static_cast<size_t>(y)];
        const uint32_t* upper = f->wide.data() + static_cast<size_t>(t.a) * width;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * dstPitch);
        if (t.w == 0) {
            std::memcpy(out, upper, static_cast<size_t>(width) * 4);
            continue;
        }
        const uint32_t* lower = f->wide.data() + static_cast<size_t>(t.b) * width;
        for (int32_t x = 0; x < width; x++) out[x] = Mix(upper[x], lower[x], t.w);
    }
}
