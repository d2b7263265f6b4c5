// A working folder for title tests: small pictures whose every pixel is known, short
// sounds, and a scene started on the headless backend.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "shell/shell.h"
#include "support/workdir.h"
#include "title/title.h"
#include "title/title_state.h"
#include "world/difficulty.h"
#include "world/settings.h"

namespace title_test {

constexpr uint8_t KEY_INDEX = 255;    // the object sheet's transparent index
constexpr uint8_t PICTURE_INDEX = 9;  // the main page's picture
constexpr uint8_t WHITE_INDEX = 1;

// The palette shared by the three pictures: 0 black, 1 white, the rest all distinct.
inline void TestPalette(PaletteEntry out[256]) {
    for (int32_t i = 0; i < 256; i++) {
        out[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>((i * 7) & 255),
                  static_cast<uint8_t>((i * 13 + 50) & 255), 0};
    }
    out[0] = {0, 0, 0, 0};
    out[1] = {255, 255, 255, 0};
    out[KEY_INDEX] = {255, 0, 255, 0};
}

// Object sheet pixel at (x, y): the key in the top-left corner and wherever
// (7x + y) % 23 is 0, so that pieces have see-through pixels.
inline uint8_t ObjectPixel(int32_t x, int32_t y) {
    if ((x == 0 && y == 0) || (7 * x + y) % 23 == 0) {
        return KEY_INDEX;
    }
    return static_cast<uint8_t>(2 + (x * 3 + y * 5) % 200);
}

// Tile pixel (u, v) of the page background, sheet rows 480 .. 959.
inline uint8_t TilePixel(int32_t u, int32_t v) {
    return static_cast<uint8_t>(210 + (u / 40 + v / 40) % 40);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
}

inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
        b->push_back(static_cast<uint8_t>(v >> s));
    }
}

inline void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// An 8-bit bottom-up BMP with the test palette; width a multiple of 4.
template <typename PixelFn>
void WriteBmp(const std::string& path, int32_t width, int32_t height, PixelFn pixel) {
    std::vector<uint8_t> b;
    const uint32_t offset = 14 + 40 + 1024;
    b.push_back('B');
    b.push_back('M');
    Put32(&b, offset + static_cast<uint32_t>(width * height));
    Put32(&b, 0);
    Put32(&b, offset);
    Put32(&b, 40);
    Put32(&b, static_cast<uint32_t>(width));
    Put32(&b, static_cast<uint32_t>(height));
    Put16(&b, 1);
    Put16(&b, 8);
    Put32(&b, 0);
    Put32(&b, static_cast<uint32_t>(width * height));
    Put32(&b, 2835);
    Put32(&b, 2835);
    Put32(&b, 256);
    Put32(&b, 0);
    PaletteEntry pal[256];
    TestPalette(pal);
    for (const PaletteEntry& e : pal) {
        b.push_back(e.blue);
        b.push_back(e.green);
        b.push_back(e.red);
        b.push_back(0);
    }
    for (int32_t y = height - 1; y >= 0; y--) {
        for (int32_t x = 0; x < width; x++) {
            b.push_back(pixel(x, y));
        }
    }
    WriteBytes(path, b);
}

inline void WriteWav(const std::string& path) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    const uint32_t samples = 200;
    Put32(&b, 36 + samples);
    for (char c : std::string("WAVEfmt ")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    Put32(&b, 16);
    Put16(&b, 1);      // PCM
    Put16(&b, 1);      // mono
    Put32(&b, 11025);  // rate
    Put32(&b, 11025);
    Put16(&b, 1);
    Put16(&b, 8);
    for (char c : std::string("data")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    Put32(&b, samples);
    for (uint32_t i = 0; i < samples; i++) {
        b.push_back(static_cast<uint8_t>(i % 20 < 10 ? 100 : 156));
    }
    WriteBytes(path, b);
}

inline void WriteMidi(const std::string& path) {
    const std::vector<uint8_t> track = {0x00, 0x90, 60,   100,  0x60, 0x80,
                                        60,   0,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> b = {
        'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
    b.insert(b.end(), track.begin(), track.end());
    WriteBytes(path, b);
}

// A temporary working folder holding every file the title loads.
class TitleFolder {
public:
    void Create() {
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        folder_.emplace("zebun-title");
        ASSERT_TRUE(folder_->ok());
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
        ASSERT_EQ(std::system("mkdir image oto"), 0);
        WriteBmp("image/title.bmp", 640, 960, [](int32_t x, int32_t y) {
            return y < 480 ? PICTURE_INDEX : TilePixel(x, y - 480);
        });
        WriteBmp("image/titleObject.bmp", 640, 400, ObjectPixel);
        WriteBmp("image/kuro.bmp", 640, 480, [](int32_t, int32_t) { return uint8_t{0}; });
        for (const char* name : {"koke.wav", "cursor.wav", "tururu_d.wav", "tururu_u.wav"}) {
            WriteWav(std::string("oto/") + name);
        }
        WriteMidi("oto/title.MID");
    }
    void Remove() {
        if (!folder_) {
            return;
        }
        ASSERT_EQ(chdir(oldDir_), 0);
        folder_.reset();
    }

private:
    char oldDir_[PATH_MAX];
    std::optional<TempFolder> folder_;
};

// Trace lines without their frame number.
inline std::vector<std::string> TraceTexts() {
    std::vector<std::string> out;
    for (const std::string& line : HeadlessTraceLines()) {
        size_t space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

inline int32_t CountTrace(const std::string& text) {
    int32_t n = 0;
    for (const std::string& t : TraceTexts()) {
        n += t == text ? 1 : 0;
    }
    return n;
}

// The title's process-wide state as the program starts: each test begins from it, whatever
// the tests before it left (latches, cursors and levels outlive a title visit).
inline void ResetTitleToProgramStart() {
    g_titleState = 0;
    g_titlePage = 0;
    g_mainCursor = g_optionsCursor = g_volumeCursor = g_joystickCursor = 0;
    g_musicLevel = g_effectLevel = LEVEL_MAX;
    g_musicVolumeSetting = g_effectVolumeSetting = 0;
    g_popupsOn = 0;
    g_returnLatch = g_leftLatch = g_rightLatch = g_upLatch = g_downLatch = 0;
    g_musicLevelChanged = g_effectLevelChanged = 0;
    g_leftSamplePending = g_rightSamplePending = 0;
    g_titleFadeTicks = 0;
    g_wipeOutStep = WIPE_OUT_REST;
    g_wipeInStep = WIPE_IN_REST;
    g_scrollBgX = g_scrollBgY = 0;
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    g_difficulty = DIFFICULTY_NORMAL;
}

}  // namespace title_test
