// The store of opaque-pixel lists and the draws from them.
#include "render/opaque_lists.h"

#include <initializer_list>

#include "platform/kernel_choice.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

struct Opaque {
    uint16_t column;
    uint16_t tableRow;  // pixel * 256
};

}  // namespace

struct OpaqueList {
    const Surface* sheet;  // null: a free slot
    uint64_t serial;
    Rect rc;
    Turn turn;
    uint32_t rowsAt;  // box height + 1 starts in s_rowStarts, the last one past the end
    bool windowed;    // s_windowStarts from rowsAt holds its rows as colour windows
};

namespace {

// Room for a whole 640 x 480 sheet of colour, or a few hundred turned sprites.
constexpr uint32_t OPAQUE_CAPACITY = 1u << 19;
constexpr uint32_t ROW_CAPACITY = 1u << 17;
constexpr uint32_t LIST_SLOTS = 4096;  // a power of 2
constexpr uint32_t LIST_PROBES = 16;

Opaque s_opaque[OPAQUE_CAPACITY];
uint32_t s_rowStarts[ROW_CAPACITY];
OpaqueList s_lists[LIST_SLOTS];
uint32_t s_opaqueUsed, s_rowsUsed;

// The same rows as windows of up to 64 columns from a listed one: for each window a head
// (the columns of all its listed pixels, and how many colours follow), then for each
// colour in it the columns of that colour. Sprites hold few colours a row, so a window
// blends by a few whole-row table lookups rather than one lookup a pixel.
struct ColourWindow {
    uint64_t columns;
    uint16_t column;  // of the window's first byte
    uint8_t colour;   // the source pixel; in a head, unused
    uint8_t colours;  // in a head: how many entries of colour follow
};

constexpr uint32_t WINDOW_CAPACITY = 1u << 17;
ColourWindow s_windows[WINDOW_CAPACITY];
uint32_t s_windowStarts[ROW_CAPACITY];
uint32_t s_windowsUsed;

void ForgetOpaqueLists() {
    for (OpaqueList& l : s_lists) l.sheet = nullptr;
    s_opaqueUsed = 0;
    s_rowsUsed = 0;
    s_windowsUsed = 0;
}

// Fills out from *used with the colour windows of rows 0 .. rows - 1 of a list, their
// starts in windowStarts (rows + 1 of them); false, with *used as it was, when they would
// not fit below capacity or would save too little over one lookup a pixel.
bool BuildColourWindows(const Opaque* list, const uint32_t* starts, int32_t rows, ColourWindow* out,
                        uint32_t capacity, uint32_t* used, uint32_t* windowStarts) {
    uint32_t at = *used;
    for (int32_t r = 0; r < rows; r++) {
        windowStarts[r] = at;
        const Opaque* p = list + starts[r];
        const Opaque* end = list + starts[r + 1];
        while (p < end) {
            const uint32_t c = p->column;
            if (at >= capacity) return false;
            ColourWindow& head = out[at++];
            head = {0, static_cast<uint16_t>(c), 0, 0};
            const uint32_t first = at;
            for (; p < end && p->column - c < 64; p++) {
                const uint8_t colour = static_cast<uint8_t>(p->tableRow >> 8);
                const uint64_t bit = 1ull << (p->column - c);
                head.columns |= bit;
                uint32_t k = first;
                while (k < at && out[k].colour != colour) k++;
                if (k == at) {
                    if (at >= capacity) return false;
                    out[at++] = {0, static_cast<uint16_t>(c), colour, 0};
                    head.colours++;
                }
                out[k].columns |= bit;
            }
        }
    }
    windowStarts[rows] = at;
    // A colour window costs about what two pixels do one by one.
    if (static_cast<uint64_t>(at - *used) * 2 > starts[rows] - starts[0]) return false;
    *used = at;
    return true;
}

uint32_t ListHash(const Surface* sheet, const Rect& rc, const Turn& t) {
    uint64_t h = reinterpret_cast<uintptr_t>(sheet) >> 4;
    for (int32_t v : {rc.left, rc.top, rc.right, rc.bottom, t.sinFx, t.cosFx, t.boxW, t.boxH}) {
        h = (h ^ static_cast<uint32_t>(v)) * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<uint32_t>(h >> 40);
}

bool SameList(const OpaqueList& l, const Surface* sheet, uint64_t serial, const Rect& rc,
              const Turn& t) {
    return l.sheet == sheet && l.serial == serial && l.rc.left == rc.left && l.rc.top == rc.top &&
           l.rc.right == rc.right && l.rc.bottom == rc.bottom && l.turn.sinFx == t.sinFx &&
           l.turn.cosFx == t.cosFx && l.turn.boxW == t.boxW && l.turn.boxH == t.boxH;
}

// Box row j's columns that look inside the sprite, and where they look from.
struct BoxRow {
    int32_t lo, hi, u, v;
};

BoxRow RowOfBox(int32_t j, int32_t w, int32_t h, const Turn& t, int32_t uStart, int32_t vStart) {
    const int32_t uRow = uStart - j * t.sinFx;
    const int32_t vRow = vStart + j * t.cosFx;
    BoxRow row = {0, t.boxW, 0, 0};
    KeepInside(uRow, t.cosFx, w, &row.lo, &row.hi);
    KeepInside(vRow, t.sinFx, h, &row.lo, &row.hi);
    row.u = uRow + row.lo * t.cosFx;
    row.v = vRow + row.lo * t.sinFx;
    return row;
}

}  // namespace

const OpaqueList* FindOpaqueList(const Surface* sheet, uint64_t serial, const uint8_t* pixels,
                                 int32_t pitch, const Rect& rc, const Turn& t) {
    const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0 || t.boxW <= 0 || t.boxH <= 0 || t.boxW > 65536) return nullptr;
    const uint64_t area = static_cast<uint64_t>(t.boxW) * static_cast<uint64_t>(t.boxH);
    if (area > OPAQUE_CAPACITY || static_cast<uint32_t>(t.boxH) >= ROW_CAPACITY) return nullptr;
    const uint32_t hash = ListHash(sheet, rc, t);
    OpaqueList* slot = nullptr;
    for (uint32_t p = 0; p < LIST_PROBES; p++) {
        OpaqueList& l = s_lists[(hash + p) & (LIST_SLOTS - 1)];
        if (l.sheet == nullptr) {
            slot = &l;
            break;
        }
        if (SameList(l, sheet, serial, rc, t)) return &l;
    }
    // Lists of sheets since reloaded or released take room until the store starts afresh.
    const uint8_t key = pixels[0];
    const uint8_t* sprite = pixels + static_cast<intptr_t>(rc.top) * pitch + rc.left;
    int32_t uStart, vStart;
    TurnStart(w, h, t, &uStart, &vStart);
    uint32_t opaque = 0;
    for (int32_t j = 0; j < t.boxH; j++) {
        BoxRow row = RowOfBox(j, w, h, t, uStart, vStart);
        for (int32_t i = row.lo; i < row.hi; i++, row.u += t.cosFx, row.v += t.sinFx) {
            opaque += sprite[(row.v >> 10) * pitch + (row.u >> 10)] != key;
        }
    }
    if (slot == nullptr || opaque > OPAQUE_CAPACITY - s_opaqueUsed ||
        static_cast<uint32_t>(t.boxH) + 1 > ROW_CAPACITY - s_rowsUsed) {
        ForgetOpaqueLists();
        slot = &s_lists[hash & (LIST_SLOTS - 1)];
    }
    slot->sheet = sheet;
    slot->serial = serial;
    slot->rc = rc;
    slot->turn = t;
    slot->rowsAt = s_rowsUsed;
    uint32_t at = s_opaqueUsed;
    for (int32_t j = 0; j < t.boxH; j++) {
        s_rowStarts[s_rowsUsed++] = at;
        BoxRow row = RowOfBox(j, w, h, t, uStart, vStart);
        for (int32_t i = row.lo; i < row.hi; i++, row.u += t.cosFx, row.v += t.sinFx) {
            const uint8_t s = sprite[(row.v >> 10) * pitch + (row.u >> 10)];
            if (s != key)
                s_opaque[at++] = {static_cast<uint16_t>(i), static_cast<uint16_t>(s << 8)};
        }
    }
    s_rowStarts[s_rowsUsed++] = at;
    s_opaqueUsed = at;
    slot->windowed =
        BuildColourWindows(s_opaque, s_rowStarts + slot->rowsAt, t.boxH, s_windows, WINDOW_CAPACITY,
                           &s_windowsUsed, s_windowStarts + slot->rowsAt);
    return slot;
}

