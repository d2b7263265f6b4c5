// The presenter on SDL's dummy video driver, where there is no accelerated renderer: the
// frame goes straight into the window's own pixels at a whole-number scale or filled, centred,
// and the whole picture shows in any window size. Also the window's size choices and the event
// pumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

namespace {

// The colours of the window's pixels, read back as 0xRRGGBB.
uint32_t WindowPixel(int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(g_sdlWindow);
    EXPECT_NE(s, nullptr);
    if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xDEAD;
    uint32_t v = 0;
    memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

class SdlPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_WINDOWED", "1", 1);
        setenv("ZEBUN_WINDOW_SCALE", "1", 1);
        unsetenv("ZEBUN_SCALING");
        unsetenv("SDL_RENDER_DRIVER");
        // A frame with its own colour in each corner, on a ground of colour 5.
        memset(frame_, 5, sizeof(frame_));
        frame_[0] = 7;
        frame_[639] = 8;
        frame_[479 * 640] = 9;
        frame_[479 * 640 + 639] = 10;
        palette_[5] = {10, 20, 30, 0};
        palette_[7] = {200, 100, 50, 0};
        palette_[8] = {1, 2, 3, 0};
        palette_[9] = {250, 0, 0, 0};
        palette_[10] = {0, 250, 0, 0};
    }
    void TearDown() override {
        BackendShutdown();
        unsetenv("ZEBUN_WINDOW_SCALE");
        unsetenv("ZEBUN_SCALING");
    }
    void Start() {
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
        Drain();
    }
    static void Drain() {
        BackendEvent e;
        while (BackendPollEvent(&e)) {
        }
    }
    // Resizes the window and lets the backend see it, as the event pump would.
    static void Resize(int w, int h) {
        SDL_SetWindowSize(g_sdlWindow, w, h);
        Drain();
    }
    void Present() { BackendPresent(frame_, 640, palette_); }

    uint8_t frame_[640 * 480];
    PaletteEntry palette_[256] = {};
};

// A whole-number scale where it uses the height well; where it would leave more than 15 % of
// it unused, the picture fills the height (scaled up by the next whole number, smoothly down).
TEST_F(SdlPresentTest, SoftwareSharpGoesStraightToTheWindowWholeOrFilled) {
    setenv("ZEBUN_WINDOW_SCALE", "2", 1);
    Start();
    ASSERT_TRUE(SdlPresentsDirectly());
    EXPECT_EQ(SDL_GetRenderer(g_sdlWindow), nullptr);
    const struct {
        int w, h;    // the window
        int block;   // a frame pixel's size on the screen: the scale, or 1 where filled
        int pw, ph;  // the picture, centred
    } cases[] = {{1280, 960, 2, 1280, 960},  {640, 480, 1, 640, 480},
                 {1000, 900, 1, 1000, 750},  {2000, 1500, 3, 1920, 1440},
                 {1300, 1000, 2, 1280, 960}, {1366, 768, 1, 1024, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Resize(c.w, c.h);
        Present();
        const int x0 = (c.w - c.pw) / 2, y0 = (c.h - c.ph) / 2;
        const int x1 = x0 + c.pw - 1, y1 = y0 + c.ph - 1;
        // Each corner pixel is a block; the ground runs up to it.
        for (int i = 0; i < c.block; i++) {
            EXPECT_EQ(WindowPixel(x0 + i, y0 + i), 0xC86432u);
            EXPECT_EQ(WindowPixel(x1 - i, y0 + i), 0x010203u);
            EXPECT_EQ(WindowPixel(x0 + i, y1 - i), 0xFA0000u);
            EXPECT_EQ(WindowPixel(x1 - i, y1 - i), 0x00FA00u);
        }
        EXPECT_EQ(WindowPixel(x0 + c.block + 1, y0), 0x0A141Eu);
        EXPECT_EQ(WindowPixel(x1 - c.block - 1, y1), 0x0A141Eu);
        // Black borders, also where a larger picture was before.
        if (x0 > 0) {
            EXPECT_EQ(WindowPixel(x0 - 1, y0), 0u);
        }
        if (y0 > 0) {
            EXPECT_EQ(WindowPixel(x0, y0 - 1), 0u);
        }
        if (x1 + 1 < c.w) {
            EXPECT_EQ(WindowPixel(x1 + 1, y1), 0u);
        }
        if (y1 + 1 < c.h) {
            EXPECT_EQ(WindowPixel(x1, y1 + 1), 0u);
        }
    }
}

// The same on a renderer (SDL's software one here, as a GPU's would be): whole multiples where
// they use the window well, else the frame enlarged by the next whole number and shrunk to fill.
TEST_F(SdlPresentTest, RendererSharpIsWholeOrFilled) {
    setenv("SDL_RENDER_DRIVER", "software", 1);
    Start();
    ASSERT_FALSE(SdlPresentsDirectly());
    SDL_Renderer* renderer = SDL_GetRenderer(g_sdlWindow);
    ASSERT_NE(renderer, nullptr);
    const struct {
        int w, h;
        int x0, y0, pw, ph;  // the picture
    } cases[] = {{1280, 960, 0, 0, 1280, 960},
                 {1366, 768, 171, 0, 1024, 768},
                 {1000, 900, 0, 75, 1000, 750}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Resize(c.w, c.h);
        Present();
        std::vector<uint32_t> shown(static_cast<size_t>(c.w) * c.h);
        ASSERT_EQ(
            SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), c.w * 4),
            0)
            << SDL_GetError();
        const auto at = [&](int x, int y) {
            return shown[static_cast<size_t>(y) * c.w + x] & 0xFFFFFF;
        };
        EXPECT_EQ(at(c.x0, c.y0), 0xC86432u);
        EXPECT_EQ(at(c.x0 + c.pw - 1, c.y0 + c.ph - 1), 0x00FA00u);
        EXPECT_EQ(at(c.x0 + c.pw / 2, c.y0 + c.ph / 2), 0x0A141Eu);
        if (c.x0 > 0) {
            EXPECT_EQ(at(c.x0 - 1, c.y0), 0u);
            EXPECT_EQ(at(c.x0 + c.pw, c.y0), 0u);
        }
        if (c.y0 > 0) {
            EXPECT_EQ(at(c.x0, c.y0 - 1), 0u);
            EXPECT_EQ(at(c.x0, c.y0 + c.ph), 0u);
        }
    }
    unsetenv("SDL_RENDER_DRIVER");
}

