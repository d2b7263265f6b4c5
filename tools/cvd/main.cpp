// zebun-cvd: writes a picture (a frame captured by zebun-replay, a screenshot) as it looks
// to eyes with protanopia, deuteranopia and tritanopia, beside the original.
//   zebun-cvd PICTURE.png [OUT_DIR]
// writes OUT_DIR/NAME-protanopia.png, -deuteranopia.png and -tritanopia.png (OUT_DIR is the
// picture's own folder unless given).
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision.h"

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "zebun-cvd: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: zebun-cvd PICTURE.png [OUT_DIR]\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string in = argv[1];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, in.c_str())) return Fail(in + ": " + image.message);
    // A picture larger than any screen is refused before its pixels are allocated.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384 ||
        uint64_t(image.width) * image.height > 64u * 1024 * 1024) {
        png_image_free(&image);
        return Fail(in + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels is not a picture it reads");
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return Fail(in + ": " + image.message);

    std::string dir = argc == 3 ? argv[2] : "";
    std::string base = in;
    const size_t slash = base.rfind('/');
    if (dir.empty()) dir = slash == std::string::npos ? "." : base.substr(0, slash);
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
        base.resize(base.size() - 4);

    // A palette picture has few colours: each is simulated once.
    for (int v = vision::PROTANOPIA; v < vision::VISIONS; ++v) {
        std::vector<uint8_t> out(pixels.size());
        std::unordered_map<uint32_t, uint32_t> cache;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
            const uint32_t key =
                uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
            auto it = cache.find(key);
            if (it == cache.end()) {
                const vision::Linear s = vision::Seen(pixels[i], pixels[i + 1], pixels[i + 2], v);
                it = cache
                         .emplace(key, uint32_t(vision::ToByte(s.r)) << 16 |
                                           uint32_t(vision::ToByte(s.g)) << 8 | vision::ToByte(s.b))
                         .first;
            }
            out[i] = uint8_t(it->second >> 16);
            out[i + 1] = uint8_t(it->second >> 8);
            out[i + 2] = uint8_t(it->second);
        }
        const std::string path = dir + "/" + base + "-" + vision::VisionName(v) + ".png";
        png_image w;
        std::memset(&w, 0, sizeof w);
        w.version = PNG_IMAGE_VERSION;
        w.width = image.width;
        w.height = image.height;
        w.format = PNG_FORMAT_RGB;
        if (!png_image_write_to_file(&w, path.c_str(), 0, out.data(), 0, nullptr))
            return Fail(path + ": " + w.message);
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
