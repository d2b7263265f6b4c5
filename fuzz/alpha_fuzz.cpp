// The blend-table cache: a stored file of any size and content, with any palette to rebuild
// from. The table must come back whole: the stored bytes when the file is exactly one table,
// otherwise, when there is a palette, the table computed from it, and the cache rewritten with
// it; without one the load fails and the table keeps what it held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_workdir.h"
#include "platform/display.h"
#include "render/alpha.h"

namespace {

const uint8_t LEVELS[8] = {ALPHA_12, ALPHA_25, ALPHA_37, ALPHA_50,
                           ALPHA_62, ALPHA_75, ALPHA_87, ALPHA_ADDITIVE};

AlphaTable s_table;
AlphaTable s_reread;

}  // namespace

// Input: a byte (level in the low bits; the top bit gives a palette to rebuild from), a byte
// n, then 1 + n % 16 colours (red, green, blue) that the 256 entries repeat in turn, then the
// cache file. Few distinct colours keep a rebuild cheap (the table computes each colour once
// and copies its repeats) while every path of the computation is still taken.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t colours = 1 + data[1] % 16;
    if (size < 2 + colours * 3) return 0;
    EnterFuzzWorkdir();
    const uint8_t level = LEVELS[data[0] % 8];
    PaletteEntry entries[256];
    for (int32_t i = 0; i < 256; i++) {
        const uint8_t* c = data + 2 + (static_cast<size_t>(i) % colours) * 3;
        entries[i] = {c[0], c[1], c[2], 0};
    }
    static Palette palette;
    SetPaletteEntries(&palette, 0, 256, entries);
    const uint8_t* file = data + 2 + colours * 3;
    const size_t fileSize = size - 2 - colours * 3;
    WriteFuzzFile("Alpha.tbl", file, fileSize);

    const bool withPalette = (data[0] & 0x80) != 0;
    std::memset(s_table, 0xEE, sizeof s_table);
    const int32_t loaded =
        LoadAlphaTable("Alpha.tbl", withPalette ? &palette : nullptr, s_table, level);
    if (fileSize == static_cast<size_t>(ALPHA_TABLE_SIZE)) {
        if (!loaded || std::memcmp(s_table, file, ALPHA_TABLE_SIZE) != 0) std::abort();
        return 0;
    }
    if (!withPalette) {
        for (uint8_t v : s_table) {
            if (loaded || v != 0xEE) std::abort();
        }
        return 0;
    }
    if (!loaded) std::abort();
    // The rebuilt table is now the cache, whole.
    std::memset(s_reread, 0, sizeof s_reread);
    if (!LoadAlphaTable("Alpha.tbl", nullptr, s_reread, level)) std::abort();
    if (std::memcmp(s_reread, s_table, ALPHA_TABLE_SIZE) != 0) std::abort();
    return 0;
}
