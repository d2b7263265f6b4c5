// Screenshots: numbered one past the highest, never overwriting, the palette kept exactly.
#include "platform/native/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Each test saves one small palette picture and judges it by the return value, the path handed
// back, the files on disk and what went to stderr. SetUp makes the picture and palette, Touch
// plants files that must be there before a save, and Save makes the call. The screenshots folder
// does not exist until Touch or a save creates it.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.ok());
        // Each index gets its own colour, so a wrong index shows: 250 becomes 250, 5, 7.
        for (int i = 0; i < 256; i++) palette_[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
        // A 4 x 2 picture in a wider buffer: the pitch is honoured.
        const uint8_t rows[2][6] = {{0, 1, 2, 3, 99, 99}, {250, 251, 252, 253, 99, 99}};
        // The two 99s ending each row are padding; read as picture, they would show up as 99, 156,
        // 7.
        std::memcpy(pixels_, rows, sizeof(rows));
    }
    // Undoes the 0555 set by the last test, as entries of a read-only folder cannot be removed.
    void TearDown() override { chmod(folder_.c_str(), 0755); }
    int32_t Save(std::string* path) {
        char out[4096] = {};
        // Pitch 6, width 4, height 2. The zeroed buffer leaves the path empty if nothing is
        // written to it.
        const int32_t ok =
            SaveScreenshot(folder_.c_str(), pixels_, 6, 4, 2, palette_, out, sizeof(out));
        *path = out;
        return ok;
    }
    void Touch(const std::string& name, const std::string& text) {
        fs::create_directories(folder_);
        std::ofstream(folder_ + "/" + name) << text;
    }
    // The order matters: dir_ is initialised from temp_, and folder_ from dir_.
    TempFolder temp_{"zebun-shots"};
    const std::string dir_ = temp_.path();
    const std::string folder_ = dir_ + "/screenshots";
    PaletteEntry palette_[256];
    uint8_t pixels_[12];
};

TEST_F(ScreenshotTest, CreatesTheFolderAndWritesThePicture) {
    std::string path;
    ASSERT_EQ(Save(&path), 1);
    EXPECT_EQ(path, folder_ + "/zebun-0001.png");
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // Set after the header is read, this has libpng expand the palette to three bytes a pixel, 24
    // in all.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 2u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const uint8_t want[] = {0,   255, 7, 1,   254, 7, 2,   253, 7, 3,   252, 7,
                            250, 5,   7, 251, 4,   7, 252, 3,   7, 253, 2,   7};
    EXPECT_EQ(rgb, std::vector<uint8_t>(want, want + sizeof(want)));
}

TEST_F(ScreenshotTest, NumbersFollowTheHighestAndNothingIsOverwritten) {
    // The gap at 1 and 2 is not filled. Were the next two names counted, the save would be
    // numbered 13 or 501.
    Touch("zebun-0003.png", "mine");
    Touch("zebun-12.png", "not ours");
    Touch("zebun-0500.png.bak", "not ours");
    Touch("notes.txt", "");
    std::string path;
    ASSERT_EQ(Save(&path), 1);
    EXPECT_EQ(path, folder_ + "/zebun-0004.png");
    ASSERT_EQ(Save(&path), 1);
    EXPECT_EQ(path, folder_ + "/zebun-0005.png");
    std::ifstream in(folder_ + "/zebun-0003.png");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "mine");
}

TEST_F(ScreenshotTest, FullOrUnwritableFolderFailsWithAMessage) {
    // The highest four-digit number is taken, so there is no next one.
    Touch("zebun-9999.png", "");
    std::string path;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Save(&path), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("full"), std::string::npos);

    fs::remove(folder_ + "/zebun-9999.png");
    if (geteuid() != 0) {  // root writes anywhere
        chmod(folder_.c_str(), 0555);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Save(&path), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    }
    // A file where the folder should be.
    fs::remove_all(folder_);
    // The folder was empty, so it could be removed despite its mode: that takes write permission
    // on the parent only.
    std::ofstream(folder_) << "x";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Save(&path), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot"), std::string::npos);
}

}  // namespace
