// The 8-bit frame through the 256-entry colour table into 32-bit pixels, at a whole-number
// scale. Three row kernels: the plain one, an AVX2 gather and AVX-512 byte permutes; the
// others are used only where a short timing at the first frame shows them faster (on many
// processors the gather loses).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/kernel_choice.h"
#include "platform/sdl/sdl_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

void SdlExpandRowPlain(uint32_t* dst, const uint8_t* src, const uint32_t colors[256]) {
    static_assert(SCREEN_WIDTH % 8 == 0, "whole groups of eight");
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        uint64_t v;
        memcpy(&v, src + x, 8);
        for (int i = 0; i < 8; i++) dst[x + i] = colors[(v >> (8 * i)) & 0xFF];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("avx2"))) static void ExpandRowGather(uint32_t* dst, const uint8_t* src,
                                                            const uint32_t colors[256]) {
    const int* table = reinterpret_cast<const int*>(colors);
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        const __m256i index =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_i32gather_epi32(table, index, 4));
    }
}

SdlExpandRowFn SdlExpandRowGather() {
    return __builtin_cpu_supports("avx2") ? ExpandRowGather : nullptr;
}

// The table held in registers as four planes of 256 bytes (one for each byte of a colour),
// looked up 64 pixels at a time by byte permutes, then interleaved back into colours. The
// indices are first reordered so that the interleave, which works within 16-byte lanes,
// leaves the pixels in order. The planes are rebuilt when the table changes (once a frame).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void ExpandRowVbmi(
    uint32_t* dst, const uint8_t* src, const uint32_t colors[256]) {
    static uint32_t cached[256];
    static bool ready = false;
    alignas(64) static uint8_t planes[4][256];
    __mmask16 changed = ready ? 0 : 0xFFFF;
    for (int i = 0; i < 256; i += 16) {
        changed |= _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(colors + i),
                                            _mm512_loadu_si512(cached + i));
    }
    if (changed != 0) {
        memcpy(cached, colors, sizeof(cached));
        for (int i = 0; i < 256; i++) {
            for (int b = 0; b < 4; b++) planes[b][i] = static_cast<uint8_t>(colors[i] >> (8 * b));
        }
        ready = true;
    }
    __m512i t[4][4];
    for (int b = 0; b < 4; b++) {
        for (int k = 0; k < 4; k++) t[b][k] = _mm512_load_si512(planes[b] + 64 * k);
    }
    // Byte 16 l + 4 j + m of the reordered indices (l: its 16-byte lane) is pixel 16 j + 4 l + m.
    // clang-format off
    alignas(64) static const uint8_t order[64] = {
        0, 1, 2, 3, 16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51,
        4, 5, 6, 7, 20, 21, 22, 23, 36, 37, 38, 39, 52, 53, 54, 55,
        8, 9, 10, 11, 24, 25, 26, 27, 40, 41, 42, 43, 56, 57, 58, 59,
        12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};
    // clang-format on
    const __m512i reorder = _mm512_load_si512(order);
    static_assert(SCREEN_WIDTH % 64 == 0, "whole groups of 64");
    for (int x = 0; x < SCREEN_WIDTH; x += 64) {
        // The masked form: GCC 12's header for the plain one warns of an uninitialised value.
        const __m512i index =
            _mm512_maskz_permutexvar_epi8(~__mmask64{0}, reorder, _mm512_loadu_si512(src + x));
        const __mmask64 high = _mm512_movepi8_mask(index);
        __m512i r[4];
        for (int b = 0; b < 4; b++) {
            r[b] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t[b][0], index, t[b][1]),
                                          _mm512_permutex2var_epi8(t[b][2], index, t[b][3]));
        }
        const __m512i lo01 = _mm512_unpacklo_epi8(r[0], r[1]);
        const __m512i hi01 = _mm512_unpackhi_epi8(r[0], r[1]);
        const __m512i lo23 = _mm512_unpacklo_epi8(r[2], r[3]);
        const __m512i hi23 = _mm512_unpackhi_epi8(r[2], r[3]);
        _mm512_storeu_si512(dst + x, _mm512_unpacklo_epi16(lo01, lo23));
        _mm512_storeu_si512(dst + x + 16, _mm512_unpackhi_epi16(lo01, lo23));
        _mm512_storeu_si512(dst + x + 32, _mm512_unpacklo_epi16(hi01, hi23));
        _mm512_storeu_si512(dst + x + 48, _mm512_unpackhi_epi16(hi01, hi23));
    }
}