namespace {

// A blended row of a list, one listed pixel at a time.
inline void BlendRowPlain(uint8_t* d, const Opaque* p, const Opaque* end, const uint8_t* table) {
    for (; p < end; p++) {
        const uint32_t c = p->column;
        d[c] = table[p->tableRow + d[c]];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same row, eight blends at a time by a table gather wherever eight listed pixels
// stand side by side. A gather reads four bytes, so eight that would touch the table's
// last three entries are blended one by one.
__attribute__((target("avx2"))) inline void BlendRowAvx2(uint8_t* d, const Opaque* p,
                                                         const Opaque* end, const uint8_t* table) {
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columnBits = _mm256_set1_epi32(0xFFFF);
    const __m256i limit = _mm256_set1_epi32(65536 - 3);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const int* base = reinterpret_cast<const int*>(table);
    while (end - p >= 8) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const uint32_t c = p->column;
        const __m256i side = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(c)), ramp);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(e, columnBits), side)) == -1) {
            const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + c));
            const __m256i index =
                _mm256_add_epi32(_mm256_srli_epi32(e, 16), _mm256_cvtepu8_epi32(dv));
            if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limit, index)) == -1) {
                const __m256i got =
                    _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), lowByte);
                const __m128i words =
                    _mm_packus_epi32(_mm256_castsi256_si128(got), _mm256_extracti128_si256(got, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d + c), _mm_packus_epi16(words, words));
                p += 8;
                continue;
            }
        }
        BlendRowPlain(d, p, p + 8, table);
        p += 8;
    }
    BlendRowPlain(d, p, end, table);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// One window's destination bytes under `all`, at `at`: loaded once, looked up in the
