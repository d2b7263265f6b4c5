// Blend tables: computing, caching on disk, and the table-blended copy.
#include "render/alpha.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/kernel_choice.h"
#include "platform/palette_match.h"
#include "render/opaque_lists.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Per-level products: channel value v weighted by the source and by the destination. The
// weights are formed in single precision and the products and their sum in double, so
// 255 at level 12 over itself gives 254.99999..., truncated to 254.
struct Weights {
    double src[256];
    double dst[256];
};

void MakeWeights(uint8_t level, Weights* w) {
    float p = 1.0f, q = 1.0f;
    if (level != ALPHA_ADDITIVE) {
        p = static_cast<float>(level) * 0.01f;
        q = static_cast<float>(100 - level) * 0.01f;
    }
    for (int32_t v = 0; v < 256; v++) {
        w->src[v] = v * static_cast<double>(p);
        w->dst[v] = v * static_cast<double>(q);
    }
}

inline int32_t BlendChannel(const Weights& w, uint8_t s, uint8_t d) {
    const int32_t v = static_cast<int32_t>(w.src[s] + w.dst[d]);
    // Levels above 100 never come from the game; their negative weight must not leave
    // the colour cube.
    return v > 255 ? 255 : (v < 0 ? 0 : v);
}

}  // namespace

int32_t RectInsideSurface(const Surface* surface, const Rect* rc) {
    return rc->left >= 0 && rc->top >= 0 && rc->right <= surface->width &&
           rc->bottom <= surface->height;
}

uint8_t NearestPaletteIndex(const PaletteEntry entries[256], int32_t r, int32_t g, int32_t b) {
    int32_t best = 0x7FFFFFFF;
    uint8_t bestIndex = 0;
    for (int32_t i = 0; i < 256; i++) {
        const int32_t dr = r - entries[i].red, dg = g - entries[i].green, db = b - entries[i].blue;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = static_cast<uint8_t>(i);
        }
    }
    return bestIndex;
}

void ComputeAlphaTableExhaustive(const PaletteEntry entries[256], uint8_t level, AlphaTable table) {
    Weights w;
    MakeWeights(level, &w);
    for (int32_t s = 0; s < 256; s++) {
        for (int32_t d = 0; d < 256; d++) {
            const PaletteEntry& ps = entries[s];
            const PaletteEntry& pd = entries[d];
            table[s * 256 + d] = NearestPaletteIndex(entries, BlendChannel(w, ps.red, pd.red),
                                                     BlendChannel(w, ps.green, pd.green),
                                                     BlendChannel(w, ps.blue, pd.blue));
        }
    }
}

void ComputeAlphaTable(const PaletteEntry entries[256], uint8_t level, AlphaTable table) {
    PrepareNearestColors(entries);
    Weights w;
    MakeWeights(level, &w);
    // Entries of equal colour blend alike: compute the first of each and copy the rest.
    int32_t firstOf[256];
    for (int32_t i = 0; i < 256; i++) {
        firstOf[i] = i;
        for (int32_t j = 0; j < i; j++) {
            if (entries[j].red == entries[i].red && entries[j].green == entries[i].green &&
                entries[j].blue == entries[i].blue) {
                firstOf[i] = j;
                break;
            }
        }
    }
    for (int32_t s = 0; s < 256; s++) {
        uint8_t* row = table + s * 256;
        if (firstOf[s] != s) {
            std::memcpy(row, table + firstOf[s] * 256, 256);
            continue;
        }
        const PaletteEntry& ps = entries[s];
        for (int32_t d = 0; d < 256; d++) {
            if (firstOf[d] != d) {
                row[d] = row[firstOf[d]];
                continue;
            }
            const PaletteEntry& pd = entries[d];
            row[d] = NearestPreparedColor(BlendChannel(w, ps.red, pd.red),
                                          BlendChannel(w, ps.green, pd.green),
                                          BlendChannel(w, ps.blue, pd.blue));
        }
    }
}

int32_t LoadAlphaTable(const char* name, const Palette* palette, AlphaTable table, uint8_t level) {
    // Only a file of exactly one table is trusted; a short or long one (an interrupted
    // write, another program's file) is rebuilt rather than padded with 255.
    std::vector<uint8_t> stored;
    if (ReadWholeFile(name, &stored, ALPHA_TABLE_SIZE) &&
        stored.size() == static_cast<size_t>(ALPHA_TABLE_SIZE)) {
        std::memcpy(table, stored.data(), ALPHA_TABLE_SIZE);
        return 1;
    }
    if (palette == nullptr) {
        std::fprintf(stderr, "zebun: no palette to build %s from\n", name);
        return 0;
    }
    PaletteEntry entries[256];
    GetPaletteEntries(palette, 0, 256, entries);
    ComputeAlphaTable(entries, level, table);
    // A folder that cannot be written keeps the table for this run only, and says so once
    // a run rather than for every table of every scene.
    static bool s_saidUnwritable = false;
    int error = 0;
    if (!TryWriteFileAtomic(name, table, ALPHA_TABLE_SIZE, &error) && !s_saidUnwritable) {
        s_saidUnwritable = true;
        std::fprintf(stderr,
                     "zebun: %s: cannot write: %s; the blend tables are computed again at "
                     "every scene start\n",
                     name, std::strerror(error));
    }
    return 1;
}

