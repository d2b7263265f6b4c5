// zebun-bot: plays the game headless, run exactly as zebun-replay runs it (same start-up, same
// clock, same seed from --time), choosing its keys every frame from the world state, and
// writes the keys it held as a replay script. The game is not touched: the bot only reads.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enemies/enemy_types.h"
#include "enemies/spawn.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/trace.h"
#include "render/trig.h"
#include "shell/shell.h"
#include "title/scores.h"
#include "world/world.h"

static const char USAGE[] =
    "usage: zebun-bot --out FILE [--workdir DIR] [--time T] [--trace FILE] [--max-frames N]\n"
    "                 [--lose]\n";

// The keys the bot may hold, with their script names.
struct BotKey {
    uint8_t dik;
    const char* name;
};
static const BotKey BOT_KEYS[] = {{DIK_RETURN, "RETURN"}, {DIK_UP, "UP"},       {DIK_DOWN, "DOWN"},
                                  {DIK_LEFT, "LEFT"},     {DIK_RIGHT, "RIGHT"}, {DIK_Z, "Z"}};
constexpr int32_t KEY_RETURN = 1 << 0;
constexpr int32_t KEY_UP = 1 << 1;
constexpr int32_t KEY_DOWN = 1 << 2;
constexpr int32_t KEY_LEFT = 1 << 3;
constexpr int32_t KEY_RIGHT = 1 << 4;
constexpr int32_t KEY_Z = 1 << 5;

static std::vector<int32_t> s_played;  // the keys of every frame, from frame 0
static uint64_t s_maxFrames = 60000;
static bool s_lose = false;  // walk into the enemies instead of away: a lost game

// Progress through the scenes.
static int32_t s_lastScene = SCENE_TITLE;
static int32_t s_sceneFrames = 0;  // frames since the current scene began
static bool s_gameSeen = false;
static bool s_endingSeen = false;
static int32_t s_hits = 0;
static int32_t s_lastLife = 100;
static int32_t s_invulnerable = 0;  // frames of recovery still ahead, as far as the bot knows
static int32_t s_finalScore = 0;
static uint64_t s_endingFrame = 0;  // the frame that switched to the ending

// Enemy positions of the previous frame, for their velocities.
static float s_prevX[ENEMY_COUNT];
static float s_prevY[ENEMY_COUNT];
static bool s_prevActive[ENEMY_COUNT];

struct Threat {
    float x, y, vx, vy;
    int32_t w, h;
};
static Threat s_threats[ENEMY_COUNT + ENEMY_SHOT_COUNT];
static int32_t s_threatCount = 0;

constexpr int32_t PLAN_FIRST = 3;    // frames of the first move of a plan
constexpr int32_t PLAN_LENGTH = 22;  // frames looked ahead
constexpr int32_t PLAYER_H = 67;
constexpr int32_t SAFETY = 3;  // pixels kept clear around the probes

static int32_t PoseWidth(int32_t dx) { return dx > 0 ? 59 : dx < 0 ? 56 : 54; }

static void GatherThreats() {
    s_threatCount = 0;
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = g_enemies[i];
        if (!e.active) {
            s_prevActive[i] = false;
            continue;
        }
        HitBoxPair pair = {};
        GetEnemyHitBox(&pair, &e);
        Threat& t = s_threats[s_threatCount++];
        t.x = static_cast<float>(pair.bLeft);
        t.y = static_cast<float>(pair.bTop);
        t.w = pair.bWidth;
        t.h = pair.bHeight;
        t.vx = s_prevActive[i] ? e.x - s_prevX[i] : 0.0f;
        t.vy = s_prevActive[i] ? e.y - s_prevY[i] : 0.0f;
        // A jump (a new enemy in the slot, a script warp) is no velocity.
        if (std::fabs(t.vx) > 20.0f || std::fabs(t.vy) > 20.0f) t.vx = t.vy = 0.0f;
        s_prevX[i] = e.x;
        s_prevY[i] = e.y;
        s_prevActive[i] = true;
    }
    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        const EnemyShot& s = g_enemyShots[i];
        if (s.type == 0) continue;
        Threat& t = s_threats[s_threatCount++];
        t.x = s.x;
        t.y = s.y;
        t.w = s.w;
        t.h = s.h;
        const int32_t a = ((s.angle % 360) + 360) % 360;
        t.vx = static_cast<float>(s.speed) * g_cosTable[a];
        t.vy = static_cast<float>(s.speed) * g_sinTable[a];
    }
}

