// What the headless backend writes: frame pictures as PNG, mixed audio as WAV.
#include <png.h>

#include <cstring>

#include "platform/headless/headless.h"
#include "platform/headless/headless_internal.h"
#include "platform/sound.h"

// Mixed audio and the last presented frame become files here. HeadlessPumpAudio has the device's
// callback fill a shared sample buffer and, between HeadlessOpenWav and HeadlessCloseWav, appends
// the same samples to the recording. The WAV header goes out first with zero sizes and is
// rewritten at close from the running byte count. The PNG writer shares none of this state.
static std::vector<int16_t> s_samples;
static FILE* s_wav = nullptr;
static uint32_t s_wavDataBytes = 0;

static void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low half first: 0x12345678 is stored as 78 56 34 12.
static void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

static void WavHeader(uint8_t header[44], uint32_t dataBytes) {
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 44 - 8 = 36 plus the data. One pump of
    // 882 frames gives 3528 data bytes and 3564 here.
    PutLe32(header + 4, 36 + dataBytes);
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);  // PCM
    PutLe16(header + 22, 2);  // stereo
    PutLe32(header + 24, MIXER_RATE);
    // A stereo frame of 16-bit samples takes 4 bytes.
    PutLe32(header + 28, MIXER_RATE * 4);
    PutLe16(header + 32, 4);
    PutLe16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
}

int32_t HeadlessOpenWav(const char* path) {
    // Completes a recording still open before its handle is replaced.
    HeadlessCloseWav();
    s_wav = fopen(path, "wb");
    if (s_wav == nullptr) return 0;
    s_wavDataBytes = 0;
    uint8_t header[44];
    // Holds the first 44 bytes so that samples can be appended after them.
    WavHeader(header, 0);
    if (fwrite(header, 1, sizeof(header), s_wav) != sizeof(header)) {
        fclose(s_wav);
        s_wav = nullptr;
        return 0;
    }
    return 1;
}

int32_t HeadlessCloseWav() {
    if (s_wav == nullptr) return 1;
    uint8_t header[44];
    WavHeader(header, s_wavDataBytes);
    bool ok = !ferror(s_wav) && fseek(s_wav, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof(header), s_wav) == 44;
    // fclose stands first so that the file is closed even when an earlier step failed.
    ok = fclose(s_wav) == 0 && ok;
    s_wav = nullptr;
    return ok ? 1 : 0;
}

// The returned reference is to the shared buffer, which the next call overwrites.
const std::vector<int16_t>& HeadlessPumpAudio(int32_t frames) {
    s_samples.assign(static_cast<size_t>(frames) * 2, 0);
    if (g_headlessMix == nullptr) {
        s_samples.clear();
        return s_samples;
    }
    g_headlessMix(s_samples.data(), frames);
    if (s_wav != nullptr) {
        static std::vector<uint8_t> bytes;  // kept: no allocation per frame once sized
        bytes.resize(s_samples.size() * 2);
        for (size_t i = 0; i < s_samples.size(); i++) {
            PutLe16(&bytes[i * 2], static_cast<uint16_t>(s_samples[i]));
        }
        // A short write is not counted, and the stream's error flag then makes HeadlessCloseWav
        // return 0.
        if (fwrite(bytes.data(), 1, bytes.size(), s_wav) == bytes.size()) {
            s_wavDataBytes += static_cast<uint32_t>(bytes.size());
        }
    }
    return s_samples;
}

int32_t HeadlessWriteFramePng(const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        fclose(file);
        return 0;
    }
    static uint8_t row[SCREEN_WIDTH * 3];
    // With no error handlers given, a libpng failure in the calls below jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint8_t* pixels = HeadlessFramePixels();
    const PaletteEntry* palette = HeadlessFramePalette();
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        for (int32_t x = 0; x < SCREEN_WIDTH; x++) {
            const PaletteEntry& c = palette[pixels[y * SCREEN_WIDTH + x]];
            row[x * 3] = c.red;
            row[x * 3 + 1] = c.green;
            row[x * 3 + 2] = c.blue;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may only reach the disk at fclose, so its result decides success.
    return fclose(file) == 0 ? 1 : 0;
}
