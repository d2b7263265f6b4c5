// Loading a 4096 x 4096 true-colour sheet, the largest one may be: the file read, the
// decode and the match of every pixel to the palette in use. Beside it, the same file read
// whole and a memcpy of its pixels, the floor of any load. Then the game's own map sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/files.h"

namespace {

constexpr int32_t SIDE = 4096;

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// noise: every pixel its own colour; else a smooth gradient, as a painted picture.
std::string WriteSheet(bool noise) {
    const size_t pixelsAt = 54, stride = SIDE * 3;
    std::vector<uint8_t> file(pixelsAt + stride * SIDE, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, pixelsAt);
    Put32(file, 14, 40);
    Put32(file, 18, SIDE);
    Put32(file, 22, SIDE);
    file[26] = 1;
    file[28] = 24;
    std::mt19937 rng(5);
    for (int32_t y = 0; y < SIDE; y++) {
        uint8_t* row = file.data() + pixelsAt + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < SIDE; x++) {
            const uint32_t c =
                noise ? rng()
                      : static_cast<uint32_t>((x / 16) << 16 | (y / 16) << 8 | ((x + y) / 32));
            row[x * 3] = static_cast<uint8_t>(c);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    const std::string path = "/tmp/zebun-bench-sheet-" + std::to_string(getpid()) +
                             (noise ? "-noise.bmp" : "-gradient.bmp");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}

struct Screen {
    DisplayDevice* dd = nullptr;
    Palette* palette = nullptr;
    Screen() {
        CreateDisplayObject(&dd);
        InitDisplay(dd, &g_surfPrimary, &g_surfBack);
        // The title's palette, as the sheet would meet it.
        palette = LoadPaletteFromBitmap(dd, ZEBUN_GAME_DIR "/image/title.bmp");
        AttachPalette(g_surfPrimary, palette);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

void BM_LoadTrueColourSheet(benchmark::State& state) {
    const std::string path = WriteSheet(state.range(0) != 0);
    Screen& screen = TheScreen();
    for (auto _ : state) {
        Surface* sheet = LoadSheet(screen.dd, path.c_str());
        if (sheet == nullptr) state.SkipWithError("the sheet did not load");
        ReleaseSurface(&sheet);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_LoadTrueColourSheet)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadSheetFile(benchmark::State& state) {
    const std::string path = WriteSheet(false);
    std::vector<uint8_t> data;
    for (auto _ : state) {
        if (!ReadWholeFile(path.c_str(), &data, 1u << 30)) state.SkipWithError("unreadable");
        benchmark::DoNotOptimize(data.data());
    }
    unlink(path.c_str());
}
BENCHMARK(BM_ReadSheetFile)->Unit(benchmark::kMillisecond);

void BM_MemcpySheetPixels(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(SIDE) * SIDE * 3, 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySheetPixels)->Unit(benchmark::kMillisecond);

// The game's largest sheet, the 640 x 6000 map, as the game scene loads it: beside it a
// memcpy of its 3.84 MB of pixels.
void BM_LoadGameMapSheet(benchmark::State& state) {
    Screen& screen = TheScreen();
    for (auto _ : state) {
        Surface* sheet = LoadSheet(screen.dd, ZEBUN_GAME_DIR "/image/GameMap.bmp");
        if (sheet == nullptr) state.SkipWithError("the map did not load");
        ReleaseSurface(&sheet);
    }
}
BENCHMARK(BM_LoadGameMapSheet)->Unit(benchmark::kMillisecond);

void BM_MemcpyGameMapPixels(benchmark::State& state) {
    std::vector<uint8_t> src(static_cast<size_t>(640) * 6000, 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyGameMapPixels)->Unit(benchmark::kMillisecond);

}  // namespace
