// zebun-cvd: a picture comes out as each dichromat sees it, and a file that is no picture is
// refused with a message and nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/workdir.h"
#include "vision.h"

namespace {

// Runs the tool; its exit status, and what it said on stderr in *said.
int RunTool(const std::vector<std::string>& args, std::string* said) {
    const std::string err = "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        std::vector<char*> argv = {const_cast<char*>(ZEBUN_CVD_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEBUN_CVD_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    if (!process::WaitForExit(pid, 20000, &status)) return -1;
    std::ifstream in(err);
    said->assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
    uint8_t r, g, b;
};

bool WritePng(const std::string& path, const std::vector<Rgb>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(pixels.size());
    image.height = 1;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

std::vector<Rgb> ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<Rgb> out(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

double Distance(const Rgb& p, const Rgb& q) {
    return vision::DeltaE(vision::ToLab(vision::Seen(p.r, p.g, p.b, vision::NORMAL)),
                          vision::ToLab(vision::Seen(q.r, q.g, q.b, vision::NORMAL)));
}

TEST(CvdTool, WritesThePictureAsEachDichromatSeesIt) {
    ScopedWorkdir dir;
    // Red against green, blue against yellow-green, and a grey.
    const std::vector<Rgb> in = {
        {210, 38, 48}, {42, 152, 64}, {54, 72, 212}, {118, 216, 36}, {128, 128, 128}};
    ASSERT_TRUE(WritePng("frame.png", in));
    std::string said;
    ASSERT_EQ(RunTool({"frame.png", dir.path()}, &said), 0) << said;
    struct Case {
        const char* vision;
        int confused;  // the pair of colours this eye can no longer tell apart
    };
    for (const Case& c : {Case{"protanopia", 0}, Case{"deuteranopia", 0}, Case{"tritanopia", 2}}) {
        SCOPED_TRACE(c.vision);
        const std::vector<Rgb> out = ReadPng(dir.path() + "/frame-" + c.vision + ".png");
        ASSERT_EQ(out.size(), in.size());
        const size_t a = size_t(c.confused), b = a + 1;
        EXPECT_LT(Distance(out[a], out[b]), Distance(in[a], in[b]) / 2);
        // A grey stays grey: each row of every matrix sums to one.
        EXPECT_NEAR(out[4].r, 128, 2);
        EXPECT_NEAR(out[4].g, 128, 2);
        EXPECT_NEAR(out[4].b, 128, 2);
    }
}

TEST(CvdTool, RefusesWhatIsNoPicture) {
    ScopedWorkdir dir;
    // A picture cut short after its header, and files that never were one.
    ASSERT_TRUE(WritePng("whole.png", std::vector<Rgb>(300, Rgb{1, 2, 3})));
    std::string whole;
    {
        std::ifstream in("whole.png", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 60u);
    for (const std::string& body :
         {std::string(), std::string("not a picture at all"), whole.substr(0, 60)}) {
        SCOPED_TRACE(std::to_string(body.size()) + " bytes");
        std::ofstream("bad.png", std::ios::binary) << body;
        std::string said;
        EXPECT_EQ(RunTool({"bad.png"}, &said), 1);
        EXPECT_NE(said.find("zebun-cvd: bad.png"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists("bad-protanopia.png"));
    }
    std::string said;
    EXPECT_EQ(RunTool({"missing.png"}, &said), 1);
    EXPECT_NE(said.find("missing.png"), std::string::npos) << said;
}

}  // namespace
