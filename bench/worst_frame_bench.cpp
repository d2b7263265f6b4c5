// The game frame at its very worst, and the frames of a whole game, on the default game's
// own sheets, palette and blend tables (the generated working folder):
//   BM_GameFrameWorstCase  every pool full and every draw path of a playing frame on, each
//                          checked to draw what it holds before timing; each iteration
//                          starts from the same world, so the figure is one GameFrame
//                          (world step, picture, copy to the back buffer). "lookups" is the
//                          frame in full-screen plain table lookups timed beside it.
//   BM_FullScreenLookup    that reference alone: dst[i] = table[src[i]] over 640 x 480
//   BM_ReplayFrames        a played game frame by frame; the counters give the median,
//                          the 99th percentile and the slowest scene frame, and the
//                          median and slowest of the game scene's frames alone. The script is
//                          $ZEBUN_BENCH_REPLAY, else tests/replays/clear.txt when it
//                          exists, else a built-in player that flies, fires and switches
//                          weapons for three minutes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effects/pools.h"
#include "ending/ending.h"
#include "enemies/bossbar.h"
#include "enemies/data.h"
#include "enemies/enemy_types.h"
#include "enemies/shots.h"
#include "enemies/spawn.h"
#include "enemies/sprites.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "player/death.h"
#include "player/homers.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/trig.h"
#include "shell/replay_script.h"
#include "shell/shell.h"
#include "stage/hud.h"
#include "stage/timeline.h"
#include "title/title.h"
#include "world/random.h"
#include "world/world.h"

