// The display's copies beside SDL's blitter on the same 8-bit pictures, and memcpy as the
// floor. The per_px counter is the time per copied pixel.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/display.h"

namespace {

constexpr uint8_t KEY = 0;

DisplayDevice* Device() {
    static DisplayDevice* dd = [] {
        DisplayDevice* d = nullptr;
        CreateDisplayObject(&d);
        return d;
    }();
    return dd;
}

// A quarter of the pixels are the key, scattered, so no branch can guess them.
void FillSprite(uint8_t* pixels, int32_t pitch, int32_t w, int32_t h) {
    std::mt19937 rng(42);
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            pixels[y * pitch + x] = (rng() & 3) == 0 ? KEY : static_cast<uint8_t>(rng() | 1);
        }
    }
}

void PixelCounter(benchmark::State& state, int64_t pixels) {
    state.counters["per_px"] = benchmark::Counter(
        static_cast<double>(pixels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BltFast(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0));
    const int32_t h = static_cast<int32_t>(state.range(1));
    const bool keyed = state.range(2) != 0;
    Surface* src = CreateSurface(Device(), w, h);
    Surface* dst = CreateSurface(Device(), SCREEN_WIDTH, SCREEN_HEIGHT);
    FillSprite(src->pixels, src->pitch, w, h);
    SetColorKey(src, KEY);
    const Rect rc = {0, 0, w, h};
    for (auto _ : state) {
        BltFast(dst, 0, 0, src, &rc, keyed ? BLT_SRCCOLORKEY : 0);
        benchmark::ClobberMemory();
    }
    PixelCounter(state, static_cast<int64_t>(w) * h);
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}
BENCHMARK(BM_BltFast)
    ->ArgNames({"w", "h", "keyed"})
    ->Args({64, 64, 0})
    ->Args({64, 64, 1})
    ->Args({640, 400, 0})
    ->Args({640, 400, 1});

void BM_BltScaledKeyed(benchmark::State& state) {
    Surface* src = CreateSurface(Device(), 22, 20);
    Surface* dst = CreateSurface(Device(), SCREEN_WIDTH, SCREEN_HEIGHT);
    FillSprite(src->pixels, src->pitch, 22, 20);
    SetColorKey(src, KEY);
    const Rect s = {0, 0, 22, 20};
    const Rect d = {100, 100, 142, 140};
    for (auto _ : state) {
        Blt(dst, &d, src, &s, BLT_SRCCOLORKEY);
        benchmark::ClobberMemory();
    }
    PixelCounter(state, 42 * 40);
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}
BENCHMARK(BM_BltScaledKeyed);

SDL_Surface* SdlIndexed(int32_t w, int32_t h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
    // Both surfaces share one palette, so SDL copies indices as they are.
    SDL_Color colors[256];
    for (int i = 0; i < 256; i++) {
        colors[i] = {static_cast<Uint8>(i), static_cast<Uint8>(i), static_cast<Uint8>(i), 255};
    }
    SDL_SetPaletteColors(s->format->palette, colors, 0, 256);
    return s;
}

void BM_SdlBlit(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0));
    const int32_t h = static_cast<int32_t>(state.range(1));
    const bool keyed = state.range(2) != 0;
    SDL_Surface* src = SdlIndexed(w, h);
    SDL_Surface* dst = SdlIndexed(SCREEN_WIDTH, SCREEN_HEIGHT);
    FillSprite(static_cast<uint8_t*>(src->pixels), src->pitch, w, h);
    if (keyed) SDL_SetColorKey(src, SDL_TRUE, KEY);
    SDL_Rect rc = {0, 0, w, h};
    for (auto _ : state) {
        SDL_Rect at = {0, 0, w, h};
        SDL_BlitSurface(src, &rc, dst, &at);
        benchmark::ClobberMemory();
    }
    PixelCounter(state, static_cast<int64_t>(w) * h);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_SdlBlit)
    ->ArgNames({"w", "h", "keyed"})
    ->Args({64, 64, 0})
    ->Args({64, 64, 1})
    ->Args({640, 400, 0})
    ->Args({640, 400, 1});

// SDL has no stretch between 8-bit surfaces at all (SDL_BlitScaled answers "Blit
// combination not supported"), so the scaled copy has no SDL figure beside it.

void BM_Memcpy640x480(benchmark::State& state) {
    std::vector<uint8_t> src(SCREEN_WIDTH * SCREEN_HEIGHT, 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    PixelCounter(state, SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_Memcpy640x480);

}  // namespace
