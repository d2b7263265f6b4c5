// The "pictures" generator: every picture sheet of the game, painted from the scripts,
// palette and font under content/pictures/.
#include "pictures.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "assetgen.h"

namespace pix {

// Game sheets come first so that the title and the ending can reuse their sprites.
const SheetDef SHEETS[] = {
    {"chara_1.bmp", 538, 394, "game", true},      {"chara_2.bmp", 486, 319, "game", true},
    {"boss_1.bmp", 546, 903, "game", true},       {"object_1.bmp", 640, 480, "game", true},
    {"object_2.bmp", 640, 701, "game", true},     {"GameMap.bmp", 640, 6000, "game", true},
    {"titleObject.bmp", 528, 381, "title", true}, {"title.bmp", 640, 960, "title", false},
    {"kuro.bmp", 640, 480, "title", false},       {"Endobject.bmp", 640, 1100, "ending", true},
    {"End.bmp", 640, 960, "ending", false},
};
// pictures.h declares SHEETS without a size, so the count has to be taken here, where the array is
// complete.
const int SHEET_COUNT = int(sizeof(SHEETS) / sizeof(SHEETS[0]));

// Linear search in table order: the first match wins, and null means there is none. The pointer
// leads into world.rects, so it is good only until that vector changes.
const RectDef* FindRect(const World& world, const std::string& sheet, const std::string& name) {
    for (const RectDef& r : world.rects) {
        if (r.sheet == sheet && r.name == name) return &r;
    }
    return nullptr;
}

}  // namespace pix

namespace {

// Returns 1 once the whole list is written and 0 at the first failure; sheets written before the
// failure stay on disk.
int GeneratePictures(const AssetContext& context) {
    pix::World world;
    world.contentDir = context.contentDir;
    const std::string dir = context.contentDir + "/pictures/";
    if (!pix::LoadPalette(dir + "palette.txt", &world.pal)) return 0;
    if (!pix::LoadFont(dir + "font.txt", &world.font)) return 0;
    if (!pix::LoadFont(dir + "digits.txt", &world.digits)) return 0;
    if (!pix::LoadRects(dir + "rects.txt", &world.rects)) return 0;
    uint8_t black = 0;
    if (!pix::ParseColor(world.pal, "black", &black)) {
        std::fprintf(stderr, "assetgen: the palette needs a colour named black\n");
        return 0;
    }
    for (int i = 0; i < pix::SHEET_COUNT; ++i) {
        const pix::SheetDef& sheet = pix::SHEETS[i];
        pix::Canvas canvas;
        // A keyed sheet starts filled with the transparent index, so whatever its script leaves
        // unpainted stays see-through.
        canvas.Init(sheet.width, sheet.height, sheet.keyed ? world.pal.key : black);
        if (!pix::RunSheetScript(world, sheet, &canvas)) return 0;
        // The transparent colour of a keyed sheet is read from pixel (0, 0), so paint there would
        // make the wrong colour vanish.
        if (sheet.keyed && canvas.Get(0, 0) != world.pal.key) {
            std::fprintf(stderr, "assetgen: %s: the top-left pixel must stay transparent\n",
                         sheet.file);
            return 0;
        }
        if (!WriteBmp8(context.outDir + "/image/" + sheet.file, canvas.width, canvas.height,
                       canvas.px, world.pal.colors))
            return 0;
        // The move empties the canvas, so it has to follow the write. From here on later scripts
        // can find this sheet by its file name.
        world.sheets[sheet.file] = std::move(canvas);
    }
    return 1;
}

const AssetGeneratorRegistration registration(10, "pictures", GeneratePictures);

}  // namespace