// A window smaller than the picture, as a window manager that ignores the minimum size makes
// it: the whole picture, shrunk with its aspect kept, never a cut-out of its top left.
TEST_F(SdlPresentTest, WindowSmallerThanThePictureShowsAllOfIt) {
    // Corners of 4 x 4: a shrunk picture keeps every other pixel or fewer.
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            frame_[y * 640 + x] = 7;
            frame_[y * 640 + 639 - x] = 8;
            frame_[(479 - y) * 640 + x] = 9;
            frame_[(479 - y) * 640 + 639 - x] = 10;
        }
    }
    Start();
    EXPECT_EQ(SDL_GetWindowFlags(g_sdlWindow) & SDL_WINDOW_RESIZABLE, SDL_WINDOW_RESIZABLE);
    const struct {
        int w, h;
        int x0, y0, pw, ph;  // where the picture lands
    } cases[] = {
        {320, 240, 0, 0, 320, 240}, {400, 400, 0, 50, 400, 300}, {500, 240, 90, 0, 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // The dummy driver keeps no minimum of its own; lower it as a careless window manager.
        SDL_SetWindowMinimumSize(g_sdlWindow, 1, 1);
        Resize(c.w, c.h);
        Present();
        EXPECT_EQ(WindowPixel(c.x0, c.y0), 0xC86432u);
        EXPECT_EQ(WindowPixel(c.x0 + c.pw - 1, c.y0), 0x010203u);
        EXPECT_EQ(WindowPixel(c.x0, c.y0 + c.ph - 1), 0xFA0000u);
        EXPECT_EQ(WindowPixel(c.x0 + c.pw - 1, c.y0 + c.ph - 1), 0x00FA00u);
        EXPECT_EQ(WindowPixel(c.x0 + c.pw / 2, c.y0 + c.ph / 2), 0x0A141Eu);
        if (c.x0 > 0) {
            EXPECT_EQ(WindowPixel(c.x0 - 1, c.y0), 0u);
        }
        if (c.y0 > 0) {
            EXPECT_EQ(WindowPixel(c.x0, c.y0 - 1), 0u);
        }
    }
}

TEST_F(SdlPresentTest, SharpWindowIsNeverMadeSmallerThanThePicture) {
    const struct {
        const char* scaling;
        int minW, minH;
    } cases[] = {{"sharp", 640, 480}, {"smooth", 320, 240}, {"stretch", 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaling);
        setenv("ZEBUN_SCALING", c.scaling, 1);
        Start();
        int w = 0, h = 0;
        SDL_GetWindowMinimumSize(g_sdlWindow, &w, &h);
        EXPECT_EQ(w, c.minW);
        EXPECT_EQ(h, c.minH);
        // Smooth and stretch scale on SDL's renderer.
        EXPECT_EQ(SdlPresentsDirectly(), strcmp(c.scaling, "sharp") == 0);
        BackendShutdown();
    }
}

// After the window changed while the game stands still, the last frame shows again.
TEST_F(SdlPresentTest, ExposedOrResizedWindowShowsTheLastFrameAgain) {
    Start();
    Present();
    memset(frame_, 0, sizeof(frame_));  // the game's buffer moves on; the window must not
    SDL_SetWindowSize(g_sdlWindow, 1280, 960);
    Drain();
    EXPECT_EQ(WindowPixel(0, 0), 0xC86432u);
    EXPECT_EQ(WindowPixel(1279, 959), 0x00FA00u);
    EXPECT_EQ(WindowPixel(640, 480), 0x0A141Eu);
}