// Whether the probes around (cx, cy) touch a threat t frames from now.
static bool Touches(int32_t cx, int32_t cy, int32_t t) {
    const float left = static_cast<float>(cx - 8 - SAFETY);
    const float top = static_cast<float>(cy - 8 - SAFETY);
    const float right = static_cast<float>(cx + 10 + SAFETY);
    const float bottom = static_cast<float>(cy + 10 + SAFETY);
    const float ft = static_cast<float>(t);
    for (int32_t i = 0; i < s_threatCount; i++) {
        const Threat& th = s_threats[i];
        const float x = th.x + th.vx * ft;
        const float y = th.y + th.vy * ft;
        if (x < right && left < x + static_cast<float>(th.w) && y < bottom &&
            top < y + static_cast<float>(th.h)) {
            return true;
        }
    }
    return false;
}

// The enemy to shoot at and where the player wants to stand for it.
static void ChooseGoal(int32_t* goalX, int32_t* goalY) {
    int32_t best = -1;
    float bestKey = 1e9f;
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = g_enemies[i];
        if (!e.active || e.hp <= 0) continue;
        if (e.x > 640.0f || e.x + static_cast<float>(e.w) < 0.0f) continue;
        if (e.y + static_cast<float>(e.h) < 0.0f || e.y > 400.0f) continue;
        const bool boss = e.kind == KIND_SURA || e.kind == KIND_BOSS;
        // Bosses first, then the enemy nearest to the player's side of the screen.
        float key = e.x;
        if (boss) key -= 10000.0f;
        if (e.x + static_cast<float>(e.w) < static_cast<float>(g_player.x) + 20.0f) key += 5000.0f;
        if (key < bestKey) {
            bestKey = key;
            best = i;
        }
    }
    *goalX = 100;
    *goalY = 170;
    if (best < 0) return;
    const Enemy& e = g_enemies[best];
    // The shot flies at y + 24 .. y + 42: put its middle on the enemy's middle.
    *goalY = static_cast<int32_t>(e.y) + e.h / 2 - 33;
    int32_t x = static_cast<int32_t>(e.x) - 260;
    if (x > 140) x = 140;
    *goalX = x;
}

static int32_t ClampX(int32_t x, int32_t w) {
    if (x < 0) x = 0;
    if (x + w > 640) x = 640 - w;
    return x;
}
static int32_t ClampY(int32_t y) {
    if (y < 0) y = 0;
    if (y + PLAYER_H > 400) y = 400 - PLAYER_H;
    return y;
}

// Tries every two-step plan of moves and returns the first move of the best.
static int32_t PlayFrame() {
    GatherThreats();
    int32_t goalX = 0;
    int32_t goalY = 0;
    ChooseGoal(&goalX, &goalY);
    if (s_lose) {
        // The nearest threat, centre on centre.
        float bestDistance = 1e18f;
        for (int32_t i = 0; i < s_threatCount; i++) {
            const Threat& t = s_threats[i];
            const float cx = t.x + static_cast<float>(t.w) / 2.0f;
            const float cy = t.y + static_cast<float>(t.h) / 2.0f;
            const float dx = cx - static_cast<float>(g_player.x + 27);
            const float dy = cy - static_cast<float>(g_player.y + 33);
            if (cx < 0.0f || cx > 640.0f || cy < 0.0f || cy > 400.0f) continue;
            if (dx * dx + dy * dy < bestDistance) {
                bestDistance = dx * dx + dy * dy;
                goalX = static_cast<int32_t>(cx) - 27;
                goalY = static_cast<int32_t>(cy) - 33;
            }
        }
    }
    const bool canMove = g_player.hitState == 0 || g_player.hitState == 4;
    double bestScore = -1e18;
    int32_t bestDx = 0;
    int32_t bestDy = 0;
    for (int32_t first = 0; first < 9; first++) {
        const int32_t dx1 = first % 3 - 1;
        const int32_t dy1 = first / 3 - 1;
        for (int32_t second = 0; second < 9; second++) {
            const int32_t dx2 = second % 3 - 1;
            const int32_t dy2 = second / 3 - 1;
            int32_t x = g_player.x;
            int32_t y = g_player.y;
            int32_t firstHit = PLAN_LENGTH + 1;
            int32_t near = 0;
            for (int32_t t = 1; t <= PLAN_LENGTH; t++) {
                const int32_t dx = t <= PLAN_FIRST ? dx1 : dx2;
                const int32_t dy = t <= PLAN_FIRST ? dy1 : dy2;
                const int32_t w = PoseWidth(dx);
                if (canMove) {
                    x = ClampX(x + 4 * dx, w);
                    y = ClampY(y + 4 * dy);
                }
                if (t < s_invulnerable - 2) continue;
                const int32_t cx = x + (w >> 1);
                const int32_t cy = y + (PLAYER_H >> 1);
                if (Touches(cx, cy, t)) {
                    firstHit = t;
                    break;
                }
                // Room to spare: the same test with the probes moved a little.
                if (t <= 8 && (Touches(cx + 10, cy, t) || Touches(cx - 10, cy, t) ||
                               Touches(cx, cy + 10, t) || Touches(cx, cy - 10, t))) {
                    near++;
                }
            }
            double score = 0.0;
            if (firstHit <= PLAN_LENGTH && !s_lose) {
                score -= 100000.0 * (PLAN_LENGTH + 1 - firstHit);
            }
            if (!s_lose) score -= 40.0 * near;
            score -= std::abs(x - goalX) + 2.0 * std::abs(y - goalY);
            // Calm hands: no change of direction without a reason.
            if (dx1 != dx2 || dy1 != dy2) score -= 1.0;
            if (score > bestScore) {
                bestScore = score;
                bestDx = dx1;
                bestDy = dy1;
            }
        }
    }
    int32_t keys = 0;
    if (bestDx < 0) keys |= KEY_LEFT;
    if (bestDx > 0) keys |= KEY_RIGHT;
    if (bestDy < 0) keys |= KEY_UP;
    if (bestDy > 0) keys |= KEY_DOWN;
    return keys;
}

