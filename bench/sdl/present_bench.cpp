// The real SDL presenter: the 8-bit frame through the palette into the window, at the window
// scales 1, 2 and 3, beside a memcpy of one 32-bit 640 x 480 frame timed in the same run (the
// `memcpys` counter is a present's time in those). On SDL's dummy driver, where there is no
// accelerated renderer, like a machine without a GPU driver; SDL_VIDEODRIVER=x11 under Xvfb
// shows the X11 path too:
//   build/zebun_present_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/picture_fit.h"
#include "platform/sdl/sdl_internal.h"

namespace {

constexpr size_t FRAME_BYTES = size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;

std::vector<uint8_t>& From() {
    static std::vector<uint8_t> b(FRAME_BYTES, 1);
    return b;
}
std::vector<uint8_t>& To() {
    static std::vector<uint8_t> b(FRAME_BYTES, 2);
    return b;
}

// Seconds of one memcpy of a 32-bit frame: the best of a few short rounds.
double MemcpySeconds() {
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; i++) {
            memcpy(To().data(), From().data(), FRAME_BYTES);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
        best = std::min(best, t.count() / 20);
    }
    return best;
}

void BM_Memcpy32BitFrame(benchmark::State& state) {
    for (auto _ : state) {
        memcpy(To().data(), From().data(), FRAME_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FRAME_BYTES));
}
BENCHMARK(BM_Memcpy32BitFrame)->Unit(benchmark::kMicrosecond);

void FillFrame(uint8_t* pixels, PaletteEntry* palette) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            pixels[y * SCREEN_WIDTH + x] = static_cast<uint8_t>(x * 7 + y * 13);
        }
    }
    for (int32_t i = 0; i < 256; i++) {
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 5), 0};
    }
}

// A window of w x h (the picture: a whole-number scale or filled, as on a screen that size).
void PresentInWindow(benchmark::State& state, int w, int h) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ZEBUN_WINDOWED", "1", 1);
    // The dummy display is 1024 x 768: larger windows are made by hand.
    setenv("ZEBUN_WINDOW_SCALE", "1", 1);
    if (BackendInit() != 1 || BackendCreateWindow("present bench") != 1) {
        state.SkipWithError("no SDL window");
        return;
    }
    SDL_SetWindowSize(g_sdlWindow, w, h);
    BackendEvent e;
    while (BackendPollEvent(&e)) {
    }
    static uint8_t pixels[SCREEN_WIDTH * SCREEN_HEIGHT];
    PaletteEntry palette[256];
    FillFrame(pixels, palette);
    BackendPresent(pixels, SCREEN_WIDTH, palette);  // the borders, once
    const double reference = MemcpySeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BackendPresent(pixels, SCREEN_WIDTH, palette);
        pixels[0]++;  // a new frame each time
    }
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
    const double reference2 = MemcpySeconds();
    state.counters["memcpys"] =
        t.count() / static_cast<double>(state.iterations()) / std::min(reference, reference2);
    const PictureFit fit = FitSharpPicture(w, h);
    state.SetLabel(std::string(SdlPresentsDirectly() ? "window pixels" : "renderer") + ", " +
                   (fit.method == PICTURE_FILL ? "filled from " : "whole ") +
                   std::to_string(fit.scale) + "x, " + std::to_string(fit.width) + " x " +
                   std::to_string(fit.height));
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
    BackendShutdown();
}

void BM_PresentFrame(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    PresentInWindow(state, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
}
BENCHMARK(BM_PresentFrame)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Full screen on common screens: 1366 x 768 and 1280 x 800 are filled (before, 1x with 37 and
// 40 % of the height black), 1920 x 1080 stays 2x.
void BM_PresentScreen(benchmark::State& state) {
    PresentInWindow(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_PresentScreen)
    ->Args({1366, 768})
    ->Args({1280, 800})
    ->Args({1920, 937})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

// A bare memset of the picture at a scale: what writing that many bytes costs at all, beside
// the same run's memcpy of a 1x frame (a 2x or 3x picture no longer fits the caches).
void BM_MemsetPicture(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    std::vector<uint8_t> out(FRAME_BYTES * static_cast<size_t>(scale * scale));
    const double reference = MemcpySeconds();
    const auto t0 = std::chrono::steady_clock::now();
    int v = 0;
    for (auto _ : state) {
        memset(out.data(), v++, out.size());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
    state.counters["memcpys"] =
        t.count() / static_cast<double>(state.iterations()) / std::min(reference, MemcpySeconds());
}
BENCHMARK(BM_MemsetPicture)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The palette rows (row: 0 plain, 1 AVX-512 permutes) over a whole frame at 1x, 2x and 3x,
// each beside the same run's memcpy; "chosen here" marks the one the presenter uses. The lines
// start 4 bytes past an alignment, as a centred picture's may.
void BM_ExpandFrame(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    const SdlExpandRowFn row = kind == 1 ? SdlExpandRowVbmi() : SdlExpandRowPlain;
    if (row == nullptr) {
        state.SkipWithError("not on this processor");
        return;
    }
    static uint8_t pixels[SCREEN_WIDTH * SCREEN_HEIGHT];
    PaletteEntry palette[256];
    FillFrame(pixels, palette);
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) colors[i] = 0xFF000000u | palette[i].red * 0x10101u;
    const int32_t pitch = SCREEN_WIDTH * 4 * scale + 16;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * SCREEN_HEIGHT * scale + 64);
    const double reference = MemcpySeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SdlExpandFrame(row, pixels, SCREEN_WIDTH, colors, out.data() + 4, pitch, scale);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
    state.counters["memcpys"] =
        t.count() / static_cast<double>(state.iterations()) / std::min(reference, MemcpySeconds());
    std::string label = kind == 1 ? "AVX-512 permutes" : "plain";
    if (SdlChooseExpandRow() == row) label += ", chosen here";
    state.SetLabel(label);
}
BENCHMARK(BM_ExpandFrame)
    ->ArgsProduct({{0, 1}, {1, 2, 3}})
    ->ArgNames({"row", "scale"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
