// The real SDL presenter: the 8-bit frame through the palette into the locked streaming
// texture, the copy to the window and the present. Run without a display on SDL's dummy
// driver (the software renderer drawing into the window's own pixels), or set
// SDL_VIDEODRIVER=x11 under Xvfb to see the X11 path:
//   build/zebun_present_bench
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/backend.h"
#include "platform/display.h"

namespace {

void BM_PresentFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("ZEBUN_WINDOWED", "1", 1);
    setenv("ZEBUN_WINDOW_SCALE", "1", 1);
    if (BackendInit() != 1 || BackendCreateWindow("present bench") != 1) {
        state.SkipWithError("no SDL window");
        return;
    }
    static uint8_t pixels[SCREEN_WIDTH * SCREEN_HEIGHT];
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            pixels[y * SCREEN_WIDTH + x] = static_cast<uint8_t>(x * 7 + y * 13);
        }
    }
    PaletteEntry palette[256];
    for (int32_t i = 0; i < 256; i++) {
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 5), 0};
    }
    for (auto _ : state) {
        BackendPresent(pixels, SCREEN_WIDTH, palette);
        pixels[0]++;  // a new frame each time
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
    BackendShutdown();
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