namespace {

// The time of day the game seeds its random numbers from; a replay script names its own.
int64_t s_timeOfDay = HEADLESS_START_TIME;

// Starts the systems in the working folder, as the program does.
bool StartSystems(benchmark::State& state) {
    if (chdir(ZEBUN_GAME_DIR) != 0) {
        state.SkipWithError("cannot enter the game folder");
        return false;
    }
    HeadlessReset();
    HeadlessSetTimeOfDay(s_timeOfDay);
    HeadlessSetTraceKept(false);
    const bool ok = BackendInit() == 1 && BackendCreateWindow("bench") == 1 && InitSystems() == 1;
    FillSceneTables();
    if (!ok) state.SkipWithError("cannot start the systems");
    return ok;
}

void StopSystems() {
    Shutdown();
    BackendShutdown();
    if (chdir(ZEBUN_SOURCE_DIR) != 0) std::perror("chdir");
}

// ---- The worst case.

uint32_t s_seed = 1;
int32_t Next(int32_t n) {
    s_seed = s_seed * 1103515245u + 12345u;
    return static_cast<int32_t>((s_seed >> 8) % static_cast<uint32_t>(n));
}
float NextF(int32_t n) { return static_cast<float>(Next(n)); }

// The first spawn record of a kind, so that the enemy follows a real motion script.
const SpawnRecord* RecordOfKind(int32_t kind, int32_t nth) {
    for (const SpawnRecord& r : g_spawnTable) {
        if (r.kind == kind && nth-- == 0) return &r;
    }
    for (const SpawnRecord& r : g_spawnTable) {
        if (r.kind == kind) return &r;
    }
    return nullptr;
}

void PlaceEnemy(int32_t slot, int32_t kind, int32_t nth, float x, float y) {
    const SpawnRecord* r = RecordOfKind(kind, nth);
    Enemy& e = g_enemies[slot];
    e = Enemy{};
    e.x = x;
    e.y = y;
    e.kind = static_cast<int8_t>(kind);
    e.variant = r != nullptr ? r->variant : 0;
    e.w = r != nullptr ? r->w : 64;
    e.h = r != nullptr ? r->h : 64;
    e.hp = 1000000;  // no shot of this frame ends it
    e.active = 1;
    e.frame = 0;
    StartEnemyScript(e.variant, e.kind, slot);
    g_enemyCursor[slot].step = 0;
}

Effect Moving(float x, float y, int32_t angle, int32_t speed, int8_t state) {
    return Effect{x, y, angle, speed, 0, state, 0, 0};
}

// Every pool full and every draw path of a playing frame on, written straight into the
// world variables; built again before each timed frame, so every frame starts alike.
void BuildWorstWorld() {
    s_seed = 1;
    g_randState = 1;
    g_gamePhase = PHASE_PLAYING;
    g_paused = 0;
    g_outcome = OUTCOME_NONE;
    g_sceneExit = EXIT_STAY;
    g_stageClock = 100000;  // past every spawn record and banner trigger
    g_popupsOn = 1;
    g_scrollX = 200;  // both map strips
    g_scrollRow = 0;
    g_score = 1234567;
    g_scoreShown = 1234000;
    g_comboGauge = 80;
    // The chain has just run out: its digits fade.
    g_comboCount = 0;
    g_comboShown = 0;
    g_comboTimer = 0;
    g_comboFlag = 1;
    std::memcpy(g_comboText, "123", 4);
    g_comboFadeStep = 3;
    g_comboFadeTicks = 0;
    g_bossBarState = BOSSBAR_WAVE_IN;
    g_bossBarWave = 150;
    g_stageBanner = 1;
    g_stageBannerX = 300.0f;
    g_stageBannerY = 0.0f;

    Player& p = g_player;
    p = Player{};
    // At the left edge, aimed up the screen: the longest beam the screen holds.
    p.x = 0;
    p.y = 250;
    p.w = 54;
    p.h = PLAYER_HEIGHT;
    p.alive = 1;
    p.life = 100;
    p.energy = 100;
    p.weapon = WEAPON_BEAM;
    p.pose = POSE_AIMING;  // the aimed body, turned
    p.aiming = 1;
    p.aim = -20;
    p.hitState = 4;  // dizzy after a hit, yet steering and aiming
    g_dizzyFrame = 1;
    g_dizzyTicks = 0;
    g_knockTicks = 0;
    for (uint8_t& h : g_hitFrom) h = 0;

    // The two bosses, then every other kind.
    PlaceEnemy(0, KIND_SURA, 0, 380, 20);
    PlaceEnemy(1, KIND_BOSS, 0, 420, 170);
    const int32_t kinds[] = {KIND_KOMORI, KIND_YAJIRO, KIND_ZEBUN, KIND_BALL};
    for (int32_t i = 2; i < ENEMY_COUNT; i++) {
        PlaceEnemy(i, kinds[i % 4], i / 4, NextF(560), NextF(245));
    }
    const int8_t shooters[] = {KIND_KOMORI, KIND_YAJIRO, KIND_ZEBUN, KIND_SURA, KIND_BOSS};
    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        EnemyShot& s = g_enemyShots[i];
        s = EnemyShot{};
        s.type = FIRE_AIMED;
        s.shooterKind = shooters[i % 5];
        s.x = NextF(620);
        s.y = NextF(380);
        s.w = 20;
        s.h = 20;
        s.angle = Next(360);  // every one turned, and moving
        s.speed = 2;
        s.life = 1000;
    }
    // The rapid shots in a lane below every enemy, so that none of them hits this frame.
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
        g_shots[i] = PlayerShot{40.0f + 140.0f * i, 374.0f, 46, 18, 1};
    }
    // Effects: each one moving, and none at the end of its animation this frame.
    for (int32_t i = 0; i < SPARK_COUNT; i++) {
        g_sparks[i] =
            Moving(NextF(620), NextF(380), Next(360), 1, static_cast<int8_t>(1 + Next(14)));
        g_sparkTicks[i] = 0;
    }
    for (int32_t i = 0; i < POPUP_COUNT; i++) {
        // States 2 .. 8 fade through the blend tables.
        g_popups[i] = Moving(NextF(600), NextF(380), 270, 1, static_cast<int8_t>(2 + Next(7)));
        g_popups[i].variant = static_cast<int8_t>(Next(4));
        g_popupTicks[i] = 0;
    }
    for (int32_t i = 0; i < GAUGE_CHIP_COUNT; i++) {
        g_gaugeChips[i] = Moving(static_cast<float>(40 + Next(200)),
                                 static_cast<float>(420 + Next(40)), Next(360), 1, 1);
        g_gaugeChips[i].width = 2 + Next(10);
        g_gaugeChips[i].bar = i & 1;
        g_gaugeChipTicks[i] = 0;
    }
    for (int32_t i = 0; i < BURST_COUNT; i++) {
        g_bursts[i] =
            Moving(NextF(600), NextF(360), Next(360), 2, static_cast<int8_t>(1 + Next(3)));
        g_burstTicks[i] = 0;
    }
    for (int32_t i = 0; i < DEBRIS_COUNT; i++) {
        g_debris[i] =
            Moving(NextF(560), NextF(340), Next(360), 3, static_cast<int8_t>(1 + Next(4)));
    }
    for (int32_t i = 0; i < BOSS_BLAST_COUNT; i++) {
        g_bossBlasts[i] =
            Moving(NextF(560), NextF(320), Next(360), 1, static_cast<int8_t>(1 + Next(6)));
        g_bossBlastTicks[i] = 0;
    }
    for (int32_t i = 0; i < SHOT_BLAST_COUNT; i++) {
        g_shotBlasts[i] =
            Moving(NextF(560), NextF(320), Next(360), 1, static_cast<int8_t>(1 + Next(6)));
        g_shotBlastTicks[i] = 0;
    }
    for (int32_t i = 0; i < DEATH_BURST_COUNT; i++) {
        g_deathBurst[i] =
            Moving(100.0f, 200.0f, Next(360), 4 + Next(5), static_cast<int8_t>(1 + Next(5)));
        g_deathBurstTicks[i] = 0;
    }
    // The beam at its widest; the frame lays its segments out from the player.
    for (BeamSegment& b : g_beam) b = PlayerShot{0.0f, 0.0f, 13, 13, 1};
    g_beamFrame = 4;
    g_beamTicks = 0;
    // Missiles homing, each with its six trail pieces on and a history that keeps them on.
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer& m = g_homers[i];
        m = Homer{};
        m.inUse = 1;
        m.state = HOMER_HOMING;
        m.speed = 13;
        m.age = 10;
        m.x = 200.0f + 20.0f * i;
        m.y = 100.0f + 10.0f * i;
        m.w = 16;
        m.h = 16;
        m.angle = 20 * i;
        for (int32_t e = 0; e < 2; e++) {
            m.hist.hx[e] = m.x - 10.0f * e;
            m.hist.hy[e] = m.y;
            m.hist.ha[e] = m.angle;
            m.hist.hon[e] = 3;
        }
        g_homerTicks[i] = 0;
        HomerTrail& t = g_homerTrail[i];
        for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
            t.ton[j] = 3;
            t.tx[j] = m.x - 12.0f * (j + 1);
            t.ty[j] = m.y;
            t.ta[j] = m.angle;
            for (int32_t e = 0; e < 2; e++) {
                t.thist[j].hx[e] = m.x - 12.0f * (j + 1) - 6.0f * e;
                t.thist[j].hy[e] = m.y;
                t.thist[j].ha[e] = m.angle;
                t.thist[j].hon[e] = 3;
            }
        }
    }
}

