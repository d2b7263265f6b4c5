/*
 * Builds the complete BMP in a byte vector and then writes it with a single fwrite. Put16 and
 * Put32 append numbers low byte first, and WriteBmp8 uses them for the headers before adding the
 * palette and the rows. Nothing is patched afterwards, so the pushes must keep exactly the order
 * and widths of the file layout.
 */
#include "bmp_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

int WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
              const BmpColor (&palette)[256]) {
    // Widening to size_t before multiplying avoids int overflow, and the exact match keeps the row
    // pointers below inside pixels.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
        std::fprintf(stderr, "assetgen: %s: bad picture size %dx%d\n", path.c_str(), width, height);
        return 0;
    }
    // Rows take a multiple of four bytes: width 5 gives (5 + 3) & ~3 = 8, so three zero bytes
    // follow each row.
    const uint32_t stride = (uint32_t(width) + 3u) & ~3u;
    const uint32_t headerSize = 14 + 40 + 256 * 4;
    const uint32_t imageSize = stride * uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(headerSize + imageSize);
    // File header.
    out.push_back('B');
    out.push_back('M');
    Put32(out, headerSize + imageSize);
    Put32(out, 0);
    Put32(out, headerSize);
    // Info header: positive height means bottom-up rows.
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);  // no compression
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 256);
    Put32(out, 0);
    for (const BmpColor& c : palette) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels.data() + size_t(y) * size_t(width);
        out.insert(out.end(), row, row + width);
        for (uint32_t pad = uint32_t(width); pad < stride; ++pad) out.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "assetgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 0;
    }
    size_t written = std::fwrite(out.data(), 1, out.size(), f);
    // Buffered data may reach the disk only in fclose, so its result counts as much as the fwrite
    // total.
    int closed = std::fclose(f);
    if (written != out.size() || closed != 0) {
        std::fprintf(stderr, "assetgen: short write to %s\n", path.c_str());
        return 0;
    }
    return 1;
}
