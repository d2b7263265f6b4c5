// One game frame with the player's side at its busiest: the whole beam on, fourteen
// missiles with their trails, four shots. Blank sheets, so the time is the game's own
// work and the software blits, not the loading.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/pools.h"
#include "game/game.h"
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "player/homers.h"
#include "render/trig.h"
#include "world/world.h"

namespace {

// Builds the globals the frame works on. The device comes first because the palette and the sheets
// are created from it, and the primary surface must exist before the palette is attached to it.
void SetUpScene() {
    HeadlessReset();
    CreateDisplayObject(&g_dd);
    InitDisplay(g_dd, &g_surfPrimary, &g_surfBack);
    PaletteEntry entries[256];
    for (int32_t i = 0; i < 256; i++) {
        // The casts keep the low byte, so entry 100 is 100, 44, 188 (300 - 256 and 700 - 512).
        entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                      static_cast<uint8_t>(i * 7), 0};
        g_gamePal[i] = entries[i];
    }
    g_palette = CreatePalette(g_dd, entries);
    AttachPalette(g_surfPrimary, g_palette);
    Surface** sheets[] = {&g_surfObj,  &g_surfObj2, &g_surfChara1, &g_surfChara2,
                          &g_surfBoss, &g_surfBg,   &g_surfBlack,  &g_surfWork};
    for (Surface** s : sheets) {
        *s = CreateSurface(g_dd, 640, 800);
        // Clears whole lines by pitch, padding included. Index 17 differs from the key 0 set next,
        // so no sheet pixel matches its key.
        std::memset((*s)->pixels, 17, static_cast<size_t>((*s)->pitch) * (*s)->height);
        SetColorKey(*s, 0);
    }
    // Fills all 256 x 256 entries; index 0x1234 gives 0x12, 0x34 and 0x23 in the three tables.
    for (int32_t i = 0; i < 65536; i++) {
        g_alphaAdd[i] = static_cast<uint8_t>(i >> 8);
        g_alpha25[i] = static_cast<uint8_t>(i);
        g_alpha50[i] = static_cast<uint8_t>(i >> 4);
    }
    FillTrigTables();
    SetGameStartValues();
    ResetEffectPools();
    g_gamePhase = PHASE_PLAYING;
    g_stageClock = 300;
}

void BM_GameFrameBusiest(benchmark::State& state) {
    SetUpScene();
    uint8_t keys[256] = {};
    keys[DIK_Z] = 0x80;
    HeadlessSetKeys(keys);
    for (auto _ : state) {
        // The scene is rebuilt with the clock stopped, so each timed frame starts from these same
        // values whatever the previous one changed.
        state.PauseTiming();
        g_player.x = 100;
        g_player.y = 200;
        g_player.weapon = WEAPON_BEAM;
        g_player.pose = POSE_AIMING;
        g_player.aiming = 1;
        g_player.energy = 100;
        g_player.aim = -20;
        for (int32_t i = 0; i < HOMER_COUNT; i++) {
            Homer& m = g_homers[i];
            m.inUse = 1;
            m.state = HOMER_HOMING;
            m.speed = 0;
            m.age = 10;
            // Spreads the missiles out: i = 13 stands at 460, 230 with angle 260.
            m.x = 200.0f + 20.0f * i;
            m.y = 100.0f + 10.0f * i;
            m.angle = 20 * i;
            for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
                g_homerTrail[i].ton[j] = 3;
                // Trail pieces lie 10 pixels apart, leftwards from the missile.
                g_homerTrail[i].tx[j] = m.x - 10.0f * j;
                g_homerTrail[i].ty[j] = m.y;
            }
        }
        for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
            g_shots[i].active = 1;
            g_shots[i].x = 150.0f + 100.0f * i;
            g_shots[i].y = 300.0f;
        }
        g_stageClock = 300;
        state.ResumeTiming();
        // Keeps the compiler from discarding the frame's result.
        benchmark::DoNotOptimize(GameFrame());
    }
}
BENCHMARK(BM_GameFrameBusiest)->Unit(benchmark::kMicrosecond);

}  // namespace
