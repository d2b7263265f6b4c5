// Temporary: a test-pattern title scene and a bare score file until the real title lands.
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "title/title.h"

// Starts at zero because LoadScores leaves the table untouched when it cannot use the file.
int32_t g_hiScores[HISCORE_COUNT] = {};

static uint32_t s_patternFrame = 0;

// Colour bars above a band of stripes that move, so that frames can be seen advancing.
static void DrawPattern(bool bars) {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (LockSurface(g_surfWork, &pixels, &pitch) != DISPLAY_OK) return;
    const int32_t barHeight = 400;
    // Without bars only the rows from 400 down are redrawn, so the bars must already be on the
    // surface from an earlier call.
    for (int32_t y = bars ? 0 : barHeight; y < SCREEN_HEIGHT; y++) {
        uint8_t* row = pixels + y * pitch;
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            if (y < barHeight) {
                // Bar n gets colour index 1 + 32n: 1, 33, 65 and so on up to 225.
                row[x] = static_cast<uint8_t>(1 + x / (SCREEN_WIDTH / 8) * 32);
            } else {
                // Bit 4 of the phase flips every 16 pixels, which makes slanted stripes. They move
                // 4 pixels per frame and repeat after 8 frames.
                const int32_t phase = x + y + static_cast<int32_t>(s_patternFrame) * 4;
                row[x] = (phase & 16) != 0 ? 255 : 0;
            }
        }
    }
    UnlockSurface(g_surfWork);
}

int32_t TitleInit() {
    PaletteEntry entries[256] = {};
    for (int32_t i = 1; i < 256; i++) {
        // Bits 5, 6 and 7 of the index switch red, green and blue, so each bar has its own mix: 33
        // is red, 97 yellow, 225 white.
        entries[i].red = static_cast<uint8_t>((i & 0x20) ? 255 : 0);
        entries[i].green = static_cast<uint8_t>((i & 0x40) ? 255 : 0);
        entries[i].blue = static_cast<uint8_t>((i & 0x80) ? 255 : 0);
    }
    // Index 1 has none of the three bits and would be black, so the first bar is made grey.
    entries[1] = {128, 128, 128, 0};
    entries[255] = {255, 255, 255, 0};
    g_palette = CreatePalette(g_dd, entries);
    if (g_palette == nullptr) return 0;
    AttachPalette(g_surfPrimary, g_palette);
    g_surfWork = CreateSurface(g_dd, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (g_surfWork == nullptr) return 0;
    DrawPattern(true);
    return 1;
}

int32_t TitleFrame() {
    ReadInput(SCENE_TITLE);
    if (g_keys[DIK_ESCAPE] & 0x80) return 0;
    s_patternFrame++;
    DrawPattern(false);
    const Rect all = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    BltFast(g_surfBack, 0, 0, g_surfWork, &all, 0);
    return 1;
}

void TitleRelease() {
    ReleaseSurface(&g_surfWork);
    ReleasePalette(&g_palette);
}

void TitleRestore() {
    // The bars are needed here too, since TitleFrame redraws just the stripes.
    if (RestoreSurface(g_surfWork) == DISPLAY_OK) DrawPattern(true);
}

void LoadScores() {
    std::vector<uint8_t> data;
    // Anything but exactly 20 bytes is ignored as a whole.
    if (!ReadWholeFile("score.dat", &data, 4096) || data.size() != HISCORE_COUNT * 4) return;
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        const uint8_t* p = &data[static_cast<size_t>(i) * 4];
        // Lowest byte first: 10 27 00 00 in hex reads as 10000. The top byte is widened to
        // unsigned so that its shift cannot overflow an int.
        g_hiScores[i] = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                             (static_cast<uint32_t>(p[3]) << 24));
    }
}

void SaveScores() {
    uint8_t data[HISCORE_COUNT * 4];
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        const uint32_t v = static_cast<uint32_t>(g_hiScores[i]);
        for (int32_t b = 0; b < 4; b++) data[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    WriteFileAtomic("score.dat", data, sizeof(data));
}
