// ZEBUN_KERNELS=plain over a whole played game: every captured frame of the cleared game,
// presented at 1x and 3x by the processor's own palette row and by the plain one, comes out
// the same.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;

// The presenter's row as ZEBUN_KERNELS says.
SdlExpandRowFn RowWith(const char* kernels) {
    // A null pointer means no setting at all, which lets the processor's own row be chosen.
    if (kernels != nullptr) {
        setenv("ZEBUN_KERNELS", kernels, 1);
    } else {
        unsetenv("ZEBUN_KERNELS");
    }
    const SdlExpandRowFn row = SdlChooseExpandRow();
    // Removed again so that neither the next call nor the replay started through std::system
    // inherits it.
    unsetenv("ZEBUN_KERNELS");
    return row;
}

// A captured 640 x 480 frame as RGB bytes.
bool ReadFrame(const std::string& path, std::vector<uint8_t>* rgb) {
    png_image image;
    memset(&image, 0, sizeof(image));
    // libpng's simplified reader wants the struct zeroed and its version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set before the size is worked out: three bytes a pixel make 640 * 480 * 3
    // = 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
    // Indexed reads exactly 640 x 480 pixels without looking at the vector's size, so a picture of
    // any other size is turned down here.
    return read && image.width == 640 && image.height == 480;
}

// A captured frame as the 8-bit frame and colour table it was shown from.
bool Indexed(const std::vector<uint8_t>& rgb, std::vector<uint8_t>* frame, uint32_t colors[256]) {
    std::map<uint32_t, uint8_t> index;
    frame->resize(640 * 480);
    for (size_t i = 0; i < frame->size(); i++) {
        const uint8_t* c = &rgb[3 * i];
        // Opaque alpha on top, then red, green and blue: the bytes 1, 2, 3 become 0xFF010203.
        const uint32_t colour = 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        auto it = index.find(colour);
        if (it == index.end()) {
            // A 257th colour has no number left in 8 bits.
            if (index.size() == 256) return false;
            // Colours are numbered in order of first appearance, the first pixel's being 0. These
            // need not be the game's own numbers, since both rows get the same frame and table.
            it = index.emplace(colour, static_cast<uint8_t>(index.size())).first;
            colors[it->second] = colour;
        }
        (*frame)[i] = it->second;
    }
    return true;
}

TEST(SdlKernels, PlainSwitchPresentsEveryFrameOfAClearedGameAlike) {
    const SdlExpandRowFn own = RowWith(nullptr);
    const SdlExpandRowFn plain = RowWith("plain");
    ASSERT_EQ(plain, SdlExpandRowPlain);
    // Comparing a row with itself would prove nothing, so the long replay is not even started.
    if (own == plain) GTEST_SKIP() << "this processor has only the plain row";

    ScopedWorkdir dir;
    for (const char* folder : {"image", "oto", "enemy"}) {
        fs::copy(fs::path(ZEBUN_GAME_DIR) / folder, fs::path(dir.path()) / folder,
                 fs::copy_options::recursive);
    }
    const std::string cmd = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir.path() +
                            " --script " + ZEBUN_SOURCE_DIR + "/tests/replays/clear.txt" +
                            " --time 1234 --capture-every 50 --capture " + dir.path() +
                            "/frames > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(dir.path() + "/frames")) shots.push_back(e.path());
    // Keeps the test from passing on an empty or cut-short run; with a capture every 50 frames, a
    // cleared game gives more than this.
    ASSERT_GT(shots.size(), 250u);

    std::vector<uint8_t> frame;
    // Carried over from shot to shot: Indexed overwrites the entries it hands out, and no pixel
    // refers to an older one.
    uint32_t colors[256] = {};
    std::vector<uint8_t> a, b;
    for (const fs::path& shot : shots) {
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(ReadFrame(shot.string(), &rgb)) << shot;
        ASSERT_TRUE(Indexed(rgb, &frame, colors)) << shot << " has over 256 colours";
        for (int scale : {1, 3}) {
            // Lines without padding: at 3x, 640 * 4 * 3 = 7680 bytes each, and 1440 of them.
            const size_t pitch = 640 * 4 * static_cast<size_t>(scale);
            // Both buffers start as zeros, so a pixel that only one row writes shows as a
            // difference unless its value is 0.
            a.assign(pitch * 480 * scale, 0);
            b.assign(pitch * 480 * scale, 0);
            SdlExpandFrame(own, frame.data(), 640, colors, a.data(), static_cast<int32_t>(pitch),
                           scale);
            SdlExpandFrame(plain, frame.data(), 640, colors, b.data(), static_cast<int32_t>(pitch),
                           scale);
            ASSERT_TRUE(a == b) << shot << " at " << scale << "x";
        }
    }
}

}  // namespace
