// Blend tables: computing, caching on disk, and the table-blended copy.
#include "render/alpha.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/palette_match.h"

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
    // MENDED: a blend-table cache of the wrong size (docs/FAITHFUL.md)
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

void AlphaBlit(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* rc,
               const AlphaTable table, uint8_t key) {
    const DrawLocks locks(dst, src);
    if (!locks.ok()) return;
    const uint8_t* srcPixels = locks.from.pixels();
    const int32_t srcPitch = locks.from.pitch();
    uint8_t* dstPixels = locks.to.pixels();
    const int32_t dstPitch = locks.to.pitch();
    const uint8_t keyByte = srcPixels[0];
    // A rectangle outside its sheet would read foreign memory; it draws nothing.
    // MENDED: a rectangle outside its sheet (docs/FAITHFUL.md)
    if (!RectInsideSurface(src, rc)) return;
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
    const int32_t n = c1 - c0;
    // KEPT: a sheet blended onto itself (docs/FAITHFUL.md)
    // A sheet blended onto itself reads what earlier pixels of the row wrote, as the
    // original did: the loops go left to right, top to bottom.
    for (int32_t r = r0; r < r1; r++) {
        const intptr_t at = static_cast<intptr_t>(rc->top + r) * srcPitch + rc->left + c0;
        const uint8_t* s = srcPixels + at;
        uint8_t* d = dstPixels + static_cast<intptr_t>(y + r) * dstPitch + x + c0;
        if (key == 1) {
            for (int32_t c = 0; c < n; c++) {
                if (s[c] != keyByte) d[c] = table[s[c] * 256 + d[c]];
            }
        } else {
            for (int32_t c = 0; c < n; c++) d[c] = table[s[c] * 256 + d[c]];
        }
    }
}
