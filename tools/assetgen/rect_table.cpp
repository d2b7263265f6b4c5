// Reading the rectangle table.
#include "rect_table.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pix {

// Parses the table line by line and appends one RectDef per row to the caller's list without
// clearing it, so rows read before a faulty line stay there.
int LoadRects(const std::string& path, std::vector<RectDef>* out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "assetgen: cannot read %s\n", path.c_str());
        return 0;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        RectDef r;
        // Blank and comment-only lines stop here; n has already counted them, so reported line
        // numbers match the file.
        if (!(words >> r.sheet)) continue;
        if (!(words >> r.name >> r.left >> r.top >> r.right >> r.bottom)) {
            std::fprintf(stderr, "assetgen: %s:%d: expected SHEET NAME LEFT TOP RIGHT BOTTOM\n",
                         path.c_str(), n);
            return 0;
        }
        // The rest keeps its leading space, and is empty when nothing follows BOTTOM.
        std::getline(words, r.what);
        out->push_back(r);
    }
    return 1;
}

}  // namespace pix