SdlExpandRowFn SdlExpandRowVbmi() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi")
               ? ExpandRowVbmi
               : nullptr;
}
#else
SdlExpandRowFn SdlExpandRowGather() { return nullptr; }
SdlExpandRowFn SdlExpandRowVbmi() { return nullptr; }
#endif

namespace {

// The best of three runs over 48 rows each: about 0.1 ms for both kernels together.
double RowsSeconds(SdlExpandRowFn row, uint32_t* out, const uint8_t* in,
                   const uint32_t colors[256]) {
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < 48; y++) row(out, in + (y % 8) * SCREEN_WIDTH, colors);
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
        if (t.count() < best) best = t.count();
    }
    return best;
}

}  // namespace

SdlExpandRowFn SdlChooseExpandRow() {
    const SdlExpandRowFn others[] = {SdlExpandRowGather(), SdlExpandRowVbmi()};
    if (others[0] == nullptr && others[1] == nullptr) return SdlExpandRowPlain;
    static uint8_t in[8 * SCREEN_WIDTH];
    static uint32_t out[SCREEN_WIDTH];
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) colors[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
    for (int i = 0; i < 8 * SCREEN_WIDTH; i++) in[i] = static_cast<uint8_t>(i * 37 + i / 640);
    // Each once untimed, so none pays for the first touch of the buffers.
    SdlExpandRowPlain(out, in, colors);
    for (SdlExpandRowFn k : others) {
        if (k != nullptr) k(out, in, colors);
    }
    SdlExpandRowFn chosen = SdlExpandRowPlain;
    // Another must win clearly: a tie is noise, and the plain loop runs everywhere.
    double best = RowsSeconds(SdlExpandRowPlain, out, in, colors) * 0.9;
    for (SdlExpandRowFn k : others) {
        if (k == nullptr) continue;
        const double t = RowsSeconds(k, out, in, colors);
        if (t < best) {
            best = t;
            chosen = k;
        }
    }
    return chosen;
}

namespace {

// One expanded row, each pixel repeated `scale` times.
void Widen(uint32_t* dst, const uint32_t* row, int scale) {
    if (scale == 3) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[x];
        }
        return;
    }
    for (int x = 0; x < SCREEN_WIDTH; x++) {
        for (int i = 0; i < scale; i++) dst[scale * x + i] = row[x];
    }
}

// Both lines of a row at 2x, straight from the table: each colour written as a pair, twice.
void ExpandRow2(uint8_t* out, int32_t pitch, const uint8_t* in, const uint32_t colors[256]) {
    uint8_t* next = out + pitch;
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        uint64_t v;
        memcpy(&v, in + x, 8);
        for (int i = 0; i < 8; i++) {
            const uint64_t c = colors[(v >> (8 * i)) & 0xFF];
            const uint64_t pair = c | (c << 32);
            memcpy(out + (x + i) * 8, &pair, 8);
            memcpy(next + (x + i) * 8, &pair, 8);
        }
    }
}

// The plain way: at 2x both lines from the table, at 3x widened in the cache and copied to
// each line.
void ExpandRowsPlain(uint8_t* out, int32_t pitch, const uint8_t* in, SdlExpandRowFn row,
                     const uint32_t colors[256], int scale) {
    static uint32_t line[SCREEN_WIDTH];
    static uint32_t wide[SCREEN_WIDTH * SDL_EXPAND_MAX_SCALE];
    if (scale == 2) {
        ExpandRow2(out, pitch, in, colors);
        return;
    }
    row(line, in, colors);
    Widen(wide, line, scale);
    const size_t rowBytes = size_t{SCREEN_WIDTH} * 4 * static_cast<size_t>(scale);
    for (int k = 0; k < scale; k++) {
        memcpy(out + static_cast<ptrdiff_t>(k) * pitch, wide, rowBytes);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Eight expanded pixels become 16 (2x) or 24 (3x) in whole 32-byte stores: each pixel moved
// to its places by one permute, every line of the row written from the same registers.
// (Stores streamed past the caches were tried: twice as slow as these, even at 3x.)
template <int SCALE>
__attribute__((target("avx2"))) void WidenRowsAvx2(uint8_t* out, int32_t pitch,
                                                   const uint32_t* line) {
    static_assert(SCALE == 2 || SCALE == 3, "2x and 3x only");
    const __m256i i0 = SCALE == 2 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)
                                  : _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i i1 = SCALE == 2 ? _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)
                                  : _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i i2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
        const __m256i a = _mm256_permutevar8x32_epi32(v, i0);
        const __m256i b = _mm256_permutevar8x32_epi32(v, i1);
        const __m256i c = _mm256_permutevar8x32_epi32(v, i2);
        for (int k = 0; k < SCALE; k++) {
            __m256i* o =
                reinterpret_cast<__m256i*>(out + static_cast<ptrdiff_t>(k) * pitch + x * 4 * SCALE);
            _mm256_storeu_si256(o, a);
            _mm256_storeu_si256(o + 1, b);
            if (SCALE == 3) _mm256_storeu_si256(o + 2, c);
        }
    }
}

