// The SDL window and presenter. The 8-bit frame goes through a 256-entry colour table either
// into a streaming texture that the GPU scales, or, where there is no accelerated renderer and
// the scaling is sharp, straight into the window's own pixels (whole-number scale or filled).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/picture_fit.h"
#include "platform/sdl/sdl_internal.h"

SDL_Window* g_sdlWindow = nullptr;

static SDL_Renderer* s_renderer = nullptr;
static SDL_Texture* s_texture = nullptr;
// Sharp scaling on a renderer where a whole multiple would leave much of the screen black.
static SDL_Texture* s_fillTarget = nullptr;
static PictureFit s_rendererFit = {0, 0, 0, PICTURE_WHOLE};
static SDL_Rect s_fillRect = {0, 0, 0, 0};
static bool s_displayLost = false;
static bool s_fullscreen = false;
static int s_windowScale = 1;
static int s_startScale = 1;  // as the window was made
static SdlExpandRowFn s_expandRow = SdlExpandRowPlain;

static SdlDisplayChoices s_choices;

// The window's own pixels, when the frame goes straight there.
static bool s_direct = false;
static SDL_Surface* s_surface = nullptr;  // as last laid out
static int s_surfaceW = 0, s_surfaceH = 0;
static SDL_Rect s_picture = {0, 0, 0, 0};
static int s_pictureScale = 0;  // 0: filled (s_filler)
static PictureFiller s_filler;
static bool s_clearAll = true;  // the borders too, after the window changed
// The last frame, to show it again when the window changes while the game stands still.
static uint8_t s_lastFrame[SCREEN_WIDTH * SCREEN_HEIGHT];
static PaletteEntry s_lastPalette[256];
static bool s_haveFrame = false;

static bool EnvFlag(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && v[0] != '\0' && strcmp(v, "0") != 0;
}

SdlDisplayChoices SdlReadDisplayChoices() {
    SdlDisplayChoices c;
    // The settings file's choices, unless the environment names others.
    c.fullscreen = !g_displayChoices.windowed;
    if (g_displayChoices.windowScale >= 1 && g_displayChoices.windowScale <= 16) {
        c.windowScale = g_displayChoices.windowScale;
    }
    if (g_displayChoices.scaling == DISPLAY_SCALING_SMOOTH) c.scaling = SDL_SCALING_SMOOTH;
    if (g_displayChoices.scaling == DISPLAY_SCALING_STRETCH) c.scaling = SDL_SCALING_STRETCH;
    const char* windowed = getenv("ZEBUN_WINDOWED");
    if (windowed != nullptr && windowed[0] != '\0') c.fullscreen = !EnvFlag("ZEBUN_WINDOWED");
    const char* scale = getenv("ZEBUN_WINDOW_SCALE");
    if (scale != nullptr && scale[0] != '\0') {
        char* end = nullptr;
        long n = strtol(scale, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 16) {
            c.windowScale = static_cast<int>(n);
        } else {
            fprintf(stderr, "zebun: ZEBUN_WINDOW_SCALE=%s is not a number from 1 to 16\n", scale);
            c.windowScale = 0;
        }
    }
    const char* scaling = getenv("ZEBUN_SCALING");
    if (scaling == nullptr || scaling[0] == '\0') {
        // as the settings file says
    } else if (strcmp(scaling, "sharp") == 0) {
        c.scaling = SDL_SCALING_SHARP;
    } else if (strcmp(scaling, "smooth") == 0) {
        c.scaling = SDL_SCALING_SMOOTH;
    } else if (strcmp(scaling, "stretch") == 0) {
        c.scaling = SDL_SCALING_STRETCH;
    } else {
        fprintf(stderr, "zebun: ZEBUN_SCALING=%s is not sharp, smooth or stretch; using sharp\n",
                scaling);
        c.scaling = SDL_SCALING_SHARP;
    }
    if (g_displayFlags.windowed >= 0) c.fullscreen = g_displayFlags.windowed == 0;
    if (g_displayFlags.windowScale >= 1 && g_displayFlags.windowScale <= 16) {
        c.windowScale = g_displayFlags.windowScale;
    }
    // Tearing traded for presenting without waiting for the display.
    const char* vsync = getenv("ZEBUN_VSYNC");
    c.vsync = !(vsync != nullptr && strcmp(vsync, "0") == 0);
    return c;
}

