// The game frame at its very worst, and the frames of a whole game, on the default game's
// own sheets, palette and blend tables (the generated working folder):
//   BM_GameFrameWorstCase  every pool full, both bosses, the HUD and the boss bar; each
//                          iteration starts from the same world, so the figure is one
//                          GameFrame (world step, picture, copy to the back buffer)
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

#include "shell/replay_script.h"
#include "effects/pools.h"
#include "ending/ending.h"
#include "enemies/bossbar.h"
#include "enemies/data.h"
#include "enemies/enemy_types.h"
#include "enemies/spawn.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "shell/shell.h"
#include "title/title.h"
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

// Every pool full, written straight into the world variables.
void BuildWorstWorld() {
    s_seed = 1;
    g_gamePhase = 1;
    g_paused = 0;
    g_outcome = 0;
    g_sceneExit = 0;
    g_stageClock = 100000;  // past every spawn record
    g_popupsOn = 1;
    g_scrollX = 200;  // both map strips
    g_scrollRow = 0;
    g_score = 1234567;
    g_scoreShown = 1234000;
    g_comboGauge = 80;
    g_comboCount = 30;
    g_comboTimer = 50;
    g_bossBarState = BOSSBAR_SHOWN;

    Player& p = g_player;
    p.x = 60;
    p.y = 180;
    p.alive = 1;
    p.life = 100;
    p.energy = 100;
    p.weapon = 1;
    p.pose = 5;
    p.aiming = 1;
    p.aim = -20;

    // The two bosses, then every other kind.
    PlaceEnemy(0, KIND_SURA, 0, 380, 60);
    PlaceEnemy(1, KIND_BOSS, 0, 420, 200);
    const int32_t kinds[] = {KIND_KOMORI, KIND_YAJIRO, KIND_ZEBUN, KIND_BALL};
    for (int32_t i = 2; i < ENEMY_COUNT; i++) {
        PlaceEnemy(i, kinds[i % 4], i / 4, static_cast<float>(Next(560)),
                   static_cast<float>(Next(330)));
    }
    const int8_t shooters[] = {KIND_KOMORI, KIND_YAJIRO, KIND_ZEBUN, KIND_SURA, KIND_BOSS};
    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        EnemyShot& s = g_enemyShots[i];
        s = EnemyShot{};
        s.type = FIRE_AIMED;
        s.shooterKind = shooters[i % 5];
        s.x = static_cast<float>(Next(620));
        s.y = static_cast<float>(Next(380));
        s.w = 20;
        s.h = 20;
        s.angle = Next(360);  // every one rotated
        s.speed = 1;
        s.life = 1000;
    }
    for (int32_t i = 0; i < SPARK_COUNT; i++) {
        g_sparks[i] = Effect{static_cast<float>(Next(620)),
                             static_cast<float>(Next(380)),
                             Next(360),
                             1,
                             0,
                             static_cast<int8_t>(1 + Next(14)),
                             0,
                             0};
        g_sparkTicks[i] = 0;
    }
    for (int32_t i = 0; i < POPUP_COUNT; i++) {
        g_popups[i] =
            Effect{static_cast<float>(Next(600)), static_cast<float>(Next(380)),    270, 1,
                   static_cast<int8_t>(Next(4)),  static_cast<int8_t>(1 + Next(8)), 0,   0};
        g_popupTicks[i] = 0;
    }
    for (int32_t i = 0; i < GAUGE_CHIP_COUNT; i++) {
        g_gaugeChips[i] = Effect{static_cast<float>(40 + Next(200)),
                                 static_cast<float>(420 + Next(40)),
                                 Next(360),
                                 1,
                                 0,
                                 1,
                                 2 + Next(10),
                                 i & 1};
        g_gaugeChipTicks[i] = 0;
    }
    for (int32_t i = 0; i < BEAM_SEGMENT_COUNT; i++) {
        g_beam[i] = PlayerShot{static_cast<float>(100 + (i * 3) % 520),
                               static_cast<float>(190 + (i % 7) * 2), 13, 13, 1};
    }
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer& m = g_homers[i];
        m = Homer{};
        m.inUse = 1;
        m.state = 3;
        m.speed = 0;
        m.age = 10;
        m.x = 200.0f + 20.0f * i;
        m.y = 100.0f + 10.0f * i;
        m.w = 16;
        m.h = 16;
        m.angle = 20 * i;
        for (int32_t j = 0; j < HOMER_TRAIL_PIECES; j++) {
            g_homerTrail[i].ton[j] = 3;
            g_homerTrail[i].tx[j] = m.x - 10.0f * j;
            g_homerTrail[i].ty[j] = m.y;
            g_homerTrail[i].ta[j] = m.angle;
        }
    }
}