// One row of the frame into its `scale` lines (2 or 3) by the given kernel.
void ExpandRows(int widen, uint8_t* out, int32_t pitch, const uint8_t* in, SdlExpandRowFn row,
                const uint32_t colors[256], int scale) {
    static uint32_t line[SCREEN_WIDTH];
    if (widen == SDL_WIDEN_PLAIN) {
        ExpandRowsPlain(out, pitch, in, row, colors, scale);
        return;
    }
    row(line, in, colors);
    if (scale == 2) {
        WidenRowsAvx2<2>(out, pitch, line);
    } else {
        WidenRowsAvx2<3>(out, pitch, line);
    }
}

#else
void ExpandRows(int, uint8_t* out, int32_t pitch, const uint8_t* in, SdlExpandRowFn row,
                const uint32_t colors[256], int scale) {
    ExpandRowsPlain(out, pitch, in, row, colors, scale);
}
#endif

bool WidenUsable(int kernel) {
    if (kernel == SDL_WIDEN_PLAIN) return true;
    return kernel == SDL_WIDEN_AVX2 && ProcessorHasAvx2();
}

}  // namespace

bool SdlWidenKernelUsable(int kernel) { return kernel >= 0 && WidenUsable(kernel); }

void SdlExpandFrame(SdlExpandRowFn row, const uint8_t* src, int32_t srcPitch,
                    const uint32_t colors[256], uint8_t* dst, int32_t dstPitch, int scale,
                    uint8_t* keep, int widen) {
    if ((scale != 2 && scale != 3) || !SdlWidenKernelUsable(widen)) widen = SDL_WIDEN_PLAIN;
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * scale * dstPitch;
        // The row is in the cache now: keeping a copy costs next to nothing.
        if (keep != nullptr) memcpy(keep + y * SCREEN_WIDTH, in, SCREEN_WIDTH);
        if (scale == 1) {
            row(reinterpret_cast<uint32_t*>(out), in, colors);
        } else {
            ExpandRows(widen, out, dstPitch, in, row, colors, scale);
        }
    }
}

namespace {

struct WidenTrial {
    int scale;
    SdlExpandRowFn row;
    const uint8_t* src;
    uint32_t colors[256];
    uint8_t* dst;
    int32_t pitch;
};

// A band of rows: enough to time the stores, few enough to start quickly.
void RunWidenTrial(int32_t kernel, void* context) {
    const WidenTrial& t = *static_cast<const WidenTrial*>(context);
    for (int y = 0; y < 16; y++) {
        ExpandRows(kernel, t.dst + static_cast<ptrdiff_t>(y) * t.scale * t.pitch, t.pitch,
                   t.src + (y % 8) * SCREEN_WIDTH, t.row, t.colors, t.scale);
    }
}

}  // namespace

int SdlChooseWidenKernel(SdlExpandRowFn row, int scale) {
    if (scale != 2 && scale != 3) return SDL_WIDEN_PLAIN;
    bool usable[SDL_WIDEN_KERNELS];
    int count = 0;
    for (int k = 0; k < SDL_WIDEN_KERNELS; k++) count += (usable[k] = WidenUsable(k)) ? 1 : 0;
    if (count == 1) return SDL_WIDEN_PLAIN;
    static uint8_t in[8 * SCREEN_WIDTH];
    for (int i = 0; i < 8 * SCREEN_WIDTH; i++) in[i] = static_cast<uint8_t>(i * 37 + i / 640);
    WidenTrial trial;
    trial.scale = scale;
    trial.row = row;
    trial.src = in;
    for (int i = 0; i < 256; i++) trial.colors[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
    // A window's lines: wider than the picture and not on a 32-byte boundary.
    trial.pitch = SCREEN_WIDTH * 4 * scale + 4 * 12;
    const size_t bytes = static_cast<size_t>(trial.pitch) * 16 * static_cast<size_t>(scale) + 64;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(bytes));
    if (buffer == nullptr) return SDL_WIDEN_PLAIN;
    memset(buffer, 0, bytes);
    trial.dst = buffer + 4;
    const int chosen = FastestKernel(SDL_WIDEN_KERNELS, usable, RunWidenTrial, &trial);
    free(buffer);
    return chosen;
}
