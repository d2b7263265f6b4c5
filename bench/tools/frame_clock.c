/* Frame clock for scripts/bench.sh, preloaded into zebun (LD_PRELOAD). It watches SDL's
 * presents: a game frame is a present that follows a texture upload (the window's first
 * black clear has none), or, where the game draws straight into the window's own pixels, an
 * update of rectangles of them (a repaint or the first clear updates the whole window).
 *   FRAME_CLOCK_T0=<ns>  CLOCK_REALTIME just before the program started: prints the time
 *                        to the end of the first game frame's present
 *   FRAME_CLOCK_EXIT=1   ends the process right after that first frame
 * At exit it prints the count of game frames and their mean period, measured from the
 * 100th frame (after start-up) to the last. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int s_uploaded = 0;
static long s_frames = 0;
static double s_from = 0.0, s_last = 0.0;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int SDL_LockTexture(void* texture, const void* rect, void** pixels, int* pitch) {
    static int (*real)(void*, const void*, void**, int*) = NULL;
    if (real == NULL) {
        real = (int (*)(void*, const void*, void**, int*))dlsym(RTLD_NEXT, "SDL_LockTexture");
    }
    s_uploaded = 1;
    return real(texture, rect, pixels, pitch);
}

static void FramePresented(void);

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*) = NULL;
    if (real == NULL) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    if (!s_uploaded) return;
    s_uploaded = 0;
    FramePresented();
}

int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    static int (*real)(void*, const void*, int) = NULL;
    if (real == NULL) {
        real = (int (*)(void*, const void*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    }
    const int result = real(window, rects, count);
    FramePresented();
    return result;
}

static void FramePresented(void) {
    s_frames++;
    s_last = Now();
    if (s_frames == 100) s_from = s_last;
    if (s_frames != 1) return;
    const char* t0 = getenv("FRAME_CLOCK_T0");
    if (t0 != NULL) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const long long end = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
        fprintf(stderr, "frame_clock: first frame %.1f ms\n", (end - atoll(t0)) / 1e6);
    }
    const char* quit = getenv("FRAME_CLOCK_EXIT");
    if (quit != NULL && quit[0] == '1') _exit(0);
}

__attribute__((destructor)) static void Report(void) {
    if (s_frames > 100) {
        fprintf(stderr, "frame_clock: %ld frames, mean period %.4f ms\n", s_frames,
                (s_last - s_from) * 1000.0 / (double)(s_frames - 100));
    }
}
