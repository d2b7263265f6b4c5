// Screenshots as palette PNGs, numbered in the order they were taken.
#include "platform/native/screenshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Saving scans the folder for the highest number in use, then tries to create each following name
// until one is free. The frame's pixels stay palette indexes, and the palette goes into the PNG as
// its colour map. The folder itself is the only record of the count, so nothing is kept between
// calls.
constexpr int32_t MAX_NUMBER = 9999;

// The number of a name of the form zebun-NNNN.png, else 0.
int32_t NumberOf(const char* name) {
    if (strncmp(name, "zebun-", 6) != 0) return 0;
    int32_t n = 0;
    int digits = 0;
    const char* p = name + 6;
    // Stopping at four digits leaves a fifth for the suffix test to reject: zebun-0042.png gives
    // 42, zebun-00042.png gives 0.
    for (; *p >= '0' && *p <= '9' && digits < 4; p++, digits++) n = n * 10 + (*p - '0');
    if (digits != 4 || strcmp(p, ".png") != 0) return 0;
    return n;
}

// A folder that can't be opened counts as empty. Gaps are not refilled: with 0001 and 0007
// present, the next is 0008.
int32_t HighestNumber(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    int32_t highest = 0;
    while (const dirent* entry = readdir(dir)) {
        const int32_t n = NumberOf(entry->d_name);
        if (n > highest) highest = n;
    }
    closedir(dir);
    return highest;
}

}  // namespace

int32_t SaveScreenshot(const char* folder, const uint8_t* pixels, int32_t pitch, int32_t width,
                       int32_t height, const PaletteEntry palette[256], char* pathOut,
                       size_t pathSize) {
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "zebun: cannot create %s: %s\n", folder, strerror(errno));
        return 0;
    }
    uint8_t colormap[256 * 3];
    for (int i = 0; i < 256; i++) {
        colormap[i * 3] = palette[i].red;
        colormap[i * 3 + 1] = palette[i].green;
        colormap[i * 3 + 2] = palette[i].blue;
    }
    char path[4096];
    // Exclusive creation: a file that appeared meanwhile (another copy of the game) is skipped.
    for (int32_t n = HighestNumber(folder) + 1; n <= MAX_NUMBER; n++) {
        snprintf(path, sizeof(path), "%s/zebun-%04d.png", folder, n);
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (file == nullptr) {
            fprintf(stderr, "zebun: cannot write %s: %s\n", path, strerror(errno));
            // Without a stream the descriptor still belongs to this function; once fdopen
            // succeeds, fclose closes both.
            if (fd >= 0) close(fd);
            return 0;
        }
        png_image image;
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = 256;
        image.flags = PNG_IMAGE_FLAG_FAST;  // taken between frames: speed over size
        const int written = png_image_write_to_stdio(&image, file, 0, pixels, pitch, colormap);
        // Closing flushes what is still buffered, so a full disk may show only here.
        const bool closed = fclose(file) == 0;
        if (!written || !closed) {
            // libpng leaves its reason in the image; errno serves when only the close failed.
            fprintf(stderr, "zebun: cannot write %s: %s\n", path,
                    written ? strerror(errno) : image.message);
            // Removes the partial image, which also frees its number for the next attempt.
            unlink(path);
            return 0;
        }
        snprintf(pathOut, pathSize, "%s", path);
        return 1;
    }
    fprintf(stderr, "zebun: %s is full (zebun-%04d.png is taken)\n", folder, MAX_NUMBER);
    return 0;
}
