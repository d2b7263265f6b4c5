// Speed of the rendering toolkit, with SDL2's own 8-bit copies beside ours on the same
// sizes so that the ratios can be read from one run:
//   build/zebun_bench --benchmark_filter=Render
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "render/alpha.h"
#include "render/blit.h"
#include "render/rotate.h"
#include "render/trig.h"

namespace {

// A 640 x 480 sheet of sprite-like content: runs of the key index between runs of colour.
uint8_t SheetPixel(int32_t x, int32_t y) {
    // Splits the sheet into cells of 5 x 3 pixels, a quarter of them index 0. Pixels 0 to 4 of the
    // first line are 0, and pixel 5 is 1 + 35 = 36. Colours stay within 1 to 250, so a coloured
    // pixel never equals the key.
    return ((x / 5 + y / 3) % 4 == 0) ? uint8_t{0}
                                      : static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
}

// A fixed seed gives the same colours on each call, so our surfaces and SDL's are measured with
// one palette. The unsigned arithmetic wraps by definition, and the lowest byte, the least random
// in such a generator, is left out. Entry 0 is then forced to black.
void ScenePalette(PaletteEntry pe[256]) {
    uint32_t s = 12345;
    for (int32_t i = 0; i < 256; i++) {
        s = s * 214013u + 2531011u;
        pe[i] = {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                 static_cast<uint8_t>(s >> 24), 0};
    }
    pe[0] = {0, 0, 0, 0};
}

// Our side's fixture: the surfaces and the blend table that the benchmarks share. Everything is
// prepared in the constructor, outside any timed loop.
struct Ours {
    DisplayDevice* dd = nullptr;
    Surface* work = nullptr;
    Surface* sheet = nullptr;
    AlphaTable table;
    Ours() {
        CreateDisplayObject(&dd);
        work = CreateSurface(dd, SCREEN_WIDTH, SCREEN_HEIGHT);
        sheet = CreateSurface(dd, SCREEN_WIDTH, SCREEN_HEIGHT);
        for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
            for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
                // Lines are stepped by the surface's pitch, which need not equal its width.
                sheet->pixels[y * sheet->pitch + x] = SheetPixel(x, y);
                work->pixels[y * work->pitch + x] = static_cast<uint8_t>(x ^ y);
            }
        }
        // The pixel at 0, 0 holds index 0, the same index SDL's side uses as its key.
        SetTopLeftColorKey(sheet);
        PaletteEntry pe[256];
        ScenePalette(pe);
        ComputeAlphaTable(pe, ALPHA_50, table);
        FillTrigTables();
    }
};

// Built on the first call and kept until the process ends, so benchmarks must call it before their
// loop. Because the surfaces are shared, the work surface carries over what earlier benchmarks
// drew on it.
Ours& Get() {
    static Ours* ours = new Ours();
    return *ours;
}

// SDL's counterpart of the fixture above, with the same pixels and palette so that the times
// compare. The 32-bit surface is the target of the palette conversion.
struct Sdl {
    SDL_Surface* work;
    SDL_Surface* sheet;
    SDL_Surface* rgb;
    Sdl() {
        work = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 8,
                                              SDL_PIXELFORMAT_INDEX8);
        sheet = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 8,
                                               SDL_PIXELFORMAT_INDEX8);
        rgb = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32,
                                             SDL_PIXELFORMAT_ARGB8888);
        PaletteEntry pe[256];
        ScenePalette(pe);
        SDL_Color colors[256];
        for (int32_t i = 0; i < 256; i++) colors[i] = {pe[i].red, pe[i].green, pe[i].blue, 255};
        // Both 8-bit surfaces get identical colours, which lets SDL copy indices without
        // translating them.
        SDL_SetPaletteColors(work->format->palette, colors, 0, 256);
        SDL_SetPaletteColors(sheet->format->palette, colors, 0, 256);
        for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
            uint8_t* s = static_cast<uint8_t*>(sheet->pixels) + y * sheet->pitch;
            uint8_t* d = static_cast<uint8_t*>(work->pixels) + y * work->pitch;
            for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
                s[x] = SheetPixel(x, y);
                d[x] = static_cast<uint8_t>(x ^ y);
            }
        }
    }
};

Sdl& GetSdl() {
    static Sdl* sdl = new Sdl();
    return *sdl;
}