// 256-byte table row of each of its colours by two byte permutes of 128 bytes each (or,
// without a table, replaced by the colours), and stored once under the mask of its
// listed columns.
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) inline void BlendWindow(
    uint8_t* at, __mmask64 all, const ColourWindow* colour, const ColourWindow* last, int32_t shift,
    const uint8_t* table) {
    if (table == nullptr) {
        // A copy: each colour as it is, with no need of what lies beneath.
        __m512i out = _mm512_setzero_si512();
        for (; colour < last; colour++) {
            out = _mm512_mask_set1_epi8(out, colour->columns >> shift,
                                        static_cast<char>(colour->colour));
        }
        _mm512_mask_storeu_epi8(at, all, out);
        return;
    }
    const __m512i dv = _mm512_maskz_loadu_epi8(all, at);
    const __mmask64 upper = _mm512_movepi8_mask(dv);  // d >= 128
    __m512i out = dv;
    for (; colour < last; colour++) {
        const uint8_t* t = table + colour->colour * 256;
        const __m512i lo =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(t), dv, _mm512_loadu_si512(t + 64));
        const __m512i hi =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(t + 128), dv, _mm512_loadu_si512(t + 192));
        out = _mm512_mask_mov_epi8(out, colour->columns >> shift,
                                   _mm512_mask_blend_epi8(upper, lo, hi));
    }
    _mm512_mask_storeu_epi8(at, all, out);
}

// Rows as colour windows, row 0 at dst + rowAt, blended by table or copied without one;
// cut to columns c0 .. c1 - 1, where a window's address is only formed from where it is on
// screen.
template <bool Cut>
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) void BlendWindowsAvx512(
    uint8_t* dst, intptr_t rowAt, int32_t pitch, const ColourWindow* windows,
    const uint32_t* starts, int32_t rows, int32_t c0, int32_t c1, const uint8_t* table) {
    for (int32_t r = 0; r < rows; r++, rowAt += pitch) {
        const ColourWindow* w = windows + starts[r];
        const ColourWindow* end = windows + starts[r + 1];
        while (w < end) {
            const ColourWindow* colour = w + 1;
            const ColourWindow* last = colour + w->colours;
            if (!Cut) {
                BlendWindow(dst + (rowAt + w->column), w->columns, colour, last, 0, table);
                w = last;
                continue;
            }
            // The window from its first column on screen.
            const int32_t from = w->column > c0 ? w->column : c0;
            const int32_t shift = from - w->column;
            if (shift < 64 && from < c1) {
                const int32_t room = c1 - from;
                const uint64_t onScreen = room >= 64 ? ~0ull : _bzhi_u64(~0ull, room);
                BlendWindow(dst + (rowAt + from), (w->columns >> shift) & onScreen, colour, last,
                            shift, table);
            }
            w = last;
        }
    }
}