namespace {

// The keyed row of a blend between two different surfaces, pixel by pixel.
void BlendRowKeyedPlain(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t* table,
                        uint8_t key) {
    for (int32_t c = 0; c < n; c++) {
        if (s[c] != key) d[c] = table[s[c] * 256 + d[c]];
    }
}

// The same row with sixteen source pixels tested at once: a run of key costs one compare
// and a run of colour blends without a branch per pixel.
void BlendRowKeyedSse2(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t* table, uint8_t key) {
    int32_t c = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi8(static_cast<char>(key));
    for (; c + 16 <= n; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
        uint32_t take = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k))) & 0xFFFFu;
        if (take == 0) continue;
        if (take == 0xFFFFu) {
            for (int32_t i = c; i < c + 16; i++) d[i] = table[s[i] * 256 + d[i]];
            continue;
        }
        do {
            const int32_t i = c + __builtin_ctz(take);
            d[i] = table[s[i] * 256 + d[i]];
            take &= take - 1;
        } while (take != 0);
    }
#endif
    BlendRowKeyedPlain(d + c, s + c, n - c, table, key);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same row, sixteen blends at a time by table gathers. A gather reads four bytes, so
// the last three entries of the table are looked up one by one.
__attribute__((target("avx2"))) void BlendRowKeyedAvx2(uint8_t* d, const uint8_t* s, int32_t n,
                                                       const uint8_t* table, uint8_t key) {
    const __m128i k = _mm_set1_epi8(static_cast<char>(key));
    const __m256i limit = _mm256_set1_epi32(ALPHA_TABLE_SIZE - 3);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const int* base = reinterpret_cast<const int*>(table);
    int32_t c = 0;
    for (; c + 16 <= n; c += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
        const __m128i isKey = _mm_cmpeq_epi8(sv, k);
        const int32_t keys = _mm_movemask_epi8(isKey);
        if (keys == 0xFFFF) continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c));
        __m256i index[2], got[2];
        int32_t lateLanes = 0;
        for (int32_t h = 0; h < 2; h++) {
            const __m128i sh = h == 0 ? sv : _mm_srli_si128(sv, 8);
            const __m128i dh = h == 0 ? dv : _mm_srli_si128(dv, 8);
            const __m128i kh = h == 0 ? isKey : _mm_srli_si128(isKey, 8);
            index[h] = _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtepu8_epi32(sh), 8),
                                       _mm256_cvtepu8_epi32(dh));
            const __m256i inside = _mm256_cmpgt_epi32(limit, index[h]);
            const __m256i want = _mm256_andnot_si256(_mm256_cvtepi8_epi32(kh), inside);
            got[h] = _mm256_and_si256(
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index[h], want, 1),
                lowByte);
            lateLanes |= (_mm256_movemask_ps(_mm256_castsi256_ps(inside)) ^ 0xFF) << (8 * h);
        }
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(got[0], got[1]), 0xD8);
        const __m128i blended =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c), _mm_blendv_epi8(blended, dv, isKey));
        uint32_t late = static_cast<uint32_t>(lateLanes & ~keys) & 0xFFFFu;
        if (late != 0) {
            alignas(16) uint8_t old[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(old), dv);
            for (; late != 0; late &= late - 1) {
                const int32_t i = __builtin_ctz(late);
                d[c + i] = table[s[c + i] * 256 + old[i]];
            }
        }
    }
    BlendRowKeyedPlain(d + c, s + c, n - c, table, key);
}
#endif

using KeyedRow = void (*)(uint8_t*, const uint8_t*, int32_t, const uint8_t*, uint8_t);

KeyedRow KernelFunction(int32_t kernel) {
    switch (kernel) {
        case ALPHA_KEYED_SSE2:
            return BlendRowKeyedSse2;
#if defined(__x86_64__) && defined(__GNUC__)
        case ALPHA_KEYED_AVX2:
            return BlendRowKeyedAvx2;
#endif
        default:
            return BlendRowKeyedPlain;
    }
}

// The timing that chooses the row kernel: spark-like rows, runs of key between short runs
// of colour, over a screen-like destination.
struct KernelTrial {
    uint8_t src[32][256];
    uint8_t dst[32][256];
    AlphaTable table;
};

KernelTrial* s_trial;

void RunTrial(int32_t kernel, void*) {
    const KeyedRow row = KernelFunction(kernel);
    for (int32_t r = 0; r < 32; r++) row(s_trial->dst[r], s_trial->src[r], 256, s_trial->table, 0);
}

int32_t s_kernel = -1;

}  // namespace