template <size_t N>
int32_t Live(const Effect (&pool)[N]) {
    int32_t n = 0;
    for (const Effect& e : pool) n += e.state != 0;
    return n;
}

// The live objects of every pool, missile trail pieces included. Not the beam: the frame
// itself sets it anew from the player, as long as the screen holds it.
int32_t CountLive() {
    int32_t n = 0;
    for (const Enemy& e : g_enemies) n += e.active != 0;
    for (const EnemyShot& s : g_enemyShots) n += s.type != 0;
    for (const PlayerShot& s : g_shots) n += s.active != 0;
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        n += g_homers[i].state != 0;
        for (uint8_t on : g_homerTrail[i].ton) n += on != 0;
    }
    return n + Live(g_sparks) + Live(g_popups) + Live(g_gaugeChips) + Live(g_bursts) +
           Live(g_debris) + Live(g_bossBlasts) + Live(g_shotBlasts) + Live(g_deathBurst);
}

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> out(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        std::memcpy(&out[static_cast<size_t>(y) * SCREEN_WIDTH],
                    g_surfWork->pixels + static_cast<size_t>(y) * g_surfWork->pitch, SCREEN_WIDTH);
    }
    return out;
}

int32_t Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

void FillWork(uint8_t v) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        std::memset(g_surfWork->pixels + static_cast<size_t>(y) * g_surfWork->pitch, v,
                    SCREEN_WIDTH);
    }
}