// The dummy display is 1024 x 768.
TEST_F(SdlPresentTest, WindowScaleThatDoesNotFitIsLoweredWithOneLine) {
    const struct {
        const char* scale;
        int w, h;
        int lines;
    } cases[] = {{"1", 640, 480, 0}, {"2", 640, 480, 1}, {"16", 640, 480, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        setenv("ZEBUN_WINDOW_SCALE", c.scale, 1);
        testing::internal::CaptureStderr();
        Start();
        const std::string err = testing::internal::GetCapturedStderr();
        int w = 0, h = 0;
        SDL_GetWindowSize(g_sdlWindow, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        int lines = 0;
        for (size_t at = err.find("window scale"); at != std::string::npos;
             at = err.find("window scale", at + 1)) {
            lines++;
        }
        EXPECT_EQ(lines, c.lines) << err;
        if (c.lines > 0) {
            EXPECT_NE(err.find("using 1"), std::string::npos) << err;
        }
        BackendShutdown();
    }
}

// The frame through its table at `scale`, into lines `pitch` bytes apart that start off any
// 32-byte boundary; the number of pixels that are not the table's colour.
int WrongPixels(SdlExpandRowFn row, const uint8_t* src, const uint32_t colors[256], int scale) {
    const int pitch = 640 * scale * 4 + 12;
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * 480 * scale + 4);
    uint8_t* const out = buffer.data() + 4;
    SdlExpandFrame(row, src, 640, colors, out, pitch, scale);
    int wrong = 0;
    for (int y = 0; y < 480 * scale; y++) {
        for (int x = 0; x < 640 * scale; x++) {
            uint32_t v;
            memcpy(&v, &out[static_cast<size_t>(y) * pitch + x * 4], 4);
            if (v != colors[src[(y / scale) * 640 + x / scale]]) wrong++;
        }
    }
    return wrong;
}

// Each row this processor runs, at every scale, gives the table's colours; a row that keeps
// the table in a form of its own notices a table that changed since the last frame.
TEST(SdlExpand, RowsAndScalesGiveTheTableColours) {
    static uint8_t src[640 * 480];
    for (int i = 0; i < 640 * 480; i++) src[i] = static_cast<uint8_t>(i * 131 + i / 640 * 7);
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) colors[i] = 0x9E3779B9u * uint32_t(i + 1);
    const struct {
        const char* name;
        SdlExpandRowFn row;
    } rows[] = {{"plain", SdlExpandRowPlain}, {"AVX-512 VBMI", SdlExpandRowVbmi()}};
    std::string skipped;
    for (const auto& r : rows) {
        if (r.row == nullptr) {
            skipped += std::string(" ") + r.name;
            continue;
        }
        for (int scale = 1; scale <= 4; scale++) {
            colors[(scale * 37) % 256] ^= 0x00010000u;
            EXPECT_EQ(WrongPixels(r.row, src, colors, scale), 0) << r.name << " at " << scale;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "this processor lacks the row of" << skipped;
}

// ZEBUN_KERNELS=plain keeps the plain row; without it the processor's own is used.
TEST(SdlExpand, PlainKernelsSwitchChoosesThePlainRow) {
    setenv("ZEBUN_KERNELS", "plain", 1);
    EXPECT_EQ(SdlChooseExpandRow(), SdlExpandRowPlain);
    unsetenv("ZEBUN_KERNELS");
    const SdlExpandRowFn own = SdlExpandRowVbmi();
    EXPECT_EQ(SdlChooseExpandRow(), own != nullptr ? own : SdlExpandRowPlain);
}

// One pump of the system's events a frame, wherever the frame reads its input; the polls in
// between only take what is queued.
TEST_F(SdlPresentTest, OnePumpAFrame) {
    Start();
    uint8_t keys[256];
    JoystickState stick;
    const uint64_t before = SdlPumpCount();
    for (int frame = 0; frame < 6; frame++) {
        Drain();
        // Every other frame is overdue and runs without a wait.
        if (frame % 2 == 0) BackendWaitEvent(3);
        Drain();
        BackendReadJoystick(&stick);
        BackendReadKeyboard(keys);
        BackendReadKeyboard(keys);  // the game frame's second read
        BackendFrameDone();
    }
    EXPECT_EQ(SdlPumpCount() - before, 6u);

    // A queued event is still seen without a pump of its own.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    BackendEvent e;
    ASSERT_TRUE(BackendPollEvent(&e));
    EXPECT_EQ(e.type, BACKEND_EVENT_QUIT);
}

// A wait for a frame never ends before the clock shows the frame due (the loop would wait and
// pump again), and counts from the millisecond the clock shows now, not from its end.
TEST_F(SdlPresentTest, FrameWaitEndsOnceTheFrameIsDue) {
    Start();
    for (uint32_t wait : {1u, 2u, 7u, 20u}) {
        SCOPED_TRACE(wait);
        for (int i = 0; i < 3; i++) {
            const uint32_t before = BackendTicks();
            BackendWaitEvent(wait);
            const uint32_t waited = BackendTicks() - before;
            EXPECT_GE(waited, wait);
            // Bounded only loosely: the machine may be busy.
            EXPECT_LT(waited, wait + 1000);
        }
    }
}

}  // namespace