int32_t AlphaKeyedKernelUsable(int32_t kernel) {
    switch (kernel) {
        case ALPHA_KEYED_PLAIN:
            return 1;
        case ALPHA_KEYED_SSE2:
#if defined(__SSE2__)
            return 1;
#else
            return 0;
#endif
        case ALPHA_KEYED_AVX2:
            return ProcessorHasAvx2() ? 1 : 0;
        default:
            return 0;
    }
}

int32_t ChooseAlphaKeyedKernel() {
    static KernelTrial trial;
    s_trial = &trial;
    uint32_t seed = 7;
    for (int32_t r = 0; r < 32; r++) {
        int32_t x = 0;
        while (x < 256) {
            seed = seed * 214013u + 2531011u;
            const int32_t keyRun = 4 + (seed >> 16) % 24, colourRun = 1 + (seed >> 24) % 12;
            for (int32_t i = 0; i < keyRun && x < 256; i++) trial.src[r][x++] = 0;
            for (int32_t i = 0; i < colourRun && x < 256; i++) {
                trial.src[r][x] = static_cast<uint8_t>(1 + (x * 7 + r) % 250);
                x++;
            }
        }
        for (int32_t x = 0; x < 256; x++) trial.dst[r][x] = static_cast<uint8_t>(x ^ r);
    }
    for (int32_t i = 0; i < ALPHA_TABLE_SIZE; i++)
        trial.table[i] = static_cast<uint8_t>(i * 31 >> 3);
    bool usable[ALPHA_KEYED_KERNELS];
    for (int32_t k = 0; k < ALPHA_KEYED_KERNELS; k++) usable[k] = AlphaKeyedKernelUsable(k) != 0;
    s_kernel = FastestKernel(ALPHA_KEYED_KERNELS, usable, RunTrial, nullptr);
    return s_kernel;
}

int32_t AlphaKeyedKernel() {
    if (s_kernel < 0) ChooseAlphaKeyedKernel();
    return s_kernel;
}

void SetAlphaKeyedKernel(int32_t kernel) {
    if (AlphaKeyedKernelUsable(kernel)) s_kernel = kernel;
}

void AlphaBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc,
               const AlphaTable table, uint8_t key) {
    const KeyedRow keyedRow = KernelFunction(AlphaKeyedKernel());
    uint8_t* dstPixels;
    int32_t dstPitch;
    if (LockSurface(dst, &dstPixels, &dstPitch) != DISPLAY_OK) return;
    const uint8_t* srcPixels;
    int32_t srcPitch;
    if (LockSurfaceToRead(src, &srcPixels, &srcPitch) != DISPLAY_OK) {
        UnlockSurface(dst);
        return;
    }
    const uint8_t keyByte = srcPixels[0];
    // A rectangle outside its sheet would read foreign memory; it draws nothing.
    if (!RectInsideSurface(src, rc)) {
        UnlockSurface(dst);
        UnlockSurface(src);
        return;
    }
    // Read after the destination's lock, which leaves a sheet blended onto itself unsteady.
    const uint64_t serial = src != dst ? SteadySerial(src) : 0;
    const int32_t w = rc->right - rc->left;
    const int32_t h = rc->bottom - rc->top;
    // Visit only the columns and rows that land on screen: the same pixels, in the same
    // order, as testing each one.
    const int32_t visibleW = dst->width < SCREEN_WIDTH ? dst->width : SCREEN_WIDTH;
    const int32_t visibleH = dst->height < SCREEN_HEIGHT ? dst->height : SCREEN_HEIGHT;
    const int32_t c0 = x < 0 ? -x : 0;
    const int32_t c1 = x + w > visibleW ? visibleW - x : w;
    const int32_t r0 = y < 0 ? -y : 0;
    const int32_t r1 = y + h > visibleH ? visibleH - y : h;
    if (key == 1 && serial != 0 && r0 < r1 && c0 < c1) {
        const OpaqueList* list =
            FindOpaqueList(src, serial, srcPixels, srcPitch, *rc, Unturned(w, h));
        if (list != nullptr) {
            DrawOpaqueList(*list, dstPixels, dstPitch, x, y, r0, r1, c0, c1, table);
            UnlockSurface(dst);
            UnlockSurface(src);
            return;
        }
    }
    for (int32_t r = r0; r < r1; r++) {
        const intptr_t at = static_cast<intptr_t>(rc->top + r) * srcPitch + rc->left + c0;
        const uint8_t* s = srcPixels + at;
        uint8_t* d = dstPixels + static_cast<intptr_t>(y + r) * dstPitch + x + c0;
        const int32_t n = c1 - c0;
        if (key == 1 && src != dst) {
            keyedRow(d, s, n, table, keyByte);
        } else if (key == 1) {
            // A sheet blended onto itself may read what this row has just written.
            for (int32_t c = 0; c < n; c++) {
                if (s[c] != keyByte) d[c] = table[s[c] * 256 + d[c]];
            }
        } else {
            for (int32_t c = 0; c < n; c++) d[c] = table[s[c] * 256 + d[c]];
        }
    }
    UnlockSurface(dst);
    UnlockSurface(src);
}