// The largest whole multiple of 640 x 480 that fits the desktop; a chosen one that does not
// fit is lowered to it, and the player told.
static int FitWindowScale(int chosen) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return chosen > 0 ? chosen : 1;
    int n = 1;
    while ((n + 1) * SCREEN_WIDTH <= usable.w && (n + 1) * SCREEN_HEIGHT <= usable.h) n++;
    if (chosen == 0) return n;
    if (chosen <= n) return chosen;
    fprintf(stderr, "zebun: a window scale of %d is larger than the screen (%d x %d); using %d\n",
            chosen, usable.w, usable.h, n);
    return n;
}

static bool CreateTexture() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY,
                s_choices.scaling == SDL_SCALING_SMOOTH ? "linear" : "nearest");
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

// Sharp scaling on a renderer: whole multiples where they use the screen well; else the frame
// drawn at the next whole multiple into a texture of its own (nearest pixel), which is then
// shrunk smoothly to fill (a window smaller than the picture: the frame itself, shrunk).
static void FitRendererScaling() {
    if (s_renderer == nullptr || s_choices.scaling != SDL_SCALING_SHARP) return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(s_renderer, &w, &h) != 0) return;
    const PictureFit fit = FitSharpPicture(w, h);
    const bool changed = fit.method != s_rendererFit.method || fit.scale != s_rendererFit.scale;
    s_rendererFit = fit;
    s_fillRect = {(w - fit.width) / 2, (h - fit.height) / 2, fit.width, fit.height};
    if (fit.method == PICTURE_WHOLE) {
        SDL_RenderSetLogicalSize(s_renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
        SDL_RenderSetIntegerScale(s_renderer, SDL_TRUE);
    } else {
        SDL_RenderSetLogicalSize(s_renderer, 0, 0);
    }
    if (changed && s_fillTarget != nullptr) {
        SDL_DestroyTexture(s_fillTarget);
        s_fillTarget = nullptr;
    }
    if (fit.method == PICTURE_FILL && fit.scale >= 2 && s_fillTarget == nullptr &&
        SDL_RenderTargetSupported(s_renderer)) {
        s_fillTarget =
            SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                              SCREEN_WIDTH * fit.scale, SCREEN_HEIGHT * fit.scale);
        if (s_fillTarget != nullptr) {
            SDL_SetTextureBlendMode(s_fillTarget, SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(s_fillTarget, SDL_ScaleModeLinear);
        }
    }
    if (s_texture != nullptr) {
        // Without a texture to enlarge into, the frame is shrunk or stretched smoothly itself.
        const bool direct = fit.method == PICTURE_WHOLE || s_fillTarget != nullptr;
        SDL_SetTextureScaleMode(s_texture, direct ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
}

// The texture onto the screen as the sharp fit (or the logical size) says.
static void CopyTextureToScreen() {
    SDL_RenderClear(s_renderer);
    if (s_choices.scaling != SDL_SCALING_SHARP || s_rendererFit.method == PICTURE_WHOLE) {
        SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
        return;
    }
    if (s_fillTarget != nullptr && SDL_SetRenderTarget(s_renderer, s_fillTarget) == 0) {
        SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
        SDL_SetRenderTarget(s_renderer, nullptr);
        SDL_RenderClear(s_renderer);
        SDL_RenderCopy(s_renderer, s_fillTarget, nullptr, &s_fillRect);
        return;
    }
    SDL_RenderCopy(s_renderer, s_texture, nullptr, &s_fillRect);
}

// An OpenGL renderer that Mesa draws on the processor (llvmpipe, softpipe) counts as
// accelerated to SDL, yet costs far more than drawing in software ourselves.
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

// The window's own pixels take the frame directly when they are 32-bit with 8-bit channels.
static bool DirectSurfaceUsable() {
    SDL_Surface* surface = SDL_GetWindowSurface(g_sdlWindow);
    if (surface == nullptr) return false;
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

// A GPU shows in /dev: a DRM render node (renderD128 on) or, with NVIDIA's own driver,
// nvidia0. Without one, OpenGL could only be Mesa drawing on the processor, and merely making
// its context costs tens of milliseconds and a thread for each core, parked for the whole run.
bool SdlGpuDeviceExists() {
    if (access("/dev/nvidia0", F_OK) == 0) return true;
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

static bool CreateRenderer() {
    Uint32 vsync = s_choices.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    const char* why = nullptr;
    // A renderer the player named is tried whatever the machine.
    if (getenv("SDL_RENDER_DRIVER") == nullptr && !SdlGpuDeviceExists()) {
        why = "no GPU: no render node in /dev/dri";
    } else {
        s_renderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_ACCELERATED | vsync);
        if (s_renderer == nullptr) why = SDL_GetError();
    }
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
        if (s_choices.scaling == SDL_SCALING_SHARP && DirectSurfaceUsable()) {
            s_direct = true;
            SDL_Surface* surface = SDL_GetWindowSurface(g_sdlWindow);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            SDL_UpdateWindowSurface(g_sdlWindow);
            return true;
        }
        s_renderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    if (s_renderer == nullptr) {
        fprintf(stderr, "zebun: cannot create a renderer: %s\n", SDL_GetError());
        return false;
    }
    if (s_choices.scaling != SDL_SCALING_STRETCH) {
        SDL_RenderSetLogicalSize(s_renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
        SDL_RenderSetIntegerScale(s_renderer,
                                  s_choices.scaling == SDL_SCALING_SHARP ? SDL_TRUE : SDL_FALSE);
    }
    if (!CreateTexture()) return false;
    FitRendererScaling();
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    SDL_RenderPresent(s_renderer);
    return true;
}

int32_t SdlCreateVideo(const char* title) {
    s_choices = SdlReadDisplayChoices();
    s_fullscreen = s_choices.fullscreen;
    s_windowScale = FitWindowScale(s_choices.windowScale);
    s_startScale = s_windowScale;
    s_direct = false;
    s_surface = nullptr;
    s_haveFrame = false;
    s_clearAll = true;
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
    s_expandRow = SdlChooseExpandRow();
    if (!CreateRenderer()) {
        SdlDestroyVideo();
        return 0;
    }
    // After the renderer: an OpenGL one makes SDL create the X window anew, without the hints.
    // Sharp scaling shows whole multiples only: a smaller window would cut the picture.
    if (s_choices.scaling == SDL_SCALING_SHARP) {
        SDL_SetWindowMinimumSize(g_sdlWindow, SCREEN_WIDTH, SCREEN_HEIGHT);
    } else {
        SDL_SetWindowMinimumSize(g_sdlWindow, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    }
    if (s_fullscreen) SdlCoverDisplayWithoutWindowManager(g_sdlWindow);
    SdlPresentLogOpen();
    return 1;
}

void SdlDestroyVideo() {
    SdlPresentLogClose();
    if (s_fillTarget != nullptr) SDL_DestroyTexture(s_fillTarget);
    s_fillTarget = nullptr;
    s_rendererFit = {0, 0, 0, PICTURE_WHOLE};
    if (s_texture != nullptr) SDL_DestroyTexture(s_texture);
    s_texture = nullptr;
    if (s_renderer != nullptr) SDL_DestroyRenderer(s_renderer);
    s_renderer = nullptr;
    if (g_sdlWindow != nullptr) SDL_DestroyWindow(g_sdlWindow);
    g_sdlWindow = nullptr;
    s_direct = false;
    s_surface = nullptr;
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
    g_displayChanges.windowed = s_fullscreen ? 0 : 1;
    if (s_fullscreen) {
        SdlCoverDisplayWithoutWindowManager(g_sdlWindow);
    } else {
        SDL_SetWindowSize(g_sdlWindow, SCREEN_WIDTH * s_windowScale, SCREEN_HEIGHT * s_windowScale);
        SDL_SetWindowPosition(g_sdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    s_clearAll = true;
}

bool SdlIsFullscreen() { return s_fullscreen; }

void SdlNoteWindowResized(int width, int height) {
    if (g_sdlWindow == nullptr || s_fullscreen) return;
    if ((SDL_GetWindowFlags(g_sdlWindow) &
         (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) != 0) {
        return;
    }
    // The whole multiple the player made the window (kept for the next start).
    int scale = width / SCREEN_WIDTH < height / SCREEN_HEIGHT ? width / SCREEN_WIDTH
                                                              : height / SCREEN_HEIGHT;
    if (scale < 1) scale = 1;
    if (scale > 16) scale = 16;
    // The last size wins: one a window manager passes through on the way is put right by the
    // next.
    s_windowScale = scale;
    g_displayChanges.windowScale = scale != s_startScale ? scale : -1;
}

bool SdlPresentsDirectly() { return s_direct; }

void SdlNoteRenderReset(bool deviceLost) {
    s_displayLost = true;
    if (deviceLost && s_renderer != nullptr) {
        // A device reset takes every texture with it.
        if (s_texture != nullptr) SDL_DestroyTexture(s_texture);
        s_texture = nullptr;
        if (s_fillTarget != nullptr) SDL_DestroyTexture(s_fillTarget);
        s_fillTarget = nullptr;
        CreateTexture();
        FitRendererScaling();
    }
}

bool BackendTakeDisplayLost() {
    bool lost = s_displayLost;
    s_displayLost = false;
    return lost;
}

// The window's pixels as they are now; lays the picture out again when they changed.
static SDL_Surface* DirectSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(g_sdlWindow);
    if (surface == nullptr) return nullptr;
    if (surface != s_surface || surface->w != s_surfaceW || surface->h != s_surfaceH) {
        s_surface = surface;
        s_surfaceW = surface->w;
        s_surfaceH = surface->h;
        const PictureFit fit = FitSharpPicture(surface->w, surface->h);
        s_pictureScale = fit.method == PICTURE_WHOLE ? fit.scale : 0;
        PrepareFiller(&s_filler, fit);
        s_picture.w = fit.width;
        s_picture.h = fit.height;
        s_picture.x = (surface->w - s_picture.w) / 2;
        s_picture.y = (surface->h - s_picture.h) / 2;
        s_clearAll = true;
    }
    return surface;
}

// A frame (keep: where the 8-bit frame is kept), or the last one shown again (keep null).
static void PresentDirect(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256],
                          uint8_t* keep) {
    SDL_Surface* surface = DirectSurface();
    if (surface == nullptr || s_picture.w <= 0 || s_picture.h <= 0) return;
    const SDL_PixelFormat* f = surface->format;
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) {
        colors[i] = f->Amask | (uint32_t{palette[i].red} << f->Rshift) |
                    (uint32_t{palette[i].green} << f->Gshift) |
                    (uint32_t{palette[i].blue} << f->Bshift);
    }
    const bool clearAll = s_clearAll;
    if (clearAll) SDL_FillRect(surface, nullptr, SDL_MapRGB(f, 0, 0, 0));
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) +
                   static_cast<ptrdiff_t>(s_picture.y) * surface->pitch +
                   static_cast<ptrdiff_t>(s_picture.x) * 4;
    if (s_pictureScale >= 1) {
        SdlExpandFrame(s_expandRow, pixels, pitch, colors, dst, surface->pitch, s_pictureScale,
                       keep);
    } else {
        DrawFilled(&s_filler, pixels, pitch, colors, dst, surface->pitch);
        if (keep != nullptr) {
            for (int y = 0; y < SCREEN_HEIGHT; y++) {
                memcpy(keep + y * SCREEN_WIDTH, pixels + static_cast<ptrdiff_t>(y) * pitch,
                       SCREEN_WIDTH);
            }
        }
    }
    // Only the picture changes from frame to frame; the borders stay black. (A frame is always
    // an update of rectangles, a repaint of the whole window, which scripts/bench.sh tells
    // apart.)
    const SDL_Rect whole = {0, 0, surface->w, surface->h};
    if (keep == nullptr) {
        SDL_UpdateWindowSurface(g_sdlWindow);
    } else {
        SDL_UpdateWindowSurfaceRects(g_sdlWindow, clearAll ? &whole : &s_picture, 1);
    }
    s_clearAll = false;
}

void SdlRepaint() {
    if (s_direct) {
        s_clearAll = true;
        if (s_haveFrame) PresentDirect(s_lastFrame, SCREEN_WIDTH, s_lastPalette, nullptr);
        return;
    }
    if (s_renderer == nullptr || s_texture == nullptr) return;
    FitRendererScaling();
    CopyTextureToScreen();
    SDL_RenderPresent(s_renderer);
}

static void PresentTexture(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]) {
    if (s_renderer == nullptr || s_texture == nullptr) return;
    uint32_t colors[256];
    for (int i = 0; i < 256; i++) {
        colors[i] = 0xFF000000u | (uint32_t{palette[i].red} << 16) |
                    (uint32_t{palette[i].green} << 8) | palette[i].blue;
    }
    void* texPixels = nullptr;
    int texPitch = 0;
    if (SDL_LockTexture(s_texture, nullptr, &texPixels, &texPitch) != 0) return;
    SdlExpandFrame(s_expandRow, pixels, pitch, colors, static_cast<uint8_t*>(texPixels), texPitch,
                   1);
    SDL_UnlockTexture(s_texture);
    CopyTextureToScreen();
    SDL_RenderPresent(s_renderer);
}

void BackendPresent(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]) {
    if (pixels == nullptr || g_sdlWindow == nullptr) return;
    if (s_direct) {
        memcpy(s_lastPalette, palette, sizeof(s_lastPalette));
        s_haveFrame = true;
        PresentDirect(pixels, pitch, palette, s_lastFrame);
    } else {
        PresentTexture(pixels, pitch, palette);
    }
    SdlPresentLogNote();
    SdlTakeScreenshotIfAsked(pixels, pitch, palette);
}

void BackendSetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