// Reports throughput in pixels: a 64 x 64 copy counts 4096 items per iteration. The product is
// 64-bit, so long runs do not overflow it.
void SetPixels(benchmark::State& state, int64_t perCall) {
    state.SetItemsProcessed(state.iterations() * perCall);
}

// ---- Copies: ours (clipped, over the display's fast copy) and SDL's.

void BM_RenderMemcpyFrame(benchmark::State& state) {
    // Filling both buffers here touches their memory before the clock starts, so first-use page
    // faults stay out of the figure.
    static std::vector<uint8_t> a(SCREEN_WIDTH * SCREEN_HEIGHT, 1), b(SCREEN_WIDTH * SCREEN_HEIGHT);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    SetPixels(state, SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_RenderMemcpyFrame);

void BM_RenderBlitClipped(benchmark::State& state) {
    Ours& o = Get();
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    const uint8_t key = static_cast<uint8_t>(state.range(2));
    const Rect rc = {0, 0, w, h};
    for (auto _ : state) {
        BlitClipped(o.work, 0, 40, o.sheet, &rc, key);
        benchmark::ClobberMemory();
    }
    SetPixels(state, int64_t{w} * h);
}
BENCHMARK(BM_RenderBlitClipped)
    ->ArgNames({"w", "h", "key"})
    ->Args({64, 64, 0})
    ->Args({64, 64, 1})
    ->Args({640, 400, 0})
    ->Args({640, 400, 1});

void BM_RenderSdlBlitSurface(benchmark::State& state) {
    Sdl& s = GetSdl();
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    // The sheet is shared and keeps its key between benchmarks, so the plain case must switch it
    // off explicitly rather than rely on the initial state.
    if (state.range(2)) {
        SDL_SetColorKey(s.sheet, SDL_TRUE, 0);
    } else {
        SDL_SetColorKey(s.sheet, SDL_FALSE, 0);
    }
    SDL_Rect src = {0, 0, w, h};
    for (auto _ : state) {
        // SDL writes the clipped rectangle back into the destination argument, so a fresh one is
        // made for each call.
        SDL_Rect dst = {0, 40, w, h};
        SDL_BlitSurface(s.sheet, &src, s.work, &dst);
        benchmark::ClobberMemory();
    }
    SetPixels(state, int64_t{w} * h);
}
BENCHMARK(BM_RenderSdlBlitSurface)
    ->ArgNames({"w", "h", "key"})
    ->Args({64, 64, 0})
    ->Args({64, 64, 1})
    ->Args({640, 400, 0})
    ->Args({640, 400, 1});

void BM_RenderScaledKeyed(benchmark::State& state) {
    Ours& o = Get();
    // Rect holds left, top, right and bottom, so 10 to 32 and 10 to 30 give the size noted.
    // SDL_Rect holds a position and a size, so the SDL benchmark writes the same area as 10, 10,
    // 22, 20.
    const Rect src = {10, 10, 32, 30};      // 22 x 20
    const Rect dst = {100, 100, 142, 140};  // 42 x 40
    for (auto _ : state) {
        Blt(o.work, &dst, o.sheet, &src, BLT_SRCCOLORKEY);
        benchmark::ClobberMemory();
    }
    // Counts the 1680 destination pixels, not the 440 source pixels.
    SetPixels(state, 42 * 40);
}
BENCHMARK(BM_RenderScaledKeyed);

void BM_RenderSdlScaledKeyed(benchmark::State& state) {
    Sdl& s = GetSdl();
    // Set again here because another benchmark may have left the shared sheet without a key.
    SDL_SetColorKey(s.sheet, SDL_TRUE, 0);
    SDL_Rect src = {10, 10, 22, 20};
    for (auto _ : state) {
        SDL_Rect dst = {100, 100, 42, 40};
        // A refused stretch is reported as an error with SDL's own text, and the loop must then be
        // left at once.
        if (SDL_BlitScaled(s.sheet, &src, s.work, &dst) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::ClobberMemory();
    }
    SetPixels(state, 42 * 40);
}
BENCHMARK(BM_RenderSdlScaledKeyed);

// ---- Software blits.

void BM_RenderAlphaBlit(benchmark::State& state) {
    Ours& o = Get();
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    const Rect rc = {0, 0, w, h};
    for (auto _ : state) {
        // The work surface is not restored between passes, so each blend starts from what the
        // previous one left.
        AlphaBlit(o.work, 0, 0, o.sheet, &rc, o.table, 1);
        benchmark::ClobberMemory();
    }
    SetPixels(state, int64_t{w} * h);
}
BENCHMARK(BM_RenderAlphaBlit)->ArgNames({"w", "h"})->Args({50, 55})->Args({640, 480});

void BM_RenderRotatedBlit(benchmark::State& state) {
    Ours& o = Get();
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    const Rect rc = {0, 0, w, h};
    // With 0 the routine gets a null table, with 1 the blend table, so both ways through the same
    // call are timed.
    const uint8_t* table = state.range(2) ? o.table : nullptr;
    for (auto _ : state) {
        RotatedBlit(o.work, 200, 200, o.sheet, &rc, 1, 45, table);
        benchmark::ClobberMemory();
    }
    // Counts the source rectangle, 41 x 13 = 533 pixels, not the area that the turned picture
    // covers.
    SetPixels(state, int64_t{w} * h);
}
BENCHMARK(BM_RenderRotatedBlit)
    ->ArgNames({"w", "h", "table"})
    ->Args({41, 13, 0})
    ->Args({41, 13, 1})
    ->Args({63, 58, 0})
    ->Args({63, 58, 1});

// ---- The frame through the palette: SDL's own 8-to-32-bit conversion, then the
// presenter's steps.

void BM_RenderSdlPaletteTo32(benchmark::State& state) {
    Sdl& s = GetSdl();
    for (auto _ : state) {
        // Null rectangles mean the whole surface, and each index is turned into a 32-bit colour.
        SDL_BlitSurface(s.work, nullptr, s.rgb, nullptr);
        benchmark::ClobberMemory();
    }
    SetPixels(state, SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_RenderSdlPaletteTo32);

// The presenter's steps on SDL's software renderer (dummy video driver): expand the frame
// through the palette into a locked streaming texture, copy, present.
void BM_RenderPresentFrame(benchmark::State& state) {
    // The hint must come before the video subsystem starts, since SDL picks its driver then.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    // Each object needs the one before it, and a failure leaves the rest null. The single test on
    // the texture therefore catches a failure at any step.
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT)
                 : nullptr;
    if (texture == nullptr) {
        state.SkipWithError(SDL_GetError());
    } else {
        Ours& o = Get();
        PaletteEntry pe[256];
        ScenePalette(pe);
        for (auto _ : state) {
            // The colour table is rebuilt inside the loop, so its cost counts towards the frame.
            // Red 1, green 2, blue 3 become 0xFF010203, fully opaque.
            uint32_t colors[256];
            for (int32_t i = 0; i < 256; i++) {
                colors[i] = 0xFF000000u | (uint32_t{pe[i].red} << 16) |
                            (uint32_t{pe[i].green} << 8) | pe[i].blue;
            }
            void* texPixels;
            int texPitch;
            if (SDL_LockTexture(texture, nullptr, &texPixels, &texPitch) != 0) break;
            for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
                const uint8_t* src = o.work->pixels + y * o.work->pitch;
                // The texture's pitch is in bytes, so the line is found with a byte pointer before
                // the cast to 32-bit pixels.
                uint32_t* dst =
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texPixels) + y * texPitch);
                for (int32_t x = 0; x < SCREEN_WIDTH; x++) dst[x] = colors[src[x]];
            }
            // The new pixels reach the texture only on unlocking, so this must come before the
            // copy.
            SDL_UnlockTexture(texture);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        SetPixels(state, SCREEN_WIDTH * SCREEN_HEIGHT);
    }
    // The texture goes first, because destroying a renderer also frees its textures. The null
    // checks cover a set-up that stopped halfway.
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_RenderPresentFrame);

