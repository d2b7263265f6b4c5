// Shared pieces of the picture generator: the sheet list, the rectangle table, the script
// interpreter and the hand-made scenery (map, skies, tiles).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pixel.h"
#include "rect_table.h"

namespace pix {

struct SheetDef {
    const char* file;  // under image/
    int width, height;
    const char* scene;  // title, game, ending
    bool keyed;         // drawn with its top-left colour as transparent
};

extern const SheetDef SHEETS[];
extern const int SHEET_COUNT;

struct World {
    std::string contentDir;
    PaletteDef pal;
    Font font;
    Font digits;  // the bold digits of the score display
    std::vector<RectDef> rects;
    std::map<std::string, Canvas> sheets;  // finished sheets by file name
};

const RectDef* FindRect(const World& world, const std::string& sheet, const std::string& name);

// Runs content/pictures/sheets/<base>.txt onto the canvas of `sheet`.
int RunSheetScript(World& world, const SheetDef& sheet, Canvas* canvas);

// Procedural pictures too large to draw by hand; `args` come from the script line.
int DrawScenery(World& world, const std::string& name, const Area& area,
                const std::map<std::string, std::string>& args);

}  // namespace pix
