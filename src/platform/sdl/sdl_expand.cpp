// The 8-bit frame through the 256-entry colour table into 32-bit pixels, at a whole-number
// scale. One plain row; on x86-64 processors with AVX-512 VBMI also byte permutes, which
// take a tenth of the whole game's CPU off at 1x. ZEBUN_KERNELS=plain keeps the plain row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
SdlExpandRowFn SdlExpandRowVbmi() { return nullptr; }
#endif

SdlExpandRowFn SdlChooseExpandRow() {
    const char* kernels = getenv("ZEBUN_KERNELS");
    if (kernels != nullptr && strcmp(kernels, "plain") == 0) return SdlExpandRowPlain;
    const SdlExpandRowFn vbmi = SdlExpandRowVbmi();
    return vbmi != nullptr ? vbmi : SdlExpandRowPlain;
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

// At 2x both lines from the table; at 3x and more widened in the cache and copied to each
// line.
void ExpandRows(uint8_t* out, int32_t pitch, const uint8_t* in, SdlExpandRowFn row,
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

}  // namespace

void SdlExpandFrame(SdlExpandRowFn row, const uint8_t* src, int32_t srcPitch,
                    const uint32_t colors[256], uint8_t* dst, int32_t dstPitch, int scale,
                    uint8_t* keep) {
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * scale * dstPitch;
        // The row is in the cache now: keeping a copy costs next to nothing.
        if (keep != nullptr) memcpy(keep + y * SCREEN_WIDTH, in, SCREEN_WIDTH);
        if (scale == 1) {
            row(reinterpret_cast<uint32_t*>(out), in, colors);
        } else {
            ExpandRows(out, dstPitch, in, row, colors, scale);
        }
    }
}
