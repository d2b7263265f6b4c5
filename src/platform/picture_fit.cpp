// The sharp mode's picture size, and the filler.
#include "platform/picture_fit.h"

#include <algorithm>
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

}  // namespace

void PrepareFiller(PictureFiller* f, const PictureFit& fit) {
    f->fit = fit;
    if (fit.method != PICTURE_FILL || fit.width <= 0 || fit.height <= 0) return;
    MakeTaps(SCREEN_WIDTH, fit.scale, fit.width, &f->columns);
    MakeTaps(SCREEN_HEIGHT, fit.scale, fit.height, &f->rows);
    f->wide.resize(static_cast<size_t>(fit.width) * SCREEN_HEIGHT);
    const size_t bytes = static_cast<size_t>(fit.width) * 4;
    f->leftWeights.resize(bytes);
    f->rightWeights.resize(bytes);
    for (size_t i = 0; i < bytes; i++) {
        const uint32_t w = f->columns[i / 4].w;
        f->rightWeights[i] = static_cast<uint16_t>(w);
        f->leftWeights[i] = static_cast<uint16_t>(256 - w);
    }
    f->left.resize(static_cast<size_t>(fit.width));
    f->right.resize(static_cast<size_t>(fit.width));
}

namespace {

// (p * pw + q * qw) >> 8 for each byte (each channel alone), in lanes a compiler widens.
void MixBytes(uint8_t* out, const uint8_t* p, const uint16_t* pw, const uint8_t* q,
              const uint16_t* qw, size_t n) {
    for (size_t i = 0; i < n; i++) {
        out[i] = static_cast<uint8_t>((p[i] * pw[i] + q[i] * qw[i]) >> 8);
    }
}

}  // namespace

void DrawFilled(PictureFiller* f, const uint8_t* src, int32_t srcPitch, const uint32_t colors[256],
                uint8_t* dst, int32_t dstPitch) {
    const int32_t width = f->fit.width;
    if (f->fit.method != PICTURE_FILL || f->wide.empty()) return;
    const FillTap* columns = f->columns.data();
    const size_t bytes = static_cast<size_t>(width) * 4;
    uint32_t* left = f->left.data();
    uint32_t* right = f->right.data();
    // Across first, once for each source row; then each picture row from one or two of them.
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        for (int32_t x = 0; x < width; x++) {
            left[x] = colors[in[columns[x].a]];
            right[x] = colors[in[columns[x].b]];
        }
        uint32_t* out = f->wide.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        MixBytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(left),
                 f->leftWeights.data(), reinterpret_cast<const uint8_t*>(right),
                 f->rightWeights.data(), bytes);
    }
    for (int32_t y = 0; y < f->fit.height; y++) {
        const FillTap& t = f->rows[static_cast<size_t>(y)];
        const uint32_t* upper = f->wide.data() + static_cast<size_t>(t.a) * width;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * dstPitch);
        if (t.w == 0) {
            std::memcpy(out, upper, static_cast<size_t>(width) * 4);
            continue;
        }
        // Byte by byte, each channel alone, in lanes a compiler widens.
        const uint8_t* up = reinterpret_cast<const uint8_t*>(upper);
        const uint8_t* low =
            reinterpret_cast<const uint8_t*>(f->wide.data() + static_cast<size_t>(t.b) * width);
        uint8_t* o = reinterpret_cast<uint8_t*>(out);
        const uint16_t w = static_cast<uint16_t>(t.w), v = static_cast<uint16_t>(256 - t.w);
        for (int32_t i = 0; i < width * 4; i++) {
            o[i] = static_cast<uint8_t>((up[i] * v + low[i] * w) >> 8);
        }
    }
}