// ---- Blend tables.

void BM_RenderAlphaTableFast(benchmark::State& state) {
    PaletteEntry pe[256];
    ScenePalette(pe);
    static AlphaTable table;
    uint8_t level = ALPHA_12;
    for (auto _ : state) {
        // A new palette each time, so no table reuses the last one's search grid.
        pe[255].red++;
        // The level stays fixed, so only the palette differs from one pass to the next.
        ComputeAlphaTable(pe, level, table);
        benchmark::DoNotOptimize(table[12345]);
    }
}
BENCHMARK(BM_RenderAlphaTableFast)->Unit(benchmark::kMillisecond);

void BM_RenderAlphaTableFastSamePalette(benchmark::State& state) {
    PaletteEntry pe[256];
    ScenePalette(pe);
    static AlphaTable table;
    const uint8_t levels[] = {ALPHA_12, ALPHA_25, ALPHA_37, ALPHA_50,
                              ALPHA_62, ALPHA_75, ALPHA_87, ALPHA_ADDITIVE};
    int32_t k = 0;
    for (auto _ : state) {
        // Here the palette stays and the level changes. The mask cycles through the eight levels:
        // pass 8 gives 8 & 7 = 0, the first one again.
        ComputeAlphaTable(pe, levels[k++ & 7], table);
        benchmark::DoNotOptimize(table[12345]);
    }
}
BENCHMARK(BM_RenderAlphaTableFastSamePalette)->Unit(benchmark::kMillisecond);