bool ProcessorHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return has;
}
#endif

// Whole rows of a list, row 0 at d and the next ones `pitch` apart: one call a draw, so
// that a sprite of short rows pays for no call and no set-up per row.
void BlendRowsPlain(uint8_t* d, int32_t pitch, const Opaque* list, const uint32_t* starts,
                    int32_t rows, const uint8_t* table) {
    for (int32_t r = 0; r < rows; r++) {
        BlendRowPlain(d + static_cast<intptr_t>(r) * pitch, list + starts[r], list + starts[r + 1],
                      table);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void BlendRowsAvx2(uint8_t* d, int32_t pitch, const Opaque* list,
                                                   const uint32_t* starts, int32_t rows,
                                                   const uint8_t* table) {
    for (int32_t r = 0; r < rows; r++) {
        BlendRowAvx2(d + static_cast<intptr_t>(r) * pitch, list + starts[r], list + starts[r + 1],
                     table);
    }
}
#endif

using BlendRows = void (*)(uint8_t*, int32_t, const Opaque*, const uint32_t*, int32_t,
                           const uint8_t*);

BlendRows BlendKernelFunction(int32_t kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel == OPAQUE_BLEND_AVX2) return BlendRowsAvx2;
#endif
    (void)kernel;
    return BlendRowsPlain;
}

// The timing that chooses the kernel: rows of sparks (short runs of colour between runs
// of key) and of score digits (long runs of colour), a few colours a row as in the
// sheets, over a screen-like destination.
struct BlendTrial {
    Opaque list[32 * 256];
    uint32_t starts[33];
    ColourWindow windows[2 * 32 * 256];
    uint32_t windowStarts[33];
    bool windowed;
    uint8_t dst[32][256];
    alignas(64) uint8_t table[65536];  // as the game's tables are
};

BlendTrial* s_blendTrial;

void DrawTrial(int32_t kernel, void*) {
    BlendTrial& t = *s_blendTrial;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel == OPAQUE_BLEND_WINDOWS) {
        BlendWindowsAvx512<false>(t.dst[0], 0, 256, t.windows, t.windowStarts, 32, 0, 256, t.table);
        return;
    }
#endif
    BlendKernelFunction(kernel)(t.dst[0], 256, t.list, t.starts, 32, t.table);
}

int32_t s_blendKernel = -1;
// The faster of the kernels that blend a pixel at a time, for lists without windows.
int32_t s_pixelKernel = OPAQUE_BLEND_PLAIN;

}  // namespace

int32_t OpaqueBlendKernelUsable(int32_t kernel) {
    if (kernel == OPAQUE_BLEND_PLAIN) return 1;
    if (kernel == OPAQUE_BLEND_AVX2) return ProcessorHasAvx2() ? 1 : 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel == OPAQUE_BLEND_WINDOWS) return ProcessorHasAvx512Vbmi() ? 1 : 0;
#endif
    return 0;
}