namespace {

// (p * (256 - w) + q * w) >> 8 in each byte of a pixel (of two pixels side by side in a
// 64-bit word), two channels to a multiply: each 16-bit lane holds at most 255 * 256, so
// nothing carries into the next.
template <typename Word>
inline Word MixPixels(Word p, Word q, Word w) {
    constexpr Word LOW = static_cast<Word>(0x00FF00FF00FF00FFull);
    const Word v = 256 - w;
    const Word low = (((p & LOW) * v + (q & LOW) * w) >> 8) & LOW;
    const Word high = (((p >> 8) & LOW) * v + ((q >> 8) & LOW) * w) & ~LOW;
    return low | high;
}

// A pixel's four channels in 16-bit lanes of a word, so that one multiply weighs them all.
inline uint64_t Spread(uint32_t p) {
    return (p & 0x00FF00FFu) | (static_cast<uint64_t>(p & 0xFF00FF00u) << 24);
}

inline uint32_t Pack(uint64_t lanes) {
    return static_cast<uint32_t>(lanes & 0x00FF00FFu) |
           static_cast<uint32_t>((lanes >> 24) & 0xFF00FF00u);
}

// The picture's columns that read any of the frame's columns from `first` to before `end`.
FrameSpan PictureColumns(const std::vector<FillTap>& columns, int32_t first, int32_t end) {
    const auto from = std::partition_point(columns.begin(), columns.end(),
                                           [first](const FillTap& t) { return t.b < first; });
    const auto to =
        std::partition_point(from, columns.end(), [end](const FillTap& t) { return t.a < end; });
    return {static_cast<int32_t>(from - columns.begin()),
            static_cast<int32_t>(to - columns.begin())};
}

}  // namespace

FilledRect DrawFilledWords(PictureFiller* f, const uint8_t* src, int32_t srcPitch,
                           const uint32_t colors[256], uint8_t* dst, int32_t dstPitch,
                           const FrameSpan* changed) {
    const int32_t width = f->fit.width;
    FilledRect drawn = {0, 0, 0, 0};
    if (f->fit.method != PICTURE_FILL || f->wide.empty()) return drawn;
    uint64_t spread[256];
    for (int32_t i = 0; i < 256; i++) spread[i] = Spread(colors[i]);
    const FillTap* columns = f->columns.data();
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        FrameSpan across = {0, width};
        if (changed != nullptr) {
            if (changed[y].first >= changed[y].end) continue;
            across = PictureColumns(f->columns, changed[y].first, changed[y].end);
        }
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint32_t* out = f->wide.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = across.first; x < across.end; x++) {
            const FillTap& t = columns[x];
            if (t.w == 0) {
                out[x] = colors[in[t.a]];
                continue;
            }
            const uint64_t sum = spread[in[t.a]] * (256 - t.w) + spread[in[t.b]] * t.w;
            out[x] = Pack((sum >> 8) & 0x00FF00FF00FF00FFull);
        }
    }
    for (int32_t y = 0; y < f->fit.height; y++) {
        const FillTap& t = f->rows[static_cast<size_t>(y)];
        FrameSpan across = {0, width};
        if (changed != nullptr) {
            // Both rows' changes, and what lies between them: that is as it was.
            const FrameSpan& a = changed[t.a];
            const FrameSpan& b = changed[t.b];
            const bool hasA = a.first < a.end, hasB = b.first < b.end;
            if (!hasA && !hasB) continue;
            const int32_t first = !hasA ? b.first : !hasB ? a.first : std::min(a.first, b.first);
            const int32_t end = !hasA ? b.end : !hasB ? a.end : std::max(a.end, b.end);
            across = PictureColumns(f->columns, first, end);
        }
        if (across.first >= across.end) continue;
        if (drawn.left == drawn.right) {
            drawn = {across.first, y, across.end, y + 1};
        } else {
            drawn = {std::min(drawn.left, across.first), drawn.top,
                     std::max(drawn.right, across.end), y + 1};
        }
        const uint32_t* upper = f->wide.data() + static_cast<size_t>(t.a) * width;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        if (t.w == 0) {
            std::memcpy(out + static_cast<size_t>(across.first) * 4, upper + across.first,
                        static_cast<size_t>(across.end - across.first) * 4);
            continue;
        }
        const uint32_t* lower = f->wide.data() + static_cast<size_t>(t.b) * width;
        int32_t x = across.first;
        for (; x + 2 <= across.end; x += 2) {
            uint64_t p, q;
            std::memcpy(&p, upper + x, 8);
            std::memcpy(&q, lower + x, 8);
            const uint64_t mixed = MixPixels<uint64_t>(p, q, t.w);
            std::memcpy(out + static_cast<size_t>(x) * 4, &mixed, 8);
        }
        if (x < across.end) {
            const uint32_t mixed = MixPixels<uint32_t>(upper[x], lower[x], t.w);
            std::memcpy(out + static_cast<size_t>(x) * 4, &mixed, 4);
        }
    }
    return drawn;
}
