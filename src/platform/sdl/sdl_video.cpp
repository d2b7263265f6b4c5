// The SDL window and presenter: the 8-bit frame goes through a 256-entry colour table
// straight into a streaming texture, scaled with the aspect kept.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

SDL_Window* g_sdlWindow = nullptr;

static SDL_Renderer* s_renderer = nullptr;
static SDL_Texture* s_texture = nullptr;
static bool s_displayLost = false;
static bool s_fullscreen = false;
static int s_windowScale = 1;

enum Scaling { SCALING_SHARP, SCALING_SMOOTH, SCALING_STRETCH };
static Scaling s_scaling = SCALING_SHARP;

static bool EnvFlag(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && v[0] != '\0' && strcmp(v, "0") != 0;
}

static Scaling ScalingFromEnv() {
    const char* v = getenv("ZEBUN_SCALING");
    if (v == nullptr || v[0] == '\0') {
        // The settings file's choice.
        if (g_displayChoices.scaling == DISPLAY_SCALING_SMOOTH) return SCALING_SMOOTH;
        if (g_displayChoices.scaling == DISPLAY_SCALING_STRETCH) return SCALING_STRETCH;
        return SCALING_SHARP;
    }
    if (strcmp(v, "sharp") == 0) return SCALING_SHARP;
    if (strcmp(v, "smooth") == 0) return SCALING_SMOOTH;
    if (strcmp(v, "stretch") == 0) return SCALING_STRETCH;
    fprintf(stderr, "zebun: ZEBUN_SCALING=%s is not sharp, smooth or stretch; using sharp\n", v);
    return SCALING_SHARP;
}

// The largest whole multiple of 640 x 480 that fits the desktop, unless the user chose one.
static int WindowScale() {
    const char* v = getenv("ZEBUN_WINDOW_SCALE");
    if (v != nullptr && v[0] != '\0') {
        char* end = nullptr;
        long n = strtol(v, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 16) return static_cast<int>(n);
        fprintf(stderr, "zebun: ZEBUN_WINDOW_SCALE=%s is not a number from 1 to 16\n", v);
    } else if (g_displayChoices.windowScale >= 1 && g_displayChoices.windowScale <= 16) {
        return g_displayChoices.windowScale;
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int n = 1;
    while ((n + 1) * SCREEN_WIDTH <= usable.w && (n + 1) * SCREEN_HEIGHT <= usable.h) n++;
    return n;
}

static bool CreateTexture() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, s_scaling == SCALING_SMOOTH ? "linear" : "nearest");
    // No alpha channel: the format of a window's own pixels on X11 and of SDL's software
    // renderer, so the copy to the window is a plain copy rather than a conversion.
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  SCREEN_WIDTH, SCREEN_HEIGHT);
    if (s_texture == nullptr) {
        fprintf(stderr, "zebun: cannot create the screen texture: %s\n", SDL_GetError());
        return false;
    }
    // The frame is opaque, a plain copy will do (SDL blends a format with alpha by default).
    SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_NONE);
    return true;
}

// An OpenGL renderer that Mesa draws on the processor (llvmpipe, softpipe) counts as
// accelerated to SDL, yet costs far more than SDL's own software renderer.
static bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetStringFn = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    const unsigned int GL_RENDERER_NAME = 0x1F01;
    const char* name = reinterpret_cast<const char*>(getString(GL_RENDERER_NAME));
    if (name == nullptr) return false;
    return strstr(name, "llvmpipe") != nullptr || strstr(name, "softpipe") != nullptr ||
           strstr(name, "Software Rasterizer") != nullptr;
}

int32_t SdlCreateVideo(const char* title) {
    s_scaling = ScalingFromEnv();
    const char* windowed = getenv("ZEBUN_WINDOWED");
    s_fullscreen = windowed != nullptr && windowed[0] != '\0' ? !EnvFlag("ZEBUN_WINDOWED")
                                                              : !g_displayChoices.windowed;
    s_windowScale = WindowScale();
    // Losing focus must not minimise a full-screen window: the game only pauses.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (s_fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_sdlWindow =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         SCREEN_WIDTH * s_windowScale, SCREEN_HEIGHT * s_windowScale, flags);
    if (g_sdlWindow == nullptr) {
        fprintf(stderr, "zebun: cannot create the window: %s\n", SDL_GetError());
        return 0;
    }
    SDL_SetWindowMinimumSize(g_sdlWindow, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);

    // ZEBUN_VSYNC=0 trades tearing for presenting without waiting for the display.
    const char* vsyncEnv = getenv("ZEBUN_VSYNC");
    Uint32 vsync =
        vsyncEnv != nullptr && strcmp(vsyncEnv, "0") == 0 ? 0 : SDL_RENDERER_PRESENTVSYNC;
    s_renderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_ACCELERATED | vsync);
    const char* why = s_renderer == nullptr ? SDL_GetError() : nullptr;
    if (s_renderer != nullptr && getenv("SDL_RENDER_DRIVER") == nullptr &&
        IsSoftwareOpenGl(s_renderer)) {
        SDL_DestroyRenderer(s_renderer);
        s_renderer = nullptr;
        why = "OpenGL is drawn in software";
    }
    if (s_renderer == nullptr) {
        fprintf(stderr, "zebun: no accelerated renderer (%s); using the software renderer\n", why);
        // Straight to the window's own pixels, not through a software OpenGL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        s_renderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    if (s_renderer == nullptr) {
        fprintf(stderr, "zebun: cannot create a renderer: %s\n", SDL_GetError());
        SdlDestroyVideo();
        return 0;
    }
    if (s_scaling != SCALING_STRETCH) {
        SDL_RenderSetLogicalSize(s_renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
        SDL_RenderSetIntegerScale(s_renderer, s_scaling == SCALING_SHARP ? SDL_TRUE : SDL_FALSE);
    }
    if (!CreateTexture()) {
        SdlDestroyVideo();
        return 0;
    }
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    SDL_RenderPresent(s_renderer);
    SdlPresentLogOpen();
    return 1;
}