// The darkest and the brightest palette entries: whatever a draw blends or copies changes
// at least one of them.
void Backgrounds(uint8_t* dark, uint8_t* bright) {
    int32_t lo = 1 << 30, hi = -1;
    for (int32_t i = 0; i < 256; i++) {
        const PaletteEntry& e = g_palette->entries[i];
        const int32_t sum = e.red + e.green + e.blue;
        if (sum < lo) lo = sum, *dark = static_cast<uint8_t>(i);
        if (sum > hi) hi = sum, *bright = static_cast<uint8_t>(i);
    }
}

// Pixels one draw call changes on a plain screen, dark or bright, after the worst frame
// has stepped the world: what the frame itself drew with.
int32_t DrawnBy(void (*prepare)(), void (*draw)()) {
    uint8_t dark = 0, bright = 0;
    Backgrounds(&dark, &bright);
    std::vector<uint8_t> changed[2];
    const uint8_t fills[2] = {dark, bright};
    for (int32_t k = 0; k < 2; k++) {
        BuildWorstWorld();
        GameFrame();
        if (prepare != nullptr) prepare();
        FillWork(fills[k]);
        draw();
        changed[k] = Picture();
    }
    int32_t n = 0;
    for (size_t i = 0; i < changed[0].size(); i++)
        n += changed[0][i] != dark || changed[1][i] != bright;
    return n;
}

// Pixels of the whole frame that change when rc of sheet is made transparent: for the
// player's own sprites, whose draws the frame makes out of sight.
int32_t DrawnFrom(Surface* sheet, Rect rc) {
    BuildWorstWorld();
    GameFrame();
    const std::vector<uint8_t> with = Picture();
    uint8_t* pixels;
    int32_t pitch;
    if (LockSurface(sheet, &pixels, &pitch) != DISPLAY_OK) return 0;
    std::vector<uint8_t> saved;
    for (int32_t y = rc.top; y < rc.bottom; y++) {
        uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
        saved.insert(saved.end(), row + rc.left, row + rc.right);
        std::memset(row + rc.left, pixels[0], static_cast<size_t>(rc.right - rc.left));
    }
    UnlockSurface(sheet);
    BuildWorstWorld();
    GameFrame();
    const std::vector<uint8_t> without = Picture();
    if (LockSurface(sheet, &pixels, &pitch) != DISPLAY_OK) return 0;
    for (int32_t y = rc.top, k = 0; y < rc.bottom; y++, k += rc.right - rc.left) {
        std::memcpy(pixels + static_cast<size_t>(y) * pitch + rc.left, &saved[k],
                    static_cast<size_t>(rc.right - rc.left));
    }
    UnlockSurface(sheet);
    return Differ(with, without);
}

int32_t DrawnCombo() {
    BuildWorstWorld();
    GameFrame();
    FillWork(0);
    DrawCombo();
    const std::vector<uint8_t> fading = Picture();
    g_comboFlag = 0;
    FillWork(0);
    DrawCombo();
    return Differ(fading, Picture());
}

// Each draw path of the worst frame, with the pixels it changed; it must change at least
// one per object it holds.
struct DrawPath {
    const char* name;
    int32_t objects;
    int32_t (*drawn)();
};

