// The store of opaque-pixel lists and the draws from them.
#include "render/opaque_lists.h"

#include <initializer_list>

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

void ForgetOpaqueLists() {
    for (OpaqueList& l : s_lists) l.sheet = nullptr;
    s_opaqueUsed = 0;
    s_rowsUsed = 0;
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
    return slot;
}

void DrawOpaqueList(const OpaqueList& list, uint8_t* dst, int32_t dstPitch, int32_t x, int32_t y,
                    int32_t r0, int32_t r1, int32_t c0, int32_t c1, const uint8_t* table) {
    if (r0 >= r1 || c0 >= c1) return;
    const uint32_t* starts = s_rowStarts + list.rowsAt;
    const bool whole = c0 == 0 && c1 == list.turn.boxW;
    const uint32_t n = static_cast<uint32_t>(c1 - c0);
    for (int32_t r = r0; r < r1; r++) {
        const Opaque* p = s_opaque + starts[r];
        const Opaque* end = s_opaque + starts[r + 1];
        const intptr_t rowAt = static_cast<intptr_t>(y + r) * dstPitch + x;
        if (whole && table != nullptr) {
            uint8_t* d = dst + rowAt;
            for (; p < end; p++) {
                const uint32_t c = p->column;
                d[c] = table[p->tableRow + d[c]];
            }
        } else if (whole) {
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
