// F12: the next presented frame, the game's own 640 x 480 picture, goes to screenshots/ of the
// working folder. Nothing of the game sees the key.
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/native/screenshot.h"
#include "platform/sdl/sdl_internal.h"

static bool s_screenshotAsked = false;

void SdlRequestScreenshot() { s_screenshotAsked = true; }

void SdlTakeScreenshotIfAsked(const uint8_t* pixels, int32_t pitch,
                              const PaletteEntry palette[256]) {
    if (!s_screenshotAsked) return;
    s_screenshotAsked = false;
    char path[4096];
    if (SaveScreenshot(SCREENSHOT_FOLDER, pixels, pitch, SCREEN_WIDTH, SCREEN_HEIGHT, palette, path,
                       sizeof(path))) {
        // Whole: the player never chose the working folder (the launcher did).
        char* whole = realpath(path, nullptr);
        fprintf(stderr, "zebun: saved %s\n", whole != nullptr ? whole : path);
        free(whole);
    }
}