const DrawPath kDrawPaths[] = {
    {"enemies", ENEMY_COUNT, [] { return DrawnBy(nullptr, DrawEnemies); }},
    {"enemy shots", ENEMY_SHOT_COUNT, [] { return DrawnBy(nullptr, DrawEnemyShots); }},
    {"missiles", HOMER_COUNT,
     [] {
         return DrawnBy(
             [] {
                 for (HomerTrail& t : g_homerTrail) {
                     for (uint8_t& on : t.ton) on = 0;
                 }
             },
             DrawHomers);
     }},
    {"missile trails", HOMER_COUNT* HOMER_TRAIL_PIECES,
     [] {
         return DrawnBy(
             [] {
                 for (Homer& m : g_homers) m.state = HOMER_GONE;
             },
             DrawHomers);
     }},
    {"sparks", SPARK_COUNT, [] { return DrawnBy(nullptr, DrawSparks); }},
    {"popups", POPUP_COUNT, [] { return DrawnBy(nullptr, DrawPopups); }},
    {"gauge chips", GAUGE_CHIP_COUNT, [] { return DrawnBy(nullptr, DrawGaugeChips); }},
    {"bursts", BURST_COUNT, [] { return DrawnBy(nullptr, DrawBursts); }},
    {"debris", DEBRIS_COUNT, [] { return DrawnBy(nullptr, DrawDebris); }},
    {"boss blasts", BOSS_BLAST_COUNT, [] { return DrawnBy(nullptr, DrawBossBlasts); }},
    {"shot blasts", SHOT_BLAST_COUNT, [] { return DrawnBy(nullptr, DrawShotBlasts); }},
    {"death burst", DEATH_BURST_COUNT, [] { return DrawnBy(nullptr, DrawDeathBurst); }},
    {"dizzy stars", 1, [] { return DrawnBy(nullptr, DrawDizzy); }},
    {"banner", 1, [] { return DrawnBy(nullptr, DrawStageBanner); }},
    {"boss bar wave", 1,
     [] {
         return DrawnBy(
             [] {
                 if (g_bossBarState != BOSSBAR_WAVE_IN) g_bossBarState = BOSSBAR_NONE;
             },
             DrawBossBar);
     }},
    {"combo fade", 1, DrawnCombo},
    {"rapid shots", PLAYER_SHOT_COUNT,
     [] {
         return DrawnFrom(g_surfChara1, {474, 2, 520, 20});
     }},
    {"aimed body", 1,
     [] {
         return DrawnFrom(g_surfChara1, {355, 11, 418, 69});
     }},
    {"beam", 1,
     [] {
         BuildWorstWorld();
         GameFrame();
         const std::vector<uint8_t> with = Picture();
         BuildWorstWorld();
         g_beamFrame = 5;  // past its last picture: its segments stay on and draw nothing
         GameFrame();
         return Differ(with, Picture());
     }},
};

// The name of a draw path that drew less than its objects, or null.
const char* UndrawnPath() {
    for (const DrawPath& path : kDrawPaths) {
        if (path.drawn() < path.objects) return path.name;
    }
    return nullptr;
}