// The world as built, put back before every timed frame.
struct Snapshot {
    Player player;
    Enemy enemies[ENEMY_COUNT];
    EnemyCursor cursors[ENEMY_COUNT];
    EnemyShot shots[ENEMY_SHOT_COUNT];
    Effect sparks[SPARK_COUNT];
    int32_t sparkTicks[SPARK_COUNT];
    Effect popups[POPUP_COUNT];
    uint8_t popupTicks[POPUP_COUNT];
    Effect chips[GAUGE_CHIP_COUNT];
    uint8_t chipTicks[GAUGE_CHIP_COUNT];
    BeamSegment beam[BEAM_SEGMENT_COUNT];
    Homer homers[HOMER_COUNT];
    HomerTrail trails[HOMER_COUNT];
    int32_t stageClock, score, scoreShown, comboGauge, comboCount, comboTimer;
};

template <typename T, size_t N>
void Copy(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof(to));
}

void Save(Snapshot* s) {
    s->player = g_player;
    Copy(s->enemies, g_enemies);
    Copy(s->cursors, g_enemyCursor);
    Copy(s->shots, g_enemyShots);
    Copy(s->sparks, g_sparks);
    Copy(s->sparkTicks, g_sparkTicks);
    Copy(s->popups, g_popups);
    Copy(s->popupTicks, g_popupTicks);
    Copy(s->chips, g_gaugeChips);
    Copy(s->chipTicks, g_gaugeChipTicks);
    Copy(s->beam, g_beam);
    Copy(s->homers, g_homers);
    Copy(s->trails, g_homerTrail);
    s->stageClock = g_stageClock;
    s->score = g_score;
    s->scoreShown = g_scoreShown;
    s->comboGauge = g_comboGauge;
    s->comboCount = g_comboCount;
    s->comboTimer = g_comboTimer;
}

void Load(const Snapshot& s) {
    g_player = s.player;
    Copy(g_enemies, s.enemies);
    Copy(g_enemyCursor, s.cursors);
    Copy(g_enemyShots, s.shots);
    Copy(g_sparks, s.sparks);
    Copy(g_sparkTicks, s.sparkTicks);
    Copy(g_popups, s.popups);
    Copy(g_popupTicks, s.popupTicks);
    Copy(g_gaugeChips, s.chips);
    Copy(g_gaugeChipTicks, s.chipTicks);
    Copy(g_beam, s.beam);
    Copy(g_homers, s.homers);
    Copy(g_homerTrail, s.trails);
    g_stageClock = s.stageClock;
    g_score = s.score;
    g_scoreShown = s.scoreShown;
    g_comboGauge = s.comboGauge;
    g_comboCount = s.comboCount;
    g_comboTimer = s.comboTimer;
    g_gamePhase = 1;
    g_paused = 0;
    g_outcome = 0;
    g_sceneExit = 0;
    g_bossBarState = BOSSBAR_SHOWN;
}

int32_t CountActive() {
    int32_t n = 0;
    for (const Enemy& e : g_enemies) n += e.active != 0;
    for (const EnemyShot& s : g_enemyShots) n += s.type != 0;
    for (const Effect& e : g_sparks) n += e.state != 0;
    for (const Effect& e : g_popups) n += e.state != 0;
    for (const Effect& e : g_gaugeChips) n += e.state != 0;
    for (const BeamSegment& b : g_beam) n += b.active != 0;
    for (const Homer& m : g_homers) n += m.state != 0;
    return n;
}

void BM_GameFrameWorstCase(benchmark::State& state) {
    if (!StartSystems(state)) return;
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
    BuildWorstWorld();
    static Snapshot snapshot;
    Save(&snapshot);
    const int32_t built = CountActive();
    int32_t drawnAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Load(snapshot);
        state.ResumeTiming();
        benchmark::DoNotOptimize(GameFrame());
        benchmark::ClobberMemory();
    }
    drawnAfter = CountActive();
    // Objects in the pools before and after one frame: the frame ends none of them early.
    state.counters["objects"] = built;
    state.counters["after"] = drawnAfter;
    StopSystems();
}
BENCHMARK(BM_GameFrameWorstCase)->Unit(benchmark::kMicrosecond);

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
