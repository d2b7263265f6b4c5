// The palette entry nearest a colour, exactly as a search of the whole palette finds it,
// at about the cost of a table lookup.
#include "platform/palette_match.h"

namespace {

// Nearest-colour search over two grids of the colour cube, 8 x 8 x 8 cells and within
// them 32 x 32 x 32. Each cell keeps, in index order, every palette entry that can be
// nearest (or tie for nearest) to some point of the cell, so a scan of its list gives
// exactly what a scan of the whole palette gives. A fine cell's entries are among those of
// its coarse cell, so it is built from that shorter list. Cells are built on first use;
// the grids are kept until a different palette comes.
constexpr int32_t COARSE_SHIFT = 5;
constexpr int32_t FINE_SHIFT = 3;
constexpr int32_t COARSE_AXIS = 256 >> COARSE_SHIFT;
constexpr int32_t FINE_AXIS = 256 >> FINE_SHIFT;
constexpr int32_t COARSE_COUNT = COARSE_AXIS * COARSE_AXIS * COARSE_AXIS;
constexpr int32_t FINE_COUNT = FINE_AXIS * FINE_AXIS * FINE_AXIS;
constexpr uint16_t CELL_UNBUILT = 0xFFFF;
constexpr int32_t SHORT_LIST = 4;

// A fine cell in one 8-byte load: a list of up to SHORT_LIST entries is held in the cell,
// padded with its first entry (which changes no answer), so the search tests a fixed number
// of entries without a branch. A longer list lies in the pool.
struct FineCell {
    uint8_t entries[SHORT_LIST];
    uint16_t count;  // CELL_UNBUILT until built
    uint16_t spare;
};

struct NearestGrid {
    bool ready;
    uint8_t rgb[256][3];
    int32_t red[256], green[256], blue[256];
    uint8_t distinct[256];  // the first entry of each colour, in index order
    int32_t distinctCount;
    uint16_t coarseCount[COARSE_COUNT];
    uint32_t coarseStart[COARSE_COUNT];
    FineCell fine[FINE_COUNT];
    uint32_t fineStart[FINE_COUNT];  // where a long list lies in the pool
    uint32_t used;
    uint8_t pool[(COARSE_COUNT + FINE_COUNT) * 256];
};

NearestGrid g_grid;  // about 9 MB: static, so nothing is allocated during play

}  // namespace

void PrepareNearestColors(const PaletteEntry entries[256]) {
    bool same = g_grid.ready;
    for (int32_t i = 0; i < 256 && same; i++) {
        same = g_grid.rgb[i][0] == entries[i].red && g_grid.rgb[i][1] == entries[i].green &&
               g_grid.rgb[i][2] == entries[i].blue;
    }
    if (same) return;
    g_grid.distinctCount = 0;
    for (int32_t i = 0; i < 256; i++) {
        g_grid.rgb[i][0] = entries[i].red;
        g_grid.rgb[i][1] = entries[i].green;
        g_grid.rgb[i][2] = entries[i].blue;
        g_grid.red[i] = entries[i].red;
        g_grid.green[i] = entries[i].green;
        g_grid.blue[i] = entries[i].blue;
        // A later entry of an earlier colour never wins: ties go to the lower index.
        bool repeat = false;
        for (int32_t k = 0; k < g_grid.distinctCount && !repeat; k++) {
            const int32_t j = g_grid.distinct[k];
            repeat = g_grid.red[j] == g_grid.red[i] && g_grid.green[j] == g_grid.green[i] &&
                     g_grid.blue[j] == g_grid.blue[i];
        }
        if (!repeat) g_grid.distinct[g_grid.distinctCount++] = static_cast<uint8_t>(i);
    }
    for (int32_t c = 0; c < COARSE_COUNT; c++) g_grid.coarseCount[c] = CELL_UNBUILT;
    for (int32_t c = 0; c < FINE_COUNT; c++) g_grid.fine[c].count = CELL_UNBUILT;
    g_grid.used = 0;
    g_grid.ready = true;
}