int32_t ChooseOpaqueBlendKernel() {
    static BlendTrial trial;
    s_blendTrial = &trial;
    uint32_t seed = 5;
    uint32_t at = 0;
    for (int32_t r = 0; r < 32; r++) {
        trial.starts[r] = at;
        const bool digits = r % 2 == 1;
        int32_t run = 0;
        for (int32_t x = 0; x < 256; run++) {
            seed = seed * 214013u + 2531011u;
            const int32_t keyRun = 4 + (seed >> 16) % (digits ? 8 : 24);
            const int32_t colourRun = digits ? 8 + (seed >> 24) % 32 : 1 + (seed >> 24) % 12;
            const int32_t colour = 1 + (run % 3) * 80 + r;
            x += keyRun;
            for (int32_t i = 0; i < colourRun && x < 256; i++, x++) {
                trial.list[at++] = {static_cast<uint16_t>(x), static_cast<uint16_t>(colour << 8)};
            }
        }
        for (int32_t x = 0; x < 256; x++) trial.dst[r][x] = static_cast<uint8_t>(x ^ r);
    }
    trial.starts[32] = at;
    uint32_t windowsUsed = 0;
    trial.windowed = BuildColourWindows(trial.list, trial.starts, 32, trial.windows,
                                        sizeof trial.windows / sizeof trial.windows[0],
                                        &windowsUsed, trial.windowStarts);
    for (int32_t i = 0; i < 65536; i++) trial.table[i] = static_cast<uint8_t>(i * 31 >> 3);
    bool usable[OPAQUE_BLEND_KERNELS];
    for (int32_t k = 0; k < OPAQUE_BLEND_KERNELS; k++) usable[k] = OpaqueBlendKernelUsable(k) != 0;
    usable[OPAQUE_BLEND_WINDOWS] = false;
    s_pixelKernel = FastestKernel(OPAQUE_BLEND_KERNELS, usable, DrawTrial, nullptr);
    usable[OPAQUE_BLEND_WINDOWS] = trial.windowed && OpaqueBlendKernelUsable(OPAQUE_BLEND_WINDOWS);
    s_blendKernel = FastestKernel(OPAQUE_BLEND_KERNELS, usable, DrawTrial, nullptr);
    return s_blendKernel;
}

int32_t OpaqueBlendKernel() {
    if (s_blendKernel < 0) ChooseOpaqueBlendKernel();
    return s_blendKernel;
}

void SetOpaqueBlendKernel(int32_t kernel) {
    if (OpaqueBlendKernelUsable(kernel)) s_blendKernel = kernel;
}

void DrawOpaqueList(const OpaqueList& list, uint8_t* dst, int32_t dstPitch, int32_t x, int32_t y,
                    int32_t r0, int32_t r1, int32_t c0, int32_t c1, const uint8_t* table) {
    if (r0 >= r1 || c0 >= c1) return;
    const uint32_t* starts = s_rowStarts + list.rowsAt;
    const bool whole = c0 == 0 && c1 == list.turn.boxW;
    const uint32_t n = static_cast<uint32_t>(c1 - c0);
#if defined(__x86_64__) && defined(__GNUC__)
    if (list.windowed && OpaqueBlendKernel() == OPAQUE_BLEND_WINDOWS) {
        (whole ? BlendWindowsAvx512<false>
               : BlendWindowsAvx512<true>)(dst, static_cast<intptr_t>(y + r0) * dstPitch + x,
                                           dstPitch, s_windows, s_windowStarts + list.rowsAt + r0,
                                           r1 - r0, c0, c1, table);
        return;
    }
#endif
    if (whole && table != nullptr) {
        const int32_t kernel = OpaqueBlendKernel();
        BlendKernelFunction(kernel == OPAQUE_BLEND_WINDOWS ? s_pixelKernel : kernel)(
            dst + (static_cast<intptr_t>(y + r0) * dstPitch + x), dstPitch, s_opaque, starts + r0,
            r1 - r0, table);
        return;
    }
    for (int32_t r = r0; r < r1; r++) {
        const Opaque* p = s_opaque + starts[r];
        const Opaque* end = s_opaque + starts[r + 1];
        const intptr_t rowAt = static_cast<intptr_t>(y + r) * dstPitch + x;
        if (whole) {
            uint8_t* d = dst + rowAt;
            for (; p < end; p++) d[p->column] = static_cast<uint8_t>(p->tableRow >> 8);
        } else {
            // Cut by an edge of the screen: a pixel's address is only formed when it is on it.
            for (; p < end; p++) {
                if (static_cast<uint32_t>(p->column - c0) >= n) continue;
                uint8_t* q = dst + (rowAt + p->column);
                *q = table != nullptr ? table[p->tableRow + *q]
                                      : static_cast<uint8_t>(p->tableRow >> 8);
            }
        }
    }
}
