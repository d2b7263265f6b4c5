// The table of every rectangle the game draws from each sheet (content/pictures/rects.txt),
// read by the picture generator and by the tests.
#pragma once

#include <string>
#include <vector>

namespace pix {

// One rectangle the game draws from a sheet.
struct RectDef {
    std::string sheet;  // "chara_1.bmp"
    std::string name;
    int left, top, right, bottom;  // right and bottom exclusive
    std::string what;
};

// Reads the table; 0, with the file and line on stderr, when it cannot be read or a line
// is not SHEET NAME LEFT TOP RIGHT BOTTOM [what it shows].
int LoadRects(const std::string& path, std::vector<RectDef>* out);

}  // namespace pix