static int32_t ChooseKeys(uint64_t frame) {
    if (g_scene != s_lastScene) {
        s_lastScene = g_scene;
        s_sceneFrames = 0;
        if (g_scene == SCENE_GAME) s_gameSeen = true;
        if (g_scene == SCENE_ENDING) {
            s_endingSeen = true;
            s_endingFrame = frame;
        }
    }
    s_sceneFrames++;
    switch (g_scene) {
        case SCENE_TITLE:
            if (!s_gameSeen) {
                // The title is active once its fade-in is over: start is the first item.
                return s_sceneFrames >= 40 && s_sceneFrames < 42 ? KEY_RETURN : 0;
            }
            // Back from the ending: UP wraps the cursor to quit, then confirm.
            if (s_sceneFrames >= 60 && s_sceneFrames < 62) return KEY_UP;
            if (s_sceneFrames >= 70 && s_sceneFrames < 72) return KEY_RETURN;
            return 0;
        case SCENE_GAME: {
            s_finalScore = g_score;
            if (g_player.life < s_lastLife) {
                s_hits++;
                s_invulnerable = 155;
                fprintf(stderr, "zebun-bot: frame %llu clock %d: hit, life %d\n",
                        static_cast<unsigned long long>(frame), g_stageClock, g_player.life);
            }
            s_lastLife = g_player.life;
            if (s_invulnerable > 0) s_invulnerable--;
            if (g_gamePhase == 0) return 0;
            // Z held throughout: a shot on the first frame and every sixth after.
            return PlayFrame() | KEY_Z;
        }
        case SCENE_ENDING:
            // The credits, the closing wipe and the final picture, then RETURN.
            return s_sceneFrames >= 3500 && s_sceneFrames < 3502 ? KEY_RETURN : 0;
        default:
            return 0;
    }
}

static void SetKeys(int32_t keys) {
    uint8_t state[256] = {};
    for (size_t i = 0; i < sizeof(BOT_KEYS) / sizeof(BOT_KEYS[0]); i++) {
        if (keys & (1 << i)) state[BOT_KEYS[i].dik] = 0x80;
    }
    HeadlessSetKeys(state);
    HeadlessSetJoystick(nullptr);
}

static void OnFrameDone() {
    const uint64_t frame = g_traceFrame;
    if (frame + 1 >= s_maxFrames) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    const int32_t keys = ChooseKeys(frame);
    s_played.push_back(keys);
    SetKeys(keys);
}