void SdlDestroyVideo() {
    SdlPresentLogClose();
    if (s_texture != nullptr) SDL_DestroyTexture(s_texture);
    s_texture = nullptr;
    if (s_renderer != nullptr) SDL_DestroyRenderer(s_renderer);
    s_renderer = nullptr;
    if (g_sdlWindow != nullptr) SDL_DestroyWindow(g_sdlWindow);
    g_sdlWindow = nullptr;
}

void SdlToggleFullscreen() {
    if (g_sdlWindow == nullptr) return;
    s_fullscreen = !s_fullscreen;
    if (SDL_SetWindowFullscreen(g_sdlWindow, s_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
        0) {
        fprintf(stderr, "zebun: cannot switch full screen: %s\n", SDL_GetError());
        s_fullscreen = !s_fullscreen;
        return;
    }
    if (!s_fullscreen) {
        SDL_SetWindowSize(g_sdlWindow, SCREEN_WIDTH * s_windowScale, SCREEN_HEIGHT * s_windowScale);
        SDL_SetWindowPosition(g_sdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

bool SdlIsFullscreen() { return s_fullscreen; }

void SdlNoteRenderReset(bool deviceLost) {
    s_displayLost = true;
    if (deviceLost && s_renderer != nullptr) {
        // A device reset takes every texture with it.
        if (s_texture != nullptr) SDL_DestroyTexture(s_texture);
        s_texture = nullptr;
        CreateTexture();
    }
}

bool BackendTakeDisplayLost() {
    bool lost = s_displayLost;
    s_displayLost = false;
    return lost;
}

void SdlRepaint() {
    if (s_renderer == nullptr || s_texture == nullptr) return;
    SDL_RenderClear(s_renderer);
    SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
    SDL_RenderPresent(s_renderer);
}

// One row of the frame through the colour table, eight indices from one load.
static void ExpandRow(uint32_t* dst, const uint8_t* src, const uint32_t colors[256]) {
    static_assert(SCREEN_WIDTH % 8 == 0, "whole groups of eight");
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        uint64_t v;
        memcpy(&v, src + x, 8);
        for (int i = 0; i < 8; i++) dst[x + i] = colors[(v >> (8 * i)) & 0xFF];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Eight table entries at once where the processor has AVX2 (chosen at run time).
__attribute__((target("avx2"))) static void ExpandRowGather(uint32_t* dst, const uint8_t* src,
                                                            const uint32_t colors[256]) {
    const int* table = reinterpret_cast<const int*>(colors);
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        const __m256i index =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_i32gather_epi32(table, index, 4));
    }
}

static bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
static void ExpandRowGather(uint32_t* dst, const uint8_t* src, const uint32_t colors[256]) {
    ExpandRow(dst, src, colors);
}
static bool HaveAvx2() { return false; }
#endif

void BackendPresent(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]) {
    if (s_renderer == nullptr || s_texture == nullptr || pixels == nullptr) return;
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) {
        colors[i] = 0xFF000000u | (uint32_t{palette[i].red} << 16) |
                    (uint32_t{palette[i].green} << 8) | palette[i].blue;
    }
    void* texPixels = nullptr;
    int texPitch = 0;
    if (SDL_LockTexture(s_texture, nullptr, &texPixels, &texPitch) != 0) return;
    const bool gather = HaveAvx2();
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        const uint8_t* src = pixels + static_cast<ptrdiff_t>(y) * pitch;
        uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texPixels) +
                                                    static_cast<ptrdiff_t>(y) * texPitch);
        if (gather) {
            ExpandRowGather(dst, src, colors);
        } else {
            ExpandRow(dst, src, colors);
        }
    }
    SDL_UnlockTexture(s_texture);
    SdlRepaint();
    SdlPresentLogNote();
    SdlTakeScreenshotIfAsked(pixels, pitch, palette);
}

void BackendSetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
