/*
 * Turns each live enemy slot into one picture on the work surface. The drawing loop walks
 * g_enemies from slot 0 upward, so where two enemies overlap the higher slot lies on top. For each
 * active slot the lookup takes the kind and frame to a source rectangle and one of three sheets,
 * and a null sheet makes the loop skip the slot. Nothing here changes an enemy, so the frame shown
 * is whichever one the slot holds when drawing starts.
 */
#include "enemies/sprites.h"

#include "enemies/enemy_types.h"
#include "render/blit.h"

namespace {

constexpr int32_t SPRITE_FRAMES = 11;

// Source rectangles by kind and frame; an all-zero entry is a frame without a sprite.
constexpr Rect SPRITES[6][SPRITE_FRAMES] = {
    {{92, 138, 160, 206}, {161, 138, 229, 206}, {230, 138, 294, 206}},
    {{82, 70, 163, 137},
     {1, 70, 81, 137},
     {164, 70, 237, 137},
     {238, 70, 313, 137},
     {314, 70, 385, 137},
     {386, 70, 457, 137},
     {376, 138, 457, 205},
     {295, 138, 375, 205},
     {458, 138, 531, 205}},
    {{1, 138, 91, 251}, {1, 252, 91, 365}},
    {{1, 2, 228, 160}, {229, 2, 486, 160}, {1, 161, 223, 319}},
    {{126, 207, 154, 243}, {155, 207, 181, 243}, {182, 207, 213, 243}, {92, 207, 125, 243}},
    {{1, 373, 182, 534},
     {183, 373, 364, 534},
     {365, 373, 546, 534},
     {214, 180, 426, 357},
     {1, 180, 213, 357},
     {214, 2, 426, 179},
     {1, 2, 213, 179},
     {1, 544, 152, 722},
     {153, 544, 331, 717},
     {332, 544, 527, 724},
     {1, 723, 183, 903}},
};

Surface* SheetForKind(int32_t kind) {
    switch (kind) {
        case KIND_SURA:
            return g_surfChara2;
        case KIND_BOSS:
            return g_surfBoss;
        default:
            return g_surfChara1;
    }
}

}  // namespace

Surface* GetEnemySprite(Rect* rc, int32_t slot) {
    const Enemy& e = g_enemies[slot];
    if (e.kind < 0 || e.kind > 5 || e.frame < 0 || e.frame >= SPRITE_FRAMES) return nullptr;
    const Rect& sprite = SPRITES[e.kind][e.frame];
    // Real rectangles end right of column 0, so right alone tells an empty entry. Kind 2 fills
    // frames 0 and 1; its frame 2 is zero-filled and ends here.
    if (sprite.right == 0) return nullptr;
    *rc = sprite;
    return SheetForKind(e.kind);
}

void DrawEnemies() {
    for (int32_t slot = 0; slot < ENEMY_COUNT; ++slot) {
        if (!g_enemies[slot].active) continue;
        Rect rc;
        Surface* sheet = GetEnemySprite(&rc, slot);
        if (!sheet) continue;  // a frame without a sprite is not drawn
        BlitClipped(g_surfWork, static_cast<int32_t>(g_enemies[slot].x),
                    static_cast<int32_t>(g_enemies[slot].y), sheet, &rc, 1);
    }
}