namespace {

// Distance along one axis from v to the span [lo, hi]: nearest and farthest.
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t NearAxis(int32_t v, int32_t lo, int32_t hi) {
    return Max(lo - v, 0) + Max(v - hi, 0);
}
inline int32_t FarAxis(int32_t v, int32_t lo, int32_t hi) { return Max(v - lo, hi - v); }

// Keeps from `from` the entries that can be nearest somewhere in the cube of side `size`
// at (r0, g0, b0); appends them to the pool and returns their count.
uint16_t BuildCell(const uint8_t* from, int32_t fromCount, int32_t r0, int32_t g0, int32_t b0,
                   int32_t size, uint32_t* start) {
    const int32_t r1 = r0 + size - 1, g1 = g0 + size - 1, b1 = b0 + size - 1;
    int32_t nearest[256];
    // Every point of the cell lies within `bound` of some entry, so an entry whose nearest
    // point is farther than that can never win; one at exactly `bound` may tie and stays.
    int32_t bound = 0x7FFFFFFF;
    for (int32_t k = 0; k < fromCount; k++) {
        const int32_t i = from[k];
        const int32_t fr = FarAxis(g_grid.red[i], r0, r1);
        const int32_t fg = FarAxis(g_grid.green[i], g0, g1);
        const int32_t fb = FarAxis(g_grid.blue[i], b0, b1);
        const int32_t far = fr * fr + fg * fg + fb * fb;
        bound = far < bound ? far : bound;
        const int32_t nr = NearAxis(g_grid.red[i], r0, r1);
        const int32_t ng = NearAxis(g_grid.green[i], g0, g1);
        const int32_t nb = NearAxis(g_grid.blue[i], b0, b1);
        nearest[k] = nr * nr + ng * ng + nb * nb;
    }
    *start = g_grid.used;
    uint8_t* out = g_grid.pool + g_grid.used;
    uint16_t n = 0;
    for (int32_t k = 0; k < fromCount; k++) {
        out[n] = from[k];
        n += nearest[k] <= bound;
    }
    g_grid.used += n;
    return n;
}

// Drops from a cell's list each entry that another entry beats at every point of the cell.
// The difference of two squared distances is linear across the cell, so the eight corners
// decide; on a tie the lower index wins, as in the search. Most cells then hold one entry.
// Long lists (rare) are left as they are: the pairs would cost more than they save.
uint16_t PruneCell(uint8_t* list, uint16_t n, int32_t r0, int32_t g0, int32_t b0, int32_t size) {
    constexpr int32_t MAX_PRUNED = 16;
    if (n < 2 || n > MAX_PRUNED) return n;
    int32_t corner[MAX_PRUNED][8];
    for (int32_t k = 0; k < n; k++) {
        const int32_t i = list[k];
        for (int32_t c = 0; c < 8; c++) {
            const int32_t dr = r0 + ((c & 1) ? size - 1 : 0) - g_grid.red[i];
            const int32_t dg = g0 + ((c & 2) ? size - 1 : 0) - g_grid.green[i];
            const int32_t db = b0 + ((c & 4) ? size - 1 : 0) - g_grid.blue[i];
            corner[k][c] = dr * dr + dg * dg + db * db;
        }
    }
    bool beaten[MAX_PRUNED] = {};
    for (int32_t k = 0; k < n; k++) {
        for (int32_t j = 0; j < n && !beaten[k]; j++) {
            if (j == k) continue;
            // Entry j's key is below entry k's everywhere: closer, or as close and lower.
            const int32_t slack = list[j] < list[k] ? 0 : 1;
            bool everywhere = true;
            for (int32_t c = 0; c < 8 && everywhere; c++) {
                everywhere = corner[j][c] + slack <= corner[k][c];
            }
            beaten[k] = everywhere;
        }
    }
    uint16_t kept = 0;
    for (int32_t k = 0; k < n; k++) {
        if (!beaten[k]) list[kept++] = list[k];
    }
    return kept;
}

// Builds a fine cell on first use.
__attribute__((noinline)) FineCell BuildFineCell(int32_t r, int32_t g, int32_t b, int32_t fine) {
    const int32_t fr = r >> FINE_SHIFT, fg = g >> FINE_SHIFT, fb = b >> FINE_SHIFT;
    const int32_t cr = r >> COARSE_SHIFT, cg = g >> COARSE_SHIFT, cb = b >> COARSE_SHIFT;
    const int32_t coarse = (cr * COARSE_AXIS + cg) * COARSE_AXIS + cb;
    if (g_grid.coarseCount[coarse] == CELL_UNBUILT) {
        g_grid.coarseCount[coarse] =
            BuildCell(g_grid.distinct, g_grid.distinctCount, cr << COARSE_SHIFT, cg << COARSE_SHIFT,
                      cb << COARSE_SHIFT, 1 << COARSE_SHIFT, &g_grid.coarseStart[coarse]);
    }
    const uint16_t built = BuildCell(g_grid.pool + g_grid.coarseStart[coarse],
                                     g_grid.coarseCount[coarse], fr << FINE_SHIFT, fg << FINE_SHIFT,
                                     fb << FINE_SHIFT, 1 << FINE_SHIFT, &g_grid.fineStart[fine]);
    uint8_t* list = g_grid.pool + g_grid.fineStart[fine];
    const uint16_t kept = PruneCell(list, built, fr << FINE_SHIFT, fg << FINE_SHIFT,
                                    fb << FINE_SHIFT, 1 << FINE_SHIFT);
    FineCell& cell = g_grid.fine[fine];
    cell.count = kept;
    if (kept <= SHORT_LIST) {
        for (int32_t k = 0; k < SHORT_LIST; k++) cell.entries[k] = list[k < kept ? k : 0];
        g_grid.used -= built;  // the cell's list is the last in the pool: no longer needed
    } else {
        g_grid.used -= built - kept;
    }
    return cell;
}

}  // namespace

uint8_t NearestPreparedColor(int32_t r, int32_t g, int32_t b) {
    const int32_t fine =
        ((r >> FINE_SHIFT) * FINE_AXIS + (g >> FINE_SHIFT)) * FINE_AXIS + (b >> FINE_SHIFT);
    FineCell cell = g_grid.fine[fine];
    if (cell.count == CELL_UNBUILT) cell = BuildFineCell(r, g, b, fine);
    const auto key = [r, g, b](int32_t i) {
        const int32_t dr = r - g_grid.red[i], dg = g - g_grid.green[i], db = b - g_grid.blue[i];
        return static_cast<uint32_t>(dr * dr + dg * dg + db * db) << 8 | static_cast<uint32_t>(i);
    };
    // Distance and index in one key: the smallest key is the nearest, lowest index first.
    if (cell.count <= SHORT_LIST) {
        const uint32_t a = key(cell.entries[0]), c = key(cell.entries[1]);
        const uint32_t d = key(cell.entries[2]), e = key(cell.entries[3]);
        const uint32_t ac = a < c ? a : c, de = d < e ? d : e;
        return static_cast<uint8_t>(ac < de ? ac : de);
    }
    const uint8_t* list = g_grid.pool + g_grid.fineStart[fine];
    uint32_t best = 0xFFFFFFFF;
    for (int32_t k = 0; k < cell.count; k++) {
        const uint32_t v = key(list[k]);
        best = v < best ? v : best;
    }
    return static_cast<uint8_t>(best);
}