void BM_RenderAlphaTableExhaustive(benchmark::State& state) {
    PaletteEntry pe[256];
    ScenePalette(pe);
    static AlphaTable table;
    for (auto _ : state) {
        // Uses the same level as the fast benchmark and the same base palette, so the two times
        // can be set side by side.
        ComputeAlphaTableExhaustive(pe, ALPHA_12, table);
        benchmark::DoNotOptimize(table[12345]);
    }
}
BENCHMARK(BM_RenderAlphaTableExhaustive)->Unit(benchmark::kMillisecond);

// The sixteen tables of the three scenes from a folder with no cache files: computed and
// written, as on the first start.
void BM_RenderAllSixteenTablesCold(benchmark::State& state) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zebun_bench_tables_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = pattern;
    // Name slots past the count are null, so loops must stop at the count. The counts 1, 8 and 7
    // add up to the sixteen tables.
    struct Scene {
        const char* names[8];
        int32_t count;
        uint8_t seed;
    };
    const Scene scenes[] = {
        {{"AlphaT25.tbl"}, 1, 1},
        {{"Alpha12.tbl", "Alpha25.tbl", "Alpha37.tbl", "Alpha50.tbl", "Alpha62.tbl", "Alpha75.tbl",
          "Alpha87.tbl", "AlphaAdd.tbl"},
         8,
         2},
        {{"AlphaE12.tbl", "AlphaE25.tbl", "AlphaE37.tbl", "AlphaE50.tbl", "AlphaE62.tbl",
          "AlphaE75.tbl", "AlphaE87.tbl"},
         7,
         3},
    };
    // The first row serves the scene with a single table. The scene with seven uses the second row
    // up to 87 and never reaches 100.
    const uint8_t levels[2][8] = {{25}, {12, 25, 37, 50, 62, 75, 87, 100}};
    static AlphaTable tables[16];
    uint8_t generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const Scene& s : scenes) {
            // Removes the files written by the previous pass, with the clock stopped, so that each
            // pass starts cold. On the first pass there is nothing to remove, and the failed calls
            // are ignored.
            for (int32_t i = 0; i < s.count; i++) unlink((dir + "/" + s.names[i]).c_str());
        }
        generation++;
        state.ResumeTiming();
        // Runs on across the scenes and restarts with each pass, so it ends at 16 and every table
        // has its own slot.
        int32_t t = 0;
        for (const Scene& s : scenes) {
            // Each scene has its own palette; every run gets new ones (cold search grid).
            Palette palette;
            ScenePalette(palette.entries);
            // In the first pass the three scenes get red values 51, 101 and 151, and each later
            // pass shifts them by one, wrapping at 256.
            palette.entries[200].red = static_cast<uint8_t>(s.seed * 50 + generation);
            for (int32_t i = 0; i < s.count; i++) {
                const uint8_t level = s.count == 1 ? levels[0][0] : levels[1][i];
                LoadAlphaTable((dir + "/" + s.names[i]).c_str(), &palette, tables[t++], level);
            }
        }
    }
    // The last pass leaves its files behind, and rmdir removes only an empty folder, so they must
    // go first.
    for (const Scene& s : scenes) {
        for (int32_t i = 0; i < s.count; i++) unlink((dir + "/" + s.names[i]).c_str());
    }
    rmdir(dir.c_str());
}
BENCHMARK(BM_RenderAllSixteenTablesCold)->Unit(benchmark::kMillisecond);

}  // namespace