// The reference: one plain table lookup over the whole screen, dst[i] = table[src[i]].
struct Lookup {
    std::vector<uint8_t> src, dst;
    uint8_t table[256];
    Lookup() : src(SCREEN_WIDTH * SCREEN_HEIGHT), dst(SCREEN_WIDTH * SCREEN_HEIGHT) {
        for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 7 + i / 640);
        for (int32_t i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(255 - i);
    }
    void Run() {
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        for (size_t i = 0; i < src.size(); i++) d[i] = table[s[i]];
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename F>
double Microseconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// One GameFrame (world step, picture, copy to the back buffer) of the worst world, and
// beside each frame one full-screen plain lookup: "lookups" is the median frame in medians
// of that lookup, so a busy machine slows both alike.
void BM_GameFrameWorstCase(benchmark::State& state) {
    if (!StartSystems(state)) return;
    FillTrigTables();  // as the title fills them before the first game
    g_scene = SCENE_GAME;
    if (GameInit() != 1) {
        // Without the enemy data the sheets and tables are loaded all the same; every
        // enemy then holds still on a one-record script.
        if (g_surfWork == nullptr || g_surfBoss == nullptr) {
            state.SkipWithError("the game scene did not start");
            StopSystems();
            return;
        }
        for (int32_t i = 0; i < MOTION_FILE_COUNT; i++) {
            g_motionTables[i][0] = MotionRecord{0.0f, 0.0f, 100000, 0, 0, 0, {}};
        }
        state.SetLabel("no enemy data: enemies hold still");
    }
    uint8_t keys[256] = {};
    keys[DIK_Z] = 0x80;  // the beam held on
    HeadlessSetKeys(keys);
    if (const char* undrawn = UndrawnPath()) {
        state.SkipWithError((std::string("the worst frame draws no ") + undrawn).c_str());
        StopSystems();
        return;
    }
    BuildWorstWorld();
    const int32_t built = CountLive();
    GameFrame();
    const int32_t after = CountLive();
    int32_t beam = 0;
    for (const BeamSegment& b : g_beam) beam += b.active != 0;
    if (after != built) {
        state.SkipWithError(("the frame itself ended objects: " + std::to_string(built) + " then " +
                             std::to_string(after))
                                .c_str());
        StopSystems();
        return;
    }
    static Lookup lookup;
    std::vector<double> frames, lookups;
    for (auto _ : state) {
        BuildWorstWorld();
        const double us = Microseconds([] { benchmark::DoNotOptimize(GameFrame()); });
        benchmark::ClobberMemory();
        lookups.push_back(Microseconds([] { lookup.Run(); }));
        frames.push_back(us);
        state.SetIterationTime(us * 1e-6);
    }
    const double lookupUs = Median(lookups);
    state.counters["objects"] = built;
    state.counters["beam"] = beam;
    state.counters["lookup_us"] = lookupUs;
    state.counters["lookups"] = lookupUs > 0 ? Median(frames) / lookupUs : 0.0;
    StopSystems();
}
BENCHMARK(BM_GameFrameWorstCase)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The worst frame's pools one by one, each drawn on the world the frame has stepped: each
// counter is that pool's median draw in full-screen plain lookups timed beside it.
void BM_WorstFramePools(benchmark::State& state) {
    if (!StartSystems(state)) return;
    FillTrigTables();
    g_scene = SCENE_GAME;
    if (GameInit() != 1 && (g_surfWork == nullptr || g_surfBoss == nullptr)) {
        state.SkipWithError("the game scene did not start");
        StopSystems();
        return;
    }
    struct Pool {
        const char* name;
        void (*draw)();
        std::vector<double> us;
    };
    Pool pools[] = {{"enemies", DrawEnemies, {}},        {"enemy_shots", DrawEnemyShots, {}},
                    {"missiles", DrawHomers, {}},        {"sparks", DrawSparks, {}},
                    {"popups", DrawPopups, {}},          {"gauge_chips", DrawGaugeChips, {}},
                    {"bursts", DrawBursts, {}},          {"debris", DrawDebris, {}},
                    {"boss_blasts", DrawBossBlasts, {}}, {"shot_blasts", DrawShotBlasts, {}},
                    {"death_burst", DrawDeathBurst, {}}};
    BuildWorstWorld();
    GameFrame();
    static Lookup lookup;
    std::vector<double> lookups;
    for (auto _ : state) {
        double total = 0;
        for (Pool& p : pools) {
            const double us = Microseconds(p.draw);
            benchmark::ClobberMemory();
            p.us.push_back(us);
            total += us;
        }
        lookups.push_back(Microseconds([] { lookup.Run(); }));
        state.SetIterationTime(total * 1e-6);
    }
    const double lookupUs = Median(lookups);
    state.counters["lookup_us"] = lookupUs;
    for (const Pool& p : pools) {
        state.counters[p.name] = lookupUs > 0 ? Median(p.us) / lookupUs : 0.0;
    }
    StopSystems();
}
BENCHMARK(BM_WorstFramePools)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The reference alone.
void BM_FullScreenLookup(benchmark::State& state) {
    static Lookup lookup;
    for (auto _ : state) lookup.Run();
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_FullScreenLookup)->Unit(benchmark::kMicrosecond);

// ---- A whole game, frame by frame.

// Three minutes from the title: start, then fly up and down with the fire held, switching
// weapons now and then and letting go so that the beam and the missiles both come out.
std::string BuiltInScript() {
    std::ostringstream s;
    s << "40\n1 RETURN\n200\n";
    for (int32_t i = 0; i < 45; i++) {
        s << "60 Z UP RIGHT\n60 Z DOWN\n40 Z LEFT\n";
        if (i % 3 == 0) s << "1 C\n20\n";
        if (i % 4 == 1) s << "30 Z\n10\n";
    }
    return s.str();
}

bool ReadScript(std::string* text, std::string* name) {
    const char* env = std::getenv("ZEBUN_BENCH_REPLAY");
    const std::string path =
        env != nullptr && env[0] != '\0' ? env : ZEBUN_SOURCE_DIR "/tests/replays/clear.txt";
    std::ifstream in(path);
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        *text = all.str();
        *name = path;
        return true;
    }
    if (env != nullptr && env[0] != '\0') return false;
    *text = BuiltInScript();
    *name = "built-in";
    return true;
}

std::vector<double> s_frameTimes;
std::vector<double> s_gameFrameTimes;
int32_t (*s_innerFrame[3])() = {};
int64_t s_sceneFrames[3];

template <int Scene>
int32_t TimedFrame() {
    s_sceneFrames[Scene]++;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = s_innerFrame[Scene]();
    const auto t1 = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    s_frameTimes.push_back(us);
    if (Scene == SCENE_GAME) s_gameFrameTimes.push_back(us);
    return r;
}

void BM_ReplayFrames(benchmark::State& state) {
    std::string text, name, error;
    ReplayScript script;
    if (!ReadScript(&text, &name) || ParseReplayScript(text, &script, &error) != 1) {
        state.SkipWithError(("cannot read the replay script " + name + " " + error).c_str());
        return;
    }
    // "replay with --time N" in the script's comments: the seed it was recorded with.
    const size_t at = text.find("--time ");
    s_timeOfDay = at != std::string::npos ? std::atoll(text.c_str() + at + 7) : HEADLESS_START_TIME;
    std::vector<double> all, game;
    for (auto _ : state) {
        state.PauseTiming();
        if (!StartSystems(state)) return;
        s_frameTimes.clear();
        for (int64_t& n : s_sceneFrames) n = 0;
        s_frameTimes.reserve(script.TotalFrames() + 16);
        s_gameFrameTimes.clear();
        s_gameFrameTimes.reserve(script.TotalFrames() + 16);
        for (int32_t i = 0; i < 3; i++) s_innerFrame[i] = g_sceneFrame[i];
        g_sceneFrame[0] = TimedFrame<0>;
        g_sceneFrame[1] = TimedFrame<1>;
        g_sceneFrame[2] = TimedFrame<2>;
        g_scene = SCENE_TITLE;
        g_lastFrameTime = 0;
        state.ResumeTiming();
        if (TitleInit() == 1) {
            const uint64_t total = script.TotalFrames();
            for (uint64_t f = 0; f < total; f++) {
                ReplayFrame rf;
                ReplayFrameAt(script, f, &rf);
                HeadlessSetKeys(rf.keys);
                HeadlessAdvanceTicks(FRAME_INTERVAL_MS);
                if (RunFrame() == 0) break;
            }
        }
        state.PauseTiming();
        all.insert(all.end(), s_frameTimes.begin(), s_frameTimes.end());
        game.insert(game.end(), s_gameFrameTimes.begin(), s_gameFrameTimes.end());
        StopSystems();
        state.ResumeTiming();
    }
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    state.counters["frames"] = static_cast<double>(all.size()) / state.iterations();
    state.counters["median_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    if (!game.empty()) {
        std::sort(game.begin(), game.end());
        state.counters["game_median_us"] = game[game.size() / 2];
        state.counters["game_max_us"] = game.back();
    }
    // How far the script got: frames of the game and of the ending (a clear reaches it).
    state.counters["game_frames"] = static_cast<double>(s_sceneFrames[SCENE_GAME]);
    state.counters["ending_frames"] = static_cast<double>(s_sceneFrames[SCENE_ENDING]);
    state.SetLabel(name);
}
BENCHMARK(BM_ReplayFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
