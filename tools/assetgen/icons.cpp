// The "icons" generator: the desktop icons (48 x 48 and 256 x 256 PNG), zebun himself from his
// first game frame, painted by the same scripts as the game's sheets. Written only when assetgen
// is given an icon folder (--icons DIR); they are no part of the game's working folder.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assetgen.h"
#include "pictures.h"

namespace {

constexpr const char* ICON_SHEET = "chara_1.bmp";
constexpr const char* ICON_RECT = "zebun_0";
const int ICON_SIZES[] = {48, 256};

struct Rgba {
    float r, g, b, a;
};

// The sprite as straight colour with coverage: the sheet's key colour is transparent.
std::vector<Rgba> SpritePixels(const pix::World& world, const pix::Canvas& sheet,
                               const pix::RectDef& rect) {
    std::vector<Rgba> out;
    for (int y = rect.top; y < rect.bottom; y++) {
        for (int x = rect.left; x < rect.right; x++) {
            const uint8_t index = sheet.Get(x, y);
            const BmpColor c = world.pal.colors[index];
            const float a = index == world.pal.key ? 0.0f : 1.0f;
            out.push_back({c.red * a, c.green * a, c.blue * a, a});
        }
    }
    return out;
}

// The sprite fitted into a square of `size`, centred with a margin: a whole-number enlargement
// where one fits, so the pixels stay sharp, else an area average (premultiplied), so a small
// icon keeps every detail's share of colour.
std::vector<uint8_t> Fit(const std::vector<Rgba>& sprite, int w, int h, int size) {
    double scale = size * 0.9 / (w > h ? w : h);
    if (scale >= 1.0) scale = std::floor(scale);
    const double ox = std::floor((size - w * scale) / 2);
    const double oy = std::floor((size - h * scale) / 2);
    std::vector<uint8_t> out(size_t(size) * size * 4, 0);
    for (int ty = 0; ty < size; ty++) {
        const double sy0 = (ty - oy) / scale, sy1 = (ty + 1 - oy) / scale;
        for (int tx = 0; tx < size; tx++) {
            const double sx0 = (tx - ox) / scale, sx1 = (tx + 1 - ox) / scale;
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = int(std::floor(sy0)); sy < sy1; sy++) {
                if (sy < 0 || sy >= h) continue;
                const double wy = std::fmin(sy1, sy + 1.0) - std::fmax(sy0, double(sy));
                for (int sx = int(std::floor(sx0)); sx < sx1; sx++) {
                    if (sx < 0 || sx >= w) continue;
                    const double wx = std::fmin(sx1, sx + 1.0) - std::fmax(sx0, double(sx));
                    const Rgba& p = sprite[size_t(sy) * w + sx];
                    const double weight = wx * wy;
                    r += p.r * weight;
                    g += p.g * weight;
                    b += p.b * weight;
                    a += p.a * weight;
                }
            }
            const double area = (sx1 - sx0) * (sy1 - sy0);
            uint8_t* q = &out[(size_t(ty) * size + tx) * 4];
            if (a <= 0) continue;
            q[0] = uint8_t(std::lround(r / a));
            q[1] = uint8_t(std::lround(g / a));
            q[2] = uint8_t(std::lround(b / a));
            q[3] = uint8_t(std::lround(255.0 * a / area));
        }
    }
    return out;
}

int WritePng(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), size * 4, nullptr)) {
        std::fprintf(stderr, "assetgen: cannot write %s: %s\n", path.c_str(), image.message);
        return 0;
    }
    return 1;
}

int GenerateIcons(const AssetContext& context) {
    if (context.iconDir.empty()) return 1;
    if (mkdir(context.iconDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "assetgen: cannot create %s: %s\n", context.iconDir.c_str(),
                     std::strerror(errno));
        return 0;
    }
    pix::World world;
    world.contentDir = context.contentDir;
    const std::string dir = context.contentDir + "/pictures/";
    if (!pix::LoadPalette(dir + "palette.txt", &world.pal)) return 0;
    if (!pix::LoadFont(dir + "font.txt", &world.font)) return 0;
    if (!pix::LoadFont(dir + "digits.txt", &world.digits)) return 0;
    if (!pix::LoadRects(dir + "rects.txt", &world.rects)) return 0;
    const pix::SheetDef* sheet = nullptr;
    for (int i = 0; i < pix::SHEET_COUNT; i++) {
        if (std::strcmp(pix::SHEETS[i].file, ICON_SHEET) == 0) sheet = &pix::SHEETS[i];
    }
    const pix::RectDef* rect = pix::FindRect(world, ICON_SHEET, ICON_RECT);
    if (sheet == nullptr || rect == nullptr) {
        std::fprintf(stderr, "assetgen: the icon needs %s %s\n", ICON_SHEET, ICON_RECT);
        return 0;
    }
    pix::Canvas canvas;
    canvas.Init(sheet->width, sheet->height, world.pal.key);
    if (!pix::RunSheetScript(world, *sheet, &canvas)) return 0;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    const std::vector<Rgba> sprite = SpritePixels(world, canvas, *rect);
    for (int size : ICON_SIZES) {
        const std::string path = context.iconDir + "/zebun-" + std::to_string(size) + ".png";
        if (!WritePng(path, size, Fit(sprite, w, h, size))) return 0;
    }
    return 1;
}

const AssetGeneratorRegistration registration(50, "icons", GenerateIcons);

}  // namespace