static bool WriteScript(const char* path, int64_t timeOfDay) {
    FILE* out = fopen(path, "w");
    if (out == nullptr) return false;
    fprintf(
        out,
        "# Played by zebun-bot %s; replay with --time %lld.\n"
        "# %zu frames, %d hits taken, final score %d.\n",
        s_lose ? "--lose (it walks into the enemies)" : "from the world state (it only reads it)",
        static_cast<long long>(timeOfDay), s_played.size() + 1, s_hits, s_finalScore);
    // The tests read these two lines.
    fprintf(out, "# score %d\n", s_finalScore);
    if (s_endingSeen) {
        fprintf(out, "# the ending begins in frame %llu\n",
                static_cast<unsigned long long>(s_endingFrame));
    }
    // Frame 0 holds nothing; s_played[i] is frame i + 1. A few idle frames more at the end,
    // which the program never reaches once it has quit.
    std::vector<int32_t> frames(1, 0);
    frames.insert(frames.end(), s_played.begin(), s_played.end());
    frames.insert(frames.end(), 30, 0);
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j < frames.size() && frames[j] == frames[i]) j++;
        fprintf(out, "%zu", j - i);
        for (size_t k = 0; k < sizeof(BOT_KEYS) / sizeof(BOT_KEYS[0]); k++) {
            if (frames[i] & (1 << k)) fprintf(out, " %s", BOT_KEYS[k].name);
        }
        fputc('\n', out);
        i = j;
    }
    return fclose(out) == 0;
}

int main(int argc, char** argv) {
    const char* workdir = nullptr;
    const char* outPath = nullptr;
    const char* tracePath = nullptr;
    int64_t timeOfDay = 1234;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--lose") {
            s_lose = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zebun-bot: %s: unknown option or missing value\n%s", arg.c_str(),
                    USAGE);
            return 2;
        }
        const char* value = argv[++i];
        char* end = nullptr;
        errno = 0;
        if (arg == "--workdir") {
            workdir = value;
        } else if (arg == "--out") {
            outPath = value;
        } else if (arg == "--trace") {
            tracePath = value;
        } else if (arg == "--time") {
            timeOfDay = strtoll(value, &end, 10);
            if (errno != 0 || end == value || *end != '\0') {
                fprintf(stderr, "zebun-bot: bad value for --time: %s\n", value);
                return 2;
            }
        } else if (arg == "--max-frames") {
            s_maxFrames = strtoull(value, &end, 10);
            if (errno != 0 || end == value || *end != '\0' || s_maxFrames == 0) {
                fprintf(stderr, "zebun-bot: bad value for --max-frames: %s\n", value);
                return 2;
            }
        } else {
            fprintf(stderr, "zebun-bot: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }
    if (outPath == nullptr) {
        fprintf(stderr, "zebun-bot: --out is needed\n%s", USAGE);
        return 2;
    }

    HeadlessReset();
    HeadlessSetTimeOfDay(timeOfDay);
    FILE* traceFile = nullptr;
    if (tracePath != nullptr) {
        traceFile = fopen(tracePath, "w");
        if (traceFile == nullptr) {
            fprintf(stderr, "zebun-bot: cannot write %s: %s\n", tracePath, strerror(errno));
            return 2;
        }
        HeadlessSetTraceEcho(traceFile);
    }
    // The output path is taken from where the bot was started.
    std::string out = outPath;
    if (!out.empty() && out[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr) out = std::string(cwd) + "/" + out;
    }
    if (workdir != nullptr && chdir(workdir) != 0) {
        fprintf(stderr, "zebun-bot: cannot enter %s: %s\n", workdir, strerror(errno));
        return 2;
    }
    SetKeys(0);
    HeadlessSetFrameHook(OnFrameDone);
    const int32_t code = RunGame();
    if (traceFile != nullptr) fclose(traceFile);
    fprintf(stderr,
            "zebun-bot: %zu frames, game %s, ending %s, %d hits, score %d, table %d %d %d %d "
            "%d, exit %d\n",
            s_played.size() + 1, s_gameSeen ? "played" : "not started",
            s_endingSeen ? "reached" : "not reached", s_hits, s_finalScore, g_hiScores[0],
            g_hiScores[1], g_hiScores[2], g_hiScores[3], g_hiScores[4], code);
    if (!WriteScript(out.c_str(), timeOfDay)) {
        fprintf(stderr, "zebun-bot: cannot write %s\n", out.c_str());
        return 2;
    }
    // Done: the ending reached, or with --lose the game lost and the title quit.
    return code == 0 && (s_lose ? s_gameSeen && !s_endingSeen : s_endingSeen) ? 0 : 1;
}
